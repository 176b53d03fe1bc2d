// The product SDK object and the window's locale sync in a real web view on
// the local back end's fixture web app: the app's requests as the page
// receives them, and the page's locale requests applied to the window,
// stored by the settings holder and pushed back; on the open page and on the
// page under a strict content security policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "fixture_web_view.h"
#include "state/persisted_store.h"

namespace {

using app::AppLocale;
using app::TavrinSdk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class TavrinSdkFixtureTest : public testsupport::UnderEachPagePolicy<> {
protected:
    void TearDown() override {
        for (auto& sdk : sdks) {
            sync.unbindSdk(*sdk);
            finish(sdk->dispose());
        }
        sdks.clear();
        settings.reset();
        FixtureWebViewTest::TearDown();
    }

    TavrinSdk& sdkOver(const View& v) {
        sdks.push_back(std::make_unique<TavrinSdk>(ctx, log.logger, *v.host));
        auto up = finish(sdks.back()->initialize(), 20000);
        EXPECT_FALSE(up->error) << up->errorMessage();
        return *sdks.back();
    }

    // The app's requests the page received, as their JSON texts, in order.
    std::vector<std::string> requestsOf(const std::string& action) {
        std::vector<std::string> out;
        for (const Json& e : events()) {
            if (e.value("kind", "") != "request" || !e["value"].is_string()) continue;
            const std::string text = e["value"].get<std::string>();
            const Json parsed = Json::parse(text, nullptr, false);
            if (parsed.is_object() && parsed.value("action", "") == action) out.push_back(text);
        }
        return out;
    }
    // The page sends its own requests; their replies in order.
    std::vector<std::string> pageSends(const std::vector<Json>& requests) {
        clearEvents();
        Json script = baseScript;
        script["do"] = Json::array();
        for (const auto& r : requests) script["do"].push_back(r);
        setScript(script);
        std::vector<std::string> out;
        for (const auto& [index, reply] : pageReplies(requests.size())) out.push_back(reply);
        return out;
    }
    static Json localeRequest(const std::string& locale) {
        return Json{{"action", "updateLocale"}, {"data", {{"locale", locale}}}};
    }
    // Waits until the window's locale changes have reached every listener,
    // then sends a marker request behind the pushes they started.
    void settle() {
        bool heard = false;
        auto listening = localeSettings.getLocaleStream([&](AppLocale) { heard = true; });
        localeSettings.setLocaleSync(localeSettings.currentLocale() == AppLocale::en ? AppLocale::zhHans : AppLocale::en);
        ASSERT_TRUE(testsupport::waitUntil([&] { return heard; }));
    }
    std::optional<std::string> stored() const { return store.read(app::SettingsCubit::kStorageKey); }

    Json baseScript = {{"install", "onConfig"}, {"act", {{"updateLocale", "ok"}, {"marker", "ok"}}}};
    app::LocaleSettings localeSettings;
    app::AppLocaleSync sync{ctx, log.logger, localeSettings};
    app::Growthbook growthbook{ctx, log.logger, app::GrowthbookSettings{}};
    QTemporaryDir storeDir;
    state::PersistedStore store;
    std::unique_ptr<app::SettingsCubit> settings;
    std::vector<std::unique_ptr<TavrinSdk>> sdks;
};

TEST_P(TavrinSdkFixtureTest, ThePageReceivesTheAppsRequestsWithTheirKeysInOrder) {
    Json act = Json::object();
    for (const char* a : {"updateLocale", "notifyNewVersionDetected", "gotoCoursePage", "setIsInsideClassroom",
                          "setClassroomFinishConfirmDialogEnabled", "setNativeAudioPlayerSupported", "setAppPlatform",
                          "setAppVersion"})
        act[a] = "ok";
    load({{"install", "onConfig"}, {"act", act}});
    TavrinSdk& sdk = sdkOver(view);
    const std::vector<std::pair<std::function<QCoro::Task<void>()>, std::string>> sends = {
        {[&] { return sdk.updateLocale("en"); }, R"({"action":"updateLocale","data":{"locale":"en"}})"},
        {[&] { return sdk.notifyNewVersionDetected("3.0.1", 301, "New things", false); },
         R"({"action":"notifyNewVersionDetected","data":{"newVersion":"3.0.1","newVersionCode":301,"newVersionDescription":"New things","shouldForceUpdate":false,"isTavrinWeb":false}})"},
        {[&] { return sdk.gotoCoursePage("co-7"); }, R"({"action":"gotoCoursePage","data":{"courseOrderId":"co-7"}})"},
        {[&] { return sdk.setIsInsideClassroom(); }, R"({"action":"setIsInsideClassroom","data":{"flag":true}})"},
        {[&] { return sdk.setClassroomFinishConfirmDialogEnabled(true); },
         R"({"action":"setClassroomFinishConfirmDialogEnabled","data":{"enabled":true}})"},
        {[&] { return sdk.setNativeAudioPlayerSupported(false); },
         R"({"action":"setNativeAudioPlayerSupported","data":{"supported":false}})"},
        {[&] { return sdk.setAppPlatform(); }, R"({"action":"setAppPlatform","data":{"platform":"macos"}})"},
        {[&] { return sdk.setAppVersion("1.4.0", "88", "deadbeef"); },
         R"({"action":"setAppVersion","data":{"version":"1.4.0","buildNumber":"88","gitCommitHash":"deadbeef"}})"},
    };
    for (const auto& [sendIt, expected] : sends) {
        const std::string action = Json::parse(expected)["action"].get<std::string>();
        SCOPED_TRACE(action);
        auto sent = finish(sendIt());
        EXPECT_FALSE(sent->error) << sent->errorMessage();
        // The page records what it received on its own time.
        testsupport::waitUntil([&] { return !requestsOf(action).empty(); });
        EXPECT_THAT(requestsOf(action), ElementsAre(expected));
    }

    auto first = finish(sdk.dispose());
    auto second = finish(sdk.dispose());
    EXPECT_FALSE(first->error || second->error);
    auto late = finish(sdk.setAppPlatform());
    EXPECT_EQ(late->errorMessage(), "TavrinSdkException: TavrinSdk RPC is not initialized.");
    auto again = finish(sdk.initialize());
    EXPECT_EQ(again->errorMessage(), "TavrinSdkException: TavrinSdk is not active.");
}

TEST_P(TavrinSdkFixtureTest, ThePagesLocaleReachesTheWindowTheStoreAndComesBack) {
    ASSERT_TRUE(storeDir.isValid());
    finish(store.open(storeDir.path()));
    settings = std::make_unique<app::SettingsCubit>(&store, growthbook, localeSettings, log.logger, sync);
    load(baseScript);
    // Bound while the window shows English: nothing is sent.
    localeSettings.setLocaleSync(AppLocale::en);
    TavrinSdk& sdk = sdkOver(view);
    sync.bindSdk(sdk);
    settle();  // English to Simplified Chinese
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsOf("updateLocale").empty(); }));
    EXPECT_THAT(requestsOf("updateLocale"), ElementsAre(R"({"action":"updateLocale","data":{"locale":"zh-Hans"}})"));

    // The page asks for English: applied, stored and sent back.
    clearEvents();
    EXPECT_THAT(pageSends({localeRequest("en")}), ElementsAre(R"({"action":"updateLocale","data":{"success":true}})"));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::en);
    ASSERT_TRUE(stored());
    EXPECT_THAT(*stored(), HasSubstr(R"("locale":"en")"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsOf("updateLocale").empty(); }));
    EXPECT_THAT(requestsOf("updateLocale"), ElementsAre(R"({"action":"updateLocale","data":{"locale":"en"}})"));

    // Tags that parse to a locale.
    struct Case {
        const char* tag;
        AppLocale applied;
    };
    for (const Case& c : {Case{"fr", AppLocale::zhHans}, Case{"en-US", AppLocale::en}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_THAT(pageSends({localeRequest(c.tag)}), ElementsAre(R"({"action":"updateLocale","data":{"success":true}})"));
        EXPECT_EQ(localeSettings.currentLocale(), c.applied);
    }

    // A tag the parser rejects: the request's error reply, nothing changed or logged.
    log.records.clear();
    const auto rejected = pageSends({localeRequest("[x]")});
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_THAT(rejected[0], HasSubstr(R"("error":)"));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::en);
    for (const auto& m : log.messages()) EXPECT_THAT(m, ::testing::Not(HasSubstr("Applying the app locale")));

    // Without a handler (the holder closed): the window changes, the store does not.
    settings->close();
    const auto storedBefore = stored();
    EXPECT_THAT(pageSends({localeRequest("zh-Hans")}), ElementsAre(R"({"action":"updateLocale","data":{"success":true}})"));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::zhHans);
    EXPECT_EQ(stored(), storedBefore);

    // Unbound: the page's requests are not heard and nothing is pushed.
    sync.unbindSdk(sdk);
    const auto unheard = pageSends({localeRequest("en")});
    ASSERT_EQ(unheard.size(), 1u);
    EXPECT_THAT(unheard[0], HasSubstr("No WebViewRpcTransportJavascript handler handled action"));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::zhHans);
    clearEvents();
    settle();
    auto marker = finish(sdk.call("marker", Json::object()));
    EXPECT_FALSE(marker->error) << marker->errorMessage();
    EXPECT_THAT(requestsOf("updateLocale"), IsEmpty());
}

TEST_P(TavrinSdkFixtureTest, APushToAGonePageIsAWarningAndTheOtherAppIsServed) {
    View second = addView();
    load(baseScript);
    load(second, baseScript);
    TavrinSdk& gone = sdkOver(view);
    TavrinSdk& served = sdkOver(second);
    sync.bindSdk(gone);
    sync.bindSdk(served);
    // The first view's page goes away; its object stays bound.
    const int before = *view.loadStops;
    item->setProperty("url", QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return *view.loadStops > before; }, 20000));
    clearEvents();
    settle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsOf("updateLocale").empty(); }));
    EXPECT_EQ(requestsOf("updateLocale").size(), 1u) << "only the page that is there hears it";
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("Failed to sync the app locale to the web app."); }, 15000));
}

INSTANTIATE_TEST_SUITE_P(PagePolicies, TavrinSdkFixtureTest, testsupport::pagePolicies(), testsupport::pagePolicyName);

}  // namespace
