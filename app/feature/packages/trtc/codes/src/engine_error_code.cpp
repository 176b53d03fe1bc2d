/*
 * Builds an engine error code's two dotted names, type plus entry name and section plus entry
 * name, and uses the second as the key of its display text; a key without text throws
 * std::out_of_range.
 */
#include "trtc_codes/engine_error_code.h"

namespace app {

std::string TrtcEngineErrorCode::toString() const {
    std::string out(typeName());
    out += '.';
    out += name();
    return out;
}

std::string TrtcEngineErrorCode::textKey() const {
    // The section comes from the traits of the enum type actually held.
    std::string out(visit([](const auto& entry) {
        return TrtcEngineCodeTraits<std::remove_cvref_t<decltype(entry.value)>>::section;
    }));
    out += '.';
    out += name();
    return out;
}

std::string TrtcEngineErrorCode::displayMessage(const TextLookup& texts) const {
    const std::string key = textKey();
    std::optional<std::string> text = texts.lookup(key);
    if (!text) throw std::out_of_range("No text for key " + key);
    return std::move(*text);
}

}  // namespace app
