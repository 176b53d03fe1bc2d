#pragma once
// The "tavrin_device_manager" channel of a window: reads and sets the output
// volume of one audio device for the app.
//
//   "getSpeakerVolume" {deviceId: string}                  -> integer 0..100, or null
//   "setSpeakerVolume" {deviceId: string, volume: integer} -> null
//
// The work runs on the service's worker; the window's thread only waits.
#include "embedder/channel.h"
#include "platform/speaker_volume.h"

namespace host {

inline constexpr char kTavrinDeviceManagerPluginKey[] = "TavrinDeviceManagerPlugin";
inline constexpr char kDeviceManagerChannel[] = "tavrin_device_manager";

// Installs the channel's handler on one window's messenger. volumes is shared
// by every window and must outlive them all.
void registerTavrinDeviceManagerPlugin(embedder::BinaryMessenger& messenger, SpeakerVolumeService& volumes);

}  // namespace host
