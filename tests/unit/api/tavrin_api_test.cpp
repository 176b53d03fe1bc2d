// The API clients against the local back end on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/apis/http_log_adapter.h"
#include "feature/apis/tavrin_api.h"
#include "feature/apis/tavrin_public_api.h"
#include "testsupport/network_waits.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using http::HttpError;
using testsupport::settle;
using testsupport::watch;
using json::Value;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr const char* kToken = "link-token-abc";
// This text and the number below are the same instant; change them together.
constexpr const char* kFixedDate = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr std::int64_t kFixedDateMs = 784111777000;

// Records every call that passes, as the HTTP log would see it.
class RecordingLog : public http::Interceptor {
public:
    // Holds one line per hook call, in order, so tests can check both what was logged and in which
    // sequence.
    std::vector<std::string> seen;
    QCoro::Task<void> onRequest(http::RequestOptions& r) override {
        seen.push_back("request " + r.method + " " + r.path);
        co_return;
    }
    QCoro::Task<void> onResponse(http::Response& r) override {
        seen.push_back("response " + std::to_string(r.status));
        co_return;
    }
    // A failed call is recorded by its kind, and its line stands where a "response" line would
    // otherwise be.
    QCoro::Task<void> onError(HttpError& e) override {
        seen.push_back(std::string("error ") + http::kindName(e.kind()));
        co_return;
    }
};

class ApiTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system choose a free port. base() and services() read that port, so they
        // give a usable address only after this.
        ASSERT_TRUE(backend.listen(0));
    }

    // Copies the fixture's members as they are at the moment of the call. A test that replaces
    // clock, or wants another log or version lookup, must do so before it builds its client from
    // the result.
    app::ApiServices services() {
        app::ApiServices s;
        s.scheduler = &env.scheduler;
        s.alive = env.ctx.alive();
        s.serverClock = clock;
        s.httpLog = httpLog;
        s.logger = &log.logger;
        s.network = network;
        s.baseUrl = base();
        // The coroutine reaches this through the lambda object, so the stored function has to live
        // until the lookup is over. The counter shows how often a client asks.
        s.appVersion = [this]() -> QCoro::Task<std::string> {
            ++versionLookups;
            co_return "1.4.2";
        };
        return s;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }

    // Makes the back end answer path with body (through its control route).
    void answer(const std::string& path, const Value& body, int status = 200, Value headers = Value::object()) {
        // A bare client without interceptors: setting up an answer leaves the recorded log, the
        // version counter and the server clock untouched.
        http::HttpClient control(env.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.baseUrl = base();
        r.path = "/__control/api-answer";
        r.body = Value{{"path", path}, {"body", body}, {"status", status}, {"headers", std::move(headers)}};
        // Waits for the control call to finish, so the prepared answer is in place before the test
        // sends its own request.
        testsupport::runTask(control.fetch(r));
    }

    // Matches the path alone; the query is held apart in each request, so calls with different
    // parameters are found together.
    QList<testsupport::Request> requestsTo(const QString& path) {
        QList<testsupport::Request> out;
        for (const auto& r : backend.server().requests()) {
            if (r.path == path) out.append(r);
        }
        return out;
    }

    testsupport::VirtualWindow env;
    // Shared with the clients through services(), which lets a test wait on this same manager
    // until a request has really been sent.
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    backend::Backend backend;
    // Comes after env, whose clock it uses.
    testsupport::CapturedLog log{env.scheduler.clock()};
    // Made without the fixture's logger, so clock corrections do not show up in log, whose records
    // some tests count or compare exactly.
    std::shared_ptr<app::ServerClock> clock = std::make_shared<app::ServerClock>(env.scheduler.clock());
    std::shared_ptr<RecordingLog> httpLog = std::make_shared<RecordingLog>();
    // Counts over all clients of one test, so a second client is seen as a second lookup.
    int versionLookups = 0;
};

// ---- Headers and the interceptor chain -------------------------------------------------

TEST_F(ApiTest, AuthenticatedRequestsCarryJsonBearerAndIdentityHeaders) {
    app::TavrinApi api(kToken, services());
    testsupport::runTask(api.generateImToken());
    testsupport::runTask(api.getRtcRoom({"training-1001", "app-1"}));

    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& r : requests) {
        // Compares the full list of values, so a header sent twice would fail as well as a wrong
        // one. The GET carries the header too, though it has no body.
        EXPECT_EQ(r.headers.values("Content-Type"), QList<QByteArray>{"application/json"});
        EXPECT_EQ(r.headers.value("Authorization"), QByteArray("Bearer ") + kToken);
        EXPECT_EQ(r.headers.value("x-ua"), "ct=8&v=1.4.2&channel=0");
    }
    EXPECT_EQ(versionLookups, 1);  // once per client
    // The calls run one after the other, so each response line directly follows its request. The
    // recorded path has no query in it, although the room request sends parameters.
    EXPECT_THAT(httpLog->seen, ElementsAre("request POST /customer/im/generate-token", "response 200",
                                           "request GET /customer/training-room", "response 200"));

    // The looked-up version belongs to the client, not to the process: a new client asks again.
    app::TavrinApi second(kToken, services());
    testsupport::runTask(second.generateImToken());
    EXPECT_EQ(versionLookups, 2);
}

TEST_F(ApiTest, PublicRequestsCarryOnlyTheIdentityHeader) {
    app::TavrinPublicApi api(services());
    testsupport::runTask(api.getGlobalConfiguration());
    testsupport::runTask(api.requestServerTime());

    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 2);
    // The server-time request is an OPTIONS on the root path, sent second, hence index 1.
    EXPECT_EQ(requests[1].method, "OPTIONS");
    EXPECT_EQ(requests[1].path, "/");
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers.value("x-ua"), "ct=8&v=1.4.2&channel=0");
        EXPECT_FALSE(r.headers.contains("Authorization"));
        // Neither request has a body. The log upload, which has one, does carry a content type, as
        // a later test checks.
        EXPECT_FALSE(r.headers.contains("Content-Type"));
    }
    EXPECT_EQ(versionLookups, 1);
}

TEST_F(ApiTest, EveryAnswerFeedsTheServerClockAfterTheOtherInterceptors) {
    // The Date header is given along with the answer, so the clock can be compared with one known
    // instant far from the virtual wall time.
    answer("/customer/im/generate-token", {{"code", "0"}, {"msg", "ok"}, {"data", "t"}}, 200, {{"Date", kFixedDate}});
    app::TavrinApi api(kToken, services());
    testsupport::runTask(api.generateImToken());
    EXPECT_EQ(clock->nowMs(), kFixedDateMs);
}

// ---- Fixture tables per operation -------------------------------------------------------

std::string render(const std::optional<std::string>& v) { return v ? *v : "-"; }
// A dash marks a missing value, which keeps it apart from zero and from empty text in the expected
// strings.
std::string render(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

// Flattens a room into one line, so that a table row can state the whole expected result. Missing
// times show as dashes, list entries end in a semicolon, and a list without entries leaves its
// brackets empty.
std::string render(const app::TavrinApiGetRtcRoomResponseData& room) {
    std::string out = "id=" + room.id + " start=" + render(room.startTime) + " end=" + render(room.endTime) + " users=[";
    for (const auto& u : room.userList) out += u.userId + ":" + std::string(u.userType.name()) + ":" + u.userName + ";";
    out += "] events=[";
    for (const auto& e : room.eventList) out += e.id + ":" + std::string(e.type.name()) + ";";
    return out + "]";
}

// One operation of either client, its answer rendered as text.
using Operation = std::function<QCoro::Task<std::string>(app::TavrinApi&, app::TavrinPublicApi&)>;

// One row of the table: what the back end answers, which call is made, and the text that must come
// out.
struct OperationCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* path;
    // Null leaves the back end's own fixture answer in place, and path is then not read.
    const char* body;  // the whole answer body
    Operation run;
    std::string expected;  // "ok: <rendered>" or "error: <message>"
};

// GoogleTest finds this overload by argument type and uses it to show a parameter; otherwise it
// would print the struct's raw bytes.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

// Captures the id by value, but a coroutine lambda reads its captures from the lambda object and
// not from its own frame. The returned Operation must therefore outlive the task it starts; here
// the parameter table keeps it.
Operation rtcRoom(std::string bizId = "training-1001") {
    return [bizId](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        // Named arguments: GCC 12 mishandles braced temporaries inside co_await.
        app::TavrinApiGetRtcRoomRequestParams params{bizId, "app-1"};
        const auto room = co_await api.getRtcRoom(std::move(params));
        // An empty result is a valid outcome, not an error, so it has a text of its own.
        co_return room ? render(*room) : "no room";
    };
}

Operation videoResources() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        std::string out;
        app::TavrinApiGetVideoResourcesRequestParams params{"training-1001"};
        const auto resources = co_await api.getVideoResources(std::move(params));
        for (const auto& v : resources) {
            out += v.id + "|" + v.videoResource + "|" + render(v.roomId) + "|" + render(v.trainingOrderId);
            // The part is added only when extra is present. An extra with no usable ids still
            // prints its dashes, as in "extra -,-,12,-", which tells it from an item without one.
            if (v.extra) {
                out += "|extra " + render(v.extra->userId) + "," + render(v.extra->mediaId) + "," +
                       render(v.extra->startTimeStamp) + "," + render(v.extra->endTimeStamp);
            }
            out += ";";
        }
        co_return out;
    };
}

Operation imMembers() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        std::string out;
        app::TavrinApiGetAllUsersInImRoomRequestBody body{"room-1001"};
        const auto members = co_await api.getAllUsersInImRoom(std::move(body));
        // The info is what is left of the member object once the user id is taken out:
        // {"x":1,"userId":77} prints as 77{"x":1}. Its keys must keep the order of the answer,
        // since the dump is compared as text.
        for (const auto& m : members) out += m.userId + m.info.dump() + ";";
        co_return out;
    };
}

Operation imToken() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        co_return (co_await api.generateImToken()).token;
    };
}

Operation userSig() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        const auto sig = co_await api.generateTrtcUserSig();
        // Both parts are printed, so a swap of the two would show.
        co_return sig.userSig + "," + sig.privateMapKey;
    };
}

Operation startTraining() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        const auto started = co_await api.startTraining();
        // The start time may be missing from a valid answer and then prints as a dash; the room id
        // is required.
        co_return started.roomId + "," + render(started.startTime);
    };
}

Operation postEvent() {
    return [](app::TavrinApi& api, app::TavrinPublicApi&) -> QCoro::Task<std::string> {
        app::TavrinApiPostEventRequestBody body;
        body.eventInfoList.emplace_back("e", app::TavrinRoomEventType::appResumed, app::EventTime{});
        co_await api.postEvent(std::move(body));
        // The operation yields no value, so this fixed word only proves that the call came to its
        // end without an error.
        co_return "posted";
    };
}

Operation uploadUrl() {
    return [](app::TavrinApi&, app::TavrinPublicApi& api) -> QCoro::Task<std::string> {
        app::TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body{"10001", "1.4.2", "macos", "app_log_zip", "2048"};
        const auto target = co_await api.requestAppLogFilesUploadUrl(std::move(body), std::nullopt);
        // The upload address is shown merely as present or absent, while the other fields print
        // their values.
        co_return render(target.file) + "," + render(target.method) + "," + render(target.contentType) + "," +
            (target.uploadUrl ? "url" : "-");
    };
}

Operation configuration() {
    return [](app::TavrinApi&, app::TavrinPublicApi& api) -> QCoro::Task<std::string> {
        // The force flag has three states: missing prints a dash, false prints "noforce" and true
        // prints "force". A plain truth test on the optional would confuse false with true.
        const auto c = co_await api.getGlobalConfiguration();
        co_return render(c.clientVersionCode) + "," + render(c.clientVersionName) + "," +
            render(c.clientVersionDescription) + "," +
            (c.clientForceUpdate ? (*c.clientForceUpdate ? "force" : "noforce") : "-") + "," + render(c.version) + "," +
            render(c.content);
    };
}

// Each row runs as its own test with a fresh fixture, so an answer set for one row cannot leak
// into the next.
class OperationTest : public ApiTest, public testing::WithParamInterface<OperationCase> {};

TEST_P(OperationTest, ReadsTheAnswerOrFailsWithAClearError) {
    const auto& c = GetParam();
    // The answer has to be in place before the call starts. It is parsed as JSON here, so a row
    // can hold any JSON value but not broken text; broken bodies are covered by the wire failures.
    if (c.body) answer(c.path, Value::parse(c.body));
    app::TavrinApi api(kToken, services());
    app::TavrinPublicApi publicApi(services());
    auto out = watch(c.run(api, publicApi));
    ASSERT_TRUE(settle(out));
    // The value is read only when there is no error. The prefixes keep a message from passing for
    // a result that happens to have the same text.
    EXPECT_EQ(out->error ? "error: " + out->errorMessage() : "ok: " + *out->value, c.expected);
}

// Joins adjacent string literals, so the argument must itself be a literal. ENVELOPE("null") gives
// {"code":"0","msg":"ok","data":null}.
#define ENVELOPE(data) R"({"code":"0","msg":"ok","data":)" data "}"

// Rows differ where the operations do. A fractional time is refused in a room but cut in a video
// extra, so 12.9 gives 12, and even 12.0 is no integer for the client version code. A null room is
// "no room" whatever the code says, while the event report does look at the code. For agreements,
// the first CLASSROOM_AUTHORIZATION entry wins: "x" and PRIVACY are passed over, version 4 is
// taken and version 5 ignored, giving "-,-,-,-,4,c".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OperationTest,
    testing::Values(
        // Room record.
        OperationCase{"room_fixture", "", nullptr, rtcRoom(),
                      "ok: id=room-1001 start=1714528800000 end=- users=[coach-7:teacher:Lin;4242:student:Mia;] "
                      "events=[ev-1:networkQualityDegraded;ev-2:networkQualityImproved;ev-3:configChanged;]"},
        OperationCase{"room_unknown_training", "", nullptr, rtcRoom("training-9"), "ok: no room"},
        OperationCase{"room_null_data_despite_code", "/customer/training-room",
                      R"({"code":"40400","msg":"missing","data":null})", rtcRoom(), "ok: no room"},
        OperationCase{"room_envelope_without_msg", "/customer/training-room",
                      R"({"code":"0","data":{"id":1,"bizId":2,"appId":3}})", rtcRoom(),
                      "error: response.msg: expected string, missing"},
        OperationCase{"room_numeric_code", "/customer/training-room", R"({"code":0,"msg":"ok","data":null})", rtcRoom(),
                      "error: response.code: expected string, got integer"},
        OperationCase{"room_integer_ids_and_times", "/customer/training-room",
                      ENVELOPE(R"({"id":12345,"bizId":"b","startTime":12,"endTime":null,"appId":"a"})"), rtcRoom(),
                      "ok: id=12345 start=12 end=- users=[] events=[]"},
        OperationCase{"room_fractional_start", "/customer/training-room",
                      ENVELOPE(R"({"id":"r","bizId":"b","startTime":12.5,"appId":"a"})"), rtcRoom(),
                      "error: startTime: expected integer, got real"},
        OperationCase{"room_without_biz_id", "/customer/training-room", ENVELOPE(R"({"id":"r","appId":"a"})"),
                      rtcRoom(), "error: Invalid ID type: null"},
        OperationCase{"room_without_app_id", "/customer/training-room", ENVELOPE(R"({"id":"r","bizId":"b"})"),
                      rtcRoom(), "error: Invalid ID type: null"},
        OperationCase{"room_lists_not_arrays", "/customer/training-room",
                      ENVELOPE(R"({"id":"r","bizId":"b","appId":"a","userList":{},"eventList":"x"})"), rtcRoom(),
                      "ok: id=r start=- end=- users=[] events=[]"},
        OperationCase{"room_data_not_object", "/customer/training-room", ENVELOPE("[1]"), rtcRoom(),
                      "error: Unexpected response data type: array"},
        OperationCase{"room_app_data_number", "/customer/training-room",
                      ENVELOPE(R"({"id":"r","bizId":"b","appId":"a","appData":5})"), rtcRoom(),
                      "error: appData: expected string, got integer"},
        OperationCase{"room_body_not_object", "/customer/training-room", R"("ok")", rtcRoom(),
                      "error: response: expected object, got string"},
        // Recorded media.
        OperationCase{"video_fixture", "", nullptr, videoResources(),
                      "ok: 501|https://media.example.invalid/room-1001/coach.mp4|room-1001|training-1001|extra "
                      "coach-7,9001,1714528800000,1714532400000;502|https://media.example.invalid/room-1001/"
                      "learner.mp4|room-1001|training-1001|extra 4242,-,1714528801500,-;"},
        OperationCase{"video_fraction_truncated_extra_ignored", "/customer/training-room/vedio-resource",
                      ENVELOPE(R"([{"id":"v","extra":{"startTimeStamp":12.9}},{"id":2,"roomId":null,"extra":[1]}])"),
                      videoResources(), "ok: v||-|-|extra -,-,12,-;2||-|-;"},
        OperationCase{"video_data_object", "/customer/training-room/vedio-resource", ENVELOPE("{}"), videoResources(),
                      "error: Unexpected response data type: object"},
        OperationCase{"video_item_number", "/customer/training-room/vedio-resource", ENVELOPE(R"([{"id":1},3])"),
                      videoResources(), "error: Unexpected video resource item type: integer"},
        OperationCase{"video_text_timestamp", "/customer/training-room/vedio-resource",
                      ENVELOPE(R"([{"id":1,"extra":{"endTimeStamp":"1"}}])"), videoResources(),
                      "error: extra.endTimeStamp: expected integer, got string"},
        // Instant-messaging members.
        OperationCase{"im_fixture", "", nullptr, imMembers(),
                      R"(ok: coach-7{"name":"Lin","avatar":"","type":"TEACHER"};4242{"name":"Mia","avatar":"","type":"STUDENT"};)"},
        OperationCase{"im_empty", "/customer/im/all-user", ENVELOPE("[]"), imMembers(), "ok: "},
        OperationCase{"im_null", "/customer/im/all-user", ENVELOPE("null"), imMembers(),
                      "error: Response data is null"},
        OperationCase{"im_text", "/customer/im/all-user", ENVELOPE(R"("x")"), imMembers(),
                      "error: Unexpected response data type: string"},
        OperationCase{"im_item_number", "/customer/im/all-user", ENVELOPE(R"([{"userId":1},2])"), imMembers(),
                      "error: Unexpected item data type: integer"},
        OperationCase{"im_numeric_user", "/customer/im/all-user", ENVELOPE(R"([{"x":1,"userId":77}])"), imMembers(),
                      R"(ok: 77{"x":1};)"},
        // Tokens and signatures.
        OperationCase{"im_token_fixture", "", nullptr, imToken(), "ok: im-token-1"},
        OperationCase{"im_token_number", "/customer/im/generate-token", ENVELOPE("5"), imToken(),
                      "error: Unexpected response data type: integer"},
        OperationCase{"user_sig_fixture", "", nullptr, userSig(), "ok: sig-fixture,pmk-fixture"},
        OperationCase{"user_sig_without_key", "/customer/rtc-rooms/usersig", ENVELOPE(R"({"userSig":"s"})"),
                      userSig(), "error: privateMapKey: expected string, missing"},
        OperationCase{"user_sig_text", "/customer/rtc-rooms/usersig", ENVELOPE(R"("s")"), userSig(),
                      "error: Unexpected response data type: string"},
        OperationCase{"start_fixture", "", nullptr, startTraining(), "ok: room-1001,1714528800000"},
        OperationCase{"start_numeric_room", "/customer/training-room/training/start",
                      ENVELOPE(R"({"roomId":77,"userSig":"s","privateMapKey":"k","bizId":9})"), startTraining(),
                      "ok: 77,-"},
        OperationCase{"start_without_biz_id", "/customer/training-room/training/start",
                      ENVELOPE(R"({"roomId":77,"userSig":"s","privateMapKey":"k"})"), startTraining(),
                      "error: Invalid ID type: null"},
        OperationCase{"start_without_sig", "/customer/training-room/training/start",
                      ENVELOPE(R"({"roomId":77,"privateMapKey":"k","bizId":9})"), startTraining(),
                      "error: userSig: expected string, missing"},
        // Room-event report.
        OperationCase{"event_fixture", "", nullptr, postEvent(), "ok: posted"},
        OperationCase{"event_any_msg", "/customer/training-room/event", R"({"code":"0","msg":"whatever"})",
                      postEvent(), "ok: posted"},
        OperationCase{"event_wrong_code", "/customer/training-room/event", R"({"code":"40001","msg":"bad"})",
                      postEvent(), "error: Unexpected response code: 40001 bad"},
        OperationCase{"event_body_not_object", "/customer/training-room/event", "[1,2]", postEvent(), "ok: posted"},
        OperationCase{"event_without_msg", "/customer/training-room/event", R"({"code":"0"})", postEvent(),
                      "error: response.msg: expected string, missing"},
        // Public endpoints.
        OperationCase{"upload_fixture", "", nullptr, uploadUrl(), "ok: logs/app-log.zip,PUT,application/zip,url"},
        OperationCase{"upload_null_data", "/customer/app-log-files/upload-url", ENVELOPE("null"), uploadUrl(),
                      "error: Unexpected response data type: null"},
        OperationCase{"upload_numeric_expiry", "/customer/app-log-files/upload-url", ENVELOPE(R"({"expireTime":1})"),
                      uploadUrl(), "error: expireTime: expected string, got integer"},
        OperationCase{"config_fixture", "", nullptr, configuration(),
                      "ok: 10402,1.4.2,Steadier video in weak networks.,noforce,3,<p>Recording of the session is used "
                      "for quality review only.</p>"},
        OperationCase{"config_skips_other_agreements", "/customer/global/configuration",
                      ENVELOPE(R"({"agreements":["x",{"type":"PRIVACY","version":"9"},)"
                               R"({"type":"CLASSROOM_AUTHORIZATION","version":"4","content":"c"},)"
                               R"({"type":"CLASSROOM_AUTHORIZATION","version":"5"}]})"),
                      configuration(), "ok: -,-,-,-,4,c"},
        OperationCase{"config_without_agreements", "/customer/global/configuration",
                      ENVELOPE(R"({"clientVersionCode":7,"clientForceUpdate":true})"), configuration(),
                      "ok: 7,-,-,force,-,-"},
        OperationCase{"config_numeric_name", "/customer/global/configuration",
                      ENVELOPE(R"({"clientVersionName":5})"), configuration(),
                      "error: clientVersionName: expected string, got integer"},
        OperationCase{"config_fractional_code", "/customer/global/configuration",
                      ENVELOPE(R"({"clientVersionCode":12.0})"), configuration(),
                      "error: clientVersionCode: expected integer, got real"},
        OperationCase{"config_numeric_agreement_version", "/customer/global/configuration",
                      ENVELOPE(R"({"agreements":[{"type":"CLASSROOM_AUTHORIZATION","version":4}]})"), configuration(),
                      "error: agreements[0].version: expected string, got integer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiTest, RoomListsDropBadElementsWithAWarningEach) {
    // Each list mixes good entries with bad ones. The number 7 and the text "x" vanish without a
    // record; objects that cannot be read are dropped with one; the last event is kept and loses
    // only its extra, because from and to are the same.
    answer("/customer/training-room",
           Value::parse(ENVELOPE(R"({"id":"r","bizId":"b","appId":"a",
               "userList":[{"userId":"u1","userType":"teacher"},7,{"userId":"u2","userType":"COACH"}],
               "eventList":[{"type":"APP_RESUMED","occurrenceTime":1},"x",{"type":"nope","occurrenceTime":1},
                            {"type":"NETWORK_RECOVERED","occurrenceTime":2,"extra":{"from":"DOWN","to":"DOWN"}}]})")));
    app::TavrinApi api(kToken, services());
    const auto room = testsupport::runTask(api.getRtcRoom({"b", "a"}));
    ASSERT_TRUE(room);
    EXPECT_EQ(render(*room), "id=r start=- end=- users=[u1:teacher:;] events=[:appResumed;:networkRecovered;]");
    // Index 1 in the result is the event at index 3 of the answer, since two were dropped. The log
    // paths count positions in the answer.
    EXPECT_FALSE(room->eventList[1].extra);
    // Each names the element by path and kind; its content stays out of the log.
    EXPECT_THAT(log.messages(), ElementsAre("_parseUserInfoList failed: ignoring this user: userList[2] (object)",
                                  "_parseRoomEventList failed: ignoring this event: eventList[2] (object)",
                                  "_parseRoomEventExtra failed: ignoring extra of TavrinRoomEventType.networkRecovered: "
                                  "eventList[3].extra (object)"));
    // The reason for each drop goes into the record's error part, in the same order as the
    // messages.
    EXPECT_THAT(log.errors(), ElementsAre(testing::HasSubstr("Invalid user type: COACH"),
                                       testing::HasSubstr("Invalid room event type: nope"),
                                       testing::HasSubstr("网络质量没有变化")));
}

TEST_F(ApiTest, RequestsGoOutAsTheOperationsSay) {
    app::TavrinApi api(kToken, services());
    app::TavrinPublicApi publicApi(services());
    // The ids hold characters that have a meaning in a query. Sent unescaped, the & would end
    // bizId after "a+b ".
    testsupport::runTask(api.getRtcRoom({"a+b & c", "x=y"}));
    testsupport::runTask(api.getAllUsersInImRoom({"room 1+2"}));
    using Q = app::TavrinRoomNetworkQuality;
    // One event with an extra and one without, to show both forms in a single body.
    testsupport::runTask(api.postEvent(
        {{app::TavrinApiPostEventInfo::withExtra("e-1", app::TavrinRoomNetworkQualityExtra(Q::good, Q::bad),
                                                 app::EventTime(std::chrono::milliseconds(1000))),
          app::TavrinApiPostEventInfo("e-2", app::TavrinRoomEventType::appBackgrounded,
                                      app::EventTime(std::chrono::milliseconds(2000)))}}));
    // Sent twice with a different last field, which goes out as userId after fileSize when it is
    // "u-9".
    testsupport::runTask(publicApi.requestAppLogFilesUploadUrl({"10001", "1.4.2", "macos", "app_log_zip", "2048", ""},
                                                               std::nullopt));
    testsupport::runTask(publicApi.requestAppLogFilesUploadUrl({"10001", "1.4.2", "macos", "app_log_zip", "2048", "u-9"},
                                                               std::nullopt));

    // Every call above has run to its end, so the request is already recorded when it is looked up
    // by index.
    const auto room = requestsTo("/customer/training-room").at(0);
    EXPECT_EQ(room.method, "GET");
    EXPECT_EQ(room.query.queryItemValue("bizId", QUrl::FullyDecoded), "a+b & c");
    EXPECT_EQ(room.query.queryItemValue("appId", QUrl::FullyDecoded), "x=y");
    EXPECT_EQ(requestsTo("/customer/im/all-user").at(0).query.queryItemValue("roomId", QUrl::FullyDecoded), "room 1+2");
    // The body is compared as text, which fixes the order of the keys as well as their values.
    // Times go out as plain milliseconds, and an event without an extra still sends an empty
    // object.
    EXPECT_EQ(requestsTo("/customer/training-room/event").at(0).body,
              R"({"eventInfoList":[{"eventId":"e-1","type":"NETWORK_QUALITY_DEGRADED","occurrenceTime":1000,)"
              R"("extra":{"from":"GOOD","to":"BAD"}},{"eventId":"e-2","type":"APP_BACKGROUNDED","occurrenceTime":2000,)"
              R"("extra":{}}]})");
    const auto uploads = requestsTo("/customer/app-log-files/upload-url");
    // Stops the test before the two indexed reads below if a request is missing.
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].body,
              R"({"appId":"10001","appVersion":"1.4.2","platform":"macos","uploadType":"app_log_zip","fileSize":"2048"})");
    EXPECT_EQ(uploads[1].body, R"({"appId":"10001","appVersion":"1.4.2","platform":"macos","uploadType":"app_log_zip",)"
                               R"("fileSize":"2048","userId":"u-9"})");
    EXPECT_EQ(uploads[0].headers.value("Content-Type"), "application/json");
}

TEST_F(ApiTest, RejectedStatusKeepsTheEnvelopeForTheCaller) {
    app::ApiServices anonymous = services();
    app::TavrinApi api("", anonymous);  // "Bearer " alone: the back end says 401
    auto out = watch(api.getRtcRoom({"training-1001", "app-1"}));
    ASSERT_TRUE(settle(out));
    const auto error = out->errorAs<HttpError>();
    // Ends the test when the failure is of another type, since the lines below would follow a null
    // pointer; the message then tells what did happen.
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::badResponse);
    EXPECT_EQ(error->status(), 401);
    // The parsed body stays attached to the error, so a caller can still read the server's own
    // code and message after a refused status.
    EXPECT_EQ(error->response()->data["msg"], "unauthorized");
}

TEST_F(ApiTest, UploadTargetRequestCanBeCancelled) {
    // A stalled answer leaves cancellation as the event that ends the call, with no response to
    // race against it.
    backend.server().setFault("/customer/app-log-files/upload-url", testsupport::Fault::stall());
    app::TavrinPublicApi api(services());
    http::CancelToken token;
    auto out = watch(api.requestAppLogFilesUploadUrl({"10001", "1.4.2", "macos", "app_log_zip", "1", {}}, token));
    // Cancelling waits until the server has the request, so the test covers a call in flight and
    // not one that was never sent.
    ASSERT_TRUE(backend.server().waitForRequests(1));
    token.cancel();
    ASSERT_TRUE(settle(out));
    ASSERT_TRUE(out->errorAs<HttpError>());
    EXPECT_EQ(out->errorAs<HttpError>()->kind(), HttpError::Kind::cancel);
}

// ---- Failures on the wire ------------------------------------------------------------------

struct WireCase {
    const char* name;
    testsupport::Fault fault;
    HttpError::Kind kind;
    // Zero when no response arrived. It is the received status otherwise, even if the body was the
    // problem: a page that is not JSON fails with 200.
    int status;
};

// Shows the row by name in failure output, as for the operation rows.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireFailureTest : public ApiTest, public testing::WithParamInterface<WireCase> {};

TEST_P(WireFailureTest, FailsTheCallWithTheClientsError) {
    const auto& c = GetParam();
    backend.server().setFault("/customer/training-room", c.fault);
    // Held by pointer so that the client can be destroyed while its call is still running.
    auto api = std::make_unique<app::TavrinApi>(kToken, services());
    auto out = watch(api->getRtcRoom({"training-1001", "app-1"}));
    api.reset();  // the call does not need its client
    // The request is on the wire before virtual time moves: the limit that
    // ends a stalled call is then the answer's, whatever the machine's load.
    if (c.fault.kind == testsupport::Fault::Kind::Stall) ASSERT_TRUE(testsupport::waitUntilSent(*network));
    ASSERT_TRUE(backend.server().waitForRequests(1));
    if (c.fault.kind == testsupport::Fault::Kind::Stall) {
        // Stops one millisecond short of ten seconds and then takes the last step, which pins the
        // limit exactly: an earlier or a later time-out would both fail.
        env.scheduler.advance(10s - 1ms);
        EXPECT_FALSE(out->done);
        env.scheduler.advance(1ms);
    }
    // The other faults end by real network events, so there is no virtual time to advance and the
    // test waits for the outcome.
    ASSERT_TRUE(settle(out));
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->status(), c.status);
    // The message names the method and the address, so a log line identifies the call. The port is
    // left out because it changes from run to run.
    EXPECT_THAT(error->what(), HasSubstr("GET http://127.0.0.1:"));
    EXPECT_THAT(error->what(), HasSubstr("/customer/training-room"));
    // The error hook must be the last one to run, with the same kind that the caller sees.
    EXPECT_EQ(httpLog->seen.back(), std::string("error ") + http::kindName(c.kind));
}

// Covers a server that never answers, one that drops the connection, an error status, and a good
// status with an unreadable body.
INSTANTIATE_TEST_SUITE_P(
    Faults, WireFailureTest,
    testing::Values(WireCase{"stalled", testsupport::Fault::stall(), HttpError::Kind::receiveTimeout, 0},
                    WireCase{"dropped", testsupport::Fault::drop(), HttpError::Kind::connectionError, 0},
                    WireCase{"bad_gateway", testsupport::Fault::status(502), HttpError::Kind::badResponse, 502},
                    WireCase{"not_json", testsupport::Fault::body("<html>oops</html>"), HttpError::Kind::badData, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Server-time probe ---------------------------------------------------------------------

TEST_F(ApiTest, ProbeAcceptsAnyStatusAndCorrectsTheClock) {
    for (const int status : {404, 500}) {
        answer("/", Value::parse(R"({"code":"x","msg":"y"})"), status, {{"Date", kFixedDate}});
        // A new clock for each round, made before services() copies it. With the old one, the
        // second round would find the time already corrected and prove nothing.
        clock = std::make_shared<app::ServerClock>(env.scheduler.clock());
        app::TavrinPublicApi api(services());
        auto out = watch(api.requestServerTime());
        ASSERT_TRUE(settle(out));
        // The probe wants only the date, so a status that fails other calls counts as success
        // here.
        EXPECT_FALSE(out->error) << status << ": " << out->errorMessage();
        EXPECT_EQ(clock->nowMs(), kFixedDateMs) << status;
    }
}

// Follows one probe along virtual time: the version lookup ends at 1500 ms and the request leaves,
// at 2000 ms the caller gets a time-out, and the answer arrives afterwards. It must still set the
// clock, although both the caller's wait and the client are gone.
TEST_F(ApiTest, LateProbeFailsAtTwoSecondsAndStillCorrectsTheClockAfterItsClientIsGone) {
    answer("/", Value::parse(R"({"code":"0","msg":"ok"})"), 200, {{"Date", kFixedDate}});
    // Holds the answer back, so that the caller's bound can pass while the request is under way.
    backend.server().setFault("/", testsupport::Fault::delay(500));
    app::ApiServices slow = services();
    // The version lookup takes 1.5 s of virtual time, so the request leaves at
    // 1.5 s and its answer comes after the 2 s bound.
    slow.appVersion = [this]() -> QCoro::Task<std::string> {
        co_await async::sleep(env.scheduler, 1500ms);
        co_return "1.4.2";
    };
    // Counted with the fixture and slow as holders, before the client exists. slow lives to the
    // end of the test, so a return to this number means the client and its call have let go.
    const long baseline = httpLog.use_count();
    auto api = std::make_unique<app::TavrinPublicApi>(slow);
    auto out = watch(api->requestServerTime());

    env.scheduler.advance(1500ms);
    // Confirms that the request has left at 1500 ms of virtual time, which is where its round trip
    // starts.
    ASSERT_TRUE(backend.server().waitForRequests(1));
    EXPECT_FALSE(out->done);
    env.scheduler.advance(500ms);
    // Checked at once, without settling: the bound depends on virtual time alone and has to fire
    // within that last step.
    ASSERT_TRUE(out->done);
    EXPECT_THAT(out->errorMessage(), testing::Not(testing::IsEmpty()));
    EXPECT_FALSE(out->errorAs<HttpError>());  // the bound's own time-out, not a failed request
    EXPECT_FALSE(clock->isAnchored());

    // Destroys the client with the request still open, to show that the late answer does not
    // depend on it.
    api.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return clock->isAnchored(); }));
    // The request left at 1.5 s and its answer reached the interceptor at
    // 2 s: half of that 500 ms round trip is added.
    EXPECT_EQ(clock->nowMs(), kFixedDateMs + 250);
    // A response line and no error line: the time-out ended the caller's wait but did not abort
    // the request.
    EXPECT_THAT(httpLog->seen, ElementsAre("request OPTIONS /", "response 200"));
    // Nothing of the call is left holding on.
    EXPECT_TRUE(testsupport::waitUntil([&] { return httpLog.use_count() == baseline; }));
}

// ---- Secrets ---------------------------------------------------------------------------------

TEST_F(ApiTest, ErrorsAndLogLinesNeverCarrySecrets) {
    // Each of these is planted in an answer below or sent as the bearer token, so a leak from any
    // of the calls would be found by plain text search.
    const std::vector<std::string> secrets = {kToken, "sig-secret", "pmk-secret", "https://up.example/secret",
                                              "im-secret"};
    // The secret sits beside a field of the wrong type. The error may name the field and the
    // types, but must not quote the object.
    answer("/customer/rtc-rooms/usersig", Value::parse(ENVELOPE(R"({"userSig":"sig-secret","privateMapKey":7})")));
    answer("/customer/training-room/training/start",
           Value::parse(ENVELOPE(R"({"roomId":"r","userSig":"sig-secret","privateMapKey":"pmk-secret"})")));
    answer("/customer/app-log-files/upload-url",
           Value::parse(ENVELOPE(R"({"uploadUrl":"https://up.example/secret","method":3})")));
    // Here the token comes in the body of a refused answer, which the error keeps for its caller
    // but must not print.
    answer("/customer/im/generate-token", Value::parse(R"({"code":"0","data":"im-secret"})"), 500);
    // This call succeeds and drops the user, so what it contributes is a log record and not an
    // error.
    answer("/customer/training-room",
           Value::parse(ENVELOPE(R"({"id":"r","bizId":"b","appId":"a","userList":[{"userId":"u","userType":"X"}]})")));

    app::TavrinApi api(kToken, services());
    app::TavrinPublicApi publicApi(services());
    std::vector<std::string> messages;
    // Generic because the tasks have different result types. The assertion leaves only this
    // lambda, and the index used below counts on every call adding exactly one message.
    const auto collect = [&](auto task) {
        auto out = watch(std::move(task));
        ASSERT_TRUE(settle(out));
        messages.push_back(out->errorMessage());
    };
    collect(api.generateTrtcUserSig());
    collect(api.startTraining());
    collect(api.generateImToken());
    collect(publicApi.requestAppLogFilesUploadUrl({"10001", "1.4.2", "macos", "app_log_zip", "1", {}}, std::nullopt));
    collect(api.getRtcRoom({"b", "a"}));
    // Added after the call messages, so index 0 remains the first call's error.
    for (const auto& r : log.records) messages.push_back(r.message);

    // Makes sure that a real error was produced, as a list of empty messages would pass the search
    // below.
    EXPECT_EQ(messages[0], "privateMapKey: expected string, got integer");
    EXPECT_EQ(log.records.size(), 1u);
    for (const auto& message : messages) {
        for (const auto& secret : secrets) EXPECT_THAT(message, testing::Not(HasSubstr(secret))) << message;
    }
}

TEST_F(ApiTest, TheWindowsHttpLogShowsTheCallsButNoSecrets) {
    app::ApiServices logged = services();
    // Replaces the recording interceptor with the real log, which writes into the fixture's
    // captured log and so can be searched.
    logged.httpLog = app::adaptHttpLog(app::createHttpLogInterceptor(log.logger), env.ctx.alive());
    app::TavrinApi api(kToken, logged);
    app::TavrinPublicApi publicApi(logged);
    testsupport::runTask(api.generateImToken());
    testsupport::runTask(api.generateTrtcUserSig());
    testsupport::runTask(api.startTraining());
    testsupport::runTask(publicApi.requestAppLogFilesUploadUrl({"10001", "1.4.2", "macos", "app_log_zip", "1", "u"},
                                                               std::nullopt));
    // Set after the same call has succeeded once, so the log holds this path both as an answer and
    // as a failure.
    backend.server().setFault("/customer/rtc-rooms/usersig", testsupport::Fault::status(500));
    auto failed = watch(api.generateTrtcUserSig());
    ASSERT_TRUE(settle(failed));

    std::string all;
    // Takes in the error text of each record too, since a secret could leak through either part.
    for (const auto& r : log.records) all += r.message + "\n" + r.error + "\n";
    // Proves that the calls were logged at all; with an empty log the search for secrets would
    // pass without meaning.
    EXPECT_THAT(all, HasSubstr("/customer/rtc-rooms/usersig"));
    EXPECT_THAT(all, HasSubstr("/customer/app-log-files/upload-url"));
    // The token sent by the client and values from the back end's own fixtures, which the
    // successful calls above really received.
    for (const char* secret : {kToken, "im-token-1", "sig-fixture", "pmk-fixture", "signature=fixture"}) {
        EXPECT_THAT(all, testing::Not(HasSubstr(secret))) << secret;
    }
}

}  // namespace
