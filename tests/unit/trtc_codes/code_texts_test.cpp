// Checks the code tables against the translation data: every value's key is
// in the section of its enumeration, in both languages, in declaration order
// and with nothing else beside it. Reads the app's translation files when they
// exist, else the code-table drafts; skips when neither is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trtc_codes/engine_error_code.h"
#include "trtc_codes/network_quality_label.h"

using app::TrtcEngineErrorCode;
using app::TrtcEngineNetworkQuality;
using Json = nlohmann::ordered_json;
using NativeError = app::TrtcEngineNativeErrorCode;
using NativeWarning = app::TrtcEngineNativeWarningCode;
using WebError = app::TrtcEngineWebErrorCode;

namespace {

// A text tree read from one locale's JSON: sections as nested objects, or
// dotted keys at the top level.
class JsonTexts : public app::TextLookup {
public:
    explicit JsonTexts(Json data) : data_(std::move(data)) {}

    std::optional<std::string> lookup(std::string_view dottedPath) const override {
        const Json* node = &data_;
        std::string_view rest = dottedPath;
        while (node->is_object()) {
            const auto dot = rest.find('.');
            const std::string segment(rest.substr(0, dot));
            auto it = node->find(segment);
            if (it == node->end()) break;
            node = &*it;
            if (dot == std::string_view::npos) {
                if (node->is_string()) return node->get<std::string>();
                break;
            }
            rest.remove_prefix(dot + 1);
        }
        auto flat = data_.find(std::string(dottedPath));
        if (flat != data_.end() && flat->is_string()) return flat->get<std::string>();
        return std::nullopt;
    }

    // The keys of `section` in file order, without the section's prefix.
    std::vector<std::string> sectionKeys(const std::string& section) const {
        std::vector<std::string> keys;
        if (auto it = data_.find(section); it != data_.end() && it->is_object()) {
            for (const auto& [key, _] : it->items()) keys.push_back(key);
            return keys;
        }
        const std::string prefix = section + ".";
        for (const auto& [key, _] : data_.items()) {
            if (key.starts_with(prefix)) keys.push_back(key.substr(prefix.size()));
        }
        return keys;
    }

private:
    Json data_;
};

struct TextFiles {
    std::filesystem::path zh;
    std::filesystem::path en;
    bool appTranslations = false;  // the app's files, which hold every section
};

std::optional<TextFiles> findTextFiles() {
    namespace fs = std::filesystem;
    const fs::path app(VELMORA_TEST_I18N_DIR);
    if (fs::exists(app / "strings_zh_Hans.json") && fs::exists(app / "strings_en.json")) {
        return TextFiles{app / "strings_zh_Hans.json", app / "strings_en.json", true};
    }
    const fs::path drafts(VELMORA_TEST_CODETABLES_DIR);
    if (fs::exists(drafts / "codetables_zh_Hans.json") && fs::exists(drafts / "codetables_en.json")) {
        return TextFiles{drafts / "codetables_zh_Hans.json", drafts / "codetables_en.json", false};
    }
    return std::nullopt;
}

JsonTexts load(const std::filesystem::path& path) {
    std::ifstream in(path);
    return JsonTexts(Json::parse(in));
}

class CodeTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = findTextFiles();
        if (!files_) GTEST_SKIP() << "no translation files found";
        zh_.emplace(load(files_->zh));
        en_.emplace(load(files_->en));
    }

    template <typename E>
    void expectSectionMatchesTable() {
        using Traits = app::TrtcEngineCodeTraits<E>;
        std::vector<std::string> names;
        for (const auto& row : app::trtcEngineCodes<E>()) names.emplace_back(row.name);
        for (const JsonTexts* texts : {&*zh_, &*en_}) {
            EXPECT_EQ(texts->sectionKeys(std::string(Traits::section)), names) << Traits::section;
            for (const auto& row : app::trtcEngineCodes<E>()) {
                const TrtcEngineErrorCode value = row.value;
                std::string message;
                ASSERT_NO_THROW(message = value.displayMessage(*texts)) << value.textKey();
                EXPECT_FALSE(message.empty()) << value.textKey();
            }
        }
    }

    std::optional<TextFiles> files_;
    std::optional<JsonTexts> zh_;
    std::optional<JsonTexts> en_;
};

TEST_F(CodeTextsTest, EverySectionHoldsExactlyItsEnumerationsKeysInOrder) {
    expectSectionMatchesTable<NativeError>();
    expectSectionMatchesTable<NativeWarning>();
    expectSectionMatchesTable<WebError>();
}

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

TEST_F(CodeTextsTest, NetworkQualityLabelsAreInTheAppsTranslations) {
    if (!files_->appTranslations) GTEST_SKIP() << "the code-table drafts hold no labels";
    for (auto quality : app::kTrtcEngineNetworkQualities) {
        EXPECT_NO_THROW(app::label(quality, *zh_)) << app::labelKey(quality);
        EXPECT_NO_THROW(app::label(quality, *en_)) << app::labelKey(quality);
    }
    EXPECT_EQ(app::label(TrtcEngineNetworkQuality::down, *zh_), "断开");
    EXPECT_EQ(app::label(TrtcEngineNetworkQuality::down, *en_), "Disconnected");
}

}  // namespace
