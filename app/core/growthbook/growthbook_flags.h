#pragma once
// Every feature flag of the system with its typed reader and default (the
// automatic log upload reads its interval flag itself: see
// resolveAutoLogUploadInterval in feature/cubits/auto_log_cubit.h). A
// reader takes the window's flag client, or null while there is none
// (Growthbook::growthbookSdk()), and applies its own default when the client,
// the flag or a value of the right type is absent. Every lookup through a
// client writes the feature-usage log line.
//
// Numbers taken as whole numbers drop their fraction (toward zero); intervals
// are rounded to the nearest second, halves away from zero. A boolean flag
// whose value is not a boolean counts as absent.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "flags/client.h"

namespace app {

class Logger;

inline constexpr const char* kGrowthbookFlagSls = "tavrin-sls";
inline constexpr const char* kGrowthbookFlagSettingsDefault = "tavrin-settings-default";
inline constexpr const char* kGrowthbookFlagSettingsForce = "tavrin-settings-force";
inline constexpr const char* kGrowthbookFlagMainStreamResolution = "tavrin-trtc-main-stream-resolution";
inline constexpr const char* kGrowthbookFlagSubStreamMaximumPixels = "tavrin-trtc-sub-stream-resolution-maximum-pixels";
inline constexpr const char* kGrowthbookFlagMainStreamFps = "tavrin-trtc-main-stream-fps";
inline constexpr const char* kGrowthbookFlagSubStreamFps = "tavrin-trtc-sub-stream-fps";
inline constexpr const char* kGrowthbookFlagNetworkQos = "tavrin-trtc-network-qos";
inline constexpr const char* kGrowthbookFlagAutoLogUploadInterval = "tavrin-classroom-ongoing-auto-log-upload-interval";
inline constexpr const char* kGrowthbookFlagPresenceNoticeEnabled = "tavrin-classroom-presence-notice-enabled";
inline constexpr const char* kGrowthbookFlagPresenceSyncInterval = "tavrin-classroom-presence-sync-interval";
inline constexpr const char* kGrowthbookFlagRoomEventEnabled = "tavrin-classroom-room-event-enabled";
inline constexpr const char* kGrowthbookFlagFinishConfirmDialogEnabled = "tavrin-classroom-finish-confirm-dialog-enabled";
inline constexpr const char* kGrowthbookFlagTrtcNativeAudio = "tavrin-trtc-native-audio";

inline constexpr std::array<const char*, 14> kGrowthbookFlagKeys = {
    kGrowthbookFlagSls,
    kGrowthbookFlagSettingsDefault,
    kGrowthbookFlagSettingsForce,
    kGrowthbookFlagMainStreamResolution,
    kGrowthbookFlagSubStreamMaximumPixels,
    kGrowthbookFlagMainStreamFps,
    kGrowthbookFlagSubStreamFps,
    kGrowthbookFlagNetworkQos,
    kGrowthbookFlagAutoLogUploadInterval,
    kGrowthbookFlagPresenceNoticeEnabled,
    kGrowthbookFlagPresenceSyncInterval,
    kGrowthbookFlagRoomEventEnabled,
    kGrowthbookFlagFinishConfirmDialogEnabled,
    kGrowthbookFlagTrtcNativeAudio,
};

struct GrowthbookStreamResolution {
    double width = 0;
    double height = 0;
    bool operator==(const GrowthbookStreamResolution&) const = default;
};

enum class GrowthbookNetworkQos { clear, smooth };

inline constexpr GrowthbookStreamResolution kDefaultMainStreamResolution{480, 300};
inline constexpr std::int64_t kDefaultSubStreamMaximumPixels = 921600;
inline constexpr std::int64_t kDefaultMainStreamFps = 15;
inline constexpr std::int64_t kDefaultSubStreamFps = 10;
inline constexpr std::chrono::seconds kDefaultAutoLogUploadInterval{600};
inline constexpr std::chrono::seconds kMinimumAutoLogUploadInterval{300};
inline constexpr std::chrono::seconds kDefaultPresenceSyncInterval{5};
inline constexpr std::chrono::seconds kMinimumPresenceSyncInterval{2};
inline constexpr std::chrono::seconds kMaximumPresenceSyncInterval{30};
// Longer intervals are cut to this, so that any interval is a valid timer delay.
inline constexpr std::chrono::seconds kMaximumFlagInterval{365LL * 24 * 3600};

// A flag number as a whole number, cut toward zero; none for anything that is
// not a number and for a number outside the range of int64 (NaN, infinities).
std::optional<std::int64_t> flagWholeNumber(const nlohmann::ordered_json& value);

// The flag's value through the client (logged as a feature usage); null
// without a client or value.
nlohmann::ordered_json lookupGrowthbookFlag(flags::Client* client, std::string_view key);

// "tavrin-sls": a boolean; true otherwise.
bool readSlsEnabledFlag(flags::Client* client);
// "tavrin-settings-default" / "tavrin-settings-force": the settings record
// when the value is an object; none otherwise.
std::optional<nlohmann::ordered_json> readSettingsDefaultFlag(flags::Client* client);
std::optional<nlohmann::ordered_json> readSettingsForceFlag(flags::Client* client);
// "tavrin-trtc-main-stream-resolution": {"width": number, "height": number};
// 480 x 300 otherwise. A value that is not an object (null included) also
// logs the error "Failed to parse GrowthBook feature <key> value: <value>".
GrowthbookStreamResolution readMainStreamResolutionFlag(flags::Client* client, Logger& logger);
// Whole numbers: 921600 pixels, 15 and 10 frames per second otherwise.
std::int64_t readSubStreamMaximumPixelsFlag(flags::Client* client);
std::int64_t readMainStreamFpsFlag(flags::Client* client);
std::int64_t readSubStreamFpsFlag(flags::Client* client);
// "tavrin-trtc-network-qos": exactly "clear" or "smooth"; none otherwise (the
// settings decide what applies then).
std::optional<GrowthbookNetworkQos> readNetworkQosFlag(flags::Client* client);
// "tavrin-classroom-presence-sync-interval" in seconds: absent or not a
// number 5 s; rounded; zero or less is zero (off); otherwise within 2 to 30 s.
std::chrono::seconds readPresenceSyncIntervalFlag(flags::Client* client);
// Booleans that default to true.
bool readPresenceNoticeEnabledFlag(flags::Client* client);
bool readRoomEventEnabledFlag(flags::Client* client);
bool readFinishConfirmDialogEnabledFlag(flags::Client* client);
// "tavrin-trtc-native-audio": true only for an object whose "macos" entry is
// the boolean true.
bool readTrtcNativeAudioFlag(flags::Client* client);

}  // namespace app
