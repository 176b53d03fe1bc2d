// The fixture web app of the local back end, over HTTP: its script and
// events, the page it serves, and the pages and files for the web view's
// tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/backend_process.h"
#include "testsupport/test_main.h"

using nlohmann::ordered_json;
using testing::HasSubstr;
using testing::Not;

namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own back end and
// can count on absolute values such as revision 0 and an empty event list. The tests talk to it
// over real HTTP through send(); putScript() and getJson() are thin layers on that.
class FixtureWebAppTest : public testing::Test {
protected:
    // start() gives its error as text and "" on success, so comparing with "" puts the reason into
    // the failure message. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override { ASSERT_EQ(backend.start(), ""); }

    // A plain copy of what the tests look at, so that it outlives the QNetworkReply, which send()
    // destroys on return.
    struct Reply {
        int status = 0;
        QByteArray body;
        // HTTP header names are case-insensitive, so the lookup ignores case. The first match
        // wins. A missing header gives an empty array, which a comparison with "" cannot tell from
        // a header with an empty value.
        QByteArray header(const QByteArray& name) const {
            for (const auto& [key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
            return {};
        }
        // send() fills Reply by position, so status, body and headers must stay in this order.
        QList<QNetworkReply::RawHeaderPair> headers;
    };

    // Sends one request and blocks until its reply is finished. If no HTTP answer came, the status
    // attribute is unset and toInt() makes it 0, so a check for an expected code fails on its own.
    // A caller gives the path from the leading slash on, as it is put straight after the port.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(pathAndQuery)));
        // Ten seconds without progress abort the request, which also finishes the reply. That is
        // shorter than the 15 s wait below, so a silent back end ends in a finished reply with
        // status 0.
        request.setTransferTimeout(10000);
        // A body is labelled as JSON even when it is not, so the tests of malformed bodies are
        // refused for their content and not for a different content type.
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
        testsupport::waitUntil([&] { return reply->isFinished(); }, 15000);
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeaderPairs()};
    }

    // The text goes out byte for byte, without a parse and dump, so malformed scripts reach the
    // back end and the stored text can be compared exactly.
    Reply putScript(const std::string& text) { return send("PUT", "/__fixture/script", QByteArray::fromStdString(text)); }

    ordered_json getJson(const QString& path) {
        const Reply reply = send("GET", path);
        EXPECT_EQ(reply.status, 200) << path.toStdString();
        // Exceptions are switched off: a body that is not JSON becomes a discarded value and not a
        // throw out of the test.
        return ordered_json::parse(reply.body.toStdString(), nullptr, false);
    }

    testsupport::BackendProcess backend;
    QNetworkAccessManager nam;
};

TEST_F(FixtureWebAppTest, ScriptRoundTripsWithItsRevisionAndGoesIntoThePage) {
    Reply initial = send("GET", "/__fixture/script");
    EXPECT_EQ(initial.body, "{}");
    EXPECT_EQ(initial.header("X-Fixture-Revision"), "0");

    // Key order is kept: the page reads the script as it was set.
    const std::string script =
        R"({"install":"afterConfig:4","act":{"ping":"slowMs:6000","boom":"throw:boom"},"act.plain":"throwValue:plain",)"
        R"("do":[42,{"action":"greet","data":{"x":1}},{"action":""}],"reloadOn":"reloadPage",)"
        R"("downloads":["/download?id=3"],"media":true})";
    Reply put = putScript(script);
    ASSERT_EQ(put.status, 200) << put.body.toStdString();
    // Revisions count the changes of the script: 0 before the first one, 1 after this PUT, and 2
    // after the reset below, which does not go back to 0.
    EXPECT_EQ(ordered_json::parse(put.body.toStdString())["revision"], 1);

    Reply got = send("GET", "/__fixture/script");
    // Text is compared here, not parsed JSON. A store that sorted its keys would put "act" before
    // "install" and fail, though the values would be equal.
    EXPECT_EQ(got.body.toStdString(), script);
    EXPECT_EQ(got.header("X-Fixture-Revision"), "1");

    const std::string page = send("GET", "/").body.toStdString();
    // The whole element is matched in one piece, so the page's revision and its script are known
    // to belong together.
    EXPECT_THAT(page, HasSubstr("<script id=\"fixture-script\" type=\"application/json\" data-revision=\"1\">" +
                                script + "</script>"));

    // A reset empties the script under a new revision, so a running page sees the change.
    ASSERT_EQ(send("POST", "/__control/reset", "{}").status, 200);
    got = send("GET", "/__fixture/script");
    EXPECT_EQ(got.body, "{}");
    EXPECT_EQ(got.header("X-Fixture-Revision"), "2");
}

TEST_F(FixtureWebAppTest, MalformedScriptsAreRefusedAndTheLastGoodOneStays) {
    // One good script comes first. Its text and its revision 1 are what the end of the refusals is
    // measured against.
    ASSERT_EQ(putScript(R"({"install":"never"})").status, 200);
    // A body to send and a fragment that the "error" field of the answer must contain.
    struct Case {
        const char* body;
        const char* error;
    };
    // Several rows sit one step outside a range whose ends are accepted further down: afterConfig
    // refuses 0 and 1001 but takes 1 and 1000, and slowMs refuses 600001 but takes 600000. Others
    // leave out a needed argument (errorReply, throw), add one where none belongs (ok:1,
    // onConfig:3) or use the wrong JSON type. The nested form and the dotted key "act.ping" are
    // reported under the same name.
    const Case cases[] = {
        {"{oops", "not JSON"},
        {"[1]", "must be a JSON object"},
        {R"({"instal":"never"})", "unknown script key \"instal\""},
        {R"({"install":"later"})", "\"install\" must be"},
        {R"({"install":"onConfig:3"})", "\"install\" must be"},
        {R"({"install":"afterConfig:0"})", "\"install\" must be"},
        {R"({"install":"afterConfig:1001"})", "\"install\" must be"},
        {R"({"install":"dropAfterMs:-5"})", "\"install\" must be"},
        {R"({"install":3})", "\"install\" must be"},
        {R"({"act":{"ping":"slowMs:600001"}})", "\"act.ping\" must be"},
        {R"({"act":{"ping":"failTimes:x"}})", "\"act.ping\" must be"},
        {R"({"act":{"ping":"errorReply"}})", "\"act.ping\" must be"},
        {R"({"act":{"ping":"ok:1"}})", "\"act.ping\" must be"},
        {R"({"act":{"ping":"shout"}})", "\"act.ping\" must be"},
        {R"({"act":"ok"})", "\"act\" must be an object"},
        {R"({"act.ping":"throw"})", "\"act.ping\" must be"},
        {R"({"do":{"action":"a"}})", "\"do\" must be a list"},
        {R"({"reloadOn":true})", "\"reloadOn\" must be"},
        {R"({"downloads":[3]})", "\"downloads\" must be a list"},
        {R"({"media":"yes"})", "\"media\" must be true or false"},
    };
    for (const Case& c : cases) {
        const Reply reply = putScript(c.body);
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_THAT(ordered_json::parse(reply.body.toStdString(), nullptr, false).value("error", ""), HasSubstr(c.error))
            << c.body;
    }
    // Builds a list of 101 zeros, the first without a comma. It is valid JSON with valid items, so
    // its length is the reason left for a refusal.
    std::string many = R"({"do":[)";
    for (int i = 0; i < 101; ++i) many += i == 0 ? "0" : ",0";
    EXPECT_EQ(putScript(many + "]}").status, 400);
    // Leading spaces are legal in JSON, so this is an empty script of 307200 bytes of padding plus
    // "{}", and its size is what gets it refused.
    EXPECT_EQ(putScript(std::string(300 * 1024, ' ') + "{}").status, 400);

    // Neither the text nor the revision moved, so a refused PUT does not count as a change that a
    // running page would pick up.
    const Reply kept = send("GET", "/__fixture/script");
    EXPECT_EQ(kept.body, R"({"install":"never"})");
    EXPECT_EQ(kept.header("X-Fixture-Revision"), "1");

    // Every rule of the page is taken.
    for (const char* rule : {"ok", "object", "noAction", "reject", "errorReply:T", "throw:M", "throwValue:V",
                             "slowMs:0", "slowMs:600000", "failTimes:0", "failTimes:1000"})
        EXPECT_EQ(putScript(ordered_json{{"act", {{"a", rule}}}, {"act.b", rule}}.dump()).status, 200) << rule;
    // Both ends of the two ranges are taken. Each PUT replaces the whole script, so the rules
    // tried before do not mix with these.
    for (const char* install : {"onConfig", "onLoad", "never", "afterConfig:1", "afterConfig:1000", "dropAfterMs:0",
                                "dropAfterMs:600000"})
        EXPECT_EQ(putScript(ordered_json{{"install", install}}.dump()).status, 200) << install;
}

TEST_F(FixtureWebAppTest, EventsAreListedInOrderUntilCleared) {
    EXPECT_EQ(getJson("/__fixture/events"), ordered_json::array());
    // array() fixes the outer list as a JSON array. The inner lists become objects, because their
    // elements are pairs that begin with a string.
    const ordered_json events = ordered_json::array({
        {{"kind", "config"}, {"count", 1}},
        {{"kind", "request"}, {"type", "string"}, {"value", R"({"action":"ping","data":{}})"}},
        {{"kind", "reply"}, {"index", 0}, {"type", "object"}, {"value", nullptr}},
    });
    for (const ordered_json& event : events)
        ASSERT_EQ(send("POST", "/__fixture/events", QByteArray::fromStdString(event.dump())).status, 200);
    // One body is JSON but no object, the other is no JSON at all. Neither may leave an entry, as
    // the list compared next holds just the three events posted above.
    EXPECT_EQ(send("POST", "/__fixture/events", "[1]").status, 400);
    EXPECT_EQ(send("POST", "/__fixture/events", "not json").status, 400);

    EXPECT_EQ(getJson("/__fixture/events"), events);

    // A 1 MB reply the page saw fits in one event.
    const ordered_json big = {{"kind", "reply"}, {"value", std::string(1024 * 1024, 'x')}};
    // The event's JSON is a little over 1 MiB, so the size limit for events has to be higher than
    // the one for scripts, where 300 KiB is already refused.
    ASSERT_EQ(send("POST", "/__fixture/events", QByteArray::fromStdString(big.dump())).status, 200);
    EXPECT_EQ(getJson("/__fixture/events").back(), big);

    EXPECT_EQ(send("DELETE", "/__fixture/events").status, 200);
    EXPECT_EQ(getJson("/__fixture/events"), ordered_json::array());

    // An event is posted first, so that the empty list after the reset shows that the reset
    // cleared it.
    ASSERT_EQ(send("POST", "/__fixture/events", R"({"kind":"load"})").status, 200);
    ASSERT_EQ(send("POST", "/__control/reset", "{}").status, 200);
    EXPECT_EQ(getJson("/__fixture/events"), ordered_json::array());
}

TEST_F(FixtureWebAppTest, ThePageCarriesTheContractAndNothingFromOutside) {
    // Also for a fragment route: the fragment never reaches the server.
    const Reply reply = send("GET", "/");
    ASSERT_EQ(reply.status, 200);
    EXPECT_THAT(reply.header("Content-Type").toStdString(), HasSubstr("text/html"));
    // The page's one script is a file of the same back end.
    const Reply script = send("GET", "/__fixture/app.js");
    ASSERT_EQ(script.status, 200);
    EXPECT_THAT(script.header("Content-Type").toStdString(), HasSubstr("text/javascript"));
    const std::string html = reply.body.toStdString();
    // The two are the JSON element with the fixture's script, which browsers do not run, and the
    // element that loads app.js. A third would mean script text in the page itself, which the
    // strict policy would block.
    EXPECT_EQ(QString::fromStdString(html).count(QStringLiteral("<script")), 2);
    EXPECT_THAT(html, HasSubstr("<script src=\"/__fixture/app.js\"></script>"));
    // Page and script are searched as one text: a needed string may be in either, an outside one
    // in neither.
    const std::string page = html + script.body.toStdString();
    // These are matched letter by letter, spaces included, so a rename or a reformat in the page
    // has to be repeated here.
    for (const char* needed : {"<title>Velmora fixture web app</title>", "background: #3A0CA3",
                               "__webViewJavascriptRpcHandleFromVantle", "__webViewJavascriptRpcPostPayload",
                               "__webview_rpc_config__", "transportType === \"javascript\"", "window.velmoraHost",
                               "addEventListener(\"message\"", "/__fixture/script", "/__fixture/events",
                               "POLL_MS = 100", "getUserMedia({video: true, audio: true})", "location.reload()"})
        EXPECT_THAT(page, HasSubstr(needed)) << needed;
    // The search is on plain text. An address in a comment or in an XML namespace fails it as well
    // as one that is loaded.
    for (const char* outside : {"http://", "https://", "<link", "@import"})
        EXPECT_THAT(page, Not(HasSubstr(outside))) << outside;
}

// The page's content security policy: none, or (switched on) no inline
// script, no eval and no Function, until switched off or reset.
TEST_F(FixtureWebAppTest, ThePagesStrictPolicyIsSwitchedOnAndOff) {
    // Fetches the page anew at each call, since the policy is a header of that reply. A page
    // without the header reads as "".
    const auto policy = [&] { return send("GET", "/").header("Content-Security-Policy").toStdString(); };
    EXPECT_EQ(policy(), "");
    struct Case {
        const char* body;
        int status;
        std::string policyAfter;
    };
    // The rows share one back end and run in order. The refused ones expect the policy that the
    // first row switched on, and the last row leaves it on for the checks after the loop.
    const std::vector<Case> cases = {
        {R"({"strict":true})", 200, "script-src 'self'"},
        {R"({"strict":"yes"})", 400, "script-src 'self'"},
        {R"({"strict":true,"x":1})", 400, "script-src 'self'"},
        {R"([true])", 400, "script-src 'self'"},
        {R"({"strict":false})", 200, ""},
        {R"({"strict":true})", 200, "script-src 'self'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(send("PUT", "/__fixture/policy", c.body).status, c.status);
        EXPECT_EQ(policy(), c.policyAfter);
    }
    // The policy is still on at this point, so the missing header shows that it belongs to the
    // page and not to the script file.
    EXPECT_EQ(send("GET", "/__fixture/app.js").header("Content-Security-Policy"), "");
    ASSERT_EQ(send("POST", "/__control/reset", "{}").status, 200);
    EXPECT_EQ(policy(), "");
}

TEST_F(FixtureWebAppTest, ScriptTextCannotEndThePagesScriptElement) {
    // An HTML parser ends a script element at the first closing tag, whatever the element's type,
    // even inside a JSON string. Unescaped, this text would start a second, running script.
    const std::string script = R"({"do":["</script><script>alert(1)</script>","<!--"]})";
    ASSERT_EQ(putScript(script).status, 200);
    const std::string page = send("GET", "/").body.toStdString();
    EXPECT_THAT(page, Not(HasSubstr("</script><script>alert(1)")));
    // The leading quote ties the check to the string in the script, so a comment in the page's own
    // HTML does not matter.
    EXPECT_THAT(page, Not(HasSubstr("\"<!--")));
    // The text in the element is still JSON of the same script.
    const QRegularExpression element(
        QStringLiteral("<script id=\"fixture-script\" type=\"application/json\" data-revision=\"\\d+\">(.*?)</script>"));
    // The lazy group stops at the first closing tag, as a browser would. The dot does not match a
    // newline, so the JSON has to be on one line.
    const auto match = element.match(QString::fromStdString(page));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(ordered_json::parse(match.captured(1).toStdString(), nullptr, false), ordered_json::parse(script));
}

TEST_F(FixtureWebAppTest, StatusPagesAnswerWithTheCodeAsked) {
    struct Case {
        const char* path;
        int status;
        // Whether the reply is to have a body.
        bool body;
    };
    // Codes up to 599 are served as asked. 99, 600, letters and an empty code give 400, which is
    // then the answer to a bad request and not a code asked for.
    const Case cases[] = {
        {"/__fixture/status/404", 404, true},
        {"/__fixture/status/503?empty=1", 503, false},
        {"/__fixture/status/200", 200, true},
        {"/__fixture/status/599", 599, true},
        {"/__fixture/status/99", 400, true},
        {"/__fixture/status/600", 400, true},
        {"/__fixture/status/abc", 400, true},
        {"/__fixture/status/", 400, true},
    };
    for (const Case& c : cases) {
        const Reply reply = send("GET", c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body.isEmpty(), !c.body) << c.path;
        // The heading is checked for codes that were asked for. A row that asks for 400 itself
        // would skip this check.
        if (c.status != 400 && c.body)
            EXPECT_THAT(reply.body.toStdString(), HasSubstr("<h1>Status " + std::to_string(c.status) + "</h1>"));
    }
}

TEST_F(FixtureWebAppTest, StalledPageComesAfterTheDelayAskedFor) {
    const Reply late = send("GET", "/__fixture/stall?firstByteMs=300");
    EXPECT_EQ(late.status, 200);
    EXPECT_THAT(late.body.toStdString(), HasSubstr("late on purpose"));
    // The delay is read from the back end's own log line and not timed here, so a slow machine
    // cannot upset the test.
    EXPECT_THAT(backend.output().toStdString(), HasSubstr("GET /__fixture/stall?firstByteMs=300 -> 200 after 300 ms"));
    for (const char* bad : {"/__fixture/stall", "/__fixture/stall?firstByteMs=x", "/__fixture/stall?firstByteMs=600001"})
        EXPECT_EQ(send("GET", bad).status, 400) << bad;
}

TEST_F(FixtureWebAppTest, PageWithAMissingImage) {
    const Reply page = send("GET", "/__fixture/sub404.html");
    ASSERT_EQ(page.status, 200);
    const auto match =
        QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).match(QString::fromUtf8(page.body));
    ASSERT_TRUE(match.hasMatch());
    // The address comes out of the page, so the test follows a renamed image. It has to start with
    // a slash, because send() appends it to the port.
    EXPECT_EQ(send("GET", match.captured(1)).status, 404);
}

TEST_F(FixtureWebAppTest, ReportPdfIsWellFormed) {
    const Reply reply = send("GET", "/files/report.pdf");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    const QByteArray pdf = reply.body;
    ASSERT_TRUE(pdf.startsWith("%PDF-1.4\n"));
    ASSERT_TRUE(pdf.endsWith("%%EOF\n"));
    // startxref names where the table is; each entry names where its object is.
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    // "startxref" and its newline are 10 bytes, so the number starts 10 bytes further on and runs
    // to the next newline.
    const qsizetype xrefAt = pdf.mid(startxref + 10).split('\n').first().toLongLong();
    ASSERT_TRUE(pdf.mid(xrefAt).startsWith("xref\n0 6\n"));
    const QList<QByteArray> entries = pdf.mid(xrefAt).split('\n').mid(3, 5);
    ASSERT_EQ(entries.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // A 10-digit offset, a space, a 5-digit generation, a space, a letter and a trailing
        // space: 10+1+5+1+1+1 = 19.
        ASSERT_EQ(entries[i].size(), 19) << entries[i].toStdString();  // 20 bytes with the newline
        // Entry 0 belongs to object 1, hence i + 1 below. The number is read in base 10, so its
        // leading zeros do no harm.
        const qsizetype at = entries[i].left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(at).startsWith(QByteArray::number(i + 1) + " 0 obj\n")) << i;
    }
    EXPECT_THAT(pdf.toStdString(), HasSubstr("(Velmora report) Tj"));
}

TEST_F(FixtureWebAppTest, DownloadIsAZipAttachment) {
    const Reply reply = send("GET", "/download?id=3");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/zip");
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"download-3.zip\"");

    // Read back with libzip, which checks the central directory and the CRC.
    QByteArray bytes = reply.body;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from it, so bytes has to live
    // until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    // On success the archive takes over the source, which is why the source is not freed on its
    // own.
    zip_t* archive = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "download-3.txt");
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    ASSERT_NE(file, nullptr);
    char text[64] = {};
    const zip_int64_t n = zip_fread(file, text, sizeof text - 1);
    // zip_fread gives -1 on an error. Without the check that would turn into a huge length for the
    // string.
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0), "Velmora download 3\n");
    zip_fclose(file);
    zip_close(archive);
    zip_error_fini(&error);

    for (const char* bad : {"/download", "/download?id=", "/download?id=-1", "/download?id=1000000"})
        EXPECT_EQ(send("GET", bad).status, 400) << bad;
}

TEST_F(FixtureWebAppTest, BigBodyHasTheSizeAskedForWithinBounds) {
    const Reply big = send("GET", "/big?mb=3");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), 3 * 1024 * 1024);
    // 0 and 65 are refused as sizes, and "1e3" shows that a number in exponent form is not taken
    // either.
    for (const char* bad : {"/big", "/big?mb=0", "/big?mb=65", "/big?mb=1e3"})
        EXPECT_EQ(send("GET", bad).status, 400) << bad;
}

TEST_F(FixtureWebAppTest, ForeignPageTriesTheHandlerStraight) {
    const Reply reply = send("GET", "/evil.html");
    ASSERT_EQ(reply.status, 200);
    const std::string page = reply.body.toStdString();
    for (const char* needed : {"window.velmoraHost", "qt.webChannelTransport", "__webViewJavascriptRpcPostPayload",
                               "/__fixture/events"})
        EXPECT_THAT(page, HasSubstr(needed)) << needed;
    // Without a src attribute the page loads no script file or image, so what it tries is written
    // in the page itself.
    EXPECT_THAT(page, Not(HasSubstr("src=")));
}

}  // namespace
