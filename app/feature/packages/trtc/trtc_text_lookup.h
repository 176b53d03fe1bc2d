#pragma once
// The engine code tables read their messages from the window's current tree.
#include "core/i18n/locale_settings.h"
#include "trtc_codes/text_lookup.h"

namespace app {

// Answers from the tree of the settings' current locale at every lookup, so
// a message read after a locale change is in the new language.
class LocaleTextLookup final : public TextLookup {
public:
    explicit LocaleTextLookup(const LocaleSettings& settings) : settings_(&settings) {}
    std::optional<std::string> lookup(std::string_view dottedPath) const override;
    std::optional<std::string> format(std::string_view dottedPath, const std::vector<Param>& params) const override;

private:
    const LocaleSettings* settings_;
};

}  // namespace app
