// Checks the code tables against the app's translation files: every value's
// key is in the section of its enumeration, in both languages, in declaration
// order and with nothing else beside it. The files' folder comes from the
// build; a missing or unreadable file fails the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trtc_codes/engine_error_code.h"
#include "trtc_codes/network_quality_label.h"
#include "testsupport/paths.h"

using app::TrtcEngineErrorCode;
using app::TrtcEngineNetworkQuality;
using Json = nlohmann::ordered_json;
using NativeError = app::TrtcEngineNativeErrorCode;
using NativeWarning = app::TrtcEngineNativeWarningCode;
using WebError = app::TrtcEngineWebErrorCode;

namespace {

// A text tree read from one locale's JSON: sections and nodes as nested
// objects, texts at the leaves.
class JsonTexts : public app::TextLookup {
public:
    explicit JsonTexts(Json data) : data_(std::move(data)) {}

    // Walks the path one part at a time. For "trtc_native_error.failed" the first pass finds the
    // dot at index 17 and steps into "trtc_native_error"; the second sees no dot, takes "failed"
    // and returns its string. A path that stops on an object, or on a value that isn't a string,
    // gives nothing.
    std::optional<std::string> lookup(std::string_view dottedPath) const override {
        const Json* node = &data_;
        std::string_view rest = dottedPath;
        // A path that goes on past a text leaves the loop here, because a string node has no
        // children to search, and ends as not found.
        while (node->is_object()) {
            const auto dot = rest.find('.');
            auto it = node->find(std::string(rest.substr(0, dot)));
            if (it == node->end()) return std::nullopt;
            node = &*it;
            if (dot == std::string_view::npos) {
                if (node->is_string()) return node->get<std::string>();
                return std::nullopt;
            }
            rest.remove_prefix(dot + 1);
        }
        return std::nullopt;
    }

    // The keys of `section` in file order, without the section's prefix.
    std::vector<std::string> sectionKeys(const std::string& section) const {
        std::vector<std::string> keys;
        // A section that is absent or isn't an object yields an empty list, so the caller's
        // comparison reports it as a mismatch instead of an exception.
        if (auto it = data_.find(section); it != data_.end() && it->is_object()) {
            for (const auto& [key, _] : it->items()) keys.push_back(key);
        }
        return keys;
    }

private:
    // The ordered JSON type keeps members in file order. The default type sorts them by key, which
    // would make the check of declaration order meaningless.
    Json data_;
};

const std::filesystem::path kTranslationsDir(testsupport::sourcePath("app/core/i18n"));

// The parsed file, or nothing with the reason in `error`.
std::optional<JsonTexts> load(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    // Malformed JSON makes the parser throw. The message is turned into `error`, so that SetUp can
    // report it together with the path.
    try {
        return JsonTexts(Json::parse(in));
    } catch (const Json::exception& e) {
        error = path.string() + ": " + e.what();
        return std::nullopt;
    }
}

class CodeTextsTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, which is why the tests can
    // dereference `zh_` and `en_` without checking them.
    void SetUp() override {
        std::string error;
        zh_ = load(kTranslationsDir / "strings_zh_Hans.json", error);
        ASSERT_TRUE(zh_) << error;
        en_ = load(kTranslationsDir / "strings_en.json", error);
        ASSERT_TRUE(en_) << error;
    }

    template <typename E>
    void expectSectionMatchesTable() {
        using Traits = app::TrtcEngineCodeTraits<E>;
        std::vector<std::string> names;
        for (const auto& row : app::trtcEngineCodes<E>()) names.emplace_back(row.name);
        for (const JsonTexts* texts : {&*zh_, &*en_}) {
            // Comparing whole vectors catches a missing key, an extra one and two swapped ones
            // alike. It doesn't stop the function, so the messages are still read afterwards.
            EXPECT_EQ(texts->sectionKeys(std::string(Traits::section)), names) << Traits::section;
            for (const auto& row : app::trtcEngineCodes<E>()) {
                const TrtcEngineErrorCode value = row.value;
                std::string message;
                // The key comparison sees only names. Reading the message also proves that the
                // value under the key is a non-empty string. A failure leaves only this helper, so
                // the caller goes on with the next enumeration.
                ASSERT_NO_THROW(message = value.displayMessage(*texts)) << value.textKey();
                EXPECT_FALSE(message.empty()) << value.textKey();
            }
        }
    }

    // Optional because JsonTexts has no default constructor and is filled only in SetUp.
    std::optional<JsonTexts> zh_;
    std::optional<JsonTexts> en_;
};

TEST_F(CodeTextsTest, EverySectionHoldsExactlyItsEnumerationsKeysInOrder) {
    expectSectionMatchesTable<NativeError>();
    expectSectionMatchesTable<NativeWarning>();
    expectSectionMatchesTable<WebError>();
}

// Pins exact wording for a few values of the three enumerations, so rewording one of these texts
// in a translation file means changing it here too.
TEST_F(CodeTextsTest, MessagesOfBothLanguages) {
    struct Case {
        TrtcEngineErrorCode value;
        std::string zh;
        std::string en;
    };
    const Case cases[] = {
        {NativeError::failed, "暂未归类的通用错误", "Unclassified general error"},
        {NativeError::screenCaptureStopped, "录屏被系统中止", "Screen recording was stopped by the system"},
        {NativeError::serverCenterConnRoomInvalidSeq, "连麦请求序号错乱",
         "The sequence number of the co-hosting request is out of order"},
        {NativeWarning::virtualBackgroundPerformanceInsufficient, "虚拟背景性能不足",
         "Insufficient performance for virtual background"},
        {WebError::operationFailedVideoDecodeFailed, "视频解码失败，通常是设备不支持 H264 解码",
         "Video decoding failed, usually because the device does not support H.264 decoding"},
        {WebError::operationFailedAudioDecodeFailed, "音频解码失败，请升级到最新版本 SDK 或系统版本",
         "Audio decoding failed. Please upgrade to the latest SDK or system version"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.displayMessage(*zh_), c.zh) << c.value.toString();
        EXPECT_EQ(c.value.displayMessage(*en_), c.en) << c.value.toString();
    }
}

TEST_F(CodeTextsTest, NetworkQualityLabelsAreInTheTranslations) {
    for (auto quality : app::kTrtcEngineNetworkQualities) {
        EXPECT_NO_THROW(app::label(quality, *zh_)) << app::labelKey(quality);
        EXPECT_NO_THROW(app::label(quality, *en_)) << app::labelKey(quality);
    }
    // The loop proves only that a text exists for each quality; these two lines also check that
    // the right text comes back in each language.
    EXPECT_EQ(app::label(TrtcEngineNetworkQuality::down, *zh_), "断开");
    EXPECT_EQ(app::label(TrtcEngineNetworkQuality::down, *en_), "Disconnected");
}

}  // namespace
