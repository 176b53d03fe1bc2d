#pragma once
// The persisted-state store: one SQLite file ("state.sqlite") with one table
// of key -> text (the holders' JSON).
//
// The window's thread never waits on the disk. Every statement runs on a
// thread of the store's own, with its own connection, in the order the calls
// were made. open() loads every row into memory; read() is served from there,
// and write(), remove() and clear() change the memory at once and queue their
// statement. A failed statement goes to the write-error handler (below).
//
// Queued changes are coalesced: what the worker writes in one transaction is
// the difference between the file and the memory at that moment, so the file
// only ever holds a state the memory has had. A transaction that fails is
// kept and tried again, together with what came after it, at the next change,
// flush() or close().
//
// Each instance has its own connection, so several stores can be open in one
// process; an instance sees another's changes only when it opens. Used on
// the window's thread only.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QString>

#include <qcoro/qcorotask.h>

namespace state {

// The store could not be opened, or a statement failed.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store is missing or not open.
class StorageNotFound : public StorageError {
public:
    StorageNotFound() : StorageError("storage not found") {}
};

class PersistedStore {
public:
    static constexpr const char* kFileName = "state.sqlite";
    // How long close() waits for the queued writes (and a statement under
    // way) before it leaves the store's thread to finish them on its own.
    static constexpr std::chrono::milliseconds kDefaultCloseBudget{1000};

    using WriteErrorHandler = std::function<void(std::exception_ptr)>;

    explicit PersistedStore(std::chrono::milliseconds closeBudget = kDefaultCloseBudget);
    // Closes the store (see close(): the write-error handler may be called).
    ~PersistedStore();
    PersistedStore(const PersistedStore&) = delete;
    PersistedStore& operator=(const PersistedStore&) = delete;

    // Opens (creating when missing) <directoryPath>/state.sqlite and loads
    // every row; a missing directory is created with mode 0700, an existing
    // one keeps its mode. An open (or opening) store is closed first. Throws
    // StorageError when the directory or database cannot be opened; a store
    // closed before it was open fails the call with StorageError too. The
    // store is open (isOpen()) once the returned task completes.
    QCoro::Task<void> open(QString directoryPath);

    // Ends the store. What is queued (and a transaction whose outcome is not
    // in yet) is written first, synchronously but for at most the close
    // budget; past it the store's thread is left to finish on its own. A
    // failure of that last write, or the budget running out, goes to the
    // write-error handler from inside this call. Waiting flush() calls settle
    // on a later turn of the event loop. Idempotent.
    void close();
    bool isOpen() const noexcept;

    // The last text written under key through this store, whether or not it
    // is on disk yet. No I/O.
    std::optional<std::string> read(const std::string& key) const;
    // These change the memory at once and queue the statement; they never
    // wait on the disk. All four throw StorageNotFound when the store is not
    // open.
    void write(const std::string& key, const std::string& text);
    void remove(const std::string& key);
    void clear();

    // Completes once every change made before the call is on disk. Throws
    // StorageNotFound when the store is not open, and the StorageError of a
    // failed write that held one of those changes (the handler hears it too).
    QCoro::Task<void> flush();

    // Called on the window's thread with each StorageError of a write, remove
    // or clear that failed on disk (one per failed transaction). Its owner
    // reports it: the holders that asked for the change may be gone by then,
    // and one transaction carries the changes of many. Without a handler the
    // error becomes a warning log line. The handler must not throw.
    void onWriteError(WriteErrorHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace state
