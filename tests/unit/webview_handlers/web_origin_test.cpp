// Web origins in the one form the app and the page's host script compare
// (the browser's location.origin): from page addresses, from settings in the
// forms a build may write them, and the window's web app origin setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_origin.h"
#include "runtime/app_runtime.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(WebOriginTest, SettingsInAnyFormOfAnOriginGiveTheBrowsersForm) {
    struct Case {
        std::string written;
        std::optional<std::string> origin;  // nothing: not an origin
    };
    const std::vector<Case> cases = {
        {"https://app.example.com", "https://app.example.com"},
        {"https://app.example.com:443", "https://app.example.com"},
        {"https://app.example.com:443/", "https://app.example.com"},
        {"https://App.EXAMPLE.com", "https://app.example.com"},
        {"HTTPS://App.Example.com/", "https://app.example.com"},
        {"http://localhost", "http://localhost"},
        {"http://localhost:80", "http://localhost"},
        {"http://localhost:443", "http://localhost:443"},
        {"https://localhost:80", "https://localhost:80"},
        {"http://127.0.0.1:18080/", "http://127.0.0.1:18080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://[::1]", "http://[::1]"},
        {"https://b\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"},
        {"", std::nullopt},
        {"app.example.com", std::nullopt},
        {"//app.example.com", std::nullopt},
        {"ftp://app.example.com", std::nullopt},
        {"file:///tmp/app", std::nullopt},
        {"https://", std::nullopt},
        {"https://app.example.com/app", std::nullopt},
        {"https://app.example.com/?a=1", std::nullopt},
        {"https://app.example.com/#/home", std::nullopt},
        {"https://user@app.example.com", std::nullopt},
        {"https://app.example.com:99999", std::nullopt},
        {"https://app example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(app::parseWebOrigin(c.written), c.origin);
    }
}

TEST(WebOriginTest, APagesAddressGivesItsOriginInTheSameForm) {
    struct Case {
        const char* url;
        std::string origin;
    };
    const std::vector<Case> cases = {
        {"https://app.example.com/#/classroom?x=1", "https://app.example.com"},
        {"https://APP.example.com:443/a/b?c#d", "https://app.example.com"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"http://127.0.0.1:18080/index.html", "http://127.0.0.1:18080"},
        {"http://user:secret@localhost:8080/", "http://localhost:8080"},
        {"about:blank", ""},
        {"data:text/html,hi", ""},
        {"file:///tmp/app.html", ""},
        {"/relative/path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app::webOrigin(QUrl(QString::fromUtf8(c.url))), c.origin);
    }
}

// The window's setting: used in the origin's form, or said to be invalid at
// once and left empty (the window shows no web app).
TEST(WebOriginTest, TheWebAppOriginSettingIsUsedInTheOriginsFormOrReportedInvalid) {
    testsupport::VirtualWindow window;
    struct Case {
        std::string written;
        std::string used;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"HTTPS://App.Example.com:443/", "https://app.example.com", false},
        {"http://127.0.0.1:18080", "http://127.0.0.1:18080", false},
        {"https://app.example.com/app", "", true},
        {"app.example.com", "", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        testsupport::CapturedLog log(window.scheduler.clock());
        app::ServiceSettings settings;
        settings.webAppOrigin = c.written;
        settings.apiBaseUrl = "http://127.0.0.1:1";
        const app::ServiceSettings used = app::usableServiceSettings(settings, log.logger);
        EXPECT_EQ(used.webAppOrigin, c.used);
        EXPECT_EQ(used.apiBaseUrl, settings.apiBaseUrl);
        if (c.reported) {
            EXPECT_THAT(log.messagesAt(app::LogLevel::error),
                        ElementsAre("The web app origin setting \"" + c.written +
                                    "\" is invalid: it must be an http or https origin (scheme://host or "
                                    "scheme://host:port); the web app cannot be shown."));
        } else {
            EXPECT_THAT(log.records, IsEmpty());
        }
    }
}

}  // namespace
