/*
 * Works out the effective settings from several layers and converts the state to and from JSON.
 * The getters for user-adjustable settings look at forced, local and default values in that order
 * before they fall back, while the update methods return a changed copy and write only the local
 * layer. The persisted form holds the locale and the local values; the sync form adds section,
 * role, defaults and forces. SettingsValues::fromJson reads the values for both forms. Nothing
 * here emits or stores, so a caller has to pass the returned state on.
 */
#include "feature/cubits/settings_cubit_state.h"

#include <utility>

#include "core/growthbook/value_text.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"

namespace app {

namespace {

using OptionalId = std::optional<std::string>;

// Keys of the settings values, in field order.
constexpr const char* kVirtualBackgroundKey = "isVirtualBackgroundEnabled";
constexpr const char* kEchoCancellationKey = "isAcousticEchoCancellationEnabled";
constexpr const char* kNoiseSuppressionKey = "isAcousticNoiseSuppressionEnabled";
constexpr const char* kGainControlKey = "isAcousticGainControlEnabled";
constexpr const char* kDecoderStrategyKey = "decoderStrategy";
constexpr const char* kEncoderStrategyKey = "encoderStrategy";
constexpr const char* kNetworkQosPreferenceKey = "networkQosPreference";
constexpr const char* kMicrophoneDeviceIdKey = "microphoneDeviceId";
constexpr const char* kCameraDeviceIdKey = "cameraDeviceId";
constexpr const char* kSpeakerDeviceIdKey = "speakerDeviceId";

// The locale lies beside the settings values in one flat object, and the sync form adds the other
// four keys to that same object. None of these names may therefore equal a settings key.
constexpr const char* kLocaleKey = "locale";
constexpr const char* kSelectedSectionKey = "selectedSection";
constexpr const char* kUserTypeKey = "userType";
constexpr const char* kSettingsDefaultsKey = "settingsDefaults";
constexpr const char* kSettingsForcesKey = "settingsForces";

// An absent value becomes an explicit null here and in the two helpers below, so the persisted
// form carries every key whether or not it is set.
json::Value flagJson(const std::optional<bool>& value) { return value ? json::Value(*value) : json::Value(nullptr); }

template <typename E>
json::Value nameJson(const std::optional<E>& value) {
    return value ? json::Value(std::string(value->name())) : json::Value(nullptr);
}

json::Value textJson(const OptionalId& value) { return value ? json::Value(*value) : json::Value(nullptr); }

void warn(Logger* logger, const std::string& message) {
    if (logger) logger->warning(message);
}

// One key of a settings object: null is absent silently; a value that
// `read` does not accept is absent with a warning.
template <typename T, typename Read>
std::optional<T> readSetting(const json::Value& object, const char* key, Read read, Logger* logger) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    std::optional<T> value = read(*it);
    // For example, "yes" under an on/off key is logged with its text and then treated as if the
    // key were missing, so a lower layer or the fallback decides.
    if (!value) warn(logger, std::string("Ignoring invalid setting ") + key + ": " + jsonValueText(*it));
    return value;
}

std::optional<bool> readFlag(const json::Value& v) {
    // There is no conversion: 1 or "true" is refused, and readSetting then warns.
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

template <typename E>
std::optional<E> readName(const json::Value& v) {
    if (!v.is_string()) return std::nullopt;
    // Only the kind of the value is checked here. What becomes of an unknown name is up to
    // E::fromName.
    return E::fromName(v.get_ref<const std::string&>());
}

OptionalId readDeviceId(const json::Value& v) {
    // Empty text is refused like a wrong kind and so causes a warning. The default device id
    // passes and is kept as a present value, which layeredDeviceId interprets later.
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) return std::nullopt;
    return v.get<std::string>();
}

// The first present value among forced, local and default.
template <typename T>
std::optional<T> layered(const SettingsCubitState& s, std::optional<T> SettingsValues::*field) {
    // The test is for presence, not for the value inside: a forced false beats a local true, and
    // the result is false.
    if (s.settingsForces.*field) return s.settingsForces.*field;
    if (s.localSettings.*field) return s.localSettings.*field;
    // This may be empty too, and then the caller supplies the last fallback.
    return s.settingsDefaults.*field;
}

OptionalId layeredDeviceId(const SettingsCubitState& s, OptionalId SettingsValues::*field) {
    OptionalId id = layered(s, field);
    // The default id is translated only after the layers are resolved. A forced default id
    // therefore hides a local "mic-1" and yields no id, instead of letting the local choice
    // through.
    if (id == kDefaultDeviceId) return std::nullopt;
    return id;
}

// Returning a pointer to the member lets the same mapping serve reading, the forced check and
// writing. A new device type needs a case here, or it would use the speaker's field.
OptionalId SettingsValues::*deviceField(ClassroomDeviceType type) {
    switch (type) {
        case ClassroomDeviceType::speaker: return &SettingsValues::speakerDeviceId;
        case ClassroomDeviceType::microphone: return &SettingsValues::microphoneDeviceId;
        case ClassroomDeviceType::camera: return &SettingsValues::cameraDeviceId;
    }
    return &SettingsValues::speakerDeviceId;
}

// The local value of one key set, unless the flags force that key.
template <typename T>
SettingsCubitState updateLocal(const SettingsCubitState& s, std::optional<T> SettingsValues::*field, T value) {
    // A forced key gives back an equal state, so distinct emission announces nothing, and the
    // attempted value is not remembered for the time after the force ends.
    if ((s.settingsForces.*field).has_value()) return s;
    SettingsCubitState next = s;
    next.localSettings.*field = std::move(value);
    return next;
}

// Needs an exact match with one of the listed names. Unknown text gives no role rather than some
// default role.
std::optional<TavrinUserType> userTypeFromName(std::string_view text) {
    for (TavrinUserType::Value v : TavrinUserType::values()) {
        if (TavrinUserType(v).name() == text) return TavrinUserType(v);
    }
    return std::nullopt;
}

}  // namespace

// --- SettingsValues ---

bool SettingsValues::isEmpty() const { return *this == SettingsValues{}; }

// Absent values are left out here, whereas toPersistedJson writes them as null. fromJson reads
// both as absent, so either form restores the same values.
json::Value SettingsValues::toJson() const {
    json::Value out = json::Value::object();
    if (isVirtualBackgroundEnabled) out[kVirtualBackgroundKey] = *isVirtualBackgroundEnabled;
    if (isAcousticEchoCancellationEnabled) out[kEchoCancellationKey] = *isAcousticEchoCancellationEnabled;
    if (isAcousticNoiseSuppressionEnabled) out[kNoiseSuppressionKey] = *isAcousticNoiseSuppressionEnabled;
    if (isAcousticGainControlEnabled) out[kGainControlKey] = *isAcousticGainControlEnabled;
    if (decoderStrategy) out[kDecoderStrategyKey] = std::string(decoderStrategy->name());
    if (encoderStrategy) out[kEncoderStrategyKey] = std::string(encoderStrategy->name());
    if (networkQosPreference) out[kNetworkQosPreferenceKey] = std::string(networkQosPreference->name());
    if (microphoneDeviceId) out[kMicrophoneDeviceIdKey] = *microphoneDeviceId;
    if (cameraDeviceId) out[kCameraDeviceIdKey] = *cameraDeviceId;
    if (speakerDeviceId) out[kSpeakerDeviceIdKey] = *speakerDeviceId;
    return out;
}

// Each key is read on its own, so one invalid value costs only that setting. Keys it does not know
// are ignored without a warning, which lets callers pass a larger object that holds the settings
// among other entries.
SettingsValues SettingsValues::fromJson(const json::Value& value, Logger* logger) {
    // Null counts as no settings and stays silent, while any other value that is not an object is
    // logged before the same empty result is returned.
    if (value.is_null()) return {};
    if (!value.is_object()) {
        warn(logger, "Ignoring settings because the value is not a map: " + jsonValueText(value));
        return {};
    }
    SettingsValues out;
    out.isVirtualBackgroundEnabled = readSetting<bool>(value, kVirtualBackgroundKey, readFlag, logger);
    out.isAcousticEchoCancellationEnabled = readSetting<bool>(value, kEchoCancellationKey, readFlag, logger);
    out.isAcousticNoiseSuppressionEnabled = readSetting<bool>(value, kNoiseSuppressionKey, readFlag, logger);
    out.isAcousticGainControlEnabled = readSetting<bool>(value, kGainControlKey, readFlag, logger);
    out.decoderStrategy =
        readSetting<TrtcDecoderStrategy>(value, kDecoderStrategyKey, readName<TrtcDecoderStrategy>, logger);
    out.encoderStrategy =
        readSetting<TrtcEncoderStrategy>(value, kEncoderStrategyKey, readName<TrtcEncoderStrategy>, logger);
    out.networkQosPreference = readSetting<TrtcNetworkQosPreference>(value, kNetworkQosPreferenceKey,
                                                                     readName<TrtcNetworkQosPreference>, logger);
    out.microphoneDeviceId = readSetting<std::string>(value, kMicrophoneDeviceIdKey, readDeviceId, logger);
    out.cameraDeviceId = readSetting<std::string>(value, kCameraDeviceIdKey, readDeviceId, logger);
    out.speakerDeviceId = readSetting<std::string>(value, kSpeakerDeviceIdKey, readDeviceId, logger);
    return out;
}

std::ostream& operator<<(std::ostream& os, const SettingsValues& values) { return os << values.toJson().dump(); }

// --- SettingsCubitState ---

bool SettingsCubitState::isVirtualBackgroundEnabled() const {
    // With no layer set, the role decides: on for a teacher, off for another role or when the role
    // is unknown. A forced or local false still turns it off for a teacher.
    return layered(*this, &SettingsValues::isVirtualBackgroundEnabled)
        .value_or(userType.has_value() && *userType == TavrinUserType::teacher);
}

bool SettingsCubitState::isAcousticEchoCancellationEnabled() const {
    // Echo cancellation, noise suppression and gain control are all on unless some layer says
    // otherwise.
    return layered(*this, &SettingsValues::isAcousticEchoCancellationEnabled).value_or(true);
}

bool SettingsCubitState::isAcousticNoiseSuppressionEnabled() const {
    return layered(*this, &SettingsValues::isAcousticNoiseSuppressionEnabled).value_or(true);
}

bool SettingsCubitState::isAcousticGainControlEnabled() const {
    return layered(*this, &SettingsValues::isAcousticGainControlEnabled).value_or(true);
}

TrtcDecoderStrategy SettingsCubitState::decoderStrategy() const {
    return layered(*this, &SettingsValues::decoderStrategy).value_or(TrtcDecoderStrategy::forceHardware);
}

TrtcEncoderStrategy SettingsCubitState::encoderStrategy() const {
    return layered(*this, &SettingsValues::encoderStrategy).value_or(TrtcEncoderStrategy::preferHardware);
}

TrtcNetworkQosPreference SettingsCubitState::networkQosPreference() const {
    // This setting has one more source: a separate flag, asked after the three layers and before
    // the fixed fallback. With smooth in settingsDefaults and clear in that flag, the result is
    // smooth.
    if (auto value = layered(*this, &SettingsValues::networkQosPreference)) return *value;
    return growthbookFeatureTrtcNetworkQos.value_or(TrtcNetworkQosPreference::clear);
}

std::optional<std::string> SettingsCubitState::microphoneDeviceId() const {
    return layeredDeviceId(*this, &SettingsValues::microphoneDeviceId);
}

std::optional<std::string> SettingsCubitState::cameraDeviceId() const {
    return layeredDeviceId(*this, &SettingsValues::cameraDeviceId);
}

std::optional<std::string> SettingsCubitState::speakerDeviceId() const {
    return layeredDeviceId(*this, &SettingsValues::speakerDeviceId);
}

DeviceSelection SettingsCubitState::deviceSelection() const {
    // The values are passed by position and share one type, so the compiler would not notice a
    // swap. Keep microphone, camera, speaker in the order DeviceSelection takes them.
    return {microphoneDeviceId(), cameraDeviceId(), speakerDeviceId()};
}

GrowthbookStreamResolution SettingsCubitState::mainStreamResolution() const {
    // The resolution, pixel limit and frame rates come from flags alone. They have no forced,
    // local or default layer, just a constant used while the flag gives nothing.
    return growthbookFeatureTrtcMainStreamResolution.value_or(kDefaultMainStreamResolution);
}

std::int64_t SettingsCubitState::subStreamResolutionMaximumPixels() const {
    return growthbookFeatureTrtcSubStreamResolutionMaximumPixels.value_or(kDefaultSubStreamMaximumPixels);
}

std::int64_t SettingsCubitState::mainStreamFps() const {
    return growthbookFeatureTrtcMainStreamFps.value_or(kDefaultMainStreamFps);
}

std::int64_t SettingsCubitState::subStreamFps() const {
    return growthbookFeatureTrtcSubStreamFps.value_or(kDefaultSubStreamFps);
}

AppLocale SettingsCubitState::appLocale(const LocaleSettings& localeSettings) const {
    // The argument of value_or is evaluated in any case, so currentLocale() is called even when a
    // local locale is set.
    return localLocale.value_or(localeSettings.currentLocale());
}

bool SettingsCubitState::isDeviceForced(ClassroomDeviceType type) const {
    // Presence alone counts: a forced default id makes the device forced although deviceIdFor
    // returns no id for it.
    return (settingsForces.*deviceField(type)).has_value();
}

std::optional<std::string> SettingsCubitState::deviceIdFor(ClassroomDeviceType type) const {
    return layeredDeviceId(*this, deviceField(type));
}

SettingsCubitState SettingsCubitState::updateVirtualBackgroundEnabled(bool enabled) const {
    // Like the updates that follow, this goes through updateLocal, so the forced check is made in
    // one place and the original state stays unchanged.
    return updateLocal(*this, &SettingsValues::isVirtualBackgroundEnabled, enabled);
}

SettingsCubitState SettingsCubitState::updateEchoCancellationEnabled(bool enabled) const {
    return updateLocal(*this, &SettingsValues::isAcousticEchoCancellationEnabled, enabled);
}

SettingsCubitState SettingsCubitState::updateAiNoiseReductionEnabled(bool enabled) const {
    // The setting called AI noise reduction here is stored in the noise suppression field and
    // under its key.
    return updateLocal(*this, &SettingsValues::isAcousticNoiseSuppressionEnabled, enabled);
}

SettingsCubitState SettingsCubitState::updateAutomaticGainControlEnabled(bool enabled) const {
    return updateLocal(*this, &SettingsValues::isAcousticGainControlEnabled, enabled);
}

SettingsCubitState SettingsCubitState::updateDecoderStrategy(TrtcDecoderStrategy strategy) const {
    return updateLocal(*this, &SettingsValues::decoderStrategy, strategy);
}

SettingsCubitState SettingsCubitState::updateEncoderStrategy(TrtcEncoderStrategy strategy) const {
    return updateLocal(*this, &SettingsValues::encoderStrategy, strategy);
}

SettingsCubitState SettingsCubitState::updateNetworkQosPreference(TrtcNetworkQosPreference preference) const {
    return updateLocal(*this, &SettingsValues::networkQosPreference, preference);
}

SettingsCubitState SettingsCubitState::copyWithDeviceId(ClassroomDeviceType type, std::optional<std::string> id) const {
    // Checked before the id is looked at, so a forced device also ignores a request to clear the
    // local choice.
    if (isDeviceForced(type)) return *this;
    // Empty text and the default id are both stored as no local choice. The lookup then goes on to
    // settingsDefaults, and the persisted form gets null.
    if (id && (id->empty() || *id == kDefaultDeviceId)) id.reset();
    SettingsCubitState next = *this;
    next.localSettings.*deviceField(type) = std::move(id);
    return next;
}

SettingsCubitState SettingsCubitState::restoreDeviceDefaults() const {
    // Only the local choices are dropped. Forced and default ids stay, so a device can still
    // resolve to a specific id afterwards.
    SettingsCubitState next = *this;
    next.localSettings.microphoneDeviceId.reset();
    next.localSettings.cameraDeviceId.reset();
    next.localSettings.speakerDeviceId.reset();
    return next;
}

SettingsCubitState SettingsCubitState::restoreTrainingDefaults() const {
    SettingsCubitState next = *this;
    // Everything local is cleared first and the three device ids are then copied back from the
    // unchanged original. A settings field added later is therefore reset too, unless it is
    // restored here as well. Locale, section and role are not touched.
    next.localSettings = SettingsValues{};
    next.localSettings.microphoneDeviceId = localSettings.microphoneDeviceId;
    next.localSettings.cameraDeviceId = localSettings.cameraDeviceId;
    next.localSettings.speakerDeviceId = localSettings.speakerDeviceId;
    return next;
}

SettingsCubitState SettingsCubitState::selectSection(SettingsSection section) const {
    SettingsCubitState next = *this;
    next.selectedSection = section;
    return next;
}

json::Value SettingsCubitState::toPersistedJson() const {
    // Only the local layer is written. Storing effective values instead would turn forced or
    // default values into user choices at the next start.
    const SettingsValues& v = localSettings;
    json::Value out = json::Value::object();
    out[kLocaleKey] = localLocale ? json::Value(appLocaleName(*localLocale).toStdString()) : json::Value(nullptr);
    out[kVirtualBackgroundKey] = flagJson(v.isVirtualBackgroundEnabled);
    out[kEchoCancellationKey] = flagJson(v.isAcousticEchoCancellationEnabled);
    // Gain control before noise suppression in this form.
    out[kGainControlKey] = flagJson(v.isAcousticGainControlEnabled);
    out[kNoiseSuppressionKey] = flagJson(v.isAcousticNoiseSuppressionEnabled);
    out[kDecoderStrategyKey] = nameJson(v.decoderStrategy);
    out[kEncoderStrategyKey] = nameJson(v.encoderStrategy);
    out[kNetworkQosPreferenceKey] = nameJson(v.networkQosPreference);
    out[kMicrophoneDeviceIdKey] = textJson(v.microphoneDeviceId);
    out[kCameraDeviceIdKey] = textJson(v.cameraDeviceId);
    out[kSpeakerDeviceIdKey] = textJson(v.speakerDeviceId);
    return out;
}

SettingsCubitState SettingsCubitState::fromPersistedJson(const json::Value& value, SettingsSection selectedSection,
                                                         std::optional<TavrinUserType> userType, Logger* logger) {
    // Defaults, forces and the other flag fields start out empty, because this form does not carry
    // them. Until they are filled in, the getters see only local values and fallbacks.
    SettingsCubitState s;
    s.selectedSection = selectedSection;
    s.userType = userType;
    if (value.is_object()) {
        auto locale = value.find(kLocaleKey);
        // A locale of another kind is skipped without a warning, unlike an invalid settings value.
        if (locale != value.end() && locale->is_string())
            s.localLocale = appLocaleFromName(QString::fromStdString(locale->get<std::string>()));
    }
    // This runs even when the value is not an object: fromJson then logs it, unless it is null,
    // and returns empty settings.
    s.localSettings = SettingsValues::fromJson(value, logger);
    return s;
}

json::Value SettingsCubitState::toSyncJson() const {
    json::Value out = json::Value::object();
    out[kSelectedSectionKey] = std::string(selectedSection.name());
    // Unlike the nulls of the persisted part, a missing role leaves its key out.
    if (userType) out[kUserTypeKey] = std::string(userType->name());
    out[kSettingsDefaultsKey] = settingsDefaults.toJson();
    out[kSettingsForcesKey] = settingsForces.toJson();
    // The local values go on the top level, next to the nested settingsDefaults and settingsForces
    // objects. The loop moves the values out, so it needs a copy of its own to take them from.
    json::Value persisted = toPersistedJson();
    for (auto& [key, v] : persisted.items()) out[key] = std::move(v);
    return out;
}

SettingsCubitState SettingsCubitState::fromSyncJson(const json::Value& value, Logger* logger) {
    SettingsSection section = SettingsSection::training;
    std::optional<TavrinUserType> role;
    // These point into the caller's value and are used only within this call. A null pointer means
    // the key was missing, and that layer then stays empty.
    const json::Value* defaults = nullptr;
    const json::Value* forces = nullptr;
    if (value.is_object()) {
        auto s = value.find(kSelectedSectionKey);
        if (s != value.end() && s->is_string()) section = SettingsSection::fromName(s->get_ref<const std::string&>());
        auto u = value.find(kUserTypeKey);
        // An unrecognised role name leaves the role unset, and virtual background then falls back
        // to off.
        if (u != value.end() && u->is_string()) role = userTypeFromName(u->get_ref<const std::string&>());
        if (auto d = value.find(kSettingsDefaultsKey); d != value.end()) defaults = &*d;
        if (auto f = value.find(kSettingsForcesKey); f != value.end()) forces = &*f;
    }
    // The whole object is passed on, since locale and local values lie on its top level. The two
    // outer layers are added afterwards because fromPersistedJson leaves them empty.
    SettingsCubitState state = fromPersistedJson(value, section, role, logger);
    if (defaults) state.settingsDefaults = SettingsValues::fromJson(*defaults, logger);
    if (forces) state.settingsForces = SettingsValues::fromJson(*forces, logger);
    return state;
}

std::ostream& operator<<(std::ostream& os, const SettingsCubitState& s) {
    // Starts from the sync form and adds the flag-driven fields, which that form lacks. They are
    // printed as received, so null means no flag value, even though the getters would return a
    // fallback.
    json::Value out = s.toSyncJson();
    const auto optionalNumber = [](const std::optional<std::int64_t>& n) {
        return n ? json::Value(*n) : json::Value(nullptr);
    };
    // Printed as a pair, width first: 1280 by 720 becomes [1280.0,720.0].
    out["mainStreamResolution"] = s.growthbookFeatureTrtcMainStreamResolution
                                      ? json::Value{s.growthbookFeatureTrtcMainStreamResolution->width,
                                                    s.growthbookFeatureTrtcMainStreamResolution->height}
                                      : json::Value(nullptr);
    out["subStreamResolutionMaximumPixels"] = optionalNumber(s.growthbookFeatureTrtcSubStreamResolutionMaximumPixels);
    out["mainStreamFps"] = optionalNumber(s.growthbookFeatureTrtcMainStreamFps);
    out["subStreamFps"] = optionalNumber(s.growthbookFeatureTrtcSubStreamFps);
    out["networkQos"] = nameJson(s.growthbookFeatureTrtcNetworkQos);
    return os << out.dump();
}

}  // namespace app
