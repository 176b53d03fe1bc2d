#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

#include "http/http_client.h"
#include "testsupport/http_server.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using http::HttpError;
using http::Json;
using testsupport::settle;
using testsupport::watch;
using testing::ElementsAre;
using testsupport::Fault;

namespace {

// Writes down every hook it sees and can change requests on the way.
class Recorder : public http::Interceptor {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(&log) {}

    std::function<void(http::RequestOptions&)> changeRequest;

    QCoro::Task<void> onRequest(http::RequestOptions& request) override {
        log_->push_back(name_ + ".request");
        if (changeRequest) changeRequest(request);
        co_return;
    }
    QCoro::Task<void> onResponse(http::Response& response) override {
        log_->push_back(name_ + ".response " + std::to_string(response.status));
        co_return;
    }
    QCoro::Task<void> onError(HttpError& error) override {
        log_->push_back(name_ + ".error " + http::kindName(error.kind()));
        co_return;
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        client.options().baseUrl = server.baseUrl().toStdString();
        client.options().connectTimeout = 10s;
        client.options().sendTimeout = 10s;
        client.options().receiveTimeout = 10s;
        server.route("*", "/echo", [](const testsupport::Request& r) {
            nlohmann::ordered_json query = nlohmann::ordered_json::object();
            for (const auto& [k, v] : r.query.queryItems(QUrl::FullyDecoded)) query[k.toStdString()] = v.toStdString();
            return testsupport::Response::json({{"method", r.method.toStdString()},
                                                {"query", query},
                                                {"body", r.body.toStdString()}});
        });
    }

    http::RequestOptions get(std::string path) {
        http::RequestOptions r;
        r.path = std::move(path);
        return r;
    }

    testsupport::VirtualWindow env;
    testsupport::HttpServer server;
    http::HttpClient client{env.scheduler, nullptr, env.ctx.alive()};
    std::vector<std::string> log;
};

TEST_F(HttpClientTest, HooksSeeRequestsThenAnswersInOrderAndShareExtras) {
    auto first = std::make_shared<Recorder>("A", log);
    auto second = std::make_shared<Recorder>("B", log);
    first->changeRequest = [](http::RequestOptions& r) { r.extras["mark"] = 7; };
    std::optional<int> markSeenInResponse;
    second->changeRequest = [](http::RequestOptions& r) { r.headers.set("x-added", "by-b"); };
    client.options().headers = {{"x-default", "one"}, {"x-override", "client"}};
    client.interceptors() = {first, second};

    struct ReadMark : http::Interceptor {
        std::optional<int>* out;
        QCoro::Task<void> onResponse(http::Response& response) override {
            *out = std::any_cast<int>(response.request->extras.at("mark"));
            co_return;
        }
    };
    auto reader = std::make_shared<ReadMark>();
    reader->out = &markSeenInResponse;
    client.interceptors().push_back(reader);

    auto request = get("/echo");
    request.headers.set("X-Override", "request");
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    ASSERT_FALSE(out->error) << out->errorMessage();

    EXPECT_THAT(log, ElementsAre("A.request", "B.request", "A.response 200", "B.response 200"));
    EXPECT_EQ(markSeenInResponse, 7);
    const testsupport::Headers seen = server.requests().at(0).headers;
    EXPECT_EQ(seen.value("x-default"), "one");
    EXPECT_EQ(seen.values("x-override"), QList<QByteArray>{"request"});
    EXPECT_EQ(seen.value("x-added"), "by-b");
    EXPECT_EQ(out->value->data["method"], "GET");
}

TEST_F(HttpClientTest, RejectedStatusKeepsStatusHeadersAndBodyAndPassesErrorHooks) {
    server.route("GET", "/broken", [](const testsupport::Request&) {
        auto r = testsupport::Response::json({{"code", "50001"}, {"msg", "down"}}, 503);
        r.headers.set("x-trace", "t-1");
        return r;
    });
    client.interceptors() = {std::make_shared<Recorder>("A", log), std::make_shared<Recorder>("B", log)};

    auto out = watch(client.fetch(get("/broken")));
    ASSERT_TRUE(settle(out));
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::badResponse);
    EXPECT_EQ(error->status(), 503);
    ASSERT_TRUE(error->response());
    EXPECT_EQ(error->response()->headers.value("X-Trace"), "t-1");
    EXPECT_EQ(error->response()->data["msg"], "down");
    EXPECT_EQ(error->response()->body.toStdString(), R"({"code":"50001","msg":"down"})");
    EXPECT_THAT(error->what(), testing::HasSubstr("503"));
    EXPECT_THAT(log, ElementsAre("A.request", "B.request", "A.error badResponse", "B.error badResponse"));
}

TEST_F(HttpClientTest, StatusCheckOverrideAcceptsWhatItIsToldTo) {
    server.route("GET", "/missing", [](const testsupport::Request&) {
        return testsupport::Response::json({{"msg", "no"}}, 404);
    });
    auto request = get("/missing");
    request.validateStatus = [](int) { return true; };
    auto accepted = watch(client.fetch(request));
    ASSERT_TRUE(settle(accepted));
    ASSERT_FALSE(accepted->error) << accepted->errorMessage();
    EXPECT_EQ(accepted->value->status, 404);

    client.options().validateStatus = [](int status) { return status == 404; };
    auto byClient = watch(client.fetch(get("/missing")));
    auto rejected = watch(client.fetch(get("/echo")));
    ASSERT_TRUE(settle(byClient) && settle(rejected));
    EXPECT_FALSE(byClient->error);
    ASSERT_TRUE(rejected->errorAs<HttpError>());
    EXPECT_EQ(rejected->errorAs<HttpError>()->status(), 200);
}

TEST_F(HttpClientTest, ThrowingRequestHookFailsTheCallBeforeAnythingIsSent) {
    auto thrower = std::make_shared<Recorder>("A", log);
    thrower->changeRequest = [](http::RequestOptions&) { throw std::runtime_error("no token"); };
    client.interceptors() = {thrower, std::make_shared<Recorder>("B", log)};

    auto out = watch(client.fetch(get("/echo")));
    ASSERT_TRUE(settle(out));
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::unknown);
    EXPECT_THAT(error->what(), testing::HasSubstr("no token"));
    EXPECT_TRUE(error->cause());
    EXPECT_THAT(log, ElementsAre("A.request", "A.error unknown", "B.error unknown"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpClientTest, QueryValuesRoundTripUnchanged) {
    const std::vector<std::string> values = {"a+b", "x&y=z", "two words", "100%", "/?#", "学员 é", ""};
    auto request = get("/echo");
    for (std::size_t i = 0; i < values.size(); ++i) request.query.emplace_back("k" + std::to_string(i), values[i]);
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    ASSERT_FALSE(out->error) << out->errorMessage();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(out->value->data["query"]["k" + std::to_string(i)], values[i]) << values[i];
    }
}

TEST_F(HttpClientTest, JsonBodyGoesCompactWithJsonContentTypeUnlessOneIsSet) {
    auto request = get("/echo");
    request.method = "POST";
    request.body = Json{{"b", 1}, {"a", "x"}};
    auto json = watch(client.fetch(request));

    request.headers.set("Content-Type", "application/vnd.test+json");
    auto typed = watch(client.fetch(request));

    request.headers.remove("Content-Type");
    request.body = QByteArray("raw bytes");
    auto raw = watch(client.fetch(request));
    ASSERT_TRUE(settle(json) && settle(typed) && settle(raw));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].body, R"({"b":1,"a":"x"})");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(requests[1].headers.value("content-type"), "application/vnd.test+json");
    EXPECT_EQ(requests[2].body, "raw bytes");
}

struct DecodeCase {
    const char* name;
    int status;
    QByteArray contentType;
    QByteArray body;
    http::ResponseType type;
    // "data:<json>" for an answer, "error:<kind>" for a failure.
    std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public HttpClientTest, public testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DecodesByContentTypeAndFailsClearlyOnBrokenJson) {
    const auto& c = GetParam();
    server.route("GET", "/doc", [c](const testsupport::Request&) {
        testsupport::Response r;
        r.status = c.status;
        if (!c.contentType.isEmpty()) r.headers.set("Content-Type", c.contentType);
        r.body = c.body;
        return r;
    });
    auto request = get("/doc");
    request.responseType = c.type;
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    if (out->error) {
        const auto error = out->errorAs<HttpError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ("error:" + std::string(http::kindName(error->kind())), c.expected);
        ASSERT_TRUE(error->response());
        EXPECT_EQ(error->response()->body, c.body);  // kept for whoever reports it
    } else {
        EXPECT_EQ("data:" + out->value->data.dump(), c.expected);
        EXPECT_EQ(out->value->body, c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeTest,
    testing::Values(
        DecodeCase{"json_object", 200, "application/json", R"({"a":12,"b":12.5})", http::ResponseType::json,
                   R"(data:{"a":12,"b":12.5})"},
        DecodeCase{"json_with_charset", 200, "Application/JSON; charset=utf-8", "[1]", http::ResponseType::json,
                   "data:[1]"},
        DecodeCase{"plain_text_stays_text", 200, "text/plain", "ok", http::ResponseType::json, R"(data:"ok")"},
        DecodeCase{"empty_body_is_null", 200, "application/json", "", http::ResponseType::json, "data:null"},
        DecodeCase{"broken_json", 200, "application/json", "{not json", http::ResponseType::json, "error:badData"},
        DecodeCase{"broken_json_under_502", 502, "application/json", "<html>bad gateway", http::ResponseType::json,
                   "error:badResponse"},
        DecodeCase{"html_502", 502, "text/html", "<html>bad gateway</html>", http::ResponseType::json,
                   "error:badResponse"},
        DecodeCase{"bytes_are_not_decoded", 200, "application/json", "{not json", http::ResponseType::bytes,
                   "data:null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, StalledAnswerFailsAtTheReceiveLimitInVirtualTime) {
    server.setFault("/echo", Fault::stall());
    auto request = get("/echo");
    request.receiveTimeout = 3s;  // the call's own limit wins over the client's
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(server.waitForRequests(1));

    env.scheduler.advance(3s - 1ms);
    EXPECT_FALSE(out->done);
    env.scheduler.advance(1ms);
    ASSERT_TRUE(out->done);
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::receiveTimeout);
    EXPECT_EQ(error->status(), 0);
    EXPECT_FALSE(error->response());
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(HttpClientTest, StalledUploadFailsAtTheSendLimitAfterReportingProgress) {
    // Accepts and stops reading: the upload stalls once the socket buffers fill.
    QTcpServer sink;
    ASSERT_TRUE(sink.listen(QHostAddress::LocalHost));
    QObject::connect(&sink, &QTcpServer::newConnection, [&] { sink.nextPendingConnection()->setReadBufferSize(1024); });

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    http::RequestOptions request;
    request.method = "POST";
    request.baseUrl = "http://127.0.0.1:" + std::to_string(sink.serverPort());
    request.path = "/upload";
    request.body = QByteArray(64 * 1024 * 1024, 'x');
    request.onSendProgress = [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); };
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !progress.empty() && progress.back().first > 0; }));

    // Progress can still trickle in while the socket buffers fill (slowly on a
    // loaded machine); each step restarts the send limit, so keep moving time
    // until the upload has really stalled and the limit ends the call.
    for (int i = 0; i < 30 && !out->done; ++i) {
        env.scheduler.advance(10s);
        settle(out, 200);
    }
    ASSERT_TRUE(out->done);
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::sendTimeout);
    EXPECT_EQ(progress.back().second, 64 * 1024 * 1024);
    EXPECT_LT(progress.back().first, progress.back().second);
}

TEST_F(HttpClientTest, CancelTokenEndsCallsBeforeAndDuringFlight) {
    http::CancelToken early;
    early.cancel("user left");
    auto request = get("/echo");
    request.cancelToken = early;
    auto before = watch(client.fetch(request));
    ASSERT_TRUE(settle(before));
    ASSERT_TRUE(before->errorAs<HttpError>());
    EXPECT_EQ(before->errorAs<HttpError>()->kind(), HttpError::Kind::cancel);
    EXPECT_TRUE(server.requests().isEmpty());

    server.setFault("/echo", Fault::stall());
    http::CancelToken token;
    request.cancelToken = token;
    auto during = watch(client.fetch(request));
    ASSERT_TRUE(server.waitForRequests(1));
    token.cancel("closing");
    EXPECT_FALSE(during->done);  // never inside cancel()
    ASSERT_TRUE(settle(during));
    const auto error = during->errorAs<HttpError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::cancel);
    EXPECT_THAT(error->what(), testing::HasSubstr("closing"));
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(HttpClientTest, TransportFailuresAreConnectionErrors) {
    server.setFault("/echo", Fault::drop());
    auto dropped = watch(client.fetch(get("/echo")));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const auto port = closed.serverPort();
    closed.close();
    auto request = get("/x");
    request.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    auto refused = watch(client.fetch(request));

    ASSERT_TRUE(settle(dropped) && settle(refused));
    for (const auto* out : {dropped.get(), refused.get()}) {
        const auto error = out->errorAs<HttpError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(error->kind(), HttpError::Kind::connectionError) << error->what();
        EXPECT_FALSE(error->response());
    }
}

TEST_F(HttpClientTest, ErrorTextsNeverCarryHeadersQueryOrBody) {
    server.route("GET", "/secret", [](const testsupport::Request&) {
        return testsupport::Response::json({{"userSig", "sig-123"}}, 500);
    });
    client.options().headers.set("Authorization", "Bearer tok-456");
    auto request = get("/secret");
    request.query = {{"token", "q-789"}};
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    const std::string message = out->errorMessage();
    EXPECT_THAT(message, testing::HasSubstr("/secret"));
    for (const char* secret : {"tok-456", "q-789", "sig-123"}) EXPECT_THAT(message, testing::Not(testing::HasSubstr(secret)));
}

TEST_F(HttpClientTest, CallOutlivesItsClientAndReleasesTheManagerWhenDone) {
    auto network = std::make_shared<QNetworkAccessManager>();
    std::weak_ptr<QNetworkAccessManager> watchNetwork = network;
    auto recorder = std::make_shared<Recorder>("A", log);
    server.setFault("/echo", Fault::delay(100));

    auto dropped = std::make_unique<http::HttpClient>(env.scheduler, std::move(network), env.ctx.alive());
    dropped->options().baseUrl = server.baseUrl().toStdString();
    dropped->options().receiveTimeout = 10s;
    dropped->interceptors() = {recorder};
    auto out = watch(dropped->fetch(get("/echo")));
    dropped.reset();
    EXPECT_FALSE(watchNetwork.expired());  // the call holds it

    ASSERT_TRUE(settle(out));
    EXPECT_FALSE(out->error) << out->errorMessage();
    EXPECT_THAT(log, ElementsAre("A.request", "A.response 200"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watchNetwork.expired() && recorder.use_count() == 1; }));
}

TEST_F(HttpClientTest, LateAnswerAfterTheSchedulerIsGoneTouchesNothingOfIt) {
    auto scheduler = std::make_unique<async::VirtualScheduler>();
    auto alive = std::make_shared<int>(0);
    server.setFault("/echo", Fault::delay(100));
    http::HttpClient orphan(*scheduler, nullptr, alive);
    orphan.options().baseUrl = server.baseUrl().toStdString();
    orphan.options().receiveTimeout = 10s;
    auto out = watch(orphan.fetch(get("/echo")));
    ASSERT_TRUE(server.waitForRequests(1));

    alive.reset();
    scheduler.reset();
    ASSERT_TRUE(settle(out));
    EXPECT_FALSE(out->error) << out->errorMessage();
}

}  // namespace
