#pragma once
// The persisted-state store: one SQLite file ("state.sqlite") with one table
// of key -> text (the holders' JSON). Each instance has its own Qt SQL
// connection, so several stores can be open in one process. Used on the GUI
// thread only.
#include <optional>
#include <stdexcept>
#include <string>

#include <QString>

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

    PersistedStore();
    ~PersistedStore();
    PersistedStore(const PersistedStore&) = delete;
    PersistedStore& operator=(const PersistedStore&) = delete;

    // Opens (creating when missing) <directoryPath>/state.sqlite; a missing
    // directory is created with mode 0700. An open store is closed first.
    // Throws StorageError when the directory or database cannot be opened.
    void open(const QString& directoryPath);
    void close();
    bool isOpen() const noexcept { return open_; }

    // These throw StorageNotFound when the store is not open and
    // StorageError when a statement fails.
    std::optional<std::string> read(const std::string& key) const;
    void write(const std::string& key, const std::string& text);
    void remove(const std::string& key);
    void clear();

private:
    QString connectionName_;
    bool open_ = false;
};

}  // namespace state
