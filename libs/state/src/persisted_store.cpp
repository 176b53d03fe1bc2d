#include "state/persisted_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace state {

namespace {

std::atomic<unsigned long long> nextConnection{0};

QSqlDatabase connection(const QString& name) { return QSqlDatabase::database(name, false); }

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

}  // namespace

PersistedStore::PersistedStore()
    : connectionName_(QStringLiteral("velmora-state-%1").arg(nextConnection.fetch_add(1))) {}

PersistedStore::~PersistedStore() { close(); }

void PersistedStore::open(const QString& directoryPath) {
    close();
    ensureDirectory(directoryPath);

    std::string failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(QDir(directoryPath).filePath(QString::fromLatin1(kFileName)));
        if (!db.open()) {
            failure = "state storage: cannot open database: " + db.lastError().text().toStdString();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"))) {
                failure = "state storage: cannot create table: " + query.lastError().text().toStdString();
            }
        }
        if (!failure.empty()) db.close();
    }
    if (!failure.empty()) {
        QSqlDatabase::removeDatabase(connectionName_);
        throw StorageError(failure);
    }
    open_ = true;
}

void PersistedStore::close() {
    if (!open_) return;
    open_ = false;
    connection(connectionName_).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

std::optional<std::string> PersistedStore::read(const std::string& key) const {
    if (!open_) throw StorageNotFound();
    QSqlQuery query(connection(connectionName_));
    query.prepare(QStringLiteral("SELECT value FROM state WHERE key = ?"));
    query.addBindValue(QString::fromStdString(key));
    exec(query, "read");
    if (!query.next()) return std::nullopt;
    return query.value(0).toString().toStdString();
}

void PersistedStore::write(const std::string& key, const std::string& text) {
    if (!open_) throw StorageNotFound();
    QSqlQuery query(connection(connectionName_));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO state (key, value) VALUES (?, ?)"));
    query.addBindValue(QString::fromStdString(key));
    query.addBindValue(QString::fromStdString(text));
    exec(query, "write");
}

void PersistedStore::remove(const std::string& key) {
    if (!open_) throw StorageNotFound();
    QSqlQuery query(connection(connectionName_));
    query.prepare(QStringLiteral("DELETE FROM state WHERE key = ?"));
    query.addBindValue(QString::fromStdString(key));
    exec(query, "remove");
}

void PersistedStore::clear() {
    if (!open_) throw StorageNotFound();
    QSqlQuery query(connection(connectionName_));
    query.prepare(QStringLiteral("DELETE FROM state"));
    exec(query, "clear");
}

}  // namespace state
