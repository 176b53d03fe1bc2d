// The training app's small requests: saving a picture (refused, with image
// data kept out of the log), the store page (none) and the version texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "core/utils/device_profile.h"
#include "feature/packages/webview/image_gallery.h"
#include "feature/packages/webview/market_launcher.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using testing::ElementsAre;

// The longest run of Base64 characters in the text.
std::size_t longestBase64Run(const std::string& text) {
    // `run` counts the current stretch and falls back to 0 at any other character, while `longest`
    // keeps the highest count. For "ab+c de" the runs are 4 and 2, and the result is 4.
    std::size_t longest = 0, run = 0;
    // Read as unsigned because `std::isalnum` is undefined for negative values, which a plain
    // `char` can hold for bytes above 127.
    for (const unsigned char c : text) {
        run = (std::isalnum(c) || c == '+' || c == '/' || c == '=') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Calls the gallery function with a capturing logger, then compares what was logged.
class GalleryTest : public ::testing::Test {
protected:
    // Puts the level's title before each message, so one comparison covers levels, texts and
    // order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : log.records) out.push_back(std::string(app::Logger::levelTitle(r.level)) + " " + r.message);
        return out;
    }
    // Declared before `log`, which takes its clock from this window: members are built in the
    // order they are declared.
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
};

TEST_F(GalleryTest, AnInlineImageIsRefusedAndOnlyItsLengthLogged) {
    // Two MiB of one Base64 letter, so even a small piece of it in the log makes a long run.
    const std::string payload(2 * 1024 * 1024, 'A');
    const std::string url = "data:image/png;base64," + payload;
    // The length is that of the whole address: 22 characters up to the comma and 2,097,152 of
    // payload, 2,097,174 together.
    const std::string shown = "data:image/*;base64,length=" + std::to_string(url.size());

    EXPECT_FALSE(app::saveImageToGallery(log.logger, url));
    EXPECT_THAT(lines(), ElementsAre("debug [saveImageToGallery] started url=" + shown + " length=" +
                                         std::to_string(url.size()),
                                     "info gallery.save_image.started imageUrl=" + shown,
                                     "debug [saveImageToGallery] requesting permission",
                                     "debug [saveImageToGallery] permission granted=false",
                                     "info gallery.save_image.permission_denied imageUrl=" + shown));
    for (const auto& r : log.records) {
        // The error and stack texts are searched as well as the message, since image data could
        // slip out through any of them.
        EXPECT_LT(longestBase64Run(r.message + r.error + r.stack), 64u) << "image data reached the log";
    }
}

TEST_F(GalleryTest, OtherAddressesAreLoggedAsTheyAre) {
    struct Case {
        std::string url;
        std::string shown;
    };
    // The image address has 19 characters up to its comma and one check mark: 20 characters, but
    // 22 bytes, as the mark takes three.
    const std::vector<Case> cases = {
        {"https://cdn.example.com/a.png", "https://cdn.example.com/a.png"},
        {"data:text/plain,hello", "data:text/plain,hello"},
        // The length counts characters, not bytes.
        {"data:image/svg+xml,\xE2\x9C\x93", "data:image/*;base64,length=20"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Records pile up over the cases, and the count of five below is per call.
        log.records.clear();
        EXPECT_FALSE(app::saveImageToGallery(log.logger, c.url));
        EXPECT_EQ(app::imageUrlForLogs(c.url), c.shown);
        ASSERT_EQ(log.records.size(), 5u);
        EXPECT_EQ(log.records[1].message, "gallery.save_image.started imageUrl=" + c.shown);
    }
}

TEST(MarketLauncherTest, TheStorePageIsNotOpened) {
    const app::MarketLauncher launcher(app::MacosMarket::appStore);
    // The answer is false both with a market named and with the default one.
    EXPECT_FALSE(launcher.launch());
    EXPECT_FALSE(app::MarketLauncher().launch());
}

TEST(AppVersionTest, TheBuildsFixedTexts) {
    // Three numbers joined by dots, then any suffix without spaces: "1.2.3" and "1.2.3-beta" both
    // match.
    EXPECT_TRUE(std::regex_match(app::getAppVersion(), std::regex(R"(\d+\.\d+\.\d+\S*)"))) << app::getAppVersion();
    // The match covers the whole text, so it has to be exactly eight lower-case hex digits.
    EXPECT_TRUE(std::regex_match(app::getAppGitCommitHash(), std::regex("[0-9a-f]{8}"))) << app::getAppGitCommitHash();
    // An empty build number is allowed.
    EXPECT_TRUE(std::regex_match(app::getAppBuildNumber(), std::regex(R"(\d*)"))) << app::getAppBuildNumber();
    // The full version is made of the same three.
    const std::string full = testsupport::runTask(app::getAppFullVersion());
    EXPECT_EQ(full, app::formatAppFullVersion(app::getAppVersion(), app::getAppBuildNumber(), app::getAppGitCommitHash()));
}

}  // namespace
