// Addresses the training app asks the app to open: which schemes reach the
// system, the answers in each case, and the launch modes' names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/packages/webview/url_launcher.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::UrlLaunchMode;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Stands in for the system's launcher, so that the answers given to the training app can be tested
// without opening anything. A test sets the answers or failures here, passes an address through
// `open()` in the fixture, and compares the JSON text that comes back. The lists of questions and
// launches show how far an address got, and the captured log shows which failures were recorded.
// Settings and lists last for a whole test, so a later step starts from what an earlier one left
// unless it resets them.
struct FakeLauncher final : app::UrlLauncher {
    // Answers; a set failure is thrown instead.
    bool launchable = true;
    bool launched = true;
    std::optional<std::string> canLaunchFailure;
    std::optional<std::string> launchFailure;
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, UrlLaunchMode>> launches;

    QCoro::Task<bool> canLaunch(std::string url) override {
        // Recorded before the throw, so a question that fails is still counted.
        questions.push_back(url);
        // The `co_return` below makes this a coroutine, so the exception is kept in the task and
        // reaches whoever awaits it.
        if (canLaunchFailure) throw std::runtime_error(*canLaunchFailure);
        co_return launchable;
    }
    QCoro::Task<bool> launch(std::string url, UrlLaunchMode mode) override {
        // An attempt is listed even when it then throws or answers false, so the list counts tries
        // and not successes.
        launches.emplace_back(url, mode);
        if (launchFailure) throw std::runtime_error(*launchFailure);
        co_return launched;
    }
};

class OpenUrlTest : public ::testing::Test {
protected:
    // Runs the task to its end and returns the answer as compact JSON. The expected texts are
    // compared letter by letter, so the order of the keys matters too.
    std::string open(const std::string& url, UrlLaunchMode mode = UrlLaunchMode::platformDefault) {
        return testsupport::runTask(app::openUrlFromTrainingApp(log.logger, launcher, url, mode)).dump();
    }

    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    FakeLauncher launcher;
};

TEST_F(OpenUrlTest, WebAndMailAddressesAreOpenedOnceInEveryMode) {
    const std::vector<UrlLaunchMode> modes = {UrlLaunchMode::platformDefault, UrlLaunchMode::inAppWebView,
                                              UrlLaunchMode::inAppBrowserView, UrlLaunchMode::externalApplication,
                                              UrlLaunchMode::externalNonBrowserApplication};
    const std::vector<std::string> urls = {"http://example.com/a?b=1", "https://example.com/terms#top",
                                           "HTTPS://EXAMPLE.COM/", "mailto:help@example.com?subject=Hi"};
    for (const UrlLaunchMode mode : modes) {
        for (const std::string& url : urls) {
            SCOPED_TRACE(url + " mode " + std::to_string(static_cast<int>(mode)));
            // Launches are cleared for each address, so exactly one is expected. The questions are
            // left to add up over the whole loop.
            launcher.launches.clear();
            EXPECT_EQ(open(url, mode), R"({"success":true})");
            ASSERT_EQ(launcher.launches.size(), 1u);
            EXPECT_EQ(launcher.launches.front().first, url);
            EXPECT_EQ(launcher.launches.front().second, mode);
        }
    }
    // Only the mail address was checked first.
    EXPECT_EQ(launcher.questions.size(), modes.size());
    EXPECT_THAT(launcher.questions.front(), "mailto:help@example.com?subject=Hi");
    EXPECT_THAT(log.records, IsEmpty());
}

TEST_F(OpenUrlTest, OtherSchemesAreRefusedWithoutAsking) {
    struct Case {
        std::string url;
        std::string scheme;
    };
    const std::vector<Case> cases = {
        {"foo:bar", "foo"},
        {"file:///etc/passwd", "file"},
        {"javascript:alert(1)", "javascript"},
        {"data:text/html,<b>x</b>", "data"},
        {"FILE:///tmp/x", "file"},
        {"tel:+4912345", "tel"},
        {"example.com/no-scheme", ""},
        {"", ""},
        {"http://exa mple.com/", ""},  // not an address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(open(c.url), Json({{"success", false}, {"error", "No handler registered for scheme: " + c.scheme}}).dump());
    }
    // Checked once after the loop: the lists were not cleared, so they cover every case.
    EXPECT_THAT(launcher.questions, IsEmpty());
    EXPECT_THAT(launcher.launches, IsEmpty());
}

TEST_F(OpenUrlTest, TheSystemsAnswersAndFailures) {
    const std::string mail = "mailto:help@example.com";
    // No mail program: refused, not opened.
    launcher.launchable = false;
    EXPECT_EQ(open(mail), R"({"success":false,"error":"No handler registered for scheme: mailto"})");
    EXPECT_THAT(launcher.launches, IsEmpty());

    // The question fails: logged, and the address is opened anyway.
    launcher.canLaunchFailure = "no desktop services";
    // `launchable` is still false here. The exception comes before that answer, and a failed
    // question does not count as a no.
    EXPECT_EQ(open(mail), R"({"success":true})");
    // The refused attempt above added nothing, so this is the first launch.
    EXPECT_EQ(launcher.launches.size(), 1u);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].message, "Failed to check url handler from the training app: " + mail);
    EXPECT_THAT(log.records[0].error, HasSubstr("no desktop services"));
    EXPECT_FALSE(log.records[0].stack.empty());

    // The system does not take it.
    launcher.canLaunchFailure.reset();
    launcher.launched = false;
    // A web address is not asked about, so the `launchable` still set to false plays no part. A
    // plain false from the launch gives an answer without an error text.
    EXPECT_EQ(open("https://example.com/"), R"({"success":false})");

    // The launch fails: logged, its text answered.
    launcher.launchFailure = "the browser crashed";
    // `launched` is still false, but the exception is thrown before it is returned, so the answer
    // carries the exception's text.
    EXPECT_EQ(open("https://example.com/x"), R"({"success":false,"error":"the browser crashed"})");
    // One record from the failed question and one from the failed launch; the launch that merely
    // answered false was not logged.
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1].message, "Failed to open url from the training app: https://example.com/x");
    EXPECT_THAT(log.records[1].error, HasSubstr("the browser crashed"));
    EXPECT_FALSE(log.records[1].stack.empty());
}

TEST(UrlLaunchModeTest, NamesAndUnknownTexts) {
    struct Case {
        const char* text;
        UrlLaunchMode mode;
    };
    // Names have to match in case as well: "externalapplication" falls back to the platform's
    // default, as the empty text and unknown names do.
    const std::vector<Case> cases = {
        {"platformDefault", UrlLaunchMode::platformDefault},
        {"inAppWebView", UrlLaunchMode::inAppWebView},
        {"inAppBrowserView", UrlLaunchMode::inAppBrowserView},
        {"externalApplication", UrlLaunchMode::externalApplication},
        {"externalNonBrowserApplication", UrlLaunchMode::externalNonBrowserApplication},
        {"", UrlLaunchMode::platformDefault},
        {"externalapplication", UrlLaunchMode::platformDefault},
        {"newTab", UrlLaunchMode::platformDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(app::parseUrlLaunchMode(c.text), c.mode) << c.text;
}

}  // namespace
