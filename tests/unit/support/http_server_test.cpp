/*
 * Runs the test HTTP server in this process and checks what clients get from it and what it
 * records. Qt's network client, through send(), covers ordinary requests and faults; a raw client
 * writes the bytes itself where the cuts between pieces or the mistakes in a request matter. The
 * fixture registers two routes and then listens, and tests may add routes and faults afterwards.
 * Results are read from two sides: the reply, and the server's list of recorded requests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <memory>

#include "raw_http_client.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"

using supporttest::RawHttpClient;
using testsupport::Fault;
using testsupport::HttpServer;
using testsupport::Request;
using testsupport::Response;

namespace {

// A server with a few routes that say which handler answered.
class HttpServerTest : public testing::Test {
protected:
    void SetUp() override {
        server.route("GET", "/hello", [](const Request&) { return Response::text("hello"); });
        // Answers 201 with the request's own body and method, so a reply from this handler cannot
        // be mistaken for the plain 200 of /hello.
        server.route("POST", "/echo", [](const Request& r) {
            Response out = Response::text(r.body, 201);
            out.headers.add("X-Method", r.method);
            return out;
        });
        // Tests need the port, so a failed listen is fatal and GoogleTest skips the test body.
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    }

    // What remains of a reply after send() has destroyed the QNetworkReply. The status stays 0
    // when no response head arrived, which is how the fault tests recognise a missing answer. Date
    // and Content-Length are kept as raw bytes, so that their exact form can be checked.
    struct Reply {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        QByteArray date;
        QByteArray contentLength;
    };

    // Sends one request and waits for its reply; a stalled answer ends in the
    // transfer time-out.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
               QList<std::pair<QByteArray, QByteArray>> headers = {}) {
        QNetworkRequest request(server.url(pathAndQuery));
        // Short on purpose for the stall test, which waits this long. A delayed answer must come
        // well within it, as the 20 ms one does.
        request.setTransferTimeout(1000);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
        testsupport::waitUntil([&] { return reply->isFinished(); });
        Reply out;
        out.error = reply->error();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.date = reply->rawHeader("Date");
        out.contentLength = reply->rawHeader("Content-Length");
        return out;
    }

    HttpServer server;
    QNetworkAccessManager nam;
};

TEST_F(HttpServerTest, ParsesChunkedBodyThenKeepAliveRequestArrivingInPieces) {
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.connected());
    // Two requests on one connection, cut inside the request line, a chunk, the
    // trailer and the final empty line of the second head.
    client.send("POST /echo?name=a%20b&n=1 HT");
    client.send("TP/1.1\r\nHost: 127.0.0.1\r\nx-custom-header: Value\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhel");
    // The first chunk announces 5 bytes: "hel" came with the piece before and "lo" comes here. The
    // second announces 6, " world". Together they are the 11 bytes of "hello world", and the
    // ";ext=1" after the size is no part of the body.
    client.send("lo\r\n6\r\n world\r\n0\r\n");
    // The end of the first request and the start of the second share a piece, so the parser has to
    // keep the bytes left over after the trailer for the next request.
    client.send("X-Trailer: t\r\n\r\nGET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    client.send("\r\n");

    const auto first = client.readResponse();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 201);
    EXPECT_EQ(first->body, "hello world");
    EXPECT_EQ(first->headers.value("X-Method"), "POST");
    const auto second = client.readResponse();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "hello");
    EXPECT_TRUE(client.connected()) << "keep-alive connection was closed";

    const QList<Request> recorded = server.requests();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].path, "/echo");
    EXPECT_EQ(recorded[0].query.queryItemValue("name", QUrl::FullyDecoded), "a b");
    EXPECT_EQ(recorded[0].query.queryItemValue("n"), "1");
    // Sent in lower case and looked up in upper case: names in the record are found whatever their
    // case.
    EXPECT_EQ(recorded[0].headers.value("X-CUSTOM-HEADER"), "Value");
    // A trailer arrives after the body but is recorded among the ordinary headers.
    EXPECT_EQ(recorded[0].headers.value("x-trailer"), "t");
    EXPECT_EQ(recorded[0].body, "hello world");
    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_EQ(recorded[1].path, "/hello");
    EXPECT_TRUE(recorded[1].body.isEmpty());
}

// One raw request and the answer expected. The routing tests compare the body exactly, while the
// tests of malformed requests look for it as a part of the answer. The name becomes the end of the
// test's name, so it must be unique in its suite and made of letters, digits or underscores.
struct RouteCase {
    const char* name;
    QByteArray request;
    int status;
    QByteArray body;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class HttpRoutingTest : public HttpServerTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(HttpRoutingTest, PicksTheMostSpecificRoute) {
    // The order of registration is mixed on purpose: "*" comes after GET but before OPTIONS, and
    // the short prefix before the long one. Neither "first wins" nor "last wins" would pass the
    // cases, so the choice has to rest on how specific a route is.
    server.route("GET", "/a", [](const Request&) { return Response::text("get a"); });
    server.route("*", "/a", [](const Request& r) { return Response::text("any a: " + r.method + " " + r.body); });
    server.route("OPTIONS", "/a", [](const Request&) { return Response::text("", 204); });
    server.routePrefix("GET", "/files/", [](const Request& r) { return Response::text("files " + r.path.toUtf8()); });
    server.routePrefix("GET", "/files/deep/", [](const Request&) { return Response::text("deep"); });

    RawHttpClient client(server.port());
    client.send(GetParam().request);
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, GetParam().status);
    EXPECT_EQ(response->body, GetParam().body);
}

// A path known for another method alone is answered with 404, like an unknown path. The absolute
// target is routed by its path, without host and query, and a prefix handler sees "%20" already
// turned into a space.
INSTANTIATE_TEST_SUITE_P(
    Routes, HttpRoutingTest,
    testing::Values(
        RouteCase{"NamedMethodBeforeAny", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", 200, "get a"},
        RouteCase{"AnyMethodWithContentLengthBody", "PURGE /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz", 200,
                  "any a: PURGE xyz"},
        RouteCase{"Options", "OPTIONS /a HTTP/1.1\r\nHost: h\r\n\r\n", 204, ""},
        RouteCase{"PrefixSeesDecodedPath", "GET /files/x%20y HTTP/1.1\r\n\r\n", 200, "files /files/x y"},
        RouteCase{"LongestPrefixWins", "GET /files/deep/z HTTP/1.1\r\n\r\n", 200, "deep"},
        RouteCase{"AbsoluteFormTarget", "GET http://127.0.0.1/a?x=1 HTTP/1.1\r\n\r\n", 200, "get a"},
        RouteCase{"UnknownPath", "GET /nope HTTP/1.1\r\n\r\n", 404, "not found\n"},
        RouteCase{"PrefixForAnotherMethod", "POST /files/x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404,
                  "not found\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class HttpMalformedTest : public HttpServerTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(HttpMalformedTest, AnswersBadRequestAndCloses) {
    RawHttpClient client(server.port());
    client.send(GetParam().request);
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_THAT(response->body.toStdString(), testing::HasSubstr(GetParam().body.toStdString()));
    // After a malformed request the start of the next one cannot be told, so the connection ends
    // with the answer.
    EXPECT_TRUE(client.waitClosed());
    // A request that could not be parsed does not show up in the record.
    EXPECT_TRUE(server.requests().isEmpty());
}

// No route exists for /a in this suite, so a request that slipped through the parser would get 404
// and not 400. In the last row the size is 2, so "ab" is the chunk and "c" stands where the line
// end is due.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpMalformedTest,
    testing::Values(RouteCase{"NoVersion", "GET /a\r\n\r\n", 400, "malformed request line"},
                    RouteCase{"UnknownVersion", "GET /a HTTP/2.0\r\n\r\n", 400, "unsupported HTTP version"},
                    RouteCase{"HeaderWithoutColon", "GET /a HTTP/1.1\r\nBad Header\r\n\r\n", 400,
                              "malformed header line"},
                    RouteCase{"ContentLengthNotANumber", "POST /a HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400,
                              "malformed Content-Length"},
                    RouteCase{"ChunkSizeNotHex", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
                              "malformed chunk size"},
                    RouteCase{"ChunkOverrunsItsSize",
                              "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", 400,
                              "chunk data not followed by CRLF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpServerTest, RecordsEveryRequestInOrderUntilCleared) {
    send("GET", "/hello?x=1");
    send("POST", "/echo", R"({"a":1})", {{"Content-Type", "application/json"}});
    // No route matches this one. It is recorded all the same, as the size of 3 below shows.
    send("DELETE", "/nope");
    ASSERT_TRUE(server.waitForRequests(3));

    const QList<Request> recorded = server.requests();
    ASSERT_EQ(recorded.size(), 3);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].query.queryItemValue("x"), "1");
    EXPECT_EQ(recorded[1].path, "/echo");
    EXPECT_EQ(recorded[1].headers.value("content-type"), "application/json");
    EXPECT_EQ(recorded[1].body, R"({"a":1})");
    EXPECT_EQ(recorded[2].method, "DELETE");
    EXPECT_GT(recorded[0].receivedAtMs, 0);
    // Less or equal, since requests may arrive within the same millisecond.
    EXPECT_LE(recorded[0].receivedAtMs, recorded[2].receivedAtMs);

    // Clearing empties the list but does not stop the recording: the next request is entry 0
    // again.
    server.clearRequests();
    EXPECT_TRUE(server.requests().isEmpty());
    send("GET", "/hello");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/hello");
}

TEST_F(HttpServerTest, EveryResponseCarriesRfc1123DateAndContentLength) {
    server.route("GET", "/dated", [](const Request&) {
        Response r = Response::text("x");
        r.headers.add("Date", "Wed, 01 Jan 2025 00:00:00 GMT");
        return r;
    });

    // One path with a handler and one without, so the server's own 404 is held to the same
    // headers.
    for (const char* path : {"/hello", "/nope"}) {
        SCOPED_TRACE(path);
        const Reply reply = send("GET", path);
        EXPECT_EQ(reply.contentLength, QByteArray::number(reply.body.size()));
        static const QRegularExpression form(
            R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$)");
        EXPECT_TRUE(form.match(QString::fromLatin1(reply.date)).hasMatch()) << reply.date.toStdString();
        // chopped(4) cuts off " GMT", for which the format has no place. The C locale gives the
        // English names of days and months, whatever the machine is set to.
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(reply.date).chopped(4), "ddd, dd MMM yyyy hh:mm:ss");
        // The parsed time counts as local until here. This relabels it as UTC without shifting the
        // clock time.
        date.setTimeSpec(Qt::UTC);
        // An hour leaves room for a slow run, yet a header written in a local time five hours away
        // would be off by 18000 s and fail.
        EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTimeUtc())), 3600) << "not the current UTC time";
    }
    // A handler that sets its own Date keeps it.
    EXPECT_EQ(send("GET", "/dated").date, "Wed, 01 Jan 2025 00:00:00 GMT");
}

// What the client notices: a response, a connection closed without one, or nothing until its own
// time-out.
enum class Outcome { Answered, Closed, NoAnswer };

// The status and body are compared for Answered. The other two outcomes expect status 0 and check
// the kind of error.
struct FaultCase {
    const char* name;
    Fault fault;
    Outcome outcome;
    int status;
    QByteArray body;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HttpFaultTest : public HttpServerTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(HttpFaultTest, ClientSeesTheFaultOnItsPathOnly) {
    const FaultCase& c = GetParam();
    server.setFault("/hello", c.fault);

    const Reply reply = send("GET", "/hello");
    // At least one and not exactly one, so a client that repeats its request after a closed
    // connection still passes. The request is recorded even when the fault leaves it without an
    // answer.
    EXPECT_GE(server.requests().size(), 1) << "request was not recorded";
    switch (c.outcome) {
    case Outcome::Answered:
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        break;
    case Outcome::Closed:
        EXPECT_EQ(reply.error, QNetworkReply::RemoteHostClosedError);
        EXPECT_EQ(reply.status, 0);
        break;
    case Outcome::NoAnswer:
        // The error Qt reports when the transfer time-out aborts a request, so this case takes the
        // full second set in send().
        EXPECT_EQ(reply.error, QNetworkReply::OperationCanceledError);
        EXPECT_EQ(reply.status, 0);
        break;
    }

    // The fault is set for /hello, so another path on the same server has to answer as usual.
    const Reply other = send("POST", "/echo", "fine");
    EXPECT_EQ(other.status, 201);
    EXPECT_EQ(other.body, "fine");
}

// A status fault keeps the handler's body ("hello" with 503) and a body fault keeps its status
// (200 with the broken JSON).
INSTANTIATE_TEST_SUITE_P(
    Modes, HttpFaultTest,
    testing::Values(FaultCase{"Stall", Fault::stall(), Outcome::NoAnswer, 0, ""},
                    FaultCase{"Drop", Fault::drop(), Outcome::Closed, 0, ""},
                    FaultCase{"Status", Fault::status(503), Outcome::Answered, 503, "hello"},
                    FaultCase{"Body", Fault::body("{not json"), Outcome::Answered, 200, "{not json"},
                    FaultCase{"Delay", Fault::delay(20), Outcome::Answered, 200, "hello"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpServerTest, PathFaultOverridesGlobalFaultUntilCleared) {
    // Both faults are active from here on. For /hello the path's own fault replaces the global one
    // and is not added to it: the body is "patched" and the status 200, not 500.
    server.setFault(Fault::status(500));
    server.setFault("/hello", Fault::body("patched"));

    EXPECT_EQ(send("GET", "/hello").body, "patched");
    EXPECT_EQ(send("GET", "/hello").status, 200);
    EXPECT_EQ(send("POST", "/echo", "x").status, 500);
    // The global fault reaches paths without a route too, so this is 500 and not 404.
    EXPECT_EQ(send("GET", "/nope").status, 500);

    // Removing the path's fault uncovers the global one, which is why /hello now answers 500 and
    // recovers only after clearFaults().
    server.clearFault("/hello");
    EXPECT_EQ(send("GET", "/hello").status, 500);
    server.clearFaults();
    const Reply reply = send("GET", "/hello");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello");
}

}  // namespace
