#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "state/persisted_store.h"

namespace {

using state::PersistedStore;
using state::StorageError;
using state::StorageNotFound;

class PersistedStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Two levels that do not exist yet.
    QString dir = tmp.path() + "/profile/state";
    PersistedStore store;

    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
};

TEST_F(PersistedStoreTest, RoundTripsThroughTheFileAcrossInstances) {
    store.open(dir);
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(QFile::exists(dir + "/state.sqlite"));
    EXPECT_EQ(store.read("session"), std::nullopt);

    store.write("session", R"({"user":"u1"})");
    store.write("session", R"({"user":"u2"})");
    store.write("locale", R"("en")");

    // A second instance on the same file while the first is still open:
    // each has its own connection.
    PersistedStore other;
    other.open(dir);
    EXPECT_EQ(other.read("session"), R"({"user":"u2"})");
    EXPECT_EQ(other.read("locale"), R"("en")");

    other.remove("session");
    other.remove("never-written");
    EXPECT_EQ(store.read("session"), std::nullopt);
    EXPECT_EQ(store.read("locale"), R"("en")");

    store.close();
    store.open(dir);
    EXPECT_EQ(store.read("locale"), R"("en")");
    store.clear();
    EXPECT_EQ(other.read("locale"), std::nullopt);
}

TEST_F(PersistedStoreTest, KeysAndValuesAreNeverPartOfTheStatement) {
    const std::string keys[] = {
        "it's",
        R"(a"b)",
        "x'); DROP TABLE state; --",
        "k; DELETE FROM state WHERE 1=1",
        "状态/键",
        "",
    };
    store.open(dir);
    store.write("witness", "1");
    for (const std::string& key : keys) store.write(key, "value of " + key + " ' \" ;");

    PersistedStore reopened;
    reopened.open(dir);
    for (const std::string& key : keys) {
        EXPECT_EQ(reopened.read(key), "value of " + key + " ' \" ;") << key;
    }
    reopened.remove("x'); DROP TABLE state; --");
    EXPECT_EQ(reopened.read("x'); DROP TABLE state; --"), std::nullopt);
    EXPECT_EQ(reopened.read("witness"), "1");
}

TEST_F(PersistedStoreTest, CreatesTheDirectoryOwnerOnly) {
    store.open(dir);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PersistedStoreTest, AnExistingDirectoryKeepsItsMode) {
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup));
    store.open(dir);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PersistedStoreTest, EveryOperationNeedsAnOpenStore) {
    const std::function<void(PersistedStore&)> operations[] = {
        [](PersistedStore& s) { (void)s.read("k"); },
        [](PersistedStore& s) { s.write("k", "v"); },
        [](PersistedStore& s) { s.remove("k"); },
        [](PersistedStore& s) { s.clear(); },
    };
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
    store.open(dir);
    store.close();
    store.close();  // idempotent
    EXPECT_FALSE(store.isOpen());
    expectNotFound("after close");
}

TEST_F(PersistedStoreTest, UnusablePathIsAStorageErrorAndLeavesTheStoreClosed) {
    QFile blocker(tmp.path() + "/profile");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString corrupt = tmp.path() + "/corrupt";
    ASSERT_TRUE(QDir().mkpath(corrupt));
    QFile notSqlite(corrupt + "/state.sqlite");
    ASSERT_TRUE(notSqlite.open(QIODevice::WriteOnly));
    notSqlite.write(QByteArray(4096, 'x'));
    notSqlite.close();

    for (const QString& path : {tmp.path() + "/profile", dir, corrupt}) {
        EXPECT_THROW(store.open(path), StorageError) << path.toStdString();
        EXPECT_FALSE(store.isOpen());
        EXPECT_THROW((void)store.read("k"), StorageNotFound);
    }
}

}  // namespace
