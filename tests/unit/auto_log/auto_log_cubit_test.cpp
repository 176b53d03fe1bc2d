// The automatic log upload on virtual time, against a scripted uploader and
// a real persisted-state store: the start-up, the periodic upload and its
// range, the user rules, one upload at a time, and close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "feature/cubits/auto_log_cubit.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::AutoLogCubit;
using app::AutoLogTime;
using app::AutoLogUploadResult;
using app::UploadLogRangeResult;
using Micros = std::chrono::microseconds;
using testing::ElementsAre;
using testing::IsEmpty;

// Reads the date as UTC, not in the window's zone. Days become hours, hours become seconds and the
// minutes join as seconds before the scale to microseconds: 01:05 adds 3,900 s to the start of the
// day.
std::int64_t utcMicros(int year, int month, int day, int hour, int minute) {
    return ((app::daysFromCivil(year, month, day) * 24 + hour) * 3600 + minute * 60) * 1'000'000LL;
}

// 09:05 in the window's zone (UTC+08:00), 01:05 in UTC.
const std::int64_t kNow = utcMicros(2025, 3, 7, 1, 5);
// A time taken from the clock prints in the window's zone without a suffix. One restored from the
// store prints in UTC with a Z, so this same instant would read 01:05:00.000Z there.
constexpr const char* kNowText = "2025-03-07 09:05:00.000";
constexpr const char* kWeekAgoText = "2025-02-28 09:05:00.000";

std::int64_t at(Micros offset) { return kNow + offset.count(); }
// The stored form counts milliseconds and the holder microseconds. Test times are whole
// milliseconds, so nothing is lost on the way there and back.
std::int64_t millis(std::int64_t micros) { return micros / 1000; }

// What one upload of the scripted uploader does.
struct UploadStep {
    UploadLogRangeResult result = UploadLogRangeResult::uploaded;
    // Zero means that the upload does not suspend at all; otherwise it sleeps this long on the
    // virtual clock.
    Micros takes{0};
    // Takes effect after the sleep and wins over result.
    bool throws = false;
};

// One request as the uploader received it, with the end outside the range. The defaulted
// comparison lets ElementsAre match whole calls.
struct UploadCall {
    std::int64_t start;
    std::int64_t end;
    std::optional<std::string> userId;
    bool operator==(const UploadCall&) const = default;
};

// Stands in the same namespace as UploadCall, so that GoogleTest finds it when it prints a
// mismatch.
std::ostream& operator<<(std::ostream& os, const UploadCall& c) {
    return os << "[" << c.start << ", " << c.end << ") for " << c.userId.value_or("null");
}

// Shared by the test and the uploader the holder owns, so that it outlives both.
struct UploadScript {
    explicit UploadScript(async::Scheduler& s) : scheduler(&s) {}
    // Borrowed from the window, which must outlive the sleeps of the scripted uploads.
    async::Scheduler* scheduler;
    std::deque<UploadStep> steps;  // when empty, an upload succeeds at once
    std::vector<UploadCall> calls;
    // "uploaded" follows each step that returns, even one whose result is failure or empty; a step
    // that throws leaves just "upload".
    std::vector<std::string> events;  // "upload", "uploaded", "close" in order
};

class ScriptedUploader final : public app::LogRangeUploader {
public:
    explicit ScriptedUploader(std::shared_ptr<UploadScript> script) : script_(std::move(script)) {}

    QCoro::Task<UploadLogRangeResult> uploadRange(std::int64_t startMicros, std::int64_t endMicros,
                                                  std::optional<std::string> userId) override {
        return run(script_, startMicros, endMicros, std::move(userId));
    }
    void close() override { script_->events.push_back("close"); }

private:
    // Static, with the script passed by value: the coroutine's frame then needs nothing of the
    // uploader, which may be destroyed while an upload sleeps.
    static QCoro::Task<UploadLogRangeResult> run(std::shared_ptr<UploadScript> s, std::int64_t start, std::int64_t end,
                                                 std::optional<std::string> userId) {
        // Recorded before the sleep, so calls counts the uploads that began, finished or not.
        s->calls.push_back({start, end, userId});
        s->events.push_back("upload");
        UploadStep step;
        if (!s->steps.empty()) {
            // The step leaves the queue as the upload begins; an upload that follows takes the
            // next one, or the default when none is left.
            step = s->steps.front();
            s->steps.pop_front();
        }
        if (step.takes > Micros::zero()) co_await async::sleep(*s->scheduler, step.takes);
        if (step.throws) throw std::runtime_error("archive could not be written");
        s->events.push_back("uploaded");
        co_return step.result;
    }

    std::shared_ptr<UploadScript> script_;
};

class AutoLogCubitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The store has to be open before make(), since a holder reads its state from it while
        // being built.
        testsupport::runTask(store.open(dir.path()));
    }

    // Holders made in one test share the script, the store and the observer, so a later one starts
    // from what an earlier one stored. The zone is a fixed offset of 28,800 s, which keeps the
    // expected texts independent of the machine's zone and of summer time.
    std::unique_ptr<AutoLogCubit> make(Micros interval = 600s) {
        return std::make_unique<AutoLogCubit>(window.ctx, log.logger, &store, std::make_unique<ScriptedUploader>(script),
                                              interval, &observer, app::LocalTimeZone(QTimeZone(8 * 3600)));
    }
    // Call it before make(): a holder's state is already restored when its constructor returns,
    // and this write does not reach a holder that exists.
    void storeForm(const std::string& text) { store.write(AutoLogCubit::kStorageKey, text); }
    std::optional<std::string> storedForm() const { return store.read(AutoLogCubit::kStorageKey); }

    // Starts a call of the holder inside the window, as the window's code does.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> inWindow(const std::function<QCoro::Task<T>()>& call) {
        // The scope covers only the synchronous start of the call, up to its first suspension; the
        // outcome is returned after the scope has ended.
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(call());
    }
    std::shared_ptr<testsupport::Outcome<AutoLogUploadResult>> uploadNow(AutoLogCubit& cubit, bool force,
                                                                       std::optional<std::string> userId = {}) {
        return inWindow<AutoLogUploadResult>([&] { return cubit.uploadNow(force, userId); });
    }
    std::shared_ptr<testsupport::Outcome<void>> closeAsync(AutoLogCubit& cubit) {
        return inWindow<void>([&] { return cubit.closeAsync(); });
    }
    // The holder's own lines, in order.
    std::vector<std::string> lines() const {
        // Keeps messages that begin with the class name. The line for an upload that threw does
        // not, so a test that checks it reads log.records instead.
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.rfind("AutoLogCubit.", 0) == 0) out.push_back(m);
        return out;
    }
    // Runs what is due now and leaves the clock where it is: a sleeping upload stays asleep and
    // the next tick stays away.
    void settle() { window.scheduler.runUntilIdle(); }
    void advance(Micros d) { window.scheduler.advance(d); }

    // Declared first and so destroyed last: the log reads this window's clock and the script
    // points to its scheduler. The holders are locals of the tests and go before all of these
    // members.
    testsupport::VirtualWindow window{kNow};
    testsupport::CapturedLog log{window.scheduler.clock()};
    QTemporaryDir dir;
    state::PersistedStore store;
    testsupport::RecordingObserver observer;
    std::shared_ptr<UploadScript> script = std::make_shared<UploadScript>(window.scheduler);
};

TEST_F(AutoLogCubitTest, StartLogsTheIntervalAndWhatItKnows) {
    struct Case {
        Micros interval;
        std::optional<std::string> stored;
        const char* line;
        bool running;
    };
    // A positive interval under five minutes is raised to five, and a negative one is treated and
    // printed as zero, which means off. In the second row the stored time is an hour before 01:05
    // UTC plus 123 ms, hence 00:05:00.123Z. The 168 hours are the seven days a range may reach
    // back.
    const Case cases[] = {
        {600s, std::nullopt,
         "AutoLogCubit.start: timer started, interval=0:10:00.000000, lastUploadedAt=null, lastUserId=null, "
         "maxWindow=168:00:00.000000, uploadImmediately=true.",
         true},
        {120s, R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(at(-1h)) + 123) + "}",
         "AutoLogCubit.start: interval requested=0:02:00.000000, effective=0:05:00.000000 (clamped to minimum), "
         "lastUploadedAt=2025-03-07 00:05:00.123Z, lastUserId=coach-7, maxWindow=168:00:00.000000.",
         true},
        {0s, std::nullopt, "AutoLogCubit.start: auto upload is disabled (interval=0:00:00.000000).", false},
        {-5s, std::nullopt, "AutoLogCubit.start: auto upload is disabled (interval=0:00:00.000000).", false},
    };
    for (const auto& c : cases) {
        // The store outlives the row's holder, so without this the second row's user and time
        // would be restored in the third.
        store.remove(AutoLogCubit::kStorageKey);
        if (c.stored) storeForm(*c.stored);
        log.records.clear();
        auto cubit = make(c.interval);
        cubit->start();
        ASSERT_FALSE(lines().empty());
        // Only the first line is compared, as a start with a timer goes on to its first upload and
        // logs more.
        EXPECT_EQ(lines().front(), c.line);
        EXPECT_EQ(cubit->state().isRunning, c.running) << c.line;
        settle();
    }
}

TEST_F(AutoLogCubitTest, StartRunsOnceAndNeverDuringOrAfterClose) {
    storeForm(R"({"lastUserId":"coach-7"})");
    // One slow step for the start-up upload. The final upload finds the queue empty and succeeds
    // at once.
    script->steps = {UploadStep{.takes = 2min}};
    auto cubit = make();
    cubit->start();
    cubit->start();
    advance(30s);
    // Closing at 30 s meets the upload that runs until 2 min. The start() calls around it are thus
    // refused for three different reasons: already running, closing under way, and closed.
    auto closing = closeAsync(*cubit);
    cubit->start();
    advance(2min);
    ASSERT_TRUE(closing->done);
    cubit->start();
    EXPECT_THAT(lines(), ElementsAre(testing::StartsWith("AutoLogCubit.start: timer started"),
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: uploading logs"),
                                     "AutoLogCubit.start: skipped, timer already running.",
                                     "AutoLogCubit.close: timer cancelled, uploading remaining logs.",
                                     "AutoLogCubit.start: skipped, already disposed.",
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: upload completed"),
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: uploading logs"),
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: upload completed"),
                                     "AutoLogCubit.close: completed.",
                                     "AutoLogCubit.start: skipped, already closed."));
    EXPECT_EQ(script->calls.size(), 2u) << "the start-up upload and the final one";
}

TEST_F(AutoLogCubitTest, FirstUploadCoversSevenDaysAndEachTickTheTimeSince) {
    storeForm(R"({"lastUserId":"coach-7"})");
    auto cubit = make();
    cubit->start();
    settle();
    // With no earlier upload to continue from, the range reaches back the full seven days.
    ASSERT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"}));
    // The flag is false for a time taken from the clock and true for one restored from the store,
    // which also decides how the time is printed.
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{kNow, false}));
    EXPECT_EQ(storedForm(), R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(kNow)) + "}");
    EXPECT_THAT(lines(), testing::Contains(std::string("AutoLogCubit._uploadCurrentPeriod: uploading logs for [") +
                                           kWeekAgoText + ", " + kNowText + "), lastUploadedAt=null."));
    EXPECT_EQ(lines().back(), std::string("AutoLogCubit._uploadCurrentPeriod: upload completed for [") + kWeekAgoText +
                                  ", " + kNowText + "), lastUploadedAt=" + kNowText + ".");

    // One microsecond short of the first tick nothing may happen; the next microsecond brings it.
    // Each range then starts where the last one ended, so no time is left out or sent twice.
    advance(10min - 1us);
    EXPECT_EQ(script->calls.size(), 1u);
    advance(1us);
    advance(10min);
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(10min), "coach-7"},
                                           UploadCall{at(10min), at(20min), "coach-7"}));
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(20min), false}));
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(AutoLogCubitTest, RangeStartsAtLastUploadWithinTheLastSevenDays) {
    struct Case {
        const char* name;
        std::optional<Micros> lastUploaded;  // relative to now
        // Empty when the range would be empty or reversed, in which case the uploader must not be
        // called.
        std::optional<std::int64_t> expectedStart;
    };
    const Case cases[] = {
        {"never uploaded", std::nullopt, at(-7 * 24h)},
        {"ten days ago", -10 * 24h, at(-7 * 24h)},
        {"an hour ago", -1h, at(-1h)},
        {"now", 0s, std::nullopt},
        {"in the future", 1h, std::nullopt},
    };
    for (const auto& c : cases) {
        // The closing brace is added where the text is used, because the time is put in only for
        // some rows.
        std::string form = R"({"lastUserId":"coach-7")";
        if (c.lastUploaded) form += R"(,"lastUploadedAt":)" + std::to_string(millis(at(*c.lastUploaded)));
        storeForm(form + "}");
        script->calls.clear();
        log.records.clear();
        auto cubit = make();
        // Kept to show that a request with nothing to upload changes neither the state nor the
        // stored form.
        const auto before = cubit->state();
        auto result = uploadNow(*cubit, true);
        settle();
        ASSERT_TRUE(result->done) << c.name;
        if (c.expectedStart) {
            EXPECT_EQ(result->value, AutoLogUploadResult::uploaded) << c.name;
            EXPECT_THAT(script->calls, ElementsAre(UploadCall{*c.expectedStart, kNow, "coach-7"})) << c.name;
        } else {
            EXPECT_EQ(result->value, AutoLogUploadResult::empty) << c.name;
            EXPECT_THAT(script->calls, IsEmpty()) << c.name;
            EXPECT_EQ(cubit->state(), before) << c.name;
            EXPECT_EQ(storedForm(), form + "}") << c.name;
        }
    }
    // The log is cleared for each row, so this is the line of the last one: an hour ahead is 02:05
    // UTC, while now is 01:05 UTC, printed as 09:05 in the window's zone.
    EXPECT_EQ(lines().back(), std::string("AutoLogCubit._uploadCurrentPeriod: skipped, lastUploadedAt=") +
                                  "2025-03-07 02:05:00.000Z not before end=" + kNowText + ".");
}

TEST_F(AutoLogCubitTest, AFailedUploadLeavesLastUploadedAtAndTheNextTickCoversTheLongerRange) {
    storeForm(R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(at(-1h))) + "}");
    script->steps = {UploadStep{.result = UploadLogRangeResult::failure}};
    auto cubit = make();
    cubit->start();
    settle();
    // Unchanged down to the flag: it is still the time restored from the store.
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(-1h), true}));
    EXPECT_EQ(log.records.back().level, app::LogLevel::warning);
    EXPECT_EQ(log.records.back().message, std::string("AutoLogCubit._uploadCurrentPeriod: upload failed for [") +
                                              "2025-03-07 00:05:00.000Z, " + kNowText + ").");

    advance(10min);
    // Both ranges start at the same point. The tick covers 70 minutes, the hour that failed and
    // the ten minutes since.
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-1h), kNow, "coach-7"}, UploadCall{at(-1h), at(10min), "coach-7"}));
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(10min), false}));
}

TEST_F(AutoLogCubitTest, EachUploadOutcomeGivesItsResultAndLine) {
    const std::string range = std::string("[2025-03-07 00:05:00.000Z, ") + kNowText + ")";
    struct Case {
        UploadStep step;
        AutoLogUploadResult result;
        bool movesLastUploadedAt;
        app::LogLevel level;
        std::string line;
        std::string error;
    };
    // Only "uploaded" moves lastUploadedAt; after the other outcomes the next range starts at the
    // old time again. A thrown error becomes a failure for the caller and an error line in the
    // log.
    const Case cases[] = {
        {{UploadLogRangeResult::uploaded}, AutoLogUploadResult::uploaded, true, app::LogLevel::info,
         "AutoLogCubit._uploadCurrentPeriod: upload completed for " + range + ", lastUploadedAt=" + kNowText + ".", ""},
        {{UploadLogRangeResult::empty}, AutoLogUploadResult::empty, false, app::LogLevel::info,
         "AutoLogCubit._uploadCurrentPeriod: no logs in " + range + ", skipped upload.", ""},
        {{UploadLogRangeResult::failure}, AutoLogUploadResult::failure, false, app::LogLevel::warning,
         "AutoLogCubit._uploadCurrentPeriod: upload failed for " + range + ".", ""},
        {{UploadLogRangeResult::skipped}, AutoLogUploadResult::skipped, false, app::LogLevel::info,
         "AutoLogCubit._uploadCurrentPeriod: upload skipped for " + range + ".", ""},
        {{.takes = 1min, .throws = true}, AutoLogUploadResult::failure, false, app::LogLevel::error,
         "Failed to auto upload app logs.", "archive could not be written"},
    };
    const std::string stored =
        R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(at(-1h))) + "}";
    for (const auto& c : cases) {
        // Each row moves the clock on by a minute or more, but the expected texts are fixed, so
        // the wall clock is put back first.
        window.scheduler.setWallMicros(kNow);
        storeForm(stored);
        script->steps = {c.step};
        log.records.clear();
        auto cubit = make();
        // Forced, because this holder is not started and an unforced request would be skipped.
        auto result = uploadNow(*cubit, true);
        advance(c.step.takes);
        ASSERT_TRUE(result->done) << c.line;
        EXPECT_EQ(result->value, c.result) << c.line;
        const AutoLogTime expectedLast = c.movesLastUploadedAt ? AutoLogTime{kNow, false} : AutoLogTime{at(-1h), true};
        EXPECT_EQ(cubit->state().lastUploadedAt, expectedLast) << c.line;
        ASSERT_FALSE(log.records.empty());
        EXPECT_EQ(log.records.back().level, c.level) << c.line;
        EXPECT_EQ(log.records.back().message, c.line);
        EXPECT_THAT(log.records.back().error, testing::HasSubstr(c.error));
        // The running flag is cleared whatever happened: the next request uploads again.
        advance(1min);
        script->steps.clear();
        // The minute just passed gives this request something to cover. Without it, the row that
        // moved lastUploadedAt to kNow would get an empty range.
        auto next = uploadNow(*cubit, true);
        settle();
        EXPECT_EQ(next->value, AutoLogUploadResult::uploaded) << c.line;
    }
    // Even the upload that threw is dealt with inside the holder: it is logged and does not reach
    // the observer.
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(AutoLogCubitTest, RequestsWithoutAUsableUserUploadNothing) {
    struct Case {
        bool running;
        bool force;
        std::optional<std::string> userId;
        AutoLogUploadResult result;
        const char* line;
    };
    // Whether the timer runs is checked before the user, so the second row is refused despite a
    // good id. Force lifts the first check but not the second. A missing id and a blank one give
    // the same result and differ only in the line.
    const Case cases[] = {
        {false, false, std::nullopt, AutoLogUploadResult::skipped,
         "AutoLogCubit.uploadNow: skipped, auto upload is not running."},
        {false, false, "coach-7", AutoLogUploadResult::skipped,
         "AutoLogCubit.uploadNow: skipped, auto upload is not running."},
        {true, false, std::nullopt, AutoLogUploadResult::userIdUnavailable,
         "AutoLogCubit.uploadNow: skipped, userId is unavailable."},
        {false, true, std::nullopt, AutoLogUploadResult::userIdUnavailable,
         "AutoLogCubit.uploadNow: skipped, userId is unavailable."},
        {true, false, " \t ", AutoLogUploadResult::userIdUnavailable,
         "AutoLogCubit.uploadNow: skipped, userId is invalid."},
        {false, true, "", AutoLogUploadResult::userIdUnavailable,
         "AutoLogCubit.uploadNow: skipped, userId is invalid."},
    };
    for (const auto& c : cases) {
        auto cubit = make();
        if (c.running) {
            cubit->start();
            settle();
            // The start-up upload also finds no user, which is why the log is cleared before the
            // request is made.
            EXPECT_EQ(lines().back(), "AutoLogCubit._uploadCurrentPeriod: skipped, userId is unavailable.");
        }
        log.records.clear();
        auto result = uploadNow(*cubit, c.force, c.userId);
        settle();
        EXPECT_EQ(result->value, c.result) << c.line;
        EXPECT_THAT(lines(), ElementsAre(c.line));
        EXPECT_EQ(cubit->state().lastUserId, std::nullopt) << c.line;
    }
    EXPECT_THAT(script->calls, IsEmpty());
}

TEST_F(AutoLogCubitTest, ANewUserGetsAnUploadAndTheSameUserOnlyOnce) {
    auto cubit = make();
    cubit->start();
    settle();
    log.records.clear();

    // An empty id is ignored without a line, and the holder goes on without a user.
    cubit->updateUserId("");
    settle();
    EXPECT_THAT(log.records, IsEmpty());
    EXPECT_EQ(cubit->state().lastUserId, std::nullopt);

    // The first known user triggers an upload by itself, without waiting for the next tick.
    cubit->updateUserId("coach-7");
    settle();
    EXPECT_EQ(storedForm(), R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(kNow)) + "}");
    advance(1min);
    cubit->updateUserId("coach-7");
    settle();
    // The id is trimmed before it is compared, so this is the same user and an unforced request is
    // skipped, although a minute of new logs is there.
    auto again = uploadNow(*cubit, false, " coach-7 ");
    settle();
    EXPECT_EQ(again->value, AutoLogUploadResult::skipped);

    cubit->updateUserId("coach-8");
    settle();
    // Comes at the very moment the upload for coach-8 ended its range, so nothing is left to send.
    // The id is still trimmed and remembered as the new user.
    auto forced = uploadNow(*cubit, true, " coach-9\n");
    settle();
    EXPECT_EQ(forced->value, AutoLogUploadResult::empty) << "nothing new since the last upload";
    advance(1min);
    auto later = uploadNow(*cubit, true, "coach-9");
    settle();
    EXPECT_EQ(later->value, AutoLogUploadResult::uploaded) << "forced requests repeat for the same user";

    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(1min), "coach-8"},
                                           UploadCall{at(1min), at(2min), "coach-9"}));
    EXPECT_EQ(cubit->state().lastUserId, "coach-9");
}

TEST_F(AutoLogCubitTest, OnlyOneUploadRunsAtATime) {
    storeForm(R"({"lastUserId":"coach-7"})");
    // Longer than the interval, so the tick at 10 min falls into the running upload.
    script->steps = {UploadStep{.takes = 15min}};
    auto cubit = make();
    cubit->start();
    advance(10min);
    cubit->updateUserId("coach-8");
    settle();
    const std::string busy = "AutoLogCubit._uploadCurrentPeriod: skipped, previous upload is still running.";
    const std::vector<std::string> logged = lines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), busy), 2) << "the tick and the new user's request";
    // The upload ends at 15 min and nothing follows: the skipped tick and the skipped request were
    // dropped, not queued.
    advance(5min);
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"}));
    advance(5min);
    // The range starts at kNow, the end of the first range, and not at 15 min when that upload
    // finished. The tick uses coach-8, as the id was remembered although its own request was
    // skipped.
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(20min), "coach-8"}));
}

TEST_F(AutoLogCubitTest, TheStartUpUploadIsUnderWayWhenStartReturns) {
    // Even an uploader that answers at once: whoever started the upload goes
    // on first and meets it running.
    storeForm(R"({"lastUserId":"coach-7"})");
    auto cubit = make();
    cubit->start();
    cubit->updateUserId("coach-8");
    // start() has returned without calling the uploader, yet the upload already counts as running,
    // so the new user's request is skipped.
    EXPECT_THAT(script->calls, IsEmpty());
    settle();
    // The upload still goes out for coach-7: its user was settled before the id changed.
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"}));
    EXPECT_THAT(lines(), testing::Contains("AutoLogCubit._uploadCurrentPeriod: skipped, previous upload is still running."));
    EXPECT_EQ(cubit->state().lastUserId, "coach-8");
}

TEST_F(AutoLogCubitTest, AForcedRequestDuringASlowUploadWaitsThenUploadsSinceItsEnd) {
    storeForm(R"({"lastUserId":"coach-7"})");
    script->steps = {UploadStep{.takes = 2min}};
    auto cubit = make();
    cubit->start();
    advance(30s);
    // The upload under way ends at 2 min, so this request has 90 s to wait.
    auto forced = uploadNow(*cubit, true);
    settle();
    EXPECT_FALSE(forced->done);
    EXPECT_EQ(lines().back(),
              "AutoLogCubit.uploadNow: waiting for the previous upload before handling the explicit request.");

    advance(90s);
    ASSERT_TRUE(forced->done);
    EXPECT_EQ(forced->value, AutoLogUploadResult::uploaded);
    // The second range ends at 2 min, not at 30 s: a waiting request works out its range when its
    // turn comes.
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(2min), "coach-7"}));
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(2min), false}));
}

TEST_F(AutoLogCubitTest, WithUploadOffOnlyForcedRequestsUpload) {
    auto cubit = make(0s);
    cubit->start();
    settle();
    EXPECT_FALSE(cubit->state().isRunning);
    // Being off leaves no timer behind, not merely one that does nothing.
    EXPECT_EQ(window.scheduler.pendingCount(), 0u);
    EXPECT_THAT(lines(), ElementsAre("AutoLogCubit.start: auto upload is disabled (interval=0:00:00.000000)."));
    // Both requests name the same user; only force decides which one uploads.
    auto unforced = uploadNow(*cubit, false, "coach-7");
    auto forced = uploadNow(*cubit, true, "coach-7");
    settle();
    EXPECT_EQ(unforced->value, AutoLogUploadResult::skipped);
    EXPECT_EQ(forced->value, AutoLogUploadResult::uploaded);
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"}));

    advance(1h);
    log.records.clear();
    // An hour has passed since the forced upload, but with the timer off closing sends no
    // remainder and just closes the uploader.
    auto closing = closeAsync(*cubit);
    settle();
    ASSERT_TRUE(closing->done);
    EXPECT_EQ(script->calls.size(), 1u) << "no final upload";
    EXPECT_THAT(script->events, ElementsAre("upload", "uploaded", "close"));
    EXPECT_THAT(lines(), ElementsAre("AutoLogCubit.close: timer cancelled, uploading remaining logs.",
                                     "AutoLogCubit.close: completed."));
    EXPECT_TRUE(cubit->isClosed());
}

TEST_F(AutoLogCubitTest, CloseUploadsTheRemainderThenClosesTheUploader) {
    storeForm(R"({"lastUserId":"coach-7"})");
    auto cubit = make();
    cubit->start();
    advance(3min);
    log.records.clear();
    auto closing = closeAsync(*cubit);
    // Cleared as soon as closing begins, before the final upload has run.
    EXPECT_FALSE(cubit->state().isRunning);
    settle();
    ASSERT_TRUE(closing->done);
    EXPECT_TRUE(cubit->isClosed());
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(3min), "coach-7"}));
    // The uploader is closed last, as the final upload still needs it.
    EXPECT_THAT(script->events, ElementsAre("upload", "uploaded", "upload", "uploaded", "close"));
    EXPECT_EQ(storedForm(), R"({"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(millis(at(3min))) + "}");
    EXPECT_THAT(lines(), ElementsAre("AutoLogCubit.close: timer cancelled, uploading remaining logs.",
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: uploading logs"),
                                     testing::StartsWith("AutoLogCubit._uploadCurrentPeriod: upload completed"),
                                     "AutoLogCubit.close: completed."));

    advance(1h);
    EXPECT_EQ(script->calls.size(), 2u) << "the timer is gone";
    // A second close finishes as well, without closing the uploader again.
    auto second = closeAsync(*cubit);
    settle();
    EXPECT_TRUE(second->done);
    EXPECT_EQ(std::count(script->events.begin(), script->events.end(), "close"), 1);
}

TEST_F(AutoLogCubitTest, ThePlainCloseRunsTheSameSequenceInTheBackground) {
    storeForm(R"({"lastUserId":"coach-7"})");
    auto cubit = make();
    cubit->start();
    advance(3min);
    // Returns without waiting. The holder must stay alive until the loop has run the rest, which
    // is why isClosed() changes only after settle().
    cubit->close();
    EXPECT_FALSE(cubit->isClosed()) << "the final upload comes first";
    settle();
    EXPECT_TRUE(cubit->isClosed());
    EXPECT_THAT(script->events, ElementsAre("upload", "uploaded", "upload", "uploaded", "close"));
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(3min), false}));
}

TEST_F(AutoLogCubitTest, CloseWaitsForTheRunningUploadAndAWaitingRequestGivesWay) {
    storeForm(R"({"lastUserId":"coach-7"})");
    script->steps = {UploadStep{.takes = 2min}};
    auto cubit = make();
    cubit->start();
    advance(30s);
    auto forced = uploadNow(*cubit, true);
    // The forced request and the close now both wait for the upload that ends at 2 min.
    auto closing = closeAsync(*cubit);
    advance(30s);
    EXPECT_FALSE(closing->done);
    EXPECT_EQ(script->calls.size(), 1u);
    advance(60s);
    ASSERT_TRUE(forced->done);
    ASSERT_TRUE(closing->done);
    // The waiting request sees that the holder is closing and steps aside, so the second call
    // below is the close's own final upload.
    EXPECT_EQ(forced->value, AutoLogUploadResult::skipped);
    EXPECT_THAT(script->calls, ElementsAre(UploadCall{at(-7 * 24h), kNow, "coach-7"},
                                           UploadCall{kNow, at(2min), "coach-7"}));
    EXPECT_EQ(cubit->state().lastUploadedAt, (AutoLogTime{at(2min), false}));
}

TEST_F(AutoLogCubitTest, AStoredFormWithBothKeysRestoresBothAndNotRunning) {
    const std::int64_t storedMillis = millis(at(-1h)) + 123;
    // The stored isRunning is ignored: a new holder has no timer until start() is called.
    storeForm(R"({"isRunning":true,"lastUserId":"coach-7","lastUploadedAt":)" + std::to_string(storedMillis) + "}");
    auto cubit = make();
    // Milliseconds times 1,000 give the microseconds of the state, and the odd 123 ms show that
    // nothing is rounded to seconds.
    EXPECT_EQ(cubit->state(), (app::AutoLogState{false, AutoLogTime{storedMillis * 1000, true}, "coach-7"}));
    cubit.reset();

    // The first text is no JSON at all, the second is valid JSON but not an object. Either way the
    // holder starts with a default state and the stored text is replaced by an empty object.
    for (const char* unreadable : {"{not json", "[1,2]"}) {
        storeForm(unreadable);
        cubit = make();
        EXPECT_EQ(cubit->state(), app::AutoLogState{}) << unreadable;
        EXPECT_EQ(storedForm(), "{}") << unreadable;
    }
}

TEST_F(AutoLogCubitTest, EndingTheWindowOrTheHolderMidUploadIsQuiet) {
    for (const bool windowEndsFirst : {true, false}) {
        SCOPED_TRACE(windowEndsFirst ? "window ends first" : "holder goes first");
        // Each round needs a window of its own, since one of them closes the window's context.
        testsupport::VirtualWindow w(kNow);
        testsupport::CapturedLog wlog(w.scheduler.clock());
        auto s = std::make_shared<UploadScript>(w.scheduler);
        s->steps = {UploadStep{.takes = 2min}};
        storeForm(R"({"lastUserId":"coach-7"})");
        auto cubit = std::make_unique<AutoLogCubit>(w.ctx, wlog.logger, &store, std::make_unique<ScriptedUploader>(s),
                                                    600s, &observer);
        cubit->start();
        w.scheduler.advance(30s);
        std::shared_ptr<testsupport::Outcome<AutoLogUploadResult>> forced;
        std::shared_ptr<testsupport::Outcome<void>> closing;
        {
            async::Context::Scope scope(w.ctx);
            // Both calls are suspended behind the running upload when the window or the holder
            // goes.
            forced = testsupport::watch(cubit->uploadNow(true));
            closing = testsupport::watch(cubit->closeAsync());
        }
        if (windowEndsFirst) w.ctx.close();
        cubit.reset();
        // Counted after the holder is gone, so lines written while it was being destroyed would
        // not fail the check.
        const std::size_t linesBefore = wlog.records.size();
        // Goes past the end of the upload at 2 min and past the ticks at 10, 20 and 30 min, each
        // of which would show up as a call or a line if anything were still active.
        w.scheduler.advance(30min);
        EXPECT_EQ(s->calls.size(), 1u);
        EXPECT_EQ(wlog.records.size(), linesBefore) << "nothing of the holder runs any more";
        EXPECT_EQ(std::count(s->events.begin(), s->events.end(), "close"), 1) << "the holder closed its uploader";
        // With the window still open, losing the holder ends both waiting calls. Once the window
        // has ended, nothing resumes them and their outcomes stay open.
        EXPECT_EQ(forced->done, !windowEndsFirst);
        EXPECT_EQ(closing->done, !windowEndsFirst);
    }
    EXPECT_TRUE(observer.errors.empty());
}

}  // namespace
