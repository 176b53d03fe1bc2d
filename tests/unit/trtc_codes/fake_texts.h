#pragma once
// A text tree stand-in for the code tables: one flat table per language, the
// current one switchable between reads, and a record of the paths asked.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trtc_codes/text_lookup.h"

namespace trtc_codes_test {

using TextTable = std::map<std::string, std::string, std::less<>>;

class SwitchableTexts : public app::TextLookup {
public:
    SwitchableTexts(TextTable zh, TextTable en) : zh_(std::move(zh)), en_(std::move(en)) {}

    void useChinese() { current_ = &zh_; }
    void useEnglish() { current_ = &en_; }

    std::optional<std::string> lookup(std::string_view dottedPath) const override {
        asked.emplace_back(dottedPath);
        auto it = current_->find(dottedPath);
        if (it == current_->end()) return std::nullopt;
        return it->second;
    }

    mutable std::vector<std::string> asked;

private:
    TextTable zh_;
    TextTable en_;
    const TextTable* current_ = &zh_;
};

}  // namespace trtc_codes_test
