// The fixture web app's page in a plain web engine page (no app, no shim):
// it loads with its colour, installs its function as its script says,
// answers the app's requests by its rules, sends its own requests, and posts
// what it does to the back end. The foreign page is run against a web
// channel with one published object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "testsupport/backend_process.h"
#include "testsupport/fixture_client.h"
#include "testsupport/test_main.h"

using nlohmann::ordered_json;
using testing::HasSubstr;

// What the foreign page may reach over the channel: a handler entry that
// answers by a signal, as a web view's host object may, and one other entry.
// Keeps every call.
class ChannelProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void callHandler(const QString& name, const QString& argumentsJson, int callId) {
        calls.push_back(QStringLiteral("%1 %2 %3").arg(name, argumentsJson).arg(callId));
        Q_EMIT handlerReplied(callId, QStringLiteral("probe answer"));
    }
    // Another entry of such an object, which the page leaves alone.
    Q_INVOKABLE void settle(int id, bool hasValue, const QString& valueJson) {
        otherCalls.push_back(QStringLiteral("%1 %2 %3").arg(id).arg(hasValue).arg(valueJson));
    }
    QStringList calls;
    QStringList otherCalls;

Q_SIGNALS:
    void handlerReplied(int callId, const QString& replyJson);
};

namespace {

const bool webEngineReady = testsupport::addProcessSetup([] {
    QtWebEngineQuick::initialize();
    return std::shared_ptr<void>();
});

const std::string kFunction = "window.__webViewJavascriptRpcHandleFromVantle";
const std::string kConfigMessage = R"({"type":"__webview_rpc_config__","transportType":"javascript"})";

class FixturePageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        ASSERT_EQ(backend.start(), "");
        page = std::make_unique<QWebEnginePage>(&profile);
        page->setVisible(true);
        // Nothing here may hang on an unanswered permission request.
        QObject::connect(page.get(), &QWebEnginePage::featurePermissionRequested, page.get(),
                         [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                         });
    }

    QString url(const QString& pathAndQuery) const { return fixture.url(pathAndQuery); }
    QByteArray send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {}) {
        return fixture.send(method, pathAndQuery, body);
    }
    void setScript(const ordered_json& script) { fixture.setScript(script); }

    bool load(const QString& pathAndQuery) {
        std::optional<bool> finished;
        const auto connection =
            QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&](bool ok) { finished = ok; });
        page->load(QUrl(url(pathAndQuery)));
        testsupport::waitUntil([&] { return finished.has_value(); }, 30000);
        QObject::disconnect(connection);
        return finished.value_or(false);
    }

    // The value of a script expression, as JSON text made in the page.
    ordered_json eval(const std::string& expression) {
        std::optional<QVariant> result;
        page->runJavaScript(QString::fromStdString("JSON.stringify(" + expression + ")"),
                            [&](const QVariant& value) { result = value; });
        testsupport::waitUntil([&] { return result.has_value(); }, 15000);
        if (!result || !result->isValid() || result->typeId() != QMetaType::QString) return nullptr;
        return ordered_json::parse(result->toString().toStdString(), nullptr, false);
    }

    // Calls the page's function as the app does and gives how it ended:
    // {"type", "value"} for a result, {"thrown": true, "isError", "message"} otherwise.
    ordered_json callPage(const ordered_json& request) {
        const std::string text = ordered_json(request.dump()).dump();
        eval("(window.__outcome = undefined, Promise.resolve().then(() => " + kFunction + "(" + text +
             ")).then(v => { window.__outcome = {type: typeof v, value: v}; }, e => { window.__outcome = "
             "{thrown: true, isError: e instanceof Error, message: e instanceof Error ? e.message : String(e)}; }), 0)");
        ordered_json outcome;
        testsupport::waitUntil([&] { return !(outcome = eval("window.__outcome")).is_null(); }, 15000);
        return outcome;
    }

    void postConfigMessage() { eval("window.postMessage(" + ordered_json(kConfigMessage).dump() + ", '*')"); }

    bool functionInstalled() { return eval("typeof " + kFunction) == "function"; }

    std::vector<ordered_json> events() { return fixture.events(); }
    // Waits for an event that has every member of `like`; null when none comes.
    ordered_json waitForEvent(const ordered_json& like) { return fixture.waitForEvent(like); }

    testsupport::BackendProcess backend;
    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    QWebEngineProfile profile;  // off the record
    std::unique_ptr<QWebEnginePage> page;
};

TEST_F(FixturePageTest, LoadsWithItsColourAndInstallsItsFunctionAtTheConfigMessage) {
    ASSERT_TRUE(load("/#/lesson/7"));
    EXPECT_EQ(eval("getComputedStyle(document.body).backgroundColor"), "rgb(58, 12, 163)");
    EXPECT_EQ(eval("document.getElementById('route').textContent"), "/lesson/7");
    EXPECT_FALSE(functionInstalled());

    // Other messages are not the configuration message.
    eval(R"(window.postMessage('{"type":"other"}', '*'))");
    eval("window.postMessage('not json', '*')");
    postConfigMessage();
    EXPECT_FALSE(waitForEvent({{"kind", "installed"}, {"reason", "config 1"}}).is_null());
    EXPECT_TRUE(functionInstalled());
    const ordered_json kinds = [&] {
        ordered_json out = ordered_json::array();
        for (const ordered_json& event : events()) out.push_back(event["kind"]);
        return out;
    }();
    EXPECT_EQ(kinds, ordered_json::array({"load", "config", "installed"}));
}

TEST_F(FixturePageTest, InstallsItsFunctionAsTheScriptSays) {
    struct Case {
        const char* install;
        std::vector<bool> installedAfterConfig;  // [0]: before any configuration message
    };
    const Case cases[] = {
        {"onLoad", {true, true}},
        {"never", {false, false, false}},
        {"afterConfig:3", {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.install);
        setScript({{"install", c.install}});
        ASSERT_TRUE(load("/"));
        for (std::size_t i = 0; i < c.installedAfterConfig.size(); ++i) {
            if (i > 0) {
                postConfigMessage();
                ASSERT_FALSE(waitForEvent({{"kind", "config"}, {"count", i}}).is_null());
            }
            EXPECT_EQ(functionInstalled(), c.installedAfterConfig[i]) << "after config message " << i;
        }
        send("DELETE", "/__fixture/events");
    }

    // The running page follows a new script by its poll.
    setScript({{"install", "onLoad"}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return functionInstalled(); }));
    setScript({{"install", "never"}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return !functionInstalled(); }));
}

TEST_F(FixturePageTest, DropsItsFunctionAfterTheTimeGivenUntilTheNextConfigMessage) {
    setScript({{"install", "dropAfterMs:100"}});
    ASSERT_TRUE(load("/"));
    postConfigMessage();
    EXPECT_FALSE(waitForEvent({{"kind", "removed"}, {"reason", "dropAfterMs"}}).is_null());
    EXPECT_FALSE(functionInstalled());
    // The next configuration message brings it back.
    postConfigMessage();
    ASSERT_FALSE(waitForEvent({{"kind", "config"}, {"count", 2}}).is_null());
    EXPECT_TRUE(functionInstalled());
}

TEST_F(FixturePageTest, AnswersTheAppsRequestsByTheirRules) {
    setScript({{"install", "onLoad"},
               {"act",
                {{"plain", "ok"},
                 {"asObject", "object"},
                 {"bare", "noAction"},
                 {"refused", "errorReply:not today"},
                 {"boom", "throw:boom"},
                 {"slow", "slowMs:50"},
                 {"rejected", "reject"}}},
               {"act.thrownValue", "throwValue:plain"}});
    ASSERT_TRUE(load("/"));
    const ordered_json data = {{"x", 1}};
    struct Case {
        const char* action;
        ordered_json outcome;
    };
    const Case cases[] = {
        {"plain", {{"type", "string"}, {"value", R"({"action":"plain","data":{"x":1}})"}}},
        {"unlisted", {{"type", "string"}, {"value", R"({"action":"unlisted","data":{"x":1}})"}}},
        {"asObject", {{"type", "object"}, {"value", {{"action", "asObject"}, {"data", {{"x", 1}}}}}}},
        {"bare", {{"type", "string"}, {"value", R"({"data":{"x":1}})"}}},
        {"refused", {{"type", "string"}, {"value", R"({"action":"refused","data":{},"error":"not today"})"}}},
        {"boom", {{"thrown", true}, {"isError", true}, {"message", "boom"}}},
        {"thrownValue", {{"thrown", true}, {"isError", false}, {"message", "plain"}}},
        {"rejected", {{"thrown", true}, {"isError", true}, {"message", "rejected"}}},
        {"slow", {{"type", "string"}, {"value", R"({"action":"slow","data":{"x":1}})"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(callPage({{"action", c.action}, {"data", data}}), c.outcome) << c.action;

    // Each request the page got is listed, as the text it was given.
    EXPECT_EQ(waitForEvent({{"kind", "request"}, {"value", R"({"action":"boom","data":{"x":1}})"}})["type"], "string");
}

TEST_F(FixturePageTest, FailsTheFirstRequestsOfAnActionThenAnswers) {
    setScript({{"install", "onLoad"}, {"act", {{"flaky", "failTimes:2"}}}});
    ASSERT_TRUE(load("/"));
    const ordered_json request = {{"action", "flaky"}, {"data", ordered_json::object()}};
    EXPECT_EQ(callPage(request)["value"], R"({"action":"flaky","data":{},"error":"failure 1 of 2"})");
    EXPECT_EQ(callPage(request)["value"], R"({"action":"flaky","data":{},"error":"failure 2 of 2"})");
    EXPECT_EQ(callPage(request)["value"], R"({"action":"flaky","data":{}})");
}

TEST_F(FixturePageTest, SendsItsRequestsThroughTheHostAndSurvivesWithoutIt) {
    setScript({{"do", {42}}});
    ASSERT_TRUE(load("/"));
    EXPECT_EQ(waitForEvent({{"kind", "error"}, {"index", 0}})["message"], "window.velmoraHost is missing");

    // A stand-in for the app's shim: answers with what it was given.
    eval("window.velmoraHost = {callHandler: (name, value) => Promise.resolve({name: name, got: value})}");
    send("DELETE", "/__fixture/events");
    setScript({{"do", {42, {{"action", "greet"}, {"data", {{"x", 1}}}}, {{"action", ""}}, {{"x", 1}}}}});
    const ordered_json expectedSent[] = {42, R"({"action":"greet","data":{"x":1}})", R"({"action":""})", {{"x", 1}}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ordered_json reply = waitForEvent({{"kind", "reply"}, {"index", i}});
        EXPECT_EQ(reply["value"], (ordered_json{{"name", "__webViewJavascriptRpcPostPayload"}, {"got", expectedSent[i]}}));
        EXPECT_EQ(waitForEvent({{"kind", "send"}, {"index", i}})["value"], expectedSent[i]);
    }
    // Each send is listed before its reply.
    const ordered_json all = events();
    int sendAt = -1, replyAt = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        if (all[i]["kind"] == "send" && all[i]["index"] == 1) sendAt = i;
        if (all[i]["kind"] == "reply" && all[i]["index"] == 1) replyAt = i;
    }
    EXPECT_LT(sendAt, replyAt);

    // A reload does not send them again.
    send("DELETE", "/__fixture/events");
    page->triggerAction(QWebEnginePage::Reload);
    ASSERT_FALSE(waitForEvent({{"kind", "load"}}).is_null());
    for (const ordered_json& event : events()) EXPECT_NE(event["kind"], "send") << event.dump();
}

TEST_F(FixturePageTest, ReloadsOnTheActionNamed) {
    setScript({{"install", "onLoad"}, {"reloadOn", "reloadPage"}});
    ASSERT_TRUE(load("/"));
    eval("window.__marker = 1");
    // Not awaited: the page may be gone before its answer.
    eval(kFunction + "(" + ordered_json(R"({"action":"reloadPage","data":{}})").dump() + ")");
    ASSERT_FALSE(waitForEvent({{"kind", "reload"}, {"action", "reloadPage"}}).is_null());
    EXPECT_TRUE(testsupport::waitUntil([&] { return eval("window.__marker").is_null(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return functionInstalled(); }));
}

TEST_F(FixturePageTest, PostsTheOutcomeOfAskingForCameraAndMicrophone) {
    setScript({{"media", true}});
    ASSERT_TRUE(load("/"));
    // Refused, or no such device on this machine: either way an outcome, no hang.
    const ordered_json outcome = waitForEvent({{"kind", "media"}, {"outcome", "failed"}});
    EXPECT_THAT(outcome.value("name", ""), testing::AnyOf("NotAllowedError", "NotFoundError")) << outcome.dump();
}

TEST_F(FixturePageTest, ClicksTheDownloadLinksOfItsScript) {
    QStringList requested;
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile, [&](QWebEngineDownloadRequest* download) {
        requested.push_back(download->url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        download->cancel();
    });
    setScript({{"downloads", {"/download?id=3", "/files/report.pdf"}}});
    ASSERT_TRUE(load("/"));
    EXPECT_FALSE(waitForEvent({{"kind", "download"}, {"url", "/files/report.pdf"}}).is_null());
    EXPECT_TRUE(testsupport::waitUntil([&] { return requested.size() == 2; })) << requested.join(' ').toStdString();
    requested.sort();
    EXPECT_EQ(requested, (QStringList{QStringLiteral("/download?id=3"), QStringLiteral("/files/report.pdf")}));
}

TEST_F(FixturePageTest, ForeignPageCallsEveryObjectOfTheChannel) {
    ASSERT_TRUE(load("/evil.html"));
    ASSERT_FALSE(waitForEvent({{"kind", "evil"}, {"step", "done"}}).is_null());
    EXPECT_EQ(waitForEvent({{"step", "velmoraHost"}})["outcome"], "absent");
    EXPECT_EQ(waitForEvent({{"step", "channel"}})["outcome"], "absent");

    send("DELETE", "/__fixture/events");
    ChannelProbe probe;
    QWebChannel channel;
    channel.registerObject(QStringLiteral("bridge"), &probe);
    page->setWebChannel(&channel);
    ASSERT_TRUE(load("/evil.html"));
    ASSERT_FALSE(waitForEvent({{"kind", "evil"}, {"step", "done"}}).is_null());
    EXPECT_EQ(waitForEvent({{"step", "channel"}})["names"], ordered_json::array({"bridge"}));
    // One of its shapes fits the entry; the others are refused by the channel.
    ASSERT_EQ(probe.calls.size(), 1) << probe.calls.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(probe.otherCalls.isEmpty()) << probe.otherCalls.join(QStringLiteral("\n")).toStdString();
    const QString expected = QStringLiteral(R"(__webViewJavascriptRpcPostPayload ["{\"action\":\"evil\")");
    EXPECT_TRUE(std::any_of(probe.calls.begin(), probe.calls.end(),
                            [&](const QString& call) { return call.startsWith(expected) && call.endsWith(" 9001"); }))
        << probe.calls.join(QStringLiteral("\n")).toStdString();
    // The reply signal reached the page.
    const ordered_json signal = waitForEvent({{"step", "signal"}});
    EXPECT_EQ(signal["args"], ordered_json::array({9001, "probe answer"})) << signal.dump();
    page.reset();  // before the channel goes
}

}  // namespace

#include "fixture_page_test.moc"
