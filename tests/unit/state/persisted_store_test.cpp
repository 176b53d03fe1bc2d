/*
 * Checks the key-value store behind the holders: changes apply to memory at once, and the store's
 * own thread carries them to a SQLite file. Calls need a completed open(); flush() waits until the
 * file has caught up, and close() or destruction writes what is still queued. The tests compare
 * memory, through inMemory(), with the file, through SqlitePeer, a separate connection that can
 * also lock the file or refuse statements. A failed write shows up both in the handler's
 * writeErrors and in the flush that waited for it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sqlite_peer.h"
#include "state/persisted_store.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using state::PersistedStore;
using state::StorageError;
using state::StorageNotFound;
using testsupport::runTask;
using testsupport::SqlitePeer;
using Rows = SqlitePeer::Rows;

class PersistedStoreTest : public ::testing::Test {
protected:
    // Must stay the first member: dir is built from its path, and the store has to be gone before
    // the directory is removed.
    QTemporaryDir tmp;
    // Two levels that do not exist yet.
    QString dir = tmp.path() + "/profile/state";
    // Outlives the store: destroying it may still report.
    std::vector<std::string> writeErrors;
    PersistedStore store;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Set before any test opens the store, so that no failure goes unheard.
        store.onWriteError([this](std::exception_ptr e) { writeErrors.push_back(testsupport::messageOf(e)); });
    }

    // Every key this store knows of, as read() gives it.
    static Rows inMemory(const PersistedStore& s, const std::vector<std::string>& keys) {
        Rows rows;
        for (const auto& key : keys) {
            // A key without a value is left out, so the result compares directly with the rows of
            // the file.
            if (auto value = s.read(key)) rows[key] = *value;
        }
        return rows;
    }
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(PersistedStoreTest, WritesReachTheFileOnFlushAndAFreshInstanceLoadsThem) {
    runTask(store.open(dir));
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(QFile::exists(dir + "/state.sqlite"));
    EXPECT_EQ(store.read("session"), std::nullopt);

    store.write("session", R"({"user":"u1"})");
    // Replaces the first value before any flush; the file must end with one row for the key,
    // holding u2.
    store.write("session", R"({"user":"u2"})");
    store.write("locale", R"("en")");
    runTask(store.flush());
    EXPECT_EQ(SqlitePeer::onDisk(dir), (Rows{{"session", R"({"user":"u2"})"}, {"locale", R"("en")"}}));

    // A second instance on the same file while the first is still open:
    // each has its own connection.
    PersistedStore other;
    runTask(other.open(dir));
    EXPECT_EQ(other.read("session"), R"({"user":"u2"})");
    EXPECT_EQ(other.read("locale"), R"("en")");
    other.remove("session");
    // Removing a key that has no row is no error: the flush below succeeds.
    other.remove("never-written");
    runTask(other.flush());
    EXPECT_EQ(SqlitePeer::onDisk(dir), (Rows{{"locale", R"("en")"}}));

    store.close();
    // Opening again loads the file, which is how this store comes to see the removal made through
    // the other one.
    runTask(store.open(dir));
    EXPECT_EQ(store.read("session"), std::nullopt);
    EXPECT_EQ(store.read("locale"), R"("en")");
    store.clear();
    // Memory is empty as soon as clear() returns, before the flush brings the file to the same
    // state.
    EXPECT_EQ(store.read("locale"), std::nullopt);
    runTask(store.flush());
    EXPECT_EQ(SqlitePeer::onDisk(dir), Rows{});
    EXPECT_TRUE(writeErrors.empty());
}

TEST_F(PersistedStoreTest, KeysAndValuesAreNeverPartOfTheStatement) {
    // Quotes, SQL fragments and non-ASCII text: pasted into a statement, such keys could end a
    // literal early or change the table. They must come back unchanged as data.
    const std::string keys[] = {
        "it's",
        R"(a"b)",
        "x'); DROP TABLE state; --",
        "k; DELETE FROM state WHERE 1=1",
        "状态/键",
        "",
    };
    runTask(store.open(dir));
    // A row that has nothing to do with the odd keys; it would be missing if one of them had run
    // as SQL and emptied the table.
    store.write("witness", "1");
    for (const std::string& key : keys) store.write(key, "value of " + key + " ' \" ;");
    runTask(store.flush());

    PersistedStore reopened;
    runTask(reopened.open(dir));
    for (const std::string& key : keys) {
        EXPECT_EQ(reopened.read(key), "value of " + key + " ' \" ;") << key;
    }
    reopened.remove("x'); DROP TABLE state; --");
    runTask(reopened.flush());
    const Rows disk = SqlitePeer::onDisk(dir);
    EXPECT_EQ(disk.count("x'); DROP TABLE state; --"), 0u);
    EXPECT_EQ(disk.at("witness"), "1");
    // Six keys and the witness make seven rows; one removal leaves six, the size of the array.
    EXPECT_EQ(disk.size(), std::size(keys));
}

TEST_F(PersistedStoreTest, CreatesTheDirectoryOwnerOnly) {
    runTask(store.open(dir));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the
    // comparison is exact: access for the owner and no one else.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PersistedStoreTest, AnExistingDirectoryKeepsItsMode) {
    ASSERT_TRUE(QDir().mkpath(dir));
    // Mode 0750, chosen to differ from the 0700 of a directory the store creates: if open() reset
    // the mode, the check below would see it.
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup));
    runTask(store.open(dir));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PersistedStoreTest, EveryOperationNeedsAnOpenStore) {
    // flush() reports through its task, so it has to be run to the end for the error to surface;
    // the other four throw from the call itself.
    const std::function<void(PersistedStore&)> operations[] = {
        [](PersistedStore& s) { (void)s.read("k"); },
        [](PersistedStore& s) { s.write("k", "v"); },
        [](PersistedStore& s) { s.remove("k"); },
        [](PersistedStore& s) { s.clear(); },
        [](PersistedStore& s) { runTask(s.flush()); },
    };
    // Runs all the operations at one stage of the store's life; the stage goes into the failure
    // message.
    auto expectNotFound = [&](const char* when) {
        for (const auto& op : operations) {
            try {
                op(store);
                ADD_FAILURE() << "no error " << when;
            } catch (const StorageNotFound& e) {
                EXPECT_STREQ(e.what(), "storage not found") << when;
            }
        }
    };
    expectNotFound("before open");
    // Started but not yet settled: the store counts as closed until the opening has completed.
    auto opening = testsupport::watch(store.open(dir));
    EXPECT_FALSE(store.isOpen());
    expectNotFound("while opening");
    ASSERT_TRUE(testsupport::settle(opening));
    // The calls refused in the meantime did not disturb the opening.
    EXPECT_EQ(opening->errorMessage(), "");
    store.close();
    store.close();  // idempotent
    EXPECT_FALSE(store.isOpen());
    expectNotFound("after close");
}

TEST_F(PersistedStoreTest, UnusablePathIsAStorageErrorAndLeavesTheStoreClosed) {
    // A plain file where a directory is needed. It serves two cases: as the path itself it is not
    // a directory, and as the parent of dir it keeps dir from being created.
    QFile blocker(tmp.path() + "/profile");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString corrupt = tmp.path() + "/corrupt";
    ASSERT_TRUE(QDir().mkpath(corrupt));
    QFile notSqlite(corrupt + "/state.sqlite");
    ASSERT_TRUE(notSqlite.open(QIODevice::WriteOnly));
    // The content matters: SQLite takes an empty file for a new database, while these bytes lack
    // its header. The error comes from the first statement, hence "cannot create table".
    notSqlite.write(QByteArray(4096, 'x'));
    notSqlite.close();

    const struct {
        QString path;
        std::string error;
    } cases[] = {
        {tmp.path() + "/profile", "state storage: not a directory: " + (tmp.path() + "/profile").toStdString()},
        {dir, "state storage: cannot create directory " + dir.toStdString()},
        {corrupt, "state storage: cannot create table: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto opening = testsupport::watch(store.open(c.path));
        ASSERT_TRUE(testsupport::settle(opening));
        ASSERT_TRUE(opening->errorAs<StorageError>());
        // Compared by prefix, as the system or the database driver may add its own text.
        EXPECT_TRUE(startsWith(opening->errorMessage(), c.error)) << opening->errorMessage();
        EXPECT_FALSE(store.isOpen());
        // A failed open leaves the store in the same condition as one that was not opened.
        EXPECT_THROW((void)store.read("k"), StorageNotFound);
    }
    // The store is still usable afterwards.
    runTask(store.open(tmp.path() + "/good"));
    EXPECT_TRUE(store.isOpen());
}

// The file is held by another connection in an exclusive transaction: a
// statement on the calling thread would wait for it (and fail after SQLite's
// busy time-out). The calls return at once and the change lands once the
// file is free.
TEST_F(PersistedStoreTest, ChangesNeverWaitForTheDisk) {
    runTask(store.open(dir));
    store.write("before", "1");
    store.write("gone", "2");
    // Both rows must be in the file before the lock is taken, so that the changes below have
    // something to update and to delete.
    runTask(store.flush());

    SqlitePeer holder(dir);
    holder.exec("BEGIN EXCLUSIVE");
    EXPECT_NO_THROW(store.write("k", "v"));
    EXPECT_NO_THROW(store.remove("gone"));
    EXPECT_NO_THROW(store.write("before", "3"));
    EXPECT_EQ(inMemory(store, {"before", "gone", "k"}), (Rows{{"before", "3"}, {"k", "v"}}));
    // Read through the connection that owns the lock; a fresh one would be shut out by it.
    EXPECT_EQ(holder.rows(), (Rows{{"before", "1"}, {"gone", "2"}})) << "nothing reached the file yet";

    // Started before the COMMIT but not awaited there: this thread holds the lock, so waiting
    // first would block the flush on a release that comes after it.
    auto flushed = testsupport::watch(store.flush());
    holder.exec("COMMIT");
    ASSERT_TRUE(testsupport::settle(flushed, 30000));
    EXPECT_EQ(flushed->errorMessage(), "");
    EXPECT_EQ(SqlitePeer::onDisk(dir), (Rows{{"before", "3"}, {"k", "v"}}));
    EXPECT_TRUE(writeErrors.empty());
}

// Another connection's trigger refuses the statement. The error reaches the
// handler (once) and the flush that waited for it; memory keeps the change,
// and it lands with the next attempt once the file accepts it.
TEST_F(PersistedStoreTest, AFailedChangeReachesTheHandlerAndIsTriedAgain) {
    // Each trigger matches the statement its change leads to. The expected rows include "later",
    // written after the trigger is gone: for the write case "kept" stays, the refused "k" arrives
    // on the second attempt, and "later" joins them.
    const struct {
        const char* name;
        const char* trigger;
        std::function<void(PersistedStore&)> change;
        const char* error;
        Rows after;
    } cases[] = {
        {"write", "BEFORE INSERT", [](PersistedStore& s) { s.write("k", "v"); }, "state storage: write failed: ",
         Rows{{"kept", "1"}, {"k", "v"}, {"later", "2"}}},
        {"remove", "BEFORE DELETE", [](PersistedStore& s) { s.remove("kept"); }, "state storage: remove failed: ",
         Rows{{"later", "2"}}},
        {"clear", "BEFORE DELETE", [](PersistedStore& s) { s.clear(); }, "state storage: clear failed: ",
         Rows{{"later", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        // The fixture's store serves all cases, so the reports of the previous one must go for the
        // count below to hold.
        writeErrors.clear();
        runTask(store.open(caseDir.path()));
        // Flushed before the trigger exists, since its own insert would be refused. The delete
        // cases need this row too: SQLite fires the trigger for each row, and an empty table would
        // refuse nothing.
        store.write("kept", "1");
        runTask(store.flush());

        SqlitePeer peer(caseDir.path());
        peer.exec(
            QStringLiteral("CREATE TRIGGER refuse %1 ON state BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                .arg(QLatin1String(c.trigger)));
        c.change(store);
        auto flushed = testsupport::watch(store.flush());
        ASSERT_TRUE(testsupport::settle(flushed, 30000));
        ASSERT_TRUE(flushed->errorAs<StorageError>()) << flushed->errorMessage();
        const std::string expected = std::string(c.error) + "refused by the test";
        EXPECT_TRUE(startsWith(flushed->errorMessage(), expected)) << flushed->errorMessage();
        ASSERT_EQ(writeErrors.size(), 1u);
        // The handler and the waiting flush are told of the same failure in the same words.
        EXPECT_EQ(writeErrors[0], flushed->errorMessage());
        // The refused change left the file as it was.
        EXPECT_EQ(peer.rows(), (Rows{{"kept", "1"}}));

        peer.exec("DROP TRIGGER refuse");
        // A further change gives the store a reason to try again; the refused one must land
        // together with it.
        store.write("later", "2");
        runTask(store.flush());
        EXPECT_EQ(peer.rows(), c.after);
        EXPECT_EQ(inMemory(store, {"kept", "k", "later"}), c.after);
        // Still the one report from before: the second attempt succeeded and added none.
        EXPECT_EQ(writeErrors.size(), 1u);
        // Closed before caseDir is removed, and so that the next case can open the store
        // elsewhere.
        store.close();
    }
}

// Whatever the batching (one transaction under way while the rest queue, or
// a flush after every step), the file ends as the calls left the memory.
TEST_F(PersistedStoreTest, ChangesKeepTheirOrder) {
    // One call on the store. A clear ignores key and value, and a remove ignores value.
    struct Step {
        enum { write, remove, clear } kind;
        std::string key;
        std::string value;
    };
    // The expected rows are what the calls leave when applied in turn. In the last case a and b
    // are cleared, c is written and removed, and d=4 alone remains; a remove that overtook its
    // write would leave c behind.
    const struct {
        const char* name;
        std::vector<Step> steps;
        Rows after;
    } cases[] = {
        {"write a, write b, remove a", {{Step::write, "a", "1"}, {Step::write, "b", "2"}, {Step::remove, "a", ""}},
         Rows{{"b", "2"}}},
        {"the last of three writes", {{Step::write, "a", "1"}, {Step::write, "a", "2"}, {Step::write, "a", "3"}},
         Rows{{"a", "3"}}},
        {"remove, then write again", {{Step::write, "a", "1"}, {Step::remove, "a", ""}, {Step::write, "a", "2"}},
         Rows{{"a", "2"}}},
        {"clear between writes", {{Step::write, "a", "1"}, {Step::clear, "", ""}, {Step::write, "b", "2"}},
         Rows{{"b", "2"}}},
        {"clear, write, remove, write",
         {{Step::write, "a", "1"},
          {Step::write, "b", "2"},
          {Step::clear, "", ""},
          {Step::write, "c", "3"},
          {Step::remove, "c", ""},
          {Step::write, "d", "4"}},
         Rows{{"d", "4"}}},
    };
    // Must list the keys used in the steps above, or a leftover would go unnoticed in memory.
    const std::vector<std::string> keys = {"a", "b", "c", "d"};
    for (const auto& c : cases) {
        for (const bool flushEachStep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (flushEachStep ? ", flushed each step" : ", queued"));
            QTemporaryDir caseDir;
            PersistedStore s;
            runTask(s.open(caseDir.path()));
            for (const Step& step : c.steps) {
                switch (step.kind) {
                    case Step::write: s.write(step.key, step.value); break;
                    case Step::remove: s.remove(step.key); break;
                    case Step::clear: s.clear(); break;
                }
                // Puts each step on disk before the next is made; without it the steps may be
                // written together.
                if (flushEachStep) runTask(s.flush());
            }
            EXPECT_EQ(inMemory(s, keys), c.after);
            runTask(s.flush());
            EXPECT_EQ(SqlitePeer::onDisk(caseDir.path()), c.after);
            // Loads the rows through the store's own code, as a new session would, rather than
            // through the peer.
            PersistedStore reopened;
            runTask(reopened.open(caseDir.path()));
            EXPECT_EQ(inMemory(reopened, keys), c.after);
        }
    }
}

// The last changes of a session are written by close() (or by destroying
// the store), including those queued behind a transaction under way; a flush
// still waiting completes.
TEST_F(PersistedStoreTest, ClosingLosesNothingQueued) {
    // Four runs: closed or destroyed, each with and without a clear() in the middle of the queue.
    for (const bool destroy : {false, true}) {
        for (const bool clearHalfway : {false, true}) {
            SCOPED_TRACE(std::string(destroy ? "destroyed" : "closed") + (clearHalfway ? ", cleared halfway" : ""));
            QTemporaryDir caseDir;
            auto s = std::make_unique<PersistedStore>();
            runTask(s->open(caseDir.path()));
            s->write("old", "x");
            runTask(s->flush());

            Rows expected{{"old", "x"}};
            for (int i = 0; i < 200; ++i) {
                // Two full rounds of the 50 keys are queued by now; the clear must drop those and
                // "old" but none of the writes that follow.
                if (clearHalfway && i == 100) {
                    s->clear();
                    expected.clear();
                }
                // Four rounds over 50 keys, so the last write has to win: key-0 gets 0, 50, 100
                // and 150 and must end as 150. With "old" and key-7 removed below, 49 rows are
                // left, with or without the clear.
                const std::string key = "key-" + std::to_string(i % 50);
                s->write(key, std::to_string(i));
                expected[key] = std::to_string(i);
            }
            s->remove("old");
            s->remove("key-7");
            expected.erase("old");
            expected.erase("key-7");
            // Deliberately left waiting while the store closes or goes away; it still has to
            // complete, and without an error.
            auto flushed = testsupport::watch(s->flush());
            if (destroy) {
                s.reset();
            } else {
                s->close();
                EXPECT_FALSE(s->isOpen());
            }
            // Checked before the flush is settled: the rows are in the file by the time close() or
            // the destructor has returned.
            EXPECT_EQ(SqlitePeer::onDisk(caseDir.path()), expected);
            ASSERT_TRUE(testsupport::settle(flushed));
            EXPECT_EQ(flushed->errorMessage(), "");
        }
    }
}

// A disk that does not answer holds close() up for its budget only; the
// store's thread finishes the writes on its own once the file is free.
TEST_F(PersistedStoreTest, CloseWaitsOnlyForItsBudget) {
    // With a budget of zero, close() gives up as soon as it finds writes outstanding, which keeps
    // the test short.
    PersistedStore s(std::chrono::milliseconds(0));
    std::vector<std::string> errors;
    s.onWriteError([&](std::exception_ptr e) { errors.push_back(testsupport::messageOf(e)); });
    runTask(s.open(dir));
    SqlitePeer holder(dir);
    holder.exec("BEGIN EXCLUSIVE");
    s.write("k", "v");
    s.close();
    // Giving up is reported to the handler by the time close() returns.
    EXPECT_EQ(errors, std::vector<std::string>{"state storage: closed before the last writes were done"});
    holder.exec("COMMIT");
    // A closed store has no flush to await, so the file itself is polled until the thread has
    // written the row.
    EXPECT_TRUE(testsupport::waitUntil([&] { return SqlitePeer::onDisk(dir).count("k") == 1; }, 30000));
}

// The window that awaits open() or flush() goes (its context closes) while
// the store's thread is still at work, with the store staying or going with
// it. Nothing resumes in the dead window and nothing crashes; a store that
// stays finishes its work.
TEST_F(PersistedStoreTest, AWindowThatGoesWhileOpenOrFlushIsUnderWayIsNotResumed) {
    enum class Op { open, flush };
    for (const Op op : {Op::open, Op::flush}) {
        for (const bool storeGoesToo : {false, true}) {
            SCOPED_TRACE(std::string(op == Op::open ? "open" : "flush") + (storeGoesToo ? ", store destroyed" : ""));
            QTemporaryDir caseDir;
            auto window = std::make_unique<testsupport::VirtualWindow>();
            auto s = std::make_unique<PersistedStore>();
            // A flush needs an open store and something to write; the open case starts from a
            // fresh store.
            if (op == Op::flush) {
                runTask(s->open(caseDir.path()));
                s->write("k", "v");
            }
            // Shared with the coroutine, so the flag stays valid whichever of the two ends first.
            auto resumed = std::make_shared<bool>(false);
            async::spawn(window->ctx, [&]() -> QCoro::Task<void> {
                auto started = op == Op::open ? s->open(caseDir.path()) : s->flush();
                // The task and the flag are passed as parameters because these are kept in the
                // coroutine's frame; captures would be gone with the temporary lambda once it
                // suspends.
                return [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
                    // An error is swallowed so that the flag is set however the operation ends: a
                    // resumption by exception counts as well.
                    try {
                        co_await std::move(t);
                    } catch (...) {
                    }
                    *flag = true;
                }(std::move(started), resumed);
            });
            // The context closes first, with the operation still under way, and then the window
            // goes.
            window->ctx.close();
            window.reset();
            if (storeGoesToo) {
                s.reset();
                // Delivers what was posted to this thread before the store went; a late completion
                // would run here and set the flag, not after the check.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            } else if (op == Op::open) {
                // The coroutine that awaited open() is gone, so the store is asked directly
                // whether it has finished.
                ASSERT_TRUE(testsupport::waitUntil([&] { return s->isOpen(); }, 30000));
                EXPECT_EQ(s->read("k"), std::nullopt);
            } else {
                runTask(s->flush());  // settles after the one the window waited for
            }
            EXPECT_FALSE(*resumed);
            // The write survives in both variants: destroying the store writes what is queued, and
            // a store that stays has been flushed above.
            if (op == Op::flush) EXPECT_EQ(SqlitePeer::onDisk(caseDir.path()), (Rows{{"k", "v"}}));
            // The file is free for the next session.
            PersistedStore next;
            runTask(next.open(caseDir.path()));
            EXPECT_EQ(next.read("k"), op == Op::flush ? std::optional<std::string>("v") : std::nullopt);
        }
    }
}

}  // namespace
