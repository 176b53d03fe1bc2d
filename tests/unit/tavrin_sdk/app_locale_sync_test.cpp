// The window's locale sync: one registered handler at a time, replaced by a
// later registration and cleared only by its own registration; the web
// apps' requests applied through it; the window's locale pushed to every
// bound web app (SDK objects over stand-in pages).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "i18n/locale_match.h"
#include "testsupport/captured_log.h"
#include "testsupport/fake_web_view_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using app::AppLocale;
using app::AppLocaleSync;
using app::TavrinSdk;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Holds one window's sync with real locale settings and a captured log. Handlers made by
// recorder() write to `calls`, so a test can tell which handler ran, in which order and with which
// locale.
class AppLocaleSyncTest : public ::testing::Test {
protected:
    // The handler notes "name:locale" and does nothing else; in particular it leaves
    // localeSettings alone. For the name "first" and AppLocale::en the entry is "first:en".
    AppLocaleSync::LocaleHandler recorder(const std::string& name) {
        return [this, name](AppLocale locale) { calls.push_back(name + ":" + appLocaleName(locale).toStdString()); };
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    app::LocaleSettings localeSettings;
    // Built from the three members above it, so it must stay declared after them: members are
    // initialised in declaration order and destroyed in reverse.
    AppLocaleSync sync{window.ctx, log.logger, localeSettings};
    std::vector<std::string> calls;
};

TEST_F(AppLocaleSyncTest, WithoutAHandlerNothingIsHandled) {
    EXPECT_FALSE(sync.hasLocaleHandler());
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    // Registering a null handler gives id 0, the value that stands for no registration, and leaves
    // the sync without a handler.
    EXPECT_EQ(sync.registerLocaleHandler(nullptr), 0u);
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(AppLocaleSyncTest, ALaterRegistrationReplacesAndOnlyTheRegisteredOneUnregisters) {
    const auto first = sync.registerLocaleHandler(recorder("first"));
    EXPECT_TRUE(sync.handleLocale(AppLocale::en));
    const auto second = sync.registerLocaleHandler(recorder("second"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(sync.handleLocale(AppLocale::zhHans));

    // The first id went stale when the second handler replaced it, and 0 names no registration, so
    // neither call may remove the second handler.
    sync.unregisterLocaleHandler(first);
    sync.unregisterLocaleHandler(0);
    EXPECT_TRUE(sync.handleLocale(AppLocale::en)) << "another handler's unregistration leaves it in place";
    sync.unregisterLocaleHandler(second);
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, ElementsAre("first:en", "second:zhHans", "second:en"));

    // An id that once was registered never names a later registration.
    const auto third = sync.registerLocaleHandler(recorder("third"));
    // Both ids are stale by now. If ids were reused, one of these calls could remove the third
    // handler.
    sync.unregisterLocaleHandler(first);
    sync.unregisterLocaleHandler(second);
    EXPECT_TRUE(sync.hasLocaleHandler());
    sync.unregisterLocaleHandler(third);
    EXPECT_FALSE(sync.hasLocaleHandler());
}

TEST_F(AppLocaleSyncTest, AHandlerMayUnregisterItselfWhileItRuns) {
    AppLocaleSync::HandlerId id = 0;
    // The lambda takes `id` by reference because its value is known only once
    // registerLocaleHandler has returned; the handler first runs after that.
    id = sync.registerLocaleHandler([&](AppLocale locale) {
        // The push_back after this line still reads the lambda's captures, so the sync must keep
        // the running handler alive until it returns, even though it is already unregistered.
        sync.unregisterLocaleHandler(id);
        calls.push_back("once:" + appLocaleName(locale).toStdString());
    });
    EXPECT_TRUE(sync.handleLocale(AppLocale::en));
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, ElementsAre("once:en"));
}

// ---- requests of the web app ------------------------------------------------

TEST_F(AppLocaleSyncTest, AWebAppsTagIsParsedLoggedAndHandedOn) {
    struct Case {
        const char* tag;
        AppLocale applied;
        const char* logged;
    };
    // A region is dropped (en-US gives en) and the unsupported fr falls back to zhHans. The log
    // shows the applied locale as a tag, zh-Hans, while appLocaleName spells it zhHans.
    const std::vector<Case> cases = {
        {"en", AppLocale::en, "en"},
        {"en-US", AppLocale::en, "en"},
        {"fr", AppLocale::zhHans, "zh-Hans"},
        {"zh-Hans", AppLocale::zhHans, "zh-Hans"},
    };
    sync.registerLocaleHandler(recorder("handler"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // One handler and one log serve the whole table, so both records are emptied to keep each
        // case's exact match free of earlier entries.
        calls.clear();
        log.records.clear();
        sync.applyFromWeb(c.tag);
        EXPECT_THAT(calls, ElementsAre("handler:" + appLocaleName(c.applied).toStdString()));
        EXPECT_THAT(log.messagesAt(app::LogLevel::info),
                    ElementsAre(std::string("Applying the app locale requested by the web app: ") + c.logged));
    }
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::zhHans) << "the handler decides; the sync sets nothing";
}

TEST_F(AppLocaleSyncTest, ARejectedTagChangesAndLogsNothing) {
    sync.registerLocaleHandler(recorder("handler"));
    // The parse error leaves applyFromWeb before the log line and before the handler, so the
    // page's bad tag has no effect here and the caller gets the exception.
    EXPECT_THROW(sync.applyFromWeb("[x]"), i18n::LocaleParseError);
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_THAT(log.records, IsEmpty());
}

TEST_F(AppLocaleSyncTest, WithoutAHandlerTheWindowsLocaleChangesDirectly) {
    // With no handler to decide, the sync itself writes the settings: en-GB is matched to en and
    // becomes the current locale.
    sync.applyFromWeb("en-GB");
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::en);
}

// ---- bound web apps --------------------------------------------------------------

// One web app: a stand-in page and its SDK object, brought up.
struct WebApp {
    // The SDK object keeps working with `page`, so `page` has to be declared, and thereby built,
    // before `sdk`.
    WebApp(testsupport::VirtualWindow& window, app::Logger& logger) : sdk(window.ctx, logger, page) {
        // Queued before initialize() because the bring-up asks the page whether its entry is
        // there; without a true answer the bridge would keep trying and `init` would stay pending.
        page.answers.push_back(std::optional<Json>(true));
        async::Context::Scope scope(window.ctx);
        init = testsupport::watch(sdk.initialize());
        window.scheduler.runUntilIdle();
    }
    // The locales this page was sent, in order.
    std::vector<std::string> localesSent() const {
        std::vector<std::string> out;
        for (const auto& e : page.evaluations) {
            // The request travels inside a quoted script string, so its quotes appear in the body
            // as backslash and quote. The search text has to contain those backslashes as well.
            const auto at = e.body.find("\\\"action\\\":\\\"updateLocale\\\"");
            if (at == std::string::npos) continue;
            const std::string key = "\\\"locale\\\":\\\"";
            // Starts after the action and skips the key, then reads up to the next escaped quote.
            // From \"locale\":\"en\" this takes en.
            const auto from = e.body.find(key, at) + key.size();
            out.push_back(e.body.substr(from, e.body.find("\\\"", from) - from));
        }
        return out;
    }
    // The page asks for a locale; the reply text.
    std::string ask(testsupport::VirtualWindow& window, const std::string& locale) {
        // Looked up on each call, since binding and unbinding change what answers behind it. at()
        // throws if the bridge has registered nothing under this name.
        auto handler = page.handlers.at("__webViewJavascriptRpcPostPayload");
        const Json request = {{"action", "updateLocale"}, {"data", {{"locale", locale}}}};
        async::Context::Scope scope(window.ctx);
        // The page passes its arguments as an array; its single element is the request as JSON
        // text, not as an object.
        auto reply = testsupport::watch(handler(Json::array({request.dump()})));
        window.scheduler.runUntilIdle();
        return reply->done && reply->value ? reply->value->get<std::string>() : "<none>";
    }
    // Answers are queued and used up by the page's evaluations, so this must be called before the
    // step that causes the push.
    void answerNextWith(const std::string& replyText) { page.answers.push_back(std::optional<Json>(replyText)); }

    testsupport::FakeWebViewController page;
    TavrinSdk sdk;
    std::shared_ptr<testsupport::Outcome<void>> init;
};

// What a page sends back to accept an updateLocale push.
constexpr const char* kLocaleAnswered = R"({"action":"updateLocale","data":{}})";

TEST_F(AppLocaleSyncTest, BindingSendsNothingAndEveryLaterChangeIsPushedToEveryBoundApp) {
    // The settings start at zhHans. Moving to en first makes the later zhHans a real change, and
    // being done before the binding it must not be pushed.
    localeSettings.setLocaleSync(AppLocale::en);
    window.scheduler.runUntilIdle();
    WebApp first(window, log.logger), second(window, log.logger);
    ASSERT_TRUE(first.init->done && !first.init->error);
    sync.bindSdk(first.sdk);
    sync.bindSdk(second.sdk);
    // Bound a second time on purpose: the single "zh-Hans" expected from the first page below
    // shows that a repeated binding does not double the pushes.
    sync.bindSdk(first.sdk);
    window.scheduler.runUntilIdle();
    EXPECT_THAT(first.localesSent(), IsEmpty());
    EXPECT_THAT(second.localesSent(), IsEmpty());

    // The first page never answers; the second is asked all the same.
    first.page.answers.push_back(testsupport::FakeWebViewController::Hang{});
    second.answerNextWith(kLocaleAnswered);
    localeSettings.setLocaleSync(AppLocale::zhHans);
    window.scheduler.runUntilIdle();
    EXPECT_THAT(first.localesSent(), ElementsAre("zh-Hans"));
    EXPECT_THAT(second.localesSent(), ElementsAre("zh-Hans")) << "the pushes do not wait for each other";
    // Reaches the 5000 ms limit of the push to the hanging page, which then ends as a logged
    // warning instead of an error for whoever set the locale.
    window.scheduler.advance(std::chrono::milliseconds(5000));
    EXPECT_THAT(log.messagesAt(app::LogLevel::warning), testing::Contains("Failed to sync the app locale to the web app."));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::zhHans) << "a failed push changes nothing";

    // Setting the current locale again is no change and pushes nothing.
    localeSettings.setLocaleSync(AppLocale::zhHans);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(second.localesSent().size(), 1u);
    // The web apps are locals and die before the fixture's sync, so they are unbound while their
    // SDK objects still exist.
    sync.unbindSdk(first.sdk);
    sync.unbindSdk(second.sdk);
}

TEST_F(AppLocaleSyncTest, ARequestMakesARoundTripToEveryBoundApp) {
    // This handler closes the loop: the page's request reaches it through the sync, it stores the
    // locale, and the stored change is what sets off the pushes.
    AppLocaleSync::HandlerId id = sync.registerLocaleHandler([this](AppLocale locale) {
        calls.push_back("stored:" + appLocaleName(locale).toStdString());
        localeSettings.setLocaleSync(locale);
    });
    WebApp asking(window, log.logger), other(window, log.logger);
    sync.bindSdk(asking.sdk);
    sync.bindSdk(other.sdk);
    // Both answers must be waiting before ask(), because the pushes already run while ask() drains
    // the scheduler.
    asking.answerNextWith(kLocaleAnswered);
    other.answerNextWith(kLocaleAnswered);
    EXPECT_EQ(asking.ask(window, "en"), R"({"action":"updateLocale","data":{"success":true}})");
    window.scheduler.runUntilIdle();
    EXPECT_THAT(calls, ElementsAre("stored:en"));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::en);
    EXPECT_THAT(asking.localesSent(), ElementsAre("en")) << "the app that asked hears the change too";
    EXPECT_THAT(other.localesSent(), ElementsAre("en"));

    // A tag the parser rejects ends in the request's error reply.
    log.records.clear();
    // The parser's exception turns into the error field of the reply. The handler is not reached,
    // so the locale stays en.
    EXPECT_THAT(asking.ask(window, "[x]"), HasSubstr("\"error\""));
    EXPECT_EQ(localeSettings.currentLocale(), AppLocale::en);
    EXPECT_FALSE(log.has("Applying the app locale requested by the web app: zh-Hans"));

    // Unbound: its requests are not heard and it gets no pushes.
    sync.unbindSdk(asking.sdk);
    EXPECT_FALSE(sync.isBound(asking.sdk));
    // Unbinding removes the sync's callback from the SDK object but leaves the bridge up, so the
    // page still gets a reply, now saying that nothing handled the action.
    EXPECT_THAT(asking.ask(window, "zh-Hans"), HasSubstr("No WebViewRpcTransportJavascript handler"));
    EXPECT_THAT(calls, ElementsAre("stored:en"));
    // Only the app that is still bound needs an answer queued; the unbound one is not asked.
    other.answerNextWith(kLocaleAnswered);
    localeSettings.setLocaleSync(AppLocale::zhHans);
    window.scheduler.runUntilIdle();
    EXPECT_THAT(asking.localesSent(), ElementsAre("en"));
    EXPECT_THAT(other.localesSent(), ElementsAre("en", "zh-Hans"));
    sync.unbindSdk(other.sdk);
    sync.unregisterLocaleHandler(id);
}

}  // namespace
