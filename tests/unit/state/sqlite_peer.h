#pragma once
// A connection of the test's own to a store's file, on the test's thread: it
// shows what is on disk, and it can hold a lock or refuse statements (a
// trigger) the way another process could; file modes would not stop root.
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <map>
#include <stdexcept>
#include <string>

#include "state/persisted_store.h"

namespace testsupport {

class SqlitePeer {
public:
    using Rows = std::map<std::string, std::string>;

    explicit SqlitePeer(const QString& directory) : name_(QStringLiteral("test-peer-%1").arg(++counter())) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(QDir(directory).filePath(QString::fromLatin1(state::PersistedStore::kFileName)));
        if (!db.open()) throw std::runtime_error("peer: " + db.lastError().text().toStdString());
    }
    ~SqlitePeer() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    SqlitePeer(const SqlitePeer&) = delete;
    SqlitePeer& operator=(const SqlitePeer&) = delete;

    void exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(sql)) {
            throw std::runtime_error("peer: " + sql.toStdString() + ": " + query.lastError().text().toStdString());
        }
    }

    // The table as this connection sees it.
    Rows rows() {
        Rows rows;
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(QStringLiteral("SELECT key, value FROM state"))) {
            throw std::runtime_error("peer: " + query.lastError().text().toStdString());
        }
        while (query.next()) rows[query.value(0).toString().toStdString()] = query.value(1).toString().toStdString();
        return rows;
    }

    // What a fresh connection finds in the file.
    static Rows onDisk(const QString& directory) { return SqlitePeer(directory).rows(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    QString name_;
};

}  // namespace testsupport
