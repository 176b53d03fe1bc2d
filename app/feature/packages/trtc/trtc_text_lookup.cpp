#include "trtc_text_lookup.h"

namespace app {

std::optional<std::string> LocaleTextLookup::lookup(std::string_view dottedPath) const {
    const auto value = catalogOf(settings_->currentLocale()).lookup(dottedPath);
    if (!value.isText()) return std::nullopt;
    return value.text().toStdString();
}

}  // namespace app
