// The log upload holder over a real log store in a temporary directory,
// against the local back end on loopback: the default collaborators do the
// work; a test replaces one only where it must hold a step or script its
// progress reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeZone>


#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/locale_settings.h"
#include "core/libraries/local_log_store/native_log_persistor.h"
#include "core/logger/http_log_interceptor.h"
#include "feature/apis/http_log_adapter.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/zip_entries.h"

namespace app {

// How a failed expectation shows the values.
void PrintTo(UploadLogRangeResult result, std::ostream* os) { *os << uploadLogRangeResultName(result); }
void PrintTo(UploadLogStatus status, std::ostream* os) { *os << uploadLogStatusName(status); }

}  // namespace app

namespace {

using namespace std::chrono_literals;
using app::UploadLogRangeResult;
using app::UploadLogState;
using app::UploadLogStatus;
using nlohmann::ordered_json;
using testing::HasSubstr;
using testsupport::settle;
using testsupport::watch;

// Offsets, hour names and range texts in the expectations all depend on this zone, so the same
// value goes to at(), line(), the store's configuration and the holder's collaborators. If one of
// them used another zone, the archive's file names and the tracked range would no longer match.
const QTimeZone kZone("Asia/Shanghai");
constexpr const char* kUploadPath = "/upload/logs/app-log.zip";
constexpr const char* kTargetPath = "/customer/app-log-files/upload-url";
// These are the English texts. SetUp sets the locale to en so that they can be compared literally.
constexpr const char* kNoLogs = "No logs available to upload in the selected time range";
constexpr const char* kFailed = "Failed to upload logs. Please try again.";

// Turns a wall-clock time in January 2025 in kZone into microseconds since the epoch, the unit of
// the store, the holder and the virtual clock. Qt gives milliseconds, hence the factor 1000. For
// example at(7, 9, 10) is 01:10 UTC, which is 1736212200000000.
std::int64_t at(int day, int hour, int minute) {
    return QDateTime(QDate(2025, 1, day), QTime(hour, minute), kZone).toMSecsSinceEpoch() * 1000;
}

// A stored line as the logger writes it, in the store's zone.
std::string line(std::int64_t t, const std::string& text) {
    // The text is built with the app's own formatting helpers, so an expected line has the same
    // local time and offset as a stored one. The same t gives the same line, which lets tests
    // compare file contents exactly.
    const app::LocalTimeZone zone(kZone);
    std::string s = "[info] | ";
    app::appendIsoLocalTime(s, zone.toLocal(t));
    app::appendUtcOffset(s, zone.toLocal(t).offsetSeconds);
    return s + " | " + text;
}

using testsupport::readZip;
using testsupport::ZipEntry;

// Packaging that waits for the gate before it starts.
QCoro::Task<app::LogPersistorArchive> gatedPackaging(async::Completer<void> gate,
                                                     std::shared_ptr<app::NativeLogPersistor> store,
                                                     std::int64_t start, std::int64_t end, std::string name) {
    // The parameters are taken by value because the coroutine frame must own them across this
    // wait; references would dangle once the caller returned. The completer is a copy too, yet
    // completing the test's own copy opens this gate. The store is not touched before that moment.
    auto opened = gate.future();
    co_await std::move(opened);
    auto packaging = store->packageLogs(start, end, std::move(name));
    co_return co_await std::move(packaging);
}

// Gated packaging that marks its end.
QCoro::Task<app::LogPersistorArchive> heldPackaging(async::Completer<void> gate, std::shared_ptr<bool> ended,
                                                    std::shared_ptr<app::NativeLogPersistor> store, std::int64_t start,
                                                    std::int64_t end, std::string name) {
    // The name is moved into the inner task, which keeps it while the gate is shut.
    auto packaging = gatedPackaging(std::move(gate), std::move(store), start, end, std::move(name));
    // The mark is set only after the archive exists, so a test that waits for it knows that the
    // late step has really ended. If packaging throws, the mark stays false.
    app::LogPersistorArchive archive = co_await std::move(packaging);
    *ended = true;
    co_return archive;
}

// A transfer that reports what the test scripts and ends when released.
struct ScriptedTransfer {
    // Pairs of bytes sent and total, delivered in this order as soon as the transfer starts. A
    // total may be zero, negative or smaller than the sent count, so that a test can check how the
    // holder treats such reports.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    // Left empty, the transfer ends right after its reports. When set, the transfer stays open
    // until the test completes it, whatever happens to its cancel token.
    std::optional<async::Completer<void>> release;
    // Kept from the request so that a test can send a late report. It is unset until the transfer
    // starts, so its presence also tells a test that the run has reached this step.
    http::ProgressFn progress;
    std::optional<http::CancelToken> token;
};

// Stands in for the real transfer without any network. The callback and the token are stored
// before the first report and before the wait, so a test can use them while the transfer is held.
// The token is only recorded and never obeyed, which is how a transfer that ignores cancelling is
// played.
QCoro::Task<void> scriptedUpload(std::shared_ptr<ScriptedTransfer> script, app::UploadArchiveRequest request) {
    script->progress = request.onSendProgress;
    script->token = request.cancelToken;
    for (const auto& [sent, total] : script->reports) request.onSendProgress(sent, total);
    if (script->release) {
        auto released = script->release->future();
        co_await std::move(released);
    }
}

// Joins one holder to a virtual clock, a real store in a temporary directory and a back end on
// loopback. A test stores records, makes a holder, starts a run, and then compares three sides:
// the emitted states, what the back end received, and what was tracked and logged.
class UploadLogCubitTest : public testing::Test {
protected:
    // The clock starts at 10:00 on 7 January. The default panel range ends at that moment, so a
    // panel upload covers the records of 08:30, 09:10 and 09:40 but not the one of 10:20, while
    // the automatic range up to 10:30 includes it.
    UploadLogCubitTest() : window(at(7, 10, 0)) {}

    // Port 0 lets the system choose a free port, so parallel test runs don't collide. Listening
    // must come before the first use of base(), because the port is known only from then on.
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        locale.setLocaleSync(app::AppLocale::en);
    }
    // The holder goes first because its collaborators use the store and the fixture's members. The
    // store is then disposed explicitly, as copies of its shared pointer may live on in lambdas
    // and delay its destruction.
    void TearDown() override {
        holder.reset();
        store->dispose();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }

    // Gives the default request and transfer functions the virtual scheduler and the loopback
    // address. The result is a value that the collaborators copy, so a later change to the
    // fixture's members does not reach a holder that already exists.
    app::ApiServices services() {
        app::ApiServices s;
        s.scheduler = &window.scheduler;
        s.alive = window.ctx.alive();
        s.network = network;
        s.serverClock = serverClock;
        // The real HTTP log: what it writes must not show the upload target.
        s.httpLog = app::adaptHttpLog(app::createHttpLogInterceptor(log.logger), window.ctx.alive());
        s.logger = &log.logger;
        s.baseUrl = base();
        // The lambda has no captures, so the coroutine does not depend on the lambda object
        // staying alive.
        s.appVersion = []() -> QCoro::Task<std::string> { co_return "1.4.2"; };
        return s;
    }

    // Builds the full set of default steps. A test that needs to hold or script one step takes
    // this set, replaces that single member and passes it to makeHolder, so the remaining steps
    // stay real.
    app::UploadLogCollaborators collaborators() {
        app::UploadLogCollaborators c;
        // The init-capture copies the shared pointer instead of capturing the fixture, so the
        // store stays alive as long as the function does.
        c.packageLogs = [store = store](std::int64_t start, std::int64_t end, std::string name) {
            return store->packageLogs(start, end, std::move(name));
        };
        // The address of the back end is read here, once. Calling this before SetUp has started
        // listening would build a wrong one.
        const app::ApiServices s = services();
        c.requestUploadUrl = [s](app::TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body,
                                 http::CancelToken token) {
            return app::defaultRequestUploadUrl(s, std::move(body), std::move(token));
        };
        c.uploadArchive = [s](app::UploadArchiveRequest request) {
            return app::defaultUploadArchive(s, std::move(request));
        };
        c.loadAppMetadata = [lookup = s.appVersion] { return app::defaultLoadAppMetadata(lookup); };
        c.scheduler = &window.scheduler;
        c.zone = app::LocalTimeZone(kZone);
        c.logger = &log.logger;
        c.track = [this](app::SlsLog record) { tracked.push_back(std::move(record)); };
        // The texts are looked up at each call, so a change of language reaches the next message
        // of an existing holder. The explicit return type matters: without it the lambda would
        // return a copy instead of a reference to the locale's texts.
        c.texts = [this]() -> const app::Translations& { return locale.t(); };
        return c;
    }

    // Replaces the current holder and starts a new list of emissions. The starting state is not in
    // that list: a run over an empty range gives exactly two entries, uploading and editing. The
    // returned reference is valid until the next call or TearDown, so tests that loop over cases
    // fetch it anew each time.
    app::UploadLogCubit& makeHolder(std::optional<std::string> userId = std::nullopt,
                                    std::optional<app::UploadLogCollaborators> with = std::nullopt) {
        holder = std::make_unique<app::UploadLogCubit>(with ? std::move(*with) : collaborators(), std::move(userId));
        states.clear();
        subscription = holder->listen([this](const UploadLogState& s) { states.push_back(s); });
        return *holder;
    }

    // Records at 08:30 (before the range of the automatic runs below), 09:10,
    // 09:40 and 10:20 on 7 January.
    void storeRecords() {
        // Each record is posted with its own time, independent of the clock, so the one of 10:20
        // can be stored while the clock shows 10:00. The record with a line break checks that one
        // record may span several lines of the file.
        for (const auto& [t, text] : std::vector<std::pair<std::int64_t, std::string>>{
                 {at(7, 8, 30), "before"}, {at(7, 9, 10), "a"}, {at(7, 9, 40), "b\nsecond line"}, {at(7, 10, 20), "c"}})
            store->post(line(t, text), t);
    }

    // An automatic run over 09:00 to 10:30, watched.
    std::shared_ptr<testsupport::Outcome<UploadLogRangeResult>> startAutomatic(
        std::optional<std::string> userId = "user-9") {
        return watch(holder->uploadRange(at(7, 9, 0), at(7, 10, 30), std::move(userId)));
    }
    // Waits for the run and gives its result. A run that never ends has already failed the
    // expectation above the return, so the fallback to skipped only avoids reading an empty value.
    // An exception is passed on, so the test fails with the original error.
    UploadLogRangeResult runAutomatic(std::optional<std::string> userId = "user-9") {
        auto outcome = startAutomatic(std::move(userId));
        EXPECT_TRUE(settle(outcome, 30000));
        if (outcome->error) std::rethrow_exception(outcome->error);
        return outcome->value.value_or(UploadLogRangeResult::skipped);
    }
    // The panel's run returns no result here, so callers read the outcome from the holder's state.
    void runPanelUpload() {
        auto outcome = watch(holder->upload());
        EXPECT_TRUE(settle(outcome, 30000));
        if (outcome->error) std::rethrow_exception(outcome->error);
    }

    // Talks to the back end over real HTTP and waits for the answer, so a setting is in force
    // before the next line of the test runs.
    void control(const std::string& path, const ordered_json& body) {
        http::HttpClient client(window.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.path = base() + path;
        r.body = body;
        testsupport::runTask(client.fetch(std::move(r)));
    }
    // The path is added to a copy, which leaves the caller's settings unchanged. A fault lasts
    // until it is cleared or the back end is reset, so a test that goes on after a stall has to
    // clear it first.
    void fault(const std::string& path, const ordered_json& settings) {
        ordered_json body = settings;
        body["path"] = path;
        control("/__control/fault", body);
    }
    // Wraps the data in the envelope of a successful API answer. A case without an address
    // therefore fails on the missing address and not on an error code.
    void answerTarget(ordered_json data) {
        control("/__control/api-answer",
                {{"path", kTargetPath}, {"body", {{"code", "0"}, {"msg", "ok"}, {"data", std::move(data)}}}});
    }
    // The query holds a word that appears nowhere else in the address. Searching the log for it
    // shows whether the pre-signed part has leaked.
    std::string uploadUrl() const { return base() + kUploadPath + "?signature=fixture"; }

    QList<testsupport::Request> requestsTo(const QString& path) {
        QList<testsupport::Request> out;
        for (const auto& r : backend.server().requests())
            if (r.path == path) out.append(r);
        return out;
    }
    // Waits until the back end has read a request of path (its answer may be held).
    bool arrived(const QString& path) {
        // Seeing the request at the back end proves that the run has got as far as this step,
        // which a state of uploading alone does not tell.
        return testsupport::waitUntil([&] { return !requestsTo(path).isEmpty(); });
    }

    // Every text the logger wrote.
    std::string loggedText() const {
        // Title, message, error and stack are joined because a leaked address could sit in any of
        // them.
        std::string out;
        for (const auto& r : log.records) out += r.title + " " + r.message + " " + r.error + " " + r.stack + "\n";
        return out;
    }
    // Finds the record by the message the holder logs for a failed run, and gives null when there
    // is none. The pointer refers into log.records, so it must not be used after the records are
    // cleared or grow.
    const app::LogRecord* failureRecord() const {
        for (const auto& r : log.records)
            if (r.message == "Uploading app logs failed.") return &r;
        return nullptr;
    }
    // The default name uses the clock in milliseconds. With the clock still at 10:00 it is
    // 2025.01.07-1736215200000-log.zip. It matches only if virtual time has not moved since the
    // run started.
    std::string archiveName() const {
        return "2025.01.07-" + std::to_string(window.scheduler.clock().nowMicros() / 1000) + "-log.zip";
    }
    std::vector<double> progressSeen() const {
        std::vector<double> out;
        for (const auto& s : states) out.push_back(s.progress);
        return out;
    }

    // The order of these members counts. The store's initializer uses the directory and the
    // window, and the server clock and the captured log use the window's clock, so those come
    // first. Destruction runs the other way round, which ends the subscription before the list it
    // writes to goes away.
    QTemporaryDir dir;
    testsupport::VirtualWindow window;
    std::shared_ptr<app::NativeLogPersistor> store = [this] {
        app::LogPersistorConfig config;
        config.zone = kZone;
        return std::make_shared<app::NativeLogPersistor>(window.ctx, config, dir.path());
    }();
    backend::Backend backend;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<app::ServerClock> serverClock = std::make_shared<app::ServerClock>(window.scheduler.clock());
    testsupport::CapturedLog log{window.scheduler.clock()};
    app::LocaleSettings locale;
    std::vector<app::SlsLog> tracked;
    std::unique_ptr<app::UploadLogCubit> holder;
    std::vector<UploadLogState> states;
    async::Subscription subscription;
};

// ---- A whole upload ------------------------------------------------------------------

TEST_F(UploadLogCubitTest, AnAutomaticUploadArrivesAsAZipOfTheRangesRecords) {
    storeRecords();
    app::UploadLogCubit& h = makeHolder();
    // A copy and not a reference, as the run changes the holder's state and the range must be
    // compared with its earlier value.
    const UploadLogState before = h.state();
    ASSERT_EQ(runAutomatic("user-9"), UploadLogRangeResult::uploaded);

    // The target request.
    const auto targets = requestsTo(kTargetPath);
    ASSERT_EQ(targets.size(), 1);
    ASSERT_EQ(backend.uploads().size(), 1u);
    const QByteArray zip = backend.uploads()[0].body;
    EXPECT_EQ(targets[0].method, "POST");
    // Compared as text, so the order of the keys and the file size being a string are checked as
    // well. The size must equal the number of bytes that later arrived.
    EXPECT_EQ(targets[0].body.toStdString(),
              R"({"appId":"10001","appVersion":"1.4.2","platform":"macos","uploadType":"app_log_zip","fileSize":")" +
                  std::to_string(zip.size()) + R"(","userId":"user-9"})");

    // The transfer, as the back end lists it.
    http::HttpClient client(window.scheduler);
    http::RequestOptions list;
    list.path = base() + "/__control/uploads";
    const ordered_json uploads = testsupport::runTask(client.fetch(std::move(list))).data;
    ASSERT_EQ(uploads.size(), 1u) << uploads.dump(2);
    EXPECT_EQ(uploads[0]["method"], "PUT");
    EXPECT_EQ(uploads[0]["path"], kUploadPath);
    EXPECT_EQ(uploads[0]["query"], "signature=fixture");
    EXPECT_EQ(uploads[0]["headers"]["content-type"], "application/zip");
    // The control answer is JSON, which cannot hold raw bytes, so the archive comes in Base64 and
    // is decoded before its length and content are compared.
    const QByteArray received =
        QByteArray::fromBase64(QByteArray::fromStdString(uploads[0]["bodyBase64"].get<std::string>()));
    EXPECT_EQ(uploads[0]["headers"]["content-length"], std::to_string(received.size()));
    EXPECT_EQ(uploads[0]["size"], received.size());
    EXPECT_EQ(received, zip);

    // Records are grouped into one file per hour. 09:10 and 09:40 share the file of 0900 and 10:20
    // goes into the one of 1000, while 08:30 lies before the range and must be in neither.
    const auto entries = readZip(received);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "log_20250107_0900.log");
    EXPECT_EQ(entries[0].text, line(at(7, 9, 10), "a") + "\n" + line(at(7, 9, 40), "b\nsecond line") + "\n");
    EXPECT_EQ(entries[1].name, "log_20250107_1000.log");
    EXPECT_EQ(entries[1].text, line(at(7, 10, 20), "c") + "\n");

    // The state and the remote record; the panel's range and summary stay.
    const UploadLogState& after = h.state();
    EXPECT_EQ(after.status, UploadLogStatus::success);
    EXPECT_EQ(after.progress, 1.0);
    EXPECT_EQ(after.uploadedLogName, "logs/app-log.zip");
    EXPECT_EQ(after.failureMessage, std::nullopt);
    EXPECT_EQ(after.rangeStart, before.rangeStart);
    EXPECT_EQ(after.rangeEnd, before.rangeEnd);
    EXPECT_EQ(after.timeRange, before.timeRange);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].toMap(), (ordered_json{{"event", "app_log_upload"},
                                                {"logId", "logs/app-log.zip"},
                                                {"range", "2025.01.07 09:00 ~ 2025.01.07 10:30"},
                                                {"source", "app_auto"}}));

    // The pre-signed address reaches no log line (the HTTP log masks it in
    // the target's answer and never sees the transfer).
    EXPECT_THAT(loggedText(), HasSubstr("upload-url"));
    // The expectation above makes these two meaningful: it shows that the HTTP log did write about
    // the target request. With an empty log the absence of the address would prove nothing.
    EXPECT_THAT(loggedText(), testing::Not(HasSubstr("signature")));
    EXPECT_THAT(loggedText(), testing::Not(HasSubstr(kUploadPath)));
}

// The first three values are given steps, and what follows depends on how the real transfer
// reports. Hence a lower limit on the count and a check of the order instead of an exact list.
TEST_F(UploadLogCubitTest, ProgressGoesThroughItsStepsToOne) {
    storeRecords();
    makeHolder();
    ASSERT_EQ(runAutomatic(), UploadLogRangeResult::uploaded);
    const std::vector<double> seen = progressSeen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_EQ(seen[1], 0.18);
    EXPECT_EQ(seen[2], 0.35);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(states.back().status, UploadLogStatus::success);
}

// The transfer fills the part from 0.35 to 1, as 0.35 + 0.65 * sent / total. A total of zero or
// less is replaced by the archive's size, and the share is capped at 1. For an archive of 1000
// bytes, 250 sent gives 0.5125, 500 gives 0.675, and 2000 of 1000 gives 1.
TEST_F(UploadLogCubitTest, TransferReportsMapOntoTheLastPartOfTheProgress) {
    storeRecords();
    auto script = std::make_shared<ScriptedTransfer>();
    auto sized = std::make_shared<std::int64_t>(0);
    app::UploadLogCollaborators c = collaborators();
    c.uploadArchive = [script, sized](app::UploadArchiveRequest request) {
        // The size is read before the request is moved into the scripted transfer.
        const std::int64_t n = request.bytes.size();
        *sized = n;
        // A quarter without a total, half with a negative total, then more
        // than the whole.
        script->reports = {{n / 4, 0}, {n / 2, -1}, {2 * n, n}};
        return scriptedUpload(script, std::move(request));
    };
    makeHolder(std::nullopt, std::move(c));
    ASSERT_EQ(runAutomatic(), UploadLogRangeResult::uploaded);
    ASSERT_GT(*sized, 0);
    // The integer division repeats the one in the script, so sizes that are not a multiple of four
    // match too. With 1001 bytes the report is 250 and the share 250 / 1001.
    const double quarter = double(*sized / 4) / double(*sized);
    const double half = double(*sized / 2) / double(*sized);
    const std::vector<double> seen = progressSeen();
    // Seven emissions: three steps, three reports and the final success. The last two both show 1,
    // because the oversized report is capped and the success keeps that value.
    ASSERT_EQ(seen.size(), 7u) << testing::PrintToString(seen);
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_EQ(seen[1], 0.18);
    EXPECT_EQ(seen[2], 0.35);
    EXPECT_DOUBLE_EQ(seen[3], 0.35 + 0.65 * quarter);
    EXPECT_DOUBLE_EQ(seen[4], 0.35 + 0.65 * half);
    EXPECT_EQ(seen[5], 1.0);
    EXPECT_EQ(seen[6], 1.0);
    EXPECT_EQ(states[6].status, UploadLogStatus::success);
}

// ---- The target's answer ----------------------------------------------------------------

TEST_F(UploadLogCubitTest, TheTargetsMethodContentTypeAndFileShapeTheTransfer) {
    storeRecords();
    const struct {
        const char* name;
        ordered_json extra;  // besides uploadUrl
        const char* method;
        const char* contentType;
        // When the answer names no file, or an empty one, the archive's own name becomes the log
        // id in both the state and the tracked record.
        std::optional<std::string> logId;  // none: the archive's name
    } cases[] = {
        {"nothing but the address", ordered_json::object(), "PUT", "application/zip", std::nullopt},
        {"empty texts", {{"method", ""}, {"contentType", ""}, {"file", ""}}, "PUT", "application/zip", std::nullopt},
        {"lower-case method", {{"method", "post"}, {"contentType", "application/octet-stream"}, {"file", "f/1.zip"}},
         "POST", "application/octet-stream", "f/1.zip"},
        {"mixed-case method", {{"method", "Put"}, {"file", "f/2.zip"}}, "PUT", "application/zip", "f/2.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset drops the uploads and answers of the previous case, so a count of one upload
        // belongs to this case. The stored records stay, as they live in the store and not in the
        // back end.
        control("/__control/reset", ordered_json::object());
        ordered_json data = c.extra;
        data["uploadUrl"] = uploadUrl();
        answerTarget(data);
        tracked.clear();
        app::UploadLogCubit& h = makeHolder();
        ASSERT_EQ(runAutomatic(), UploadLogRangeResult::uploaded);
        ASSERT_EQ(backend.uploads().size(), 1u);
        EXPECT_EQ(backend.uploads()[0].method, c.method);
        // Compares the whole list of values, so a second content-type header would fail the test
        // as well.
        EXPECT_EQ(backend.uploads()[0].headers.values("content-type"), QList<QByteArray>{c.contentType});
        const std::string logId = c.logId.value_or(archiveName());
        EXPECT_EQ(h.state().uploadedLogName, logId);
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0].extra["logId"], logId);
    }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(UploadLogCubitTest, EveryFailureIsLoggedShownAndReturned) {
    // Walks through the run from its first check to its last step: a bad range, a failed target
    // request, an unusable answer and a failed transfer. The outcome must be the same for each,
    // and only the logged error tells them apart.
    storeRecords();
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* error;  // in the logged error's text
        // Cases that leave this out use the normal range of startAutomatic.
        bool reversedRange = false;
    } cases[] = {
        {"range start after its end", [] {}, "start must be earlier than or equal to end.", true},
        {"target answered 500",
         [&] {
             control("/__control/api-answer", {{"path", kTargetPath},
                                               {"status", 500},
                                               {"body", {{"code", "500"}, {"msg", "boom"}, {"data", nullptr}}}});
         },
         "status 500"},
        {"target connection dropped", [&] { fault(kTargetPath, {{"mode", "drop"}}); }, "connection failed"},
        {"no upload address", [&] { answerTarget({{"file", "f.zip"}}); }, "App log upload URL is missing."},
        {"empty upload address", [&] { answerTarget({{"uploadUrl", ""}}); }, "App log upload URL is missing."},
        {"transfer answered 500", [&] { fault(kUploadPath, {{"mode", "status"}, {"status", 500}}); }, "status 500"},
        {"transfer refused with 403",
         [&] {
             control("/__control/api-answer",
                     {{"path", kUploadPath}, {"status", 403}, {"body", {{"error", "SignatureDoesNotMatch"}}}});
         },
         "status 403"},
        {"transfer connection dropped", [&] { fault(kUploadPath, {{"mode", "drop"}}); }, "connection failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control("/__control/reset", ordered_json::object());
        // Scripted answers are removed before the case arranges its own. Otherwise a 500 for the
        // target from an earlier case would hide the failure that a later case is about.
        control("/__control/api-answer", {{"path", "*"}, {"clear", true}});
        c.arrange();
        // Cleared after the arranging, so that the failure record found below comes from this run.
        log.records.clear();
        tracked.clear();
        app::UploadLogCubit& h = makeHolder();
        h.updateDescription("camera froze");
        // Taken after the summary is set, so the comparison shows that a failed run keeps what the
        // user has typed.
        const UploadLogState before = h.state();

        auto outcome = c.reversedRange ? watch(h.uploadRange(at(7, 10, 30), at(7, 9, 0), "user-9")) : startAutomatic();
        ASSERT_TRUE(settle(outcome, 30000));
        // A failure comes back as a value. An automatic caller need not catch anything, and an
        // exception here counts as an error of the test's subject.
        ASSERT_FALSE(outcome->error) << outcome->errorMessage();
        EXPECT_EQ(outcome->value, UploadLogRangeResult::failure);

        const UploadLogState& after = h.state();
        EXPECT_EQ(after.status, UploadLogStatus::failure);
        EXPECT_EQ(after.progress, 0.0);
        EXPECT_EQ(after.failureMessage, kFailed);
        EXPECT_EQ(after.uploadedLogName, std::nullopt);
        EXPECT_EQ(after.description, before.description);
        EXPECT_EQ(after.rangeStart, before.rangeStart);
        EXPECT_EQ(after.rangeEnd, before.rangeEnd);
        const app::LogRecord* record = failureRecord();
        ASSERT_NE(record, nullptr) << loggedText();
        EXPECT_THAT(record->error, HasSubstr(c.error));
        EXPECT_FALSE(record->stack.empty());
        EXPECT_TRUE(tracked.empty());
        EXPECT_THAT(loggedText(), testing::Not(HasSubstr("signature")));
    }
}

// No records are stored, so packaging finds nothing and the run stops before asking for an
// address. The automatic run goes back to editing without a message, while the same result in the
// panel is shown as a failure with its own text.
TEST_F(UploadLogCubitTest, AnEmptyRangeRequestsNothing) {
    app::UploadLogCubit& h = makeHolder();
    ASSERT_EQ(runAutomatic(), UploadLogRangeResult::empty);
    // The step to 0.18 is absent, as it comes only once there is an archive to send.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].status, UploadLogStatus::uploading);
    EXPECT_EQ(states[1].status, UploadLogStatus::editing);
    EXPECT_EQ(states[1].progress, 0.0);
    EXPECT_EQ(states[1].failureMessage, std::nullopt);

    // The panel tells the user, in the language of the moment.
    runPanelUpload();
    EXPECT_EQ(h.state().status, UploadLogStatus::failure);
    EXPECT_EQ(h.state().failureMessage, kNoLogs);
    locale.setLocaleSync(app::AppLocale::zhHans);
    runPanelUpload();
    EXPECT_EQ(h.state().failureMessage, "所选时间段内没有可上传的日志");

    EXPECT_TRUE(backend.server().requests().isEmpty());
    EXPECT_TRUE(tracked.empty());
    // An empty range is an ordinary outcome, so not even the panel's run leaves a failure in the
    // log.
    EXPECT_EQ(failureRecord(), nullptr);
}

// ---- One run at a time, cancelling and closing ---------------------------------------------------

TEST_F(UploadLogCubitTest, ARunWhileUploadingIsSkippedWithoutAnEmission) {
    storeRecords();
    makeHolder();
    auto first = startAutomatic();
    // The second run is refused on the strength of this state. If the first run waited before
    // emitting it, two runs could start side by side.
    ASSERT_EQ(holder->state().status, UploadLogStatus::uploading) << "the run emits before its first wait";
    const std::size_t seen = states.size();
    auto second = startAutomatic();
    auto panel = watch(holder->upload());
    // Both are done without settling, which shows that a refused run ends before any wait.
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->value, UploadLogRangeResult::skipped);
    EXPECT_TRUE(panel->done);
    EXPECT_EQ(states.size(), seen);

    ASSERT_TRUE(settle(first, 30000));
    EXPECT_EQ(first->value, UploadLogRangeResult::uploaded);
    EXPECT_EQ(backend.uploads().size(), 1u);
}

TEST_F(UploadLogCubitTest, CancellingDuringTheTransferGoesBackToEditingAtOnce) {
    storeRecords();
    fault(kUploadPath, {{"mode", "stall"}});
    app::UploadLogCubit& h = makeHolder();
    auto run = startAutomatic();
    // Cancelling only now makes sure that the transfer itself is interrupted and not an earlier
    // step.
    ASSERT_TRUE(arrived(kUploadPath));
    ASSERT_EQ(h.state().status, UploadLogStatus::uploading);

    h.cancelUpload();
    EXPECT_EQ(h.state().status, UploadLogStatus::editing);
    EXPECT_EQ(h.state().progress, 0.0);
    // Counted after the cancel, whose own emission of editing is expected. Whatever the old run
    // added later would raise the number.
    const std::size_t seen = states.size();
    ASSERT_TRUE(settle(run, 30000));
    EXPECT_EQ(run->value, UploadLogRangeResult::skipped);
    EXPECT_EQ(states.size(), seen) << "the cancelled run emits nothing";
    EXPECT_EQ(h.state().failureMessage, std::nullopt);
    EXPECT_EQ(failureRecord(), nullptr) << loggedText();
    EXPECT_TRUE(tracked.empty());

    // The holder is free for the next run.
    fault(kUploadPath, {{"mode", "clear"}});
    // Running again on the same holder shows that the cancelled run has left neither a busy state
    // nor a used-up cancel token behind.
    EXPECT_EQ(runAutomatic(), UploadLogRangeResult::uploaded);
    EXPECT_EQ(h.state().status, UploadLogStatus::success);
}

TEST_F(UploadLogCubitTest, ClosingDuringTheTransferSkipsTheRun) {
    storeRecords();
    fault(kUploadPath, {{"mode", "stall"}});
    app::UploadLogCubit& h = makeHolder();
    auto run = startAutomatic();
    ASSERT_TRUE(arrived(kUploadPath));
    // Copied before the close, so the comparison below also covers a change made by the close
    // itself.
    const UploadLogState atClose = h.state();
    ASSERT_EQ(atClose.status, UploadLogStatus::uploading);

    h.close();
    ASSERT_TRUE(settle(run, 30000));
    EXPECT_EQ(run->value, UploadLogRangeResult::skipped);
    EXPECT_EQ(h.state(), atClose) << "nothing is emitted after the close";
    EXPECT_EQ(failureRecord(), nullptr) << loggedText();
    EXPECT_TRUE(tracked.empty());
    // The transfer was abandoned, not answered.
    EXPECT_TRUE(backend.uploads().empty());
}

TEST_F(UploadLogCubitTest, ClosingDuringPackagingSkipsTheRunBeforeAnyRequest) {
    storeRecords();
    async::Completer<void> gate;
    app::UploadLogCollaborators c = collaborators();
    // The lambda holds a copy of the gate, and completing the test's own copy releases the
    // packaging that waits on it.
    c.packageLogs = [gate, store = store](std::int64_t start, std::int64_t end, std::string name) {
        return gatedPackaging(gate, store, start, end, std::move(name));
    };
    app::UploadLogCubit& h = makeHolder(std::nullopt, std::move(c));
    auto run = startAutomatic();
    ASSERT_EQ(h.state().status, UploadLogStatus::uploading);

    h.close();
    const UploadLogState atClose = h.state();
    // Packaging goes on only after the close, and its archive is then real and not empty. The run
    // must notice the close on its own, or it would go on to request an address.
    gate.complete();
    ASSERT_TRUE(settle(run, 30000));
    EXPECT_EQ(run->value, UploadLogRangeResult::skipped);
    EXPECT_EQ(h.state(), atClose);
    EXPECT_TRUE(backend.server().requests().isEmpty());
}

TEST_F(UploadLogCubitTest, ARunSupersededWhileItsTransferIgnoresTheTokenStaysSilent) {
    storeRecords();
    auto script = std::make_shared<ScriptedTransfer>();
    // An engaged completer makes the scripted transfer wait, so the run is still open when it is
    // cancelled.
    script->release.emplace();
    app::UploadLogCollaborators c = collaborators();
    c.uploadArchive = [script](app::UploadArchiveRequest request) { return scriptedUpload(script, std::move(request)); };
    app::UploadLogCubit& h = makeHolder(std::nullopt, std::move(c));
    auto run = startAutomatic();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bool(script->progress); }));

    h.cancelUpload();
    ASSERT_TRUE(script->token);
    EXPECT_TRUE(script->token->isCancelled());
    EXPECT_EQ(script->token->reason(), "Upload canceled by user.");
    const std::size_t seen = states.size();
    // Taken at face value, 10 of 20 would move the progress to 0.675. The count of states below
    // shows that a report from a superseded run is dropped.
    script->progress(10, 20);  // a late report of the old run
    // The transfer ends without an error, so the run cannot rely on an exception to learn that it
    // was cancelled. It must check after the step whether it is still the current one, or it would
    // emit success and track a record.
    script->release->complete();  // and a transfer that ends as if nothing happened
    ASSERT_TRUE(settle(run, 30000));
    EXPECT_EQ(run->value, UploadLogRangeResult::skipped);
    EXPECT_EQ(states.size(), seen);
    EXPECT_TRUE(tracked.empty());
}

// ---- The time limit -----------------------------------------------------------------------------

// A stalled upload, forced as the web app asks for one, ends as a failure at
// its limit on virtual time instead of holding the holder in `uploading`; the
// next automatic upload of the window then runs and succeeds.
TEST_F(UploadLogCubitTest, AStalledUploadFailsAtItsLimitAndTheNextAutomaticUploadRuns) {
    const struct {
        const char* name;
        bool packagingStalls;  // else the transfer's answer never comes
        // The transfer has the shorter limit of 60 s without an answer. Packaging has no limit of
        // its own in this test, so it runs into the 360 s for the whole upload.
        std::chrono::seconds limit;
        const char* error;
    } cases[] = {
        {"transfer never answered", false, app::kUploadStallTimeout, "no answer data within 60000 ms"},
        {"packaging never ends", true, app::kUploadLogTimeLimit, "Timed out after 360000 ms"},
    };
    storeRecords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control("/__control/reset", ordered_json::object());
        fault(kUploadPath, {{"mode", c.packagingStalls ? "clear" : "stall"}});
        log.records.clear();
        tracked.clear();
        // The first packaging waits for a gate that opens only after the limit.
        async::Completer<void> gate;
        auto lateEnded = std::make_shared<bool>(false);
        app::UploadLogCollaborators with = collaborators();
        // The flag sits behind a shared pointer so that copies of the function share it. The
        // exchange clears it on the first call, so the forced run gets the gated packaging and the
        // run of the next tick the ordinary one.
        with.packageLogs = [gate, lateEnded, store = store, first = std::make_shared<bool>(c.packagingStalls)](
                               std::int64_t start, std::int64_t end, std::string name) {
            if (std::exchange(*first, false)) return heldPackaging(gate, lateEnded, store, start, end, std::move(name));
            return store->packageLogs(start, end, std::move(name));
        };
        auto owned = std::make_unique<app::UploadLogCubit>(std::move(with));
        // Moving the unique pointer into the automatic uploader does not move the object, so this
        // reference stays valid until autoLog is destroyed at the end of the case.
        app::UploadLogCubit& h = *owned;
        QTemporaryDir stateDir;
        state::PersistedStore persisted;
        testsupport::runTask(persisted.open(stateDir.path()));
        app::AutoLogCubit autoLog(window.ctx, log.logger, &persisted, std::move(owned), 600s);
        // The interval of 600 s is counted from here. The start is needed later to work out how
        // much of it the stalled run has used up.
        const std::int64_t started = window.scheduler.clock().nowMicros();
        std::shared_ptr<testsupport::Outcome<app::AutoLogUploadResult>> forced;
        {
            // The uploader is started, and the forced run begun, with the window's context as the
            // current one.
            async::Context::Scope scope(window.ctx);
            autoLog.start();  // no user yet: nothing to upload
            forced = watch(autoLog.uploadNow(true, "user-9"));
        }
        if (c.packagingStalls) {
            // Lets everything that is ready run up to the shut gate, without moving virtual time.
            window.scheduler.runUntilIdle();
        } else {
            ASSERT_TRUE(arrived(kUploadPath));
            // With the progress at 1 the body has been sent and only the answer is missing, so the
            // steps below measure the wait for the answer.
            ASSERT_TRUE(testsupport::waitUntil([&] { return h.state().progress == 1.0; }));
        }
        ASSERT_EQ(h.state().status, UploadLogStatus::uploading);

        std::chrono::seconds waited{0};
        // Time moves in steps of one second, so the number of steps tells when the limit struck.
        // The loop stops 10 s after the longest limit, so a run that never ends fails the test
        // instead of hanging it.
        while (!forced->done && waited < app::kUploadLogTimeLimit + 10s) {
            window.scheduler.advance(1s);
            ++waited;
        }
        ASSERT_TRUE(forced->done) << "still waiting after " << waited.count() << " s";
        EXPECT_EQ(forced->value, app::AutoLogUploadResult::failure);
        EXPECT_GE(waited, c.limit);
        // The lower limit catches a run given up too early. The 2 s on top leave room for the
        // one-second steps.
        EXPECT_LE(waited, c.limit + 2s);
        EXPECT_EQ(h.state().status, UploadLogStatus::failure);
        EXPECT_EQ(h.state().failureMessage, kFailed);
        const app::LogRecord* record = failureRecord();
        ASSERT_NE(record, nullptr) << loggedText();
        EXPECT_THAT(record->error, HasSubstr(c.error));
        EXPECT_TRUE(backend.uploads().empty());

        if (c.packagingStalls) {
            // The abandoned run stays silent when its step ends after all.
            std::vector<UploadLogState> late;
            // A listener of its own, added after the failure was emitted, so anything it records
            // comes from the abandoned run.
            auto listening = h.listen([&late](const UploadLogState& s) { late.push_back(s); });
            gate.complete();
            ASSERT_TRUE(testsupport::waitUntil([&] { return *lateEnded; }));
            window.scheduler.runUntilIdle();
            EXPECT_TRUE(late.empty());
            // The late archive must not be carried further: a request for an address would mean
            // that the old run had continued.
            EXPECT_TRUE(requestsTo(kTargetPath).isEmpty());
        }

        // The next tick uploads, over the same holder.
        fault(kUploadPath, {{"mode", "clear"}});
        // Moves exactly to the first tick. If 61 s have passed since the start, 539 s remain.
        window.scheduler.advance(600s - std::chrono::microseconds(window.scheduler.clock().nowMicros() - started));
        ASSERT_TRUE(testsupport::waitUntil([&] { return autoLog.state().lastUploadedAt.has_value(); }, 30000))
            << loggedText();
        // The stalled transfer has left no upload behind, so the single one here belongs to the
        // tick.
        EXPECT_EQ(backend.uploads().size(), 1u);
        EXPECT_EQ(h.state().status, UploadLogStatus::success);
        EXPECT_THAT(loggedText(), HasSubstr("AutoLogCubit._uploadCurrentPeriod: upload completed for"));
        {
            async::Context::Scope scope(window.ctx);
            // Closed under its context and waited for, before the persisted store and its
            // directory go away at the end of the case.
            testsupport::runTask(autoLog.closeAsync());
        }
    }
}

// ---- The panel's side --------------------------------------------------------------------------

TEST_F(UploadLogCubitTest, StartsOnTheLastThreeDaysAndMovesTheRangeToNow) {
    storeRecords();
    app::UploadLogCubit& h = makeHolder();
    const std::int64_t now = window.scheduler.clock().nowMicros();
    EXPECT_EQ(h.state(), UploadLogState::initial(now));
    EXPECT_EQ(h.state().timeRange, 72h);
    // The range is in microseconds: 72 hours are 259200000000.
    EXPECT_EQ(h.state().rangeStart, now - 72LL * 3600 * 1'000'000);
    EXPECT_EQ(h.state().rangeEnd, now);
    EXPECT_EQ(h.state().status, UploadLogStatus::editing);

    runPanelUpload();
    ASSERT_EQ(h.state().status, UploadLogStatus::success);
    const auto logId = h.state().uploadedLogName;
    // Without this step the old and the new end of the range would be equal, and the test could
    // not tell whether updateTimeRange reads the clock again. Now the end moves to 10:05 and the
    // start to 08:05.
    window.scheduler.advance(5min);
    h.updateTimeRange(2h);
    const std::int64_t later = window.scheduler.clock().nowMicros();
    EXPECT_EQ(h.state().timeRange, 2h);
    EXPECT_EQ(h.state().rangeStart, later - 2LL * 3600 * 1'000'000);
    EXPECT_EQ(h.state().rangeEnd, later);
    EXPECT_EQ(h.state().status, UploadLogStatus::editing);
    EXPECT_EQ(h.state().uploadedLogName, logId) << "the last log id stays";
    // Only the status goes back to editing. The progress of the finished upload stays until the
    // next run sets it to 0.
    EXPECT_EQ(h.state().progress, 1.0);

    // A failure message goes with the next change of range or summary.
    h.updateTimeRange(-1h);  // a range ending before it starts cannot be packaged
    // With a span of -1 h the start lies one hour after the end, 11:05 against 10:05, so packaging
    // is refused and the run fails.
    runPanelUpload();
    ASSERT_EQ(h.state().failureMessage, kFailed);
    h.updateTimeRange(24h);
    EXPECT_EQ(h.state().failureMessage, std::nullopt);
    // A run over a valid range comes between the two failures, so the message checked next is
    // produced by the second one and is not left over from the first.
    runPanelUpload();
    h.updateTimeRange(-1h);
    runPanelUpload();
    ASSERT_EQ(h.state().failureMessage, kFailed);
    h.updateDescription("again");
    EXPECT_EQ(h.state().failureMessage, std::nullopt);
    EXPECT_EQ(h.state().status, UploadLogStatus::editing);
}

// The limit counts UTF-16 units and not bytes or characters. 600 faces are 1200 units, of which
// 1000 are kept, so 500 faces or 2000 bytes of UTF-8 remain. The six Chinese characters are 18
// bytes but only 6 units.
TEST_F(UploadLogCubitTest, TheSummaryKeepsItsFirstThousandUtf16Units) {
    app::UploadLogCubit& h = makeHolder();
    const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    std::string faces;
    for (int i = 0; i < 600; ++i) faces += face;
    std::string faces500;
    for (int i = 0; i < 500; ++i) faces500 += face;
    const struct {
        const char* name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"1001 letters", std::string(1001, 'a'), std::string(1000, 'a')},
        {"exactly 1000", std::string(1000, 'b'), std::string(1000, 'b')},
        {"1200 units of pairs", faces, faces500},
        {"Chinese", "摄像头卡住了", "摄像头卡住了"},
        {"not UTF-8", std::string("ok\xff", 3), "ok\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one holder, so this also shows that a new summary replaces the previous
        // one.
        h.updateDescription(c.text);
        EXPECT_EQ(h.state().description, c.kept);
    }
}

TEST_F(UploadLogCubitTest, TheRecordsAndRequestsCarryTheSummarySourceAndUser) {
    storeRecords();
    const struct {
        const char* name;
        // The holder's user applies to panel runs only. The third case has u-1 here and an empty
        // run user, and must send no user at all.
        std::optional<std::string> holderUser;
        bool automatic;
        std::optional<std::string> runUser;  // automatic runs only
        std::string summary;                  // panel runs only
        std::optional<std::string> sentUser;
        // Panel records carry the summary as reason, and only if there is one. Automatic records
        // carry a source instead.
        ordered_json extra;  // besides logId
    } cases[] = {
        {"panel with a summary", "u-1", false, std::nullopt, "video froze", "u-1",
         {{"range", "2025.01.04 10:00 ~ 2025.01.07 10:00"}, {"reason", "video froze"}}},
        {"panel without a summary or user", std::nullopt, false, std::nullopt, "", std::nullopt,
         {{"range", "2025.01.04 10:00 ~ 2025.01.07 10:00"}}},
        {"automatic with an empty user", "u-1", true, "", "", std::nullopt,
         {{"range", "2025.01.07 09:00 ~ 2025.01.07 10:30"}, {"source", "app_auto"}}},
        {"automatic with a user", std::nullopt, true, "auto-7", "", "auto-7",
         {{"range", "2025.01.07 09:00 ~ 2025.01.07 10:30"}, {"source", "app_auto"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control("/__control/reset", ordered_json::object());
        tracked.clear();
        app::UploadLogCubit& h = makeHolder(c.holderUser);
        if (c.automatic) {
            ASSERT_EQ(runAutomatic(c.runUser), UploadLogRangeResult::uploaded);
        } else {
            h.updateDescription(c.summary);
            runPanelUpload();
            ASSERT_EQ(h.state().status, UploadLogStatus::success);
        }
        const auto targets = requestsTo(kTargetPath);
        ASSERT_EQ(targets.size(), 1);
        const ordered_json body = ordered_json::parse(targets[0].body.toStdString());
        if (c.sentUser) {
            EXPECT_EQ(body["userId"], *c.sentUser);
        } else {
            // The key must be absent, as an empty string would still be sent as a user.
            EXPECT_FALSE(body.contains("userId")) << body.dump();
        }
        ASSERT_EQ(tracked.size(), 1u);
        ordered_json expected = {{"event", "app_log_upload"}, {"logId", "logs/app-log.zip"}};
        // The extra fields are appended after event and logId. ordered_json compares objects in
        // the order of their keys, so this order is part of the expectation.
        for (const auto& [key, value] : c.extra.items()) expected[key] = value;
        EXPECT_EQ(tracked[0].toMap(), expected);
    }
}

}  // namespace
