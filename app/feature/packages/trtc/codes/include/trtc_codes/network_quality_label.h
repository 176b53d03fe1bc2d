#pragma once
// The short display word of a network-quality value, kept in the text tree
// under "trtc.networkQuality." followed by the value's name.
#include <string>

#include "trtc_codes/network_quality.h"
#include "trtc_codes/text_lookup.h"

namespace app {

// "trtc.networkQuality.veryBad" for veryBad.
std::string labelKey(TrtcEngineNetworkQuality quality);

// The label read from `texts` at this call (pass the window's current tree).
// Throws std::out_of_range when the tree has no text for the key.
std::string label(TrtcEngineNetworkQuality quality, const TextLookup& texts);

}  // namespace app
