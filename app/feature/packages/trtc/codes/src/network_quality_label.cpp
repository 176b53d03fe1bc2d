/*
 * Maps a network quality to a key under "trtc.networkQuality." and reads its text from the given
 * tree; a key without text throws std::out_of_range naming it.
 */
#include "trtc_codes/network_quality_label.h"

#include <stdexcept>

namespace app {

std::string labelKey(TrtcEngineNetworkQuality quality) {
    return "trtc.networkQuality." + std::string(name(quality));
}

std::string label(TrtcEngineNetworkQuality quality, const TextLookup& texts) {
    const std::string key = labelKey(quality);
    std::optional<std::string> text = texts.lookup(key);
    if (!text) throw std::out_of_range("No text for key " + key);
    return std::move(*text);
}

}  // namespace app
