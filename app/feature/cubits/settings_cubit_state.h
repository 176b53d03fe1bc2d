#pragma once
// The settings state: the user's own training options and devices (local),
// what the feature flags give as defaults and what they force, a few stream
// profile values from the flags, the section shown, the stored locale and the
// role of the last session. The effective value of an option is the first
// present one of forced, local and default, else a built-in value.
//
// Two JSON forms: the persisted form (the stored locale and the local values,
// every key always written) and the sync form handed to the settings window
// (the persisted form with the section, the role, the defaults and the
// forces; no stream profile values).
//
// Readers never fail: a value of the wrong kind is dropped with a warning to
// the given logger (none when it is null).
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/app_locale.h"
#include "feature/apis/tavrin_user_type.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/enums/trtc_settings_types.h"
#include "feature/enums/settings_section.h"
#include "json/strict.h"

namespace app {

class LocaleSettings;
class Logger;

// The id of the device-list option that follows the system default device.
// It is never stored as a choice; a layer that holds it reads as absent.
inline constexpr std::string_view kDefaultDeviceId = "__default__";

// One layer of settings; an absent value means no opinion at this layer.
// Device ids are never empty.
struct SettingsValues {
    std::optional<bool> isVirtualBackgroundEnabled;
    std::optional<bool> isAcousticEchoCancellationEnabled;
    std::optional<bool> isAcousticNoiseSuppressionEnabled;
    std::optional<bool> isAcousticGainControlEnabled;
    std::optional<TrtcDecoderStrategy> decoderStrategy;
    std::optional<TrtcEncoderStrategy> encoderStrategy;
    std::optional<TrtcNetworkQosPreference> networkQosPreference;
    std::optional<std::string> microphoneDeviceId;
    std::optional<std::string> cameraDeviceId;
    std::optional<std::string> speakerDeviceId;

    // True when all ten values are absent.
    bool isEmpty() const;

    // An object of the present values only, keys in field order; the
    // enumerations by value name.
    json::Value toJson() const;
    // Takes each known key on its own: a value of the wrong kind (an unknown
    // name, an empty device id) is absent with the warning "Ignoring invalid
    // setting <key>: <value>"; null is absent silently; unknown keys are
    // ignored. null gives the empty record; any other value that is not an
    // object gives it with the warning "Ignoring settings because the value
    // is not a map: <value>". JSON object keys are always texts, so the
    // warning for a key that is not one cannot arise here.
    static SettingsValues fromJson(const json::Value& value, Logger* logger);

    bool operator==(const SettingsValues&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SettingsValues& values);

class SettingsCubitState {
public:
    SettingsSection selectedSection = SettingsSection::training;
    std::optional<AppLocale> localLocale;
    std::optional<TavrinUserType> userType;
    SettingsValues localSettings;
    // From the feature flags only; never persisted.
    std::optional<GrowthbookStreamResolution> growthbookFeatureTrtcMainStreamResolution;
    std::optional<std::int64_t> growthbookFeatureTrtcSubStreamResolutionMaximumPixels;
    std::optional<std::int64_t> growthbookFeatureTrtcMainStreamFps;
    std::optional<std::int64_t> growthbookFeatureTrtcSubStreamFps;
    std::optional<TrtcNetworkQosPreference> growthbookFeatureTrtcNetworkQos;
    SettingsValues settingsDefaults;
    SettingsValues settingsForces;

    bool operator==(const SettingsCubitState&) const = default;

    // Effective values: forced, local, default, then the built-in value.
    // Virtual background is built in only for a coach.
    bool isVirtualBackgroundEnabled() const;
    bool isAcousticEchoCancellationEnabled() const;
    bool isAcousticNoiseSuppressionEnabled() const;
    bool isAcousticGainControlEnabled() const;
    TrtcDecoderStrategy decoderStrategy() const;
    TrtcEncoderStrategy encoderStrategy() const;
    // Forced, local, default, the network flag, then clear.
    TrtcNetworkQosPreference networkQosPreference() const;
    // Absent: follow the system default device ("__default__" reads so).
    std::optional<std::string> microphoneDeviceId() const;
    std::optional<std::string> cameraDeviceId() const;
    std::optional<std::string> speakerDeviceId() const;
    DeviceSelection deviceSelection() const;
    // The stream profile flags, else 480 x 300, 921600 pixels, 15 and 10 fps.
    GrowthbookStreamResolution mainStreamResolution() const;
    std::int64_t subStreamResolutionMaximumPixels() const;
    std::int64_t mainStreamFps() const;
    std::int64_t subStreamFps() const;
    // The stored locale, else the window's current one.
    AppLocale appLocale(const LocaleSettings& localeSettings) const;

    // Whether the flags force an id (any id) for the device type.
    bool isDeviceForced(ClassroomDeviceType type) const;
    // The effective id of the device type.
    std::optional<std::string> deviceIdFor(ClassroomDeviceType type) const;

    // Update operations. Each returns the new state; one that is refused
    // (the key is forced) returns this state unchanged.
    SettingsCubitState updateVirtualBackgroundEnabled(bool enabled) const;
    SettingsCubitState updateEchoCancellationEnabled(bool enabled) const;
    SettingsCubitState updateAiNoiseReductionEnabled(bool enabled) const;
    SettingsCubitState updateAutomaticGainControlEnabled(bool enabled) const;
    SettingsCubitState updateDecoderStrategy(TrtcDecoderStrategy strategy) const;
    SettingsCubitState updateEncoderStrategy(TrtcEncoderStrategy strategy) const;
    SettingsCubitState updateNetworkQosPreference(TrtcNetworkQosPreference preference) const;
    // Sets the local id of the device type; "__default__", an empty id and
    // an absent one clear the local choice. Refused while the type is forced.
    SettingsCubitState copyWithDeviceId(ClassroomDeviceType type, std::optional<std::string> id) const;
    // Clears the three local device ids, keeps the other local values.
    SettingsCubitState restoreDeviceDefaults() const;
    // Keeps only the three local device ids of the local values.
    SettingsCubitState restoreTrainingDefaults() const;
    SettingsCubitState selectSection(SettingsSection section) const;

    // The persisted form: "locale" and the ten local values, every key
    // present, null for absent; gain control before noise suppression.
    json::Value toPersistedJson() const;
    // The locale by exact name, the local values by SettingsValues::fromJson
    // of the whole value; defaults, forces and flag values empty.
    static SettingsCubitState fromPersistedJson(const json::Value& value, SettingsSection selectedSection,
                                                std::optional<TavrinUserType> userType, Logger* logger);

    // The sync form: "selectedSection", "userType" (left out without a
    // role), "settingsDefaults", "settingsForces", then the persisted form.
    json::Value toSyncJson() const;
    // An unknown or missing section reads as training; a role by its exact
    // name, else none.
    static SettingsCubitState fromSyncJson(const json::Value& value, Logger* logger);
};

std::ostream& operator<<(std::ostream& os, const SettingsCubitState& state);

}  // namespace app
