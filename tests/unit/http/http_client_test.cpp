/*
 * Runs the HTTP client against a local server over real connections, while its time limits count
 * on a virtual clock. A test starts a call, watches it, brings it to its end by settling it or by
 * advancing that clock, and then reads either a value or an error from the outcome. Traffic takes
 * real time and limits take virtual time, so the tests of limits let bytes move first and advance
 * the clock afterwards. One fixture holds the clock, the server, the network manager and the
 * client, and the table-driven suites build on it. The cases range from hooks, status checks and
 * decoding to size limits, timeouts, cancelling and calls that outlive their client.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

#include "http/http_client.h"
#include "testsupport/http_server.h"
#include "testsupport/outcome.h"
#include "testsupport/network_waits.h"
#include "testsupport/virtual_window.h"
#include "http_test_support.h"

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
    // The log is kept by address, so several recorders can write to one list and show the order
    // between them. It must be alive whenever a hook runs.
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(&log) {}

    std::function<void(http::RequestOptions&)> changeRequest;

    QCoro::Task<void> onRequest(http::RequestOptions& request) override {
        // Written before changeRequest gets its turn, so a hook that throws still shows up in the
        // log.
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
        // The server has to listen first, as the base address below depends on it. A failed ASSERT
        // in SetUp keeps the test body from running.
        ASSERT_TRUE(server.listen());
        client.options().baseUrl = server.baseUrl().toStdString();
        // The three limits are counted in virtual time, so a slow machine does not trip them.
        // Together they make 30 s, a sum the deadline tests rely on.
        client.options().connectTimeout = 10s;
        client.options().sendTimeout = 10s;
        client.options().receiveTimeout = 10s;
        // Answers any method by sending back what arrived, so tests can compare it with what they
        // asked for.
        server.route("*", "/echo", [](const testsupport::Request& r) {
            nlohmann::ordered_json query = nlohmann::ordered_json::object();
            // Values are decoded in full, so a test sees the text it passed in and not its escaped
            // form.
            for (const auto& [k, v] : r.query.queryItems(QUrl::FullyDecoded)) query[k.toStdString()] = v.toStdString();
            return testsupport::Response::json({{"method", r.method.toStdString()},
                                                {"query", query},
                                                {"body", r.body.toStdString()}});
        });
    }

    // Sets the path alone; the rest comes from the defaults and the client's options, and the
    // method ends up as GET.
    http::RequestOptions get(std::string path) {
        http::RequestOptions r;
        r.path = std::move(path);
        return r;
    }

    // Watches the fixture's own manager, so it is of use just for calls made through client.
    bool waitUntilSent() { return testsupport::waitUntilSent(*network); }

    testsupport::VirtualWindow env;
    testsupport::HttpServer server;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    // Built from env and network, so it is declared after them and destroyed before them. The
    // alive token tells it whether the scheduler still exists.
    http::HttpClient client{env.scheduler, network, env.ctx.alive()};
    std::vector<std::string> log;
};

TEST_F(HttpClientTest, HooksSeeRequestsThenAnswersInOrderAndShareExtras) {
    auto first = std::make_shared<Recorder>("A", log);
    auto second = std::make_shared<Recorder>("B", log);
    // The mark is set on the request by the first hook and read back through the response by a
    // third one, so both must see the same extras.
    first->changeRequest = [](http::RequestOptions& r) { r.extras["mark"] = 7; };
    std::optional<int> markSeenInResponse;
    second->changeRequest = [](http::RequestOptions& r) { r.headers.set("x-added", "by-b"); };
    // The request below sets "X-Override" in other letter case, which must replace this value and
    // not add a second field.
    client.options().headers = {{"x-default", "one"}, {"x-override", "client"}};
    client.interceptors() = {first, second};

    struct ReadMark : http::Interceptor {
        // Points to a variable of the test and has to be set before the call starts.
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

    // Answers pass through the hooks in the same order as requests, not in reverse.
    EXPECT_THAT(log, ElementsAre("A.request", "B.request", "A.response 200", "B.response 200"));
    EXPECT_EQ(markSeenInResponse, 7);
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);  // no limit outlives its call
    const testsupport::Headers seen = server.requests().at(0).headers;
    EXPECT_EQ(seen.value("x-default"), "one");
    // A list with exactly one entry shows that the client's value was replaced.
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
    // The server set the name as "x-trace", so this also shows that lookup ignores letter case.
    EXPECT_EQ(error->response()->headers.value("X-Trace"), "t-1");
    EXPECT_EQ(error->response()->data["msg"], "down");
    // The raw bytes are kept next to the decoded data, with the members in the order the server
    // wrote them.
    EXPECT_EQ(error->response()->body.toStdString(), R"({"code":"50001","msg":"down"})");
    EXPECT_THAT(error->what(), testing::HasSubstr("503"));
    // A rejected status goes to the error hooks, and the response hooks do not see it.
    EXPECT_THAT(log, ElementsAre("A.request", "B.request", "A.error badResponse", "B.error badResponse"));
}

TEST_F(HttpClientTest, StatusCheckOverrideAcceptsWhatItIsToldTo) {
    server.route("GET", "/missing", [](const testsupport::Request&) {
        return testsupport::Response::json({{"msg", "no"}}, 404);
    });
    auto request = get("/missing");
    // A check that belongs to the request accepts any status, so the 404 comes back as an ordinary
    // answer.
    request.validateStatus = [](int) { return true; };
    auto accepted = watch(client.fetch(request));
    ASSERT_TRUE(settle(accepted));
    ASSERT_FALSE(accepted->error) << accepted->errorMessage();
    EXPECT_EQ(accepted->value->status, 404);

    // Applies to requests without a check of their own. It accepts 404 and nothing else, so
    // /missing succeeds and the 200 from /echo becomes an error.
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
    // Throws after "A.request" has been written to the log, and before the second hook gets its
    // turn.
    thrower->changeRequest = [](http::RequestOptions&) { throw std::runtime_error("no token"); };
    client.interceptors() = {thrower, std::make_shared<Recorder>("B", log)};

    auto out = watch(client.fetch(get("/echo")));
    ASSERT_TRUE(settle(out));
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::unknown);
    EXPECT_THAT(error->what(), testing::HasSubstr("no token"));
    // The exception the hook threw is kept as the cause, next to the text that quotes it.
    EXPECT_TRUE(error->cause());
    // The request chain stops at the hook that throws, so there is no "B.request", yet both hooks
    // hear of the error.
    EXPECT_THAT(log, ElementsAre("A.request", "A.error unknown", "B.error unknown"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpClientTest, QueryValuesRoundTripUnchanged) {
    // Each value holds something a query treats specially: a plus sign can be read as a space, &
    // and = separate pairs, % starts an escape and # ends the query. The empty value must arrive
    // as empty and not go missing.
    const std::vector<std::string> values = {"a+b", "x&y=z", "two words", "100%", "/?#", "学员 é", ""};
    auto request = get("/echo");
    // Keys are numbered by position, so "100%" travels as k3 and a mismatch can be traced to its
    // value.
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
    // The same request object is changed and sent three times while earlier calls are still open,
    // so each call has to keep the state it was given at its start.
    auto json = watch(client.fetch(request));

    request.headers.set("Content-Type", "application/vnd.test+json");
    auto typed = watch(client.fetch(request));

    request.headers.remove("Content-Type");
    request.body = QByteArray("raw bytes");
    auto raw = watch(client.fetch(request));
    ASSERT_TRUE(settle(json) && settle(typed) && settle(raw));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // The members keep the order they were written in, b before a, with no spaces between them.
    EXPECT_EQ(requests[0].body, R"({"b":1,"a":"x"})");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(requests[1].headers.value("content-type"), "application/vnd.test+json");
    EXPECT_EQ(requests[2].body, "raw bytes");
}

// One served document and what must become of it, written as a single string so that answers and
// failures share a table.
struct DecodeCase {
    const char* name;
    int status;
    QByteArray contentType;
    QByteArray body;
    http::ResponseType type;
    // "data:<json>" for an answer, "error:<kind>" for a failure.
    std::string expected;
};

// GoogleTest finds this by its name and signature and prints the case's name in place of its raw
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public HttpClientTest, public testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DecodesByContentTypeAndFailsClearlyOnBrokenJson) {
    const auto& c = GetParam();
    server.route("GET", "/doc", [c](const testsupport::Request&) {
        testsupport::Response r;
        r.status = c.status;
        // An empty type leaves the header unset rather than sending an empty one.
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
        // Even when decoding fails the response stays attached, so status, headers and bytes can
        // still be looked at.
        ASSERT_TRUE(error->response());
        EXPECT_EQ(error->response()->body, c.body);  // kept for whoever reports it
    } else {
        EXPECT_EQ("data:" + out->value->data.dump(), c.expected);
        EXPECT_EQ(out->value->body, c.body);
    }
}

// Nesting is allowed up to 256 levels: 256 brackets decode and 257 give badData. The NUL case
// states its length of 11, because the text would otherwise end at the NUL. A broken body under
// 502 gives badResponse and not badData, so the status is judged first. With the bytes type
// nothing is decoded: data stays null even for broken JSON. Case names become part of the test
// names, so they use letters, digits and underscores.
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
        DecodeCase{"json_nested_too_deep", 200, "application/json",
                   QByteArray(257, '[') + QByteArray(257, ']'), http::ResponseType::json, "error:badData"},
        DecodeCase{"json_nested_at_the_limit", 200, "application/json",
                   QByteArray(256, '[') + QByteArray(256, ']'), http::ResponseType::json,
                   "data:" + std::string(256, '[') + std::string(256, ']')},
        DecodeCase{"json_with_nul_in_string", 200, "application/json", QByteArray("{\"a\":\"x\0y\"}", 11),
                   http::ResponseType::json, "error:badData"},
        DecodeCase{"json_not_utf8", 200, "application/json", "{\"a\":\"\xff\"}", http::ResponseType::json,
                   "error:badData"},
        DecodeCase{"broken_json_under_502", 502, "application/json", "<html>bad gateway", http::ResponseType::json,
                   "error:badResponse"},
        DecodeCase{"html_502", 502, "text/html", "<html>bad gateway</html>", http::ResponseType::json,
                   "error:badResponse"},
        DecodeCase{"bytes_are_not_decoded", 200, "application/json", "{not json", http::ResponseType::bytes,
                   "data:null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, BadDataMessagesNameTheFaultNeverTheBody) {
    const std::string secret(50000, 's');
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The raw control character at the end makes the string invalid after all 50000 characters
    // have been read, so a message that quoted the text so far would contain the secret.
    const QByteArray broken = QByteArray::fromStdString(R"({"token":")" + secret + "\x01\"}");
    for (const auto& [body, expected] : {std::pair{deep, "the answer is not valid JSON: nested deeper than 256 levels"},
                                         std::pair{broken, "the answer is not valid JSON: "}}) {
        // Copies the body under a new name, since C++17 does not let a lambda capture a structured
        // binding directly. The route for /doc is set anew in each round.
        server.route("GET", "/doc", [text = body](const testsupport::Request&) {
            return testsupport::Response::text(text, 200, "application/json");
        });
        auto out = watch(client.fetch(get("/doc")));
        ASSERT_TRUE(settle(out));
        const auto error = out->errorAs<HttpError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(error->kind(), HttpError::Kind::badData);
        EXPECT_THAT(error->what(), testing::HasSubstr(expected));
        // Far below the 50000 characters of the secret, so a message that repeated the body would
        // not fit.
        EXPECT_LT(std::string(error->what()).size(), 300u);
        ASSERT_TRUE(error->response());
        // The body is left out of the message but stays available on the response.
        EXPECT_EQ(error->response()->body, body);
    }
}

struct SizeCase {
    const char* name;
    std::optional<Fault> fault;  // none: the route's body as it is
    qint64 bodySize;             // of the route's body
    // Empty: the call succeeds with the whole body; else the error's message part.
    std::string failure;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeLimitTest : public HttpClientTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeLimitTest, AnswersOverTheLimitFailWithoutBeingReadWhole) {
    const auto& c = GetParam();
    // Small enough that one byte more or less decides: 1000 passes and 1001 fails.
    client.options().maxResponseBytes = 1000;
    server.route("GET", "/big", [&c](const testsupport::Request&) {
        auto r = testsupport::Response::text(QByteArray(c.bodySize, 'b'), 200, "application/octet-stream");
        r.headers.set("X-Request-Id", "r-1");
        return r;
    });
    // A fault takes the place of the route's own body, which is why those rows give a body size of
    // 0.
    if (c.fault) server.setFault("/big", *c.fault);
    auto request = get("/big");
    request.responseType = http::ResponseType::bytes;
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    if (c.failure.empty()) {
        ASSERT_FALSE(out->error) << out->errorMessage();
        EXPECT_EQ(out->value->body.size(), c.bodySize);
        return;
    }
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::badData);
    EXPECT_THAT(error->what(), testing::HasSubstr(c.failure));
    // The head is kept (status and headers), the body is not.
    ASSERT_TRUE(error->response());
    EXPECT_EQ(error->status(), 200);
    EXPECT_EQ(error->response()->headers.value("x-request-id"), "r-1");
    EXPECT_TRUE(error->response()->body.isEmpty());
    // Far less than the server had to send was ever taken from it.
    EXPECT_LT(server.bytesSent(), 32 * 1024 * 1024);
}

// An announced length is judged from the head alone, so its message names the size: 512 * 1024 *
// 1024 is 536870912. Without an announcement the bytes are counted as they arrive, and the message
// can name just the limit.
INSTANTIATE_TEST_SUITE_P(
    Answers, SizeLimitTest,
    testing::Values(
        SizeCase{"at_the_limit", std::nullopt, 1000, ""},
        SizeCase{"one_past_the_limit", std::nullopt, 1001,
                 "the answer announces 1001 bytes, over the limit of 1000 bytes"},
        SizeCase{"announced_512_mib", Fault::stream(512LL * 1024 * 1024, "0123456789", true), 0,
                 "the answer announces 536870912 bytes, over the limit of 1000 bytes"},
        SizeCase{"unannounced_one_past", Fault::stream(1001, "x", false), 0,
                 "the answer is larger than the limit of 1000 bytes"},
        SizeCase{"unannounced_512_mib", Fault::stream(512LL * 1024 * 1024, "0123456789", false), 0,
                 "the answer is larger than the limit of 1000 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// One streamed body, whether the receiver throws, and the outcome expected.
struct SinkCase {
    const char* name;
    Fault fault;
    bool sinkThrows;
    // Empty: the call succeeds and the sink got the whole body; else the
    // error's kind and message part.
    std::optional<HttpError::Kind> kind;
    std::string failure;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class BodySinkTest : public HttpClientTest, public testing::WithParamInterface<SinkCase> {};

TEST_P(BodySinkTest, PiecesGoToTheSinkInOrderAndCountAgainstTheLimit) {
    const auto& c = GetParam();
    client.options().maxResponseBytes = 100000;
    server.route("GET", "/file", [](const testsupport::Request&) {
        return testsupport::Response::text("unused", 200, "application/octet-stream");
    });
    // The stream replaces the route's "unused" text; the route is still there to give the path a
    // handler.
    server.setFault("/file", c.fault);
    QByteArray received;
    int pieces = 0;
    auto request = get("/file");
    request.responseType = http::ResponseType::bytes;
    // The piece is stored before the throw, and the throw happens on the first piece alone, so the
    // failure comes while most of the body is still on its way.
    request.onReceiveData = [&](const QByteArray& piece) {
        received += piece;
        if (++pieces == 1 && c.sinkThrows) throw std::runtime_error("disk full");
    };
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    if (!c.kind) {
        ASSERT_FALSE(out->error) << out->errorMessage();
        EXPECT_TRUE(out->value->body.isEmpty()) << "a body handed over is not kept as well";
        ASSERT_EQ(received.size(), c.fault.size);
        // Repeats the pattern until it is long enough and then cuts it to size. For 90000 bytes of
        // a 16-character text that is 5625 rounds, and any lost, doubled or swapped piece shows up
        // in the comparison.
        QByteArray expected;
        while (expected.size() < c.fault.size) expected += c.fault.bodyText;
        EXPECT_EQ(received, expected.left(c.fault.size));
        return;
    }
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), *c.kind);
    EXPECT_THAT(error->what(), testing::HasSubstr(c.failure));
    // The limit counts the sum of the pieces, so the one that would pass it is held back. Of a
    // stream of 400000 bytes the sink gets at most the first 100000.
    EXPECT_LE(received.size(), 100000) << "no piece past the limit reaches the sink";
}

// The failing sink is given a body of 90000 bytes, below the limit, so the error can come just
// from the sink.
INSTANTIATE_TEST_SUITE_P(
    Answers, BodySinkTest,
    testing::Values(SinkCase{"whole_body_in_pieces", Fault::stream(90000, "0123456789abcdef", false), false,
                             std::nullopt, ""},
                    SinkCase{"unannounced_past_the_limit", Fault::stream(400000, "x", false), false,
                             HttpError::Kind::badData, "the answer is larger than the limit of 100000 bytes"},
                    SinkCase{"announced_past_the_limit", Fault::stream(400000, "x", true), false,
                             HttpError::Kind::badData, "the answer announces 400000 bytes"},
                    SinkCase{"sink_fails", Fault::stream(90000, "y", false), true, HttpError::Kind::unknown,
                             "the body's receiver failed: disk full"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, OverLongHeaderFieldsAreIgnored) {
    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    server.route("GET", "/headers", [&](const testsupport::Request&) {
        auto r = testsupport::Response::json({{"ok", true}});
        r.headers.set("X-Small", "fits");
        // The value alone fills the limit, so with the five characters of its name the field is
        // over it.
        r.headers.set("X-Big", QByteArray(http::kMaxHeaderFieldBytes, 'h'));
        // Pads a valid date with 40000 spaces after "Sun,", so a field that would otherwise be
        // well formed is dropped for its length.
        r.headers.set("Date", "Sun," + QByteArray(40000, ' ') + date.mid(4));
        r.headers.set("X-Edge", QByteArray(http::kMaxHeaderFieldBytes - 6, 'e'));  // name + value fill the limit
        return r;
    });
    auto out = watch(client.fetch(get("/headers")));
    ASSERT_TRUE(settle(out));
    // A field that is too long is left out by itself; the call and the other headers are not
    // affected.
    ASSERT_FALSE(out->error) << out->errorMessage();
    const auto& headers = out->value->headers;
    EXPECT_EQ(headers.value("X-Small"), "fits");
    EXPECT_EQ(headers.value("X-Edge")->size(), http::kMaxHeaderFieldBytes - 6);
    EXPECT_FALSE(headers.contains("X-Big"));
    EXPECT_FALSE(headers.contains("Date"));
    EXPECT_EQ(out->value->data["ok"], true);
}

// The overall limits set on the client and on the call, either of which may be missing, and the
// one that must show in the message.
struct DeadlineCase {
    const char* name;
    std::optional<http::Micros> clientTotal;
    std::optional<http::Micros> requestTotal;
    const char* expectedLimit;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class DeadlineTest : public HttpClientTest, public testing::WithParamInterface<DeadlineCase> {};

TEST_P(DeadlineTest, TrickledAnswerEndsAtTheOverallLimitInVirtualTime) {
    const auto& c = GetParam();
    // A byte every few real milliseconds: each one restarts the receive limit,
    // so only the overall limit can end the call.
    server.route("GET", "/slow", [](const testsupport::Request&) {
        // At a few milliseconds a byte, 100000 characters take minutes, so the answer cannot
        // finish before the limit is reached.
        return testsupport::Response::json({{"text", std::string(100000, 't')}});
    });
    server.setFault("/slow", Fault::trickle(5));
    client.options().totalTimeout = c.clientTotal;
    auto request = get("/slow");
    request.totalTimeout = c.requestTotal;
    auto out = watch(client.fetch(request));
    const int seconds = httptest::advancePerReceivedStep(env, *network, out);
    ASSERT_TRUE(out->done);
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    // The overall limit reports the same kind as a receive timeout, so the message is what tells
    // the two apart.
    EXPECT_EQ(error->kind(), HttpError::Kind::receiveTimeout);
    EXPECT_THAT(error->what(), testing::HasSubstr(std::string("the call took longer than its overall limit of ") +
                                                  c.expectedLimit));
    // The receive limit is 10 s, so a call that lasted longer shows that arriving bytes did
    // restart it.
    EXPECT_GT(seconds, 10) << "longer than one receive limit";
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

// With neither limit set, the sum of the connect, send and receive limits applies: 10 + 10 + 10 s
// gives 30000 ms. The call's 15 s wins over the client's 20 s.
INSTANTIATE_TEST_SUITE_P(
    Limits, DeadlineTest,
    testing::Values(DeadlineCase{"sum_of_the_phase_limits", std::nullopt, std::nullopt, "30000 ms"},
                    DeadlineCase{"set_by_the_client", 20s, std::nullopt, "20000 ms"},
                    DeadlineCase{"set_by_the_call", 20s, 15s, "15000 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, StalledAnswerFailsAtTheReceiveLimitInVirtualTime) {
    server.setFault("/echo", Fault::stall());
    auto request = get("/echo");
    request.receiveTimeout = 3s;  // the call's own limit wins over the client's
    auto out = watch(client.fetch(request));
    // The receive limit is meant to count from the sent request, so the clock must not move before
    // the request is out.
    ASSERT_TRUE(waitUntilSent());

    // Stops one millisecond short, at 2999 ms, and then takes the last step, which pins the limit
    // to exactly 3 s. The outcome is there as soon as advance() returns.
    env.scheduler.advance(3s - 1ms);
    EXPECT_FALSE(out->done);
    env.scheduler.advance(1ms);
    ASSERT_TRUE(out->done);
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::receiveTimeout);
    // Nothing arrived from the server, so there is no status and no response to attach.
    EXPECT_EQ(error->status(), 0);
    EXPECT_FALSE(error->response());
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(HttpClientTest, StalledUploadFailsAtTheSendLimitAfterReportingProgress) {
    // Accepts and stops reading: the upload can never finish, as the body is
    // larger than what the socket buffers on both sides hold.
    QTcpServer sink;
    ASSERT_TRUE(sink.listen(QHostAddress::LocalHost));
    // Qt stops reading from the socket once this small buffer is full, and the test takes nothing
    // out of it.
    QObject::connect(&sink, &QTcpServer::newConnection, [&] { sink.nextPendingConnection()->setReadBufferSize(1024); });

    constexpr std::int64_t kBody = 8 * 1024 * 1024;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    http::RequestOptions request;
    request.method = "POST";
    // Set on the request itself, so this call goes to the sink and not to the fixture's server.
    request.baseUrl = "http://127.0.0.1:" + std::to_string(sink.serverPort());
    request.path = "/upload";
    request.body = QByteArray(kBody, 'x');
    request.sendTimeout = 4s;
    request.onSendProgress = [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); };
    auto out = watch(client.fetch(request));
    // Waits for real bytes to leave, so the limit that runs out below is the one for sending and
    // not the one for connecting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !progress.empty() && progress.back().first > 0; }));

    // Virtual time stands still while the bytes flow: the limit runs from the
    // last step seen, whatever the machine's speed.
    env.scheduler.advance(4s - 1ms);
    // At 3999 ms the call must still be open; the next millisecond ends it.
    EXPECT_FALSE(out->done);
    env.scheduler.advance(1ms);
    ASSERT_TRUE(out->done);
    const auto error = out->errorAs<HttpError>();
    ASSERT_TRUE(error) << out->errorMessage();
    EXPECT_EQ(error->kind(), HttpError::Kind::sendTimeout);
    // The total reported is the full 8 MiB body, and the last count sent stays below it, so the
    // upload really was cut short.
    EXPECT_EQ(progress.back().second, kBody);
    EXPECT_LT(progress.back().first, progress.back().second);
}

TEST_F(HttpClientTest, CancelTokenEndsCallsBeforeAndDuringFlight) {
    http::CancelToken early;
    // Cancelled before the call starts, so the call must fail without a request reaching the
    // server.
    early.cancel("user left");
    auto request = get("/echo");
    request.cancelToken = early;
    auto before = watch(client.fetch(request));
    ASSERT_TRUE(settle(before));
    ASSERT_TRUE(before->errorAs<HttpError>());
    EXPECT_EQ(before->errorAs<HttpError>()->kind(), HttpError::Kind::cancel);
    EXPECT_TRUE(server.requests().isEmpty());

    // The server now leaves the request unanswered, which keeps the second call in flight until it
    // is cancelled.
    server.setFault("/echo", Fault::stall());
    http::CancelToken token;
    // Replaces the token that was already cancelled. The request's copy shares its state with this
    // one, so cancelling here reaches the call.
    request.cancelToken = token;
    auto during = watch(client.fetch(request));
    // The first call sent nothing, so the first request to arrive belongs to this one.
    ASSERT_TRUE(server.waitForRequests(1));
    // The outcome is delivered later from the event loop, so the code that cancels is not
    // re-entered by whatever waits for the call.
    token.cancel("closing");
    EXPECT_FALSE(during->done);  // never inside cancel()
    ASSERT_TRUE(settle(during));
    const auto error = during->errorAs<HttpError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::cancel);
    EXPECT_THAT(error->what(), testing::HasSubstr("closing"));
    // A cancelled call must also take its timers off the scheduler.
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(HttpClientTest, TransportFailuresAreConnectionErrors) {
    server.setFault("/echo", Fault::drop());
    auto dropped = watch(client.fetch(get("/echo")));

    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused.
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
        // In neither case did a head arrive, so there is no response to attach.
        EXPECT_FALSE(error->response());
    }
}

TEST_F(HttpClientTest, ErrorTextsNeverCarryHeadersQueryOrBody) {
    server.route("GET", "/secret", [](const testsupport::Request&) {
        return testsupport::Response::json({{"userSig", "sig-123"}}, 500);
    });
    // A different marker goes into the header, the query and the body, so a leak from any of the
    // three is recognised in the message.
    client.options().headers.set("Authorization", "Bearer tok-456");
    auto request = get("/secret");
    request.query = {{"token", "q-789"}};
    auto out = watch(client.fetch(request));
    ASSERT_TRUE(settle(out));
    const std::string message = out->errorMessage();
    // The path does belong in the text, so the checks below are not satisfied by a message that is
    // merely empty.
    EXPECT_THAT(message, testing::HasSubstr("/secret"));
    for (const char* secret : {"tok-456", "q-789", "sig-123"}) EXPECT_THAT(message, testing::Not(testing::HasSubstr(secret)));
}

TEST_F(HttpClientTest, CallOutlivesItsClientAndReleasesTheManagerWhenDone) {
    // Hides the fixture's manager on purpose of the test: this one is held by nobody else, so its
    // release can be observed.
    auto network = std::make_shared<QNetworkAccessManager>();
    std::weak_ptr<QNetworkAccessManager> watchNetwork = network;
    auto recorder = std::make_shared<Recorder>("A", log);
    // The delay leaves time to destroy the client while its call is still waiting for the answer.
    server.setFault("/echo", Fault::delay(100));

    // Moves the test's own reference into the client, so from here on the weak pointer shows who
    // still holds the manager.
    auto dropped = std::make_unique<http::HttpClient>(env.scheduler, std::move(network), env.ctx.alive());
    dropped->options().baseUrl = server.baseUrl().toStdString();
    dropped->options().receiveTimeout = 10s;
    dropped->interceptors() = {recorder};
    auto out = watch(dropped->fetch(get("/echo")));
    dropped.reset();
    EXPECT_FALSE(watchNetwork.expired());  // the call holds it

    ASSERT_TRUE(settle(out));
    EXPECT_FALSE(out->error) << out->errorMessage();
    // The response hook ran after the client was gone, so the call must hold the interceptors
    // itself.
    EXPECT_THAT(log, ElementsAre("A.request", "A.response 200"));
    // Polled because the call's last references may go a little after its outcome is visible. A
    // use count of one means just the test's own pointer is left.
    EXPECT_TRUE(testsupport::waitUntil([&] { return watchNetwork.expired() && recorder.use_count() == 1; }));
}

TEST_F(HttpClientTest, LateAnswerAfterTheSchedulerIsGoneTouchesNothingOfIt) {
    // A scheduler of its own, since the fixture's is still needed by the other members when the
    // test ends.
    auto scheduler = std::make_unique<async::VirtualScheduler>();
    auto alive = std::make_shared<int>(0);
    server.setFault("/echo", Fault::delay(100));
    // Passing no manager is allowed: the call below still goes out and succeeds.
    http::HttpClient orphan(*scheduler, nullptr, alive);
    orphan.options().baseUrl = server.baseUrl().toStdString();
    orphan.options().receiveTimeout = 10s;
    auto out = watch(orphan.fetch(get("/echo")));
    // The call must be under way, with its answer still to come, before the scheduler is taken
    // away.
    ASSERT_TRUE(server.waitForRequests(1));

    // The token has to go first. In the other order there would be a moment when it vouches for a
    // scheduler that no longer exists.
    alive.reset();
    scheduler.reset();
    ASSERT_TRUE(settle(out));
    // The late answer is still delivered as a success; losing the scheduler costs the call its
    // limits, not its result.
    EXPECT_FALSE(out->error) << out->errorMessage();
}

}  // namespace
