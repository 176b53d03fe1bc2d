#include "state/persisted_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "async/async.h"
#include "async/serial_worker.h"

namespace state {

namespace {

using Rows = std::map<std::string, std::string>;

// Changes not yet on disk: an optional clear first, then one final value per
// key (none: the key is removed). Applying it after any earlier state of the
// file gives the same table, so a transaction can be repeated safely.
struct Changes {
    bool clearFirst = false;
    std::map<std::string, std::optional<std::string>> keys;

    bool empty() const { return !clearFirst && keys.empty(); }
};

// earlier, then later, as one set of changes.
Changes compose(Changes earlier, Changes later) {
    if (later.clearFirst) return later;
    for (auto& [key, value] : later.keys) earlier.keys.insert_or_assign(key, std::move(value));
    return earlier;
}

std::atomic<unsigned long long> nextConnection{0};

// Error texts go to logs: keep them to a bounded size.
constexpr int kMaxLoggedError = 512;

std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Runs fn on a later turn of the event loop: waiters never resume inside the
// call that settles them (close() may run inside its owner's teardown).
void later(std::function<void()> fn) {
    if (QObject* loop = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
    }
}

// ---- On the store's thread ----

[[noreturn]] void failQuery(const char* what, const QSqlQuery& query) {
    throw StorageError(std::string("state storage: ") + what + " failed: " +
                       query.lastError().text().toStdString());
}

void exec(QSqlQuery& query, const char* what) {
    if (!query.exec()) failQuery(what, query);
}

void ensureDirectory(const QString& path) {
    QFileInfo info(path);
    if (info.isDir()) return;
    if (info.exists()) throw StorageError("state storage: not a directory: " + path.toStdString());
    QDir dir(info.absoluteFilePath());
    const QString parent = QFileInfo(dir.absolutePath()).absolutePath();
    if (!QDir().mkpath(parent) ||
        !QDir().mkdir(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw StorageError("state storage: cannot create directory " + path.toStdString());
    }
}

void disconnect(const QString& connectionName) {
    if (!QSqlDatabase::contains(connectionName)) return;
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

Rows loadRows(QSqlDatabase& db) {
    Rows rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT key, value FROM state"));
    exec(query, "read");
    while (query.next()) {
        rows.insert_or_assign(query.value(0).toString().toStdString(), query.value(1).toString().toStdString());
    }
    return rows;
}

// Opens the connection (left open on success) and reads every row.
Rows openAndLoad(const QString& connectionName, const QString& directoryPath) {
    ensureDirectory(directoryPath);
    std::string failure;
    Rows rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(QDir(directoryPath).filePath(QString::fromLatin1(PersistedStore::kFileName)));
        if (!db.open()) {
            failure = "state storage: cannot open database: " + db.lastError().text().toStdString();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"))) {
                failure = "state storage: cannot create table: " + query.lastError().text().toStdString();
            } else {
                try {
                    rows = loadRows(db);
                } catch (const StorageError& e) {
                    failure = e.what();
                }
            }
        }
    }
    if (!failure.empty()) {
        disconnect(connectionName);
        throw StorageError(failure);
    }
    return rows;
}

// One transaction: all of the changes or none.
void apply(const QString& connectionName, const Changes& changes) {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.transaction()) {
        throw StorageError("state storage: write failed: " + db.lastError().text().toStdString());
    }
    try {
        if (changes.clearFirst) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("DELETE FROM state"));
            exec(query, "clear");
        }
        for (const auto& [key, value] : changes.keys) {
            QSqlQuery query(db);
            if (value) {
                query.prepare(QStringLiteral("INSERT OR REPLACE INTO state (key, value) VALUES (?, ?)"));
                query.addBindValue(QString::fromStdString(key));
                query.addBindValue(QString::fromStdString(*value));
                exec(query, "write");
            } else {
                query.prepare(QStringLiteral("DELETE FROM state WHERE key = ?"));
                query.addBindValue(QString::fromStdString(key));
                exec(query, "remove");
            }
        }
        if (!db.commit()) {
            throw StorageError("state storage: write failed: " + db.lastError().text().toStdString());
        }
    } catch (...) {
        db.rollback();
        throw;
    }
}

}  // namespace

struct PersistedStore::Impl {
    enum class Phase { closed, opening, open };

    struct Opened {
        Rows rows;
        std::exception_ptr error;
    };
    // Written on the store's thread, read on the window's thread once the
    // delivery (or the join in close()) says the job has run.
    struct Written {
        std::exception_ptr error;
    };
    struct FlushWaiter {
        std::uint64_t upTo;
        async::Completer<void> done;
    };

    explicit Impl(std::chrono::milliseconds budget) : closeBudget(budget) {}

    std::chrono::milliseconds closeBudget;
    WriteErrorHandler onWriteError;

    Phase phase = Phase::closed;
    // One per session (open to close), with a connection name of its own:
    // the thread of an earlier session may still be finishing.
    std::unique_ptr<async::SerialWorker> worker;
    QString connectionName;
    std::optional<async::Completer<void>> opening;

    Rows rows;
    Changes pending;
    // The transaction on the store's thread whose outcome is not in yet.
    std::shared_ptr<const Changes> inFlight;
    std::uint64_t inFlightUpTo = 0;
    // Changes are numbered; every one up to `written` is on disk.
    std::uint64_t queued = 0;
    std::uint64_t written = 0;
    // Something was queued after the transaction in flight was taken.
    bool queuedSinceTaken = false;
    std::vector<FlushWaiter> flushWaiters;

    void requireOpen() const {
        if (phase != Phase::open) throw StorageNotFound();
    }

    void opened(Opened&& outcome) {
        auto done = std::move(*opening);
        opening.reset();
        if (outcome.error) {
            phase = Phase::closed;
            // The connection is gone already; the idle thread ends now.
            worker->stop(std::chrono::steady_clock::now() + closeBudget);
            done.completeError(outcome.error);
            return;
        }
        rows = std::move(outcome.rows);
        phase = Phase::open;
        done.complete();  // may close or destroy the store: last
    }

    void changed() {
        ++queued;
        queuedSinceTaken = true;
        if (!inFlight) startTransaction();
    }

    void startTransaction() {
        inFlight = std::make_shared<const Changes>(std::exchange(pending, {}));
        inFlightUpTo = queued;
        queuedSinceTaken = false;
        auto outcome = std::make_shared<Written>();
        worker->post(
            [connection = connectionName, changes = inFlight, outcome] {
                try {
                    apply(connection, *changes);
                } catch (...) {
                    outcome->error = std::current_exception();
                }
            },
            [this, outcome] { transactionDone(outcome->error); });
    }

    void transactionDone(std::exception_ptr error) {
        const std::uint64_t upTo = inFlightUpTo;
        if (error) {
            // Kept for the next attempt, under whatever came after it.
            pending = compose(*inFlight, std::move(pending));
        } else {
            written = upTo;
        }
        inFlight.reset();
        // After a failure only new changes start the next attempt: a file
        // that keeps refusing is not hammered.
        if (queuedSinceTaken && !pending.empty()) startTransaction();

        std::vector<async::Completer<void>> settled;
        std::erase_if(flushWaiters, [&](FlushWaiter& w) {
            if (w.upTo > upTo) return false;
            settled.push_back(std::move(w.done));
            return true;
        });
        // User code last: a handler or a waiter may close or destroy the store.
        if (error) report(onWriteError, error);
        for (auto& done : settled) {
            if (error) {
                done.completeError(error);
            } else {
                done.complete();
            }
        }
    }

    static void report(const WriteErrorHandler& handler, std::exception_ptr error) {
        if (handler) {
            try {
                handler(error);
                return;
            } catch (...) {
                qWarning("state storage: the write-error handler threw");
            }
        }
        const std::string text = messageOf(error);
        qWarning("%.*s", kMaxLoggedError, text.c_str());
    }
};

PersistedStore::PersistedStore(std::chrono::milliseconds closeBudget) : d_(std::make_unique<Impl>(closeBudget)) {}

PersistedStore::~PersistedStore() { close(); }

QCoro::Task<void> PersistedStore::open(QString directoryPath) {
    close();
    Impl& d = *d_;
    d.phase = Impl::Phase::opening;
    d.worker = std::make_unique<async::SerialWorker>("state storage");
    d.connectionName = QStringLiteral("velmora-state-%1").arg(nextConnection.fetch_add(1));
    async::Completer<void> done;
    d.opening = done;
    auto outcome = std::make_shared<Impl::Opened>();
    // The delivery comes through the session's worker: it never reaches a
    // store that was closed or destroyed meanwhile.
    d.worker->post(
        [connection = d.connectionName, directoryPath = std::move(directoryPath), outcome] {
            try {
                outcome->rows = openAndLoad(connection, directoryPath);
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [impl = d_.get(), outcome] { impl->opened(std::move(*outcome)); });
    // Nothing of the store is touched after this: it may be gone.
    auto waiting = done.future();
    co_await std::move(waiting);
}

void PersistedStore::close() {
    Impl& d = *d_;
    if (!d.worker) return;
    const Impl::Phase was = d.phase;
    d.phase = Impl::Phase::closed;

    std::shared_ptr<Impl::Written> last;
    bool stopped = true;
    if (!d.worker->isStopped()) {
        if (was == Impl::Phase::open) {
            // Repeats the transaction in flight: its outcome will not be
            // taken in, and applying it twice changes nothing.
            Changes rest = d.inFlight ? compose(*d.inFlight, std::move(d.pending)) : std::move(d.pending);
            if (!rest.empty()) {
                last = std::make_shared<Impl::Written>();
                d.worker->post([connection = d.connectionName, rest = std::move(rest), last] {
                    try {
                        apply(connection, rest);
                    } catch (...) {
                        last->error = std::current_exception();
                    }
                });
            }
        }
        d.worker->post([connection = d.connectionName] { disconnect(connection); });
        stopped = d.worker->stop(std::chrono::steady_clock::now() + d.closeBudget);
    }
    const bool hadWrites = last || d.inFlight;
    d.worker.reset();  // drops outcomes not yet taken in

    std::exception_ptr error;
    if (!stopped && hadWrites) {
        error = std::make_exception_ptr(StorageError("state storage: closed before the last writes were done"));
    } else if (last && last->error) {
        error = last->error;
    }

    if (auto opening = std::exchange(d.opening, std::nullopt)) {
        later([done = std::move(*opening)]() mutable {
            done.completeError(std::make_exception_ptr(StorageError("state storage: closed before it was open")));
        });
    }
    for (auto& w : std::exchange(d.flushWaiters, {})) {
        later([done = std::move(w.done), error]() mutable {
            if (error) {
                done.completeError(error);
            } else {
                done.complete();
            }
        });
    }
    d.rows.clear();
    d.pending = {};
    d.inFlight.reset();
    d.queued = d.written = d.inFlightUpTo = 0;
    d.queuedSinceTaken = false;

    if (error) Impl::report(d.onWriteError, error);
}

bool PersistedStore::isOpen() const noexcept { return d_->phase == Impl::Phase::open; }

std::optional<std::string> PersistedStore::read(const std::string& key) const {
    d_->requireOpen();
    auto it = d_->rows.find(key);
    if (it == d_->rows.end()) return std::nullopt;
    return it->second;
}

void PersistedStore::write(const std::string& key, const std::string& text) {
    d_->requireOpen();
    d_->rows.insert_or_assign(key, text);
    d_->pending.keys.insert_or_assign(key, text);
    d_->changed();
}

void PersistedStore::remove(const std::string& key) {
    d_->requireOpen();
    d_->rows.erase(key);
    if (d_->pending.clearFirst) {
        d_->pending.keys.erase(key);  // gone with the clear already
    } else {
        d_->pending.keys.insert_or_assign(key, std::nullopt);
    }
    d_->changed();
}

void PersistedStore::clear() {
    d_->requireOpen();
    d_->rows.clear();
    d_->pending = Changes{true, {}};
    d_->changed();
}

QCoro::Task<void> PersistedStore::flush() {
    Impl& d = *d_;
    d.requireOpen();
    if (d.written >= d.queued) co_return;
    // After a failed transaction nothing may be under way.
    if (!d.inFlight) d.startTransaction();
    async::Completer<void> done;
    d.flushWaiters.push_back({d.queued, done});
    auto waiting = done.future();
    co_await std::move(waiting);
}

void PersistedStore::onWriteError(WriteErrorHandler handler) { d_->onWriteError = std::move(handler); }

}  // namespace state
