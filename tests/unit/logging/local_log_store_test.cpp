// The local log store on virtual time over a real temporary directory: flush
// rules, failing writes, the file worker's order and the close, pruning,
// reading back and packaging. The store's file worker is a real thread: the
// tests wait for the store to be idle (a condition), never for a duration.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/libraries/local_log_store/native_log_persistor.h"
#include "logging_test_support.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/zip_entries.h"

namespace {

namespace fs = std::filesystem;
using loggingtest::at;
using namespace std::chrono_literals;

const QTimeZone kZone("Asia/Shanghai");

// The file store with a switch that makes every write fail, as a full or
// broken disk would, and an optional gate that holds its initialisation, as
// a slow disk would.
class FlakyLogPersistor : public app::NativeLogPersistor {
public:
    using NativeLogPersistor::NativeLogPersistor;
    bool failWrites = false;
    int writes = 0;
    std::optional<async::Completer<void>> initGate;

protected:
    QCoro::Task<void> onInitialize() override {
        if (initGate) {
            auto opened = initGate->future();
            co_await std::move(opened);
        }
        co_await NativeLogPersistor::onInitialize();
    }
    QCoro::Task<void> persistBatch(const std::vector<app::PersistedLogRecord>& records) override {
        ++writes;
        if (failWrites) throw std::runtime_error("No space left on device");
        co_await NativeLogPersistor::persistBatch(records);
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int lineCount(const fs::path& path) {
    const std::string text = readFile(path);
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string header(std::int64_t t) {
    // A stored line as the logger writes it, in the store's zone.
    app::LocalTimeZone zone(kZone);
    std::string s = "[info] | ";
    app::appendIsoLocalTime(s, zone.toLocal(t));
    app::appendUtcOffset(s, zone.toLocal(t).offsetSeconds);
    return s + " | ";
}

class LocalLogStoreTest : public ::testing::Test {
protected:
    explicit LocalLogStoreTest(std::int64_t start = at(kZone, 2025, 1, 7, 9, 15, 0)) : window(start) {}

    std::shared_ptr<FlakyLogPersistor> makeStore() {
        app::LogPersistorConfig config;
        config.zone = kZone;
        config.onPersistError = [this](std::exception_ptr, const std::string&) { ++reports; };
        return std::make_shared<FlakyLogPersistor>(window.ctx, config, dir.path());
    }
    void TearDown() override { store->dispose(); }

    fs::path logs() const { return fs::path(dir.path().toStdString()) / "logs"; }
    fs::path file(const char* name) const { return logs() / name; }
    std::int64_t now() const { return window.scheduler.clock().nowMicros(); }
    void post(int n, const std::string& prefix = "r") {
        for (int i = 0; i < n; ++i) store->post(header(now()) + prefix + std::to_string(i), now());
    }
    // Lets the store finish what it has under way at the current virtual time.
    void settle() {
        const bool idle = testsupport::waitUntil(
            [&] {
                window.scheduler.runUntilIdle();
                return store->isIdle();
            },
            30000);
        if (!idle) ADD_FAILURE() << "the store did not become idle";
    }
    void advance(std::chrono::microseconds d) {
        settle();
        window.scheduler.advance(d);
        settle();
    }

    QTemporaryDir dir;
    testsupport::VirtualWindow window;
    std::shared_ptr<FlakyLogPersistor> store = makeStore();
    int reports = 0;
};

TEST_F(LocalLogStoreTest, RecordsWaitForTheTimerUntilTheThresholdWritesAtOnce) {
    const fs::path hour = file("log_20250107_0900.log");
    post(199);
    advance(999ms);
    EXPECT_FALSE(fs::exists(hour)) << "199 records wait for the 1 s timer";
    advance(1ms);
    EXPECT_EQ(lineCount(hour), 199);

    post(199, "s");
    settle();
    EXPECT_EQ(lineCount(hour), 199);
    post(1, "t");  // the 200th pending record
    settle();
    EXPECT_EQ(lineCount(hour), 399) << "the 200th record writes at once";
    EXPECT_EQ(window.scheduler.pendingCount(), 0u) << "and cancels the timer";
    advance(5s);
    EXPECT_EQ(lineCount(hour), 399);
}

TEST_F(LocalLogStoreTest, OneBatchAcrossTwoLocalHoursGoesToTwoFiles) {
    const std::int64_t lastOfNine = at(kZone, 2025, 1, 7, 9, 59, 59, 999000);
    const std::int64_t firstOfTen = at(kZone, 2025, 1, 7, 10, 0, 0);
    const std::int64_t halfPastNine = at(kZone, 2025, 1, 7, 9, 30, 0);
    store->post(header(lastOfNine) + "a", lastOfNine);
    store->post(header(firstOfTen) + "b", firstOfTen);
    store->post(header(halfPastNine) + "c", halfPastNine);
    advance(1s);
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), header(lastOfNine) + "a\n" + header(halfPastNine) + "c\n");
    EXPECT_EQ(readFile(file("log_20250107_1000.log")), header(firstOfTen) + "b\n");
}

TEST_F(LocalLogStoreTest, ContentEndingInALineBreakGetsNoExtraLineFeed) {
    for (const char* content : {"ends with lf\n", "ends with cr\r", "", "multi\nline"}) store->post(content, now());
    advance(1s);
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), "ends with lf\nends with cr\r\nmulti\nline\n");
}

TEST_F(LocalLogStoreTest, DirectoryAndFilesAreOwnerOnly) {
    post(1);
    advance(1s);
    struct stat st {};
    ASSERT_EQ(::stat(logs().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(file("log_20250107_0900.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(LocalLogStoreTest, FailingDiskIsReportedOncePerStretchKeepsTheNewest1000AndRecovers) {
    store->failWrites = true;
    post(1, "first");
    advance(1s);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(store->isFailing());
    EXPECT_EQ(store->pendingCount(), 1u) << "the batch is kept";

    post(1100, "late");  // the threshold starts no write while failing
    EXPECT_EQ(store->pendingCount(), 1000u) << "the oldest records are dropped";
    advance(3s);  // three more failed retries, one per second
    EXPECT_EQ(store->writes, 4);
    EXPECT_EQ(reports, 1) << "only the first failure of a stretch is reported";

    store->failWrites = false;
    advance(1s);
    const fs::path hour = file("log_20250107_0900.log");
    EXPECT_EQ(lineCount(hour), 1000);
    EXPECT_EQ(readFile(hour).substr(header(now()).size(), 8), "late100\n") << "the newest 1000 survive";
    EXPECT_FALSE(store->isFailing());

    store->failWrites = true;
    post(1, "again");
    advance(1s);
    EXPECT_EQ(reports, 2) << "a new stretch is reported again";
    store->failWrites = false;
    advance(1s);
    EXPECT_EQ(lineCount(hour), 1001);
}

TEST_F(LocalLogStoreTest, FlushFailsWithTheWriteErrorAndPackagingWithIt) {
    post(1);
    store->failWrites = true;
    EXPECT_THROW(testsupport::runTask(store->flush()), std::runtime_error);
    EXPECT_THROW(testsupport::runTask(store->packageLogs(0, now(), "a.zip")), std::runtime_error);
    EXPECT_EQ(reports, 1);
}

TEST_F(LocalLogStoreTest, DisposeWritesWhatIsStillPending) {
    post(5);
    store->dispose();
    EXPECT_EQ(lineCount(file("log_20250107_0900.log")), 5);
    post(1);  // a disposed store takes nothing more
    advance(2s);
    EXPECT_EQ(lineCount(file("log_20250107_0900.log")), 5);
}

// ---- the file worker: order, refusals and the close -------------------------

TEST_F(LocalLogStoreTest, RecordsPostedWhileTheStoreGetsReadyAreBoundedLikeThePendingList) {
    store->initGate.emplace();
    post(1500);
    EXPECT_FALSE(store->isIdle());
    store->initGate->complete();
    advance(1s);
    // The first record was already on its way in; of the rest the newest stay.
    std::string expected = header(now() - 1'000'000) + "r0\n";
    for (int i = 501; i < 1500; ++i) expected += header(now() - 1'000'000) + "r" + std::to_string(i) + "\n";
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), expected);
}

// The stored text of n records posted by post(n, prefix) at time t.
std::string postedText(std::int64_t t, const std::string& prefix, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += header(t) + prefix + std::to_string(i) + "\n";
    return text;
}

TEST_F(LocalLogStoreTest, ManyBatchesReachTheirFilesInArrivalOrderExactlyOnce) {
    testsupport::runTask(store->initialize());
    // Alternating hours: every batch appends to both files.
    const std::int64_t nine = at(kZone, 2025, 1, 7, 9, 30, 0);
    const std::int64_t ten = at(kZone, 2025, 1, 7, 10, 30, 0);
    std::string expectedNine;
    std::string expectedTen;
    constexpr int kRecords = 5000;
    for (int i = 0; i < kRecords; ++i) {
        const std::int64_t t = i % 2 == 0 ? nine : ten;
        const std::string content = header(t) + std::to_string(i);
        (i % 2 == 0 ? expectedNine : expectedTen) += content + "\n";
        store->post(content, t);
        // Batches go out while earlier ones are still being written; the
        // loop only keeps clear of the pending bound, where the oldest
        // records would be dropped.
        if (i % 200 == 199 && store->pendingCount() > 600)
            ASSERT_TRUE(testsupport::waitUntil([&] { return store->pendingCount() <= 600; }, 30000));
    }
    advance(1s);  // the tail waits for the timer
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), expectedNine);
    EXPECT_EQ(readFile(file("log_20250107_1000.log")), expectedTen);
}

TEST_F(LocalLogStoreTest, ClosingWithBatchesInTransitWritesEveryRecordOnceInOrder) {
    testsupport::runTask(store->initialize());
    post(200, "a");  // the threshold hands this batch to the file worker
    post(150, "b");
    auto flushing = store->flush();  // takes b: it waits behind the write of a
    post(250, "c");  // stays pending while a is on its way
    store->dispose();
    const std::string expected = postedText(now(), "a", 200) + postedText(now(), "b", 150) + postedText(now(), "c", 250);
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), expected);
    testsupport::runTask(std::move(flushing));
    settle();  // the outcome of a's write arrives after the close
    EXPECT_EQ(readFile(file("log_20250107_0900.log")), expected) << "nothing is written twice";
}

TEST_F(LocalLogStoreTest, AWriteRefusedOnTheWorkerKeepsArrivalOrderAndTheNextBatchGoesOut) {
    testsupport::runTask(store->initialize());
    const std::int64_t posted = now();
    const fs::path hour = file("log_20250107_0900.log");
    // open(2) refuses to append to a directory, also for root.
    fs::create_directory(hour);
    post(200, "a");  // handed over; its write fails on the worker
    post(100, "b");
    auto flushing = store->flush();  // takes b: it waits behind the write of a
    post(100, "c");                  // stays pending
    EXPECT_THROW(testsupport::runTask(std::move(flushing)), std::system_error) << "b was not written";
    settle();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(store->isFailing());
    EXPECT_EQ(store->pendingCount(), 400u) << "every record is kept";
    advance(1s);  // the retry fails as well
    EXPECT_EQ(reports, 1) << "one report per failing stretch";
    EXPECT_EQ(store->writes, 2);

    fs::remove(hour);
    advance(1s);
    EXPECT_FALSE(store->isFailing());
    EXPECT_EQ(readFile(hour), postedText(posted, "a", 200) + postedText(posted, "b", 100) + postedText(posted, "c", 100));
    post(200, "d");  // the next batch goes out at once
    settle();
    EXPECT_EQ(lineCount(hour), 600);
    EXPECT_EQ(store->pendingCount(), 0u);
}

// A window that closes with a write under way and is destroyed at once: the
// write's outcome arrives later, finds the store closed and lets it go
// without touching the window.
TEST(LocalLogStoreClose, AStoreClosedWithAWriteUnderWayOutlivesItsWindowSafely) {
    QTemporaryDir dir;
    const std::int64_t t = at(kZone, 2025, 1, 7, 9, 15, 0);
    auto window = std::make_unique<testsupport::VirtualWindow>(t);
    app::LogPersistorConfig config;
    config.zone = kZone;
    auto store = app::createLogPersistor(window->ctx, config, dir.path());
    testsupport::runTask(store->initialize());
    for (int i = 0; i < 205; ++i) store->post(header(t) + "x" + std::to_string(i), t);  // 200 handed over, 5 pending
    store->dispose();
    std::weak_ptr<app::NativeLogPersistor> weak = store;
    store.reset();
    window.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return weak.expired(); }, 30000));
    EXPECT_EQ(lineCount(fs::path(dir.path().toStdString()) / "logs" / "log_20250107_0900.log"), 205);
}

// ---- pruning ----------------------------------------------------------------

class LogStorePruneTest : public LocalLogStoreTest {
protected:
    void SetUp() override {
        fs::create_directories(logs());
        for (const char* name : {"log_20250107_0900.log", "log_20250107_1000.log", "log_2025017_0900.log",
                                 "log_20250107_0900.txt", "notes.log"})
            std::ofstream(logs() / name) << "x\n";
    }
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(logs())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LogStorePruneTest, AFileGoesExactlySevenDaysAfterItsHourEnds) {
    const std::vector<std::string> foreign = {"log_20250107_0900.txt", "log_2025017_0900.log", "notes.log"};
    struct Case {
        std::int64_t now;
        bool nineKept;
    } cases[] = {
        {at(kZone, 2025, 1, 14, 9, 59, 59, 999999), true},
        {at(kZone, 2025, 1, 14, 10, 0, 0), false},
    };
    for (const auto& c : cases) {
        window.scheduler.setWallMicros(c.now);
        auto fresh = makeStore();
        testsupport::runTask(fresh->initialize());  // initialisation prunes
        std::vector<std::string> expected = foreign;
        expected.push_back("log_20250107_1000.log");
        if (c.nineKept) expected.push_back("log_20250107_0900.log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(remaining(), expected) << (c.nineKept ? "before the boundary" : "at the boundary");
        fresh->dispose();
    }
}

TEST_F(LogStorePruneTest, WritesPruneAtMostHourly) {
    window.scheduler.setWallMicros(at(kZone, 2025, 1, 14, 10, 30, 0));
    testsupport::runTask(store->initialize());  // prunes the 09:00 file
    EXPECT_FALSE(fs::exists(file("log_20250107_0900.log")));
    advance(59min);  // 11:29: the 10:00 file is now old, but the last prune is recent
    post(1);
    advance(1s);
    EXPECT_TRUE(fs::exists(file("log_20250107_1000.log")));
    advance(1min);  // 11:30:01, an hour after the last prune
    post(1);
    advance(1s);
    EXPECT_FALSE(fs::exists(file("log_20250107_1000.log")));
    EXPECT_TRUE(fs::exists(file("notes.log")));
}

// ---- reading back and packaging ---------------------------------------------

using testsupport::readZip;

TEST_F(LocalLogStoreTest, PackagingStartAfterEndFailsWithItsMessage) {
    try {
        testsupport::runTask(store->packageLogs(now(), now() - 1, "a.zip"));
        FAIL() << "start after end must fail";
    } catch (const app::LogPersistorArgumentError& e) {
        EXPECT_EQ(e.name(), "start");
        EXPECT_STREQ(e.what(), "start must be earlier than or equal to end.");
    }
}

TEST_F(LocalLogStoreTest, PackagingPutsEachRecordInTheEntryOfItsLocalHour) {
    const std::int64_t lastOfNine = at(kZone, 2025, 1, 7, 9, 59, 59, 999000);
    const std::int64_t firstOfTen = at(kZone, 2025, 1, 7, 10, 0, 0);
    const std::int64_t outside = at(kZone, 2025, 1, 7, 11, 0, 0);
    store->post(header(firstOfTen) + "ten", firstOfTen);
    store->post(header(lastOfNine) + "nine\nsecond line", lastOfNine);
    store->post(header(outside) + "eleven", outside);
    // Still pending: packaging writes them first.
    auto archive = testsupport::runTask(
        store->packageLogs(at(kZone, 2025, 1, 7, 9, 0, 0), at(kZone, 2025, 1, 7, 10, 30, 0), "logs.zip"));
    EXPECT_EQ(archive.name, "logs.zip");
    EXPECT_EQ(archive.recordCount, 2u);
    const auto entries = readZip(archive.bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "log_20250107_0900.log");
    EXPECT_EQ(entries[0].text, header(lastOfNine) + "nine\nsecond line\n");
    EXPECT_EQ(entries[1].name, "log_20250107_1000.log");
    EXPECT_EQ(entries[1].text, header(firstOfTen) + "ten\n");
    for (const auto& e : entries) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
        EXPECT_EQ(e.mode, 0644u) << e.name;
        // The time of packaging (a whole, even second here: zip times have a
        // two-second grain).
        EXPECT_EQ(e.mtime, std::time_t(now() / 1'000'000)) << e.name;
    }
}

TEST_F(LocalLogStoreTest, ReadingBackFollowsTheHeaders) {
    fs::create_directories(logs());
    const std::int64_t a = at(kZone, 2025, 1, 7, 8, 10, 0, 500);
    const std::int64_t b = at(kZone, 2025, 1, 7, 8, 20, 0);
    // Text before the first header and a header whose time does not parse are dropped.
    std::ofstream(file("log_20250107_0800.log")) << "preamble\n"
                                                 << header(a) << "a\n"
                                                 << "[info] | 2025-13-07T08:15:00.000+08:00 | bad time\n"
                                                 << header(b) << "b\n";
    // A file without any header is kept whole under its hour.
    std::ofstream(file("log_20250107_0700.log")) << "free text\nno header\n";
    std::ofstream(file("log_20250107_0600.log")) << "outside the range\n";
    std::ofstream(file("log_20250107_0815.log.bak")) << header(a) << "foreign\n";

    auto archive = testsupport::runTask(
        store->packageLogs(at(kZone, 2025, 1, 7, 7, 30, 0), at(kZone, 2025, 1, 7, 8, 30, 0), "x.zip"));
    const auto entries = readZip(archive.bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "log_20250107_0700.log");
    EXPECT_EQ(entries[0].text, "free text\nno header\n");
    EXPECT_EQ(entries[1].name, "log_20250107_0800.log");
    EXPECT_EQ(entries[1].text, header(a) + "a\n" + header(b) + "b\n");

    // start == end: exactly the records of that instant.
    archive = testsupport::runTask(store->packageLogs(a, a, "one.zip"));
    EXPECT_EQ(archive.recordCount, 1u);
    const auto one = readZip(archive.bytes);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, header(a) + "a\n");
}

TEST_F(LocalLogStoreTest, AnEmptyRangeGivesAValidEmptyArchive) {
    post(3);
    auto archive = testsupport::runTask(store->packageLogs(0, 1'000'000, "empty.zip"));
    EXPECT_TRUE(archive.isEmpty());
    EXPECT_TRUE(readZip(archive.bytes).empty());

    const QString path = dir.filePath("empty.zip");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(archive.bytes);
    out.close();
    QProcess unzip;
    unzip.start(UNZIP_PROGRAM, {"-l", path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString output = unzip.readAllStandardOutput() + unzip.readAllStandardError();
    // unzip lists an empty archive with its "zipfile is empty" warning (status
    // 1); a broken one fails with status 9.
    EXPECT_LE(unzip.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("zipfile is empty")) << output.toStdString();
}

TEST(LogStoreNames, BucketNamesAndTheirParsing) {
    const app::LocalTimeZone zone(kZone);
    const struct {
        std::int64_t time;
        const char* name;
    } names[] = {
        {at(kZone, 2025, 1, 7, 9, 0, 0), "log_20250107_0900.log"},
        // Built from the minute of the time given (callers pass an hour start).
        {at(kZone, 2025, 1, 7, 9, 15, 2), "log_20250107_0915.log"},
        {at(kZone, 2025, 12, 31, 23, 59, 59, 999999), "log_20251231_2359.log"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(app::buildLogPersistorBucketFileName(n.time, zone), n.name);
        EXPECT_EQ(app::buildLogPersistorArchiveEntryName(n.time, zone), n.name);
    }
    EXPECT_EQ(app::tryParseLogPersistorBucketStartFromFileName("log_20250107_0900.log", zone),
              at(kZone, 2025, 1, 7, 9, 0, 0));
    for (const char* foreign : {"log_2025017_0900.log", "log_20250107_0900.txt", "log_20250107_090.log",
                                "xlog_20250107_0900.log", "log_20251307_0900.log", "log_2025a107_0900.log"})
        EXPECT_EQ(app::tryParseLogPersistorBucketStartFromFileName(foreign, zone), std::nullopt) << foreign;
    EXPECT_EQ((app::PersistedLogRecord{1'736'212'502'123'456, "x"}.toJson().dump()),
              R"({"timestampMs":1736212502123,"content":"x"})");
}

}  // namespace
