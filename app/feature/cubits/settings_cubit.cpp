/*
 * Keeps one settings state current from three sources: changes made through the holder's methods,
 * locale requests arriving through the registry, and feature flag refreshes. Each path builds a
 * complete new state from the current one and emits it, and the persisted base class drops equal
 * states and stores the others. The locale handler and the flag listener both capture this, so
 * close() detaches them before it closes the base.
 */
#include "feature/cubits/settings_cubit.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/growthbook/value_text.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"

namespace app {

namespace {

// The stored form must be an object; anything else counts as unreadable, so
// that the initial state is written back over it.
SettingsCubitState readStored(const json::Value& value, Logger& logger) {
    if (!value.is_object()) throw std::invalid_argument("the stored settings are not a JSON object");
    // Section and role are not part of the stored form, so a restored holder starts on the
    // training section with no role until updateUserType supplies one.
    return SettingsCubitState::fromPersistedJson(value, SettingsSection::training, std::nullopt, &logger);
}

std::optional<GrowthbookStreamResolution> mainStreamResolution(flags::Client& client, Logger& logger) {
    const json::Value v = lookupGrowthbookFlag(&client, kGrowthbookFlagMainStreamResolution);
    if (!v.is_object()) {
        logger.error(std::string("Failed to parse GrowthBook feature ") + kGrowthbookFlagMainStreamResolution +
                         " value: " + jsonValueText(v),
                     std::make_exception_ptr(
                         std::invalid_argument("expected a JSON object to read by key, got " + json::kindName(v))));
        return std::nullopt;
    }
    auto width = v.find("width");
    auto height = v.find("height");
    // Both sides must be numbers. An object such as {"width": 1280} gives no resolution, and
    // unlike a value that is not an object it is not logged.
    if (width == v.end() || height == v.end() || !width->is_number() || !height->is_number()) return std::nullopt;
    return GrowthbookStreamResolution{width->get<double>(), height->get<double>()};
}

std::optional<TrtcNetworkQosPreference> networkQos(flags::Client& client) {
    const json::Value v = lookupGrowthbookFlag(&client, kGrowthbookFlagNetworkQos);
    // Comparing a JSON value with text is false for other kinds, so null, a number or an unknown
    // word falls through to no preference.
    if (v == "clear") return TrtcNetworkQosPreference::clear;
    if (v == "smooth") return TrtcNetworkQosPreference::smooth;
    return std::nullopt;
}

}  // namespace

SettingsCubit::SettingsCubit(state::PersistedStore* store, Growthbook& growthbook, LocaleSettings& localeSettings,
                             Logger& logger, LocaleHandlerRegistry& localeSync, state::StateObserver* observer)
    : PersistedCubit(
          "SettingsCubit", kStorageKey, store, SettingsCubitState{},
          [](const SettingsCubitState& s) { return s.toPersistedJson(); },
          [&logger](const json::Value& v) { return readStored(v, logger); }, state::EmitMode::distinct, observer),
      localeSettings_(&localeSettings),
      logger_(&logger),
      localeSync_(&localeSync) {
    // The restored state's persisted form replaces whatever was stored.
    try {
        store->write(kStorageKey, state().toPersistedJson().dump());
    } catch (...) {
        // A failed write is only reported. Construction goes on with the restored state.
        addError(std::current_exception());
    }
    localeHandler_ = localeSync.registerLocaleHandler([this](AppLocale locale) { updateLocale(locale); });
    try {
        // The listener may run inside this call, before flagSubscription_ is assigned, so
        // applyFlags must rely only on members that are already set.
        flagSubscription_ = growthbook.getAndListenGrowthbookRefresh([this](flags::Client& client) { applyFlags(client); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handler, which captures
        // this, has to be removed here.
        localeSync.unregisterLocaleHandler(localeHandler_);
        throw;
    }
}

// Detaching has to happen here, because a base destructor can no longer reach this override.
SettingsCubit::~SettingsCubit() { SettingsCubit::close(); }

void SettingsCubit::dispatch(const Transformation& transformation) { emit(transformation(state())); }

void SettingsCubit::selectSection(SettingsSection section) {
    dispatch([section](const SettingsCubitState& s) { return s.selectSection(section); });
}

void SettingsCubit::selectDevice(ClassroomDeviceType type, std::optional<std::string> id) {
    // Capturing id by reference works because dispatch runs the transformation before it returns.
    dispatch([type, &id](const SettingsCubitState& s) { return s.copyWithDeviceId(type, id); });
}

void SettingsCubit::updateUserType(TavrinUserType userType) {
    if (state().userType == userType) return;
    SettingsCubitState next = state();
    next.userType = userType;
    emit(std::move(next));
}

void SettingsCubit::updateLocale(AppLocale locale) {
    // The window's locale changes first, so whoever reacts to the emitted state already finds the
    // new one there.
    localeSettings_->setLocaleSync(locale);
    SettingsCubitState next = state();
    next.localLocale = locale;
    emit(std::move(next));
}

void SettingsCubit::close() {
    // Zero marks the handler as already removed, so a second close, such as the destructor's after
    // an explicit one, does not unregister it again.
    if (localeHandler_ != 0) {
        localeSync_->unregisterLocaleHandler(localeHandler_);
        localeHandler_ = 0;
    }
    flagSubscription_.cancel();
    PersistedCubit::close();
}

void SettingsCubit::applyFlags(flags::Client& client) {
    // A refresh delivered after closing must not emit.
    if (isClosed()) return;
    // Read in this order; each lookup writes its usage line.
    auto resolution = mainStreamResolution(client, *logger_);
    auto subStreamMaximumPixels = flagWholeNumber(lookupGrowthbookFlag(&client, kGrowthbookFlagSubStreamMaximumPixels));
    auto mainStreamFps = flagWholeNumber(lookupGrowthbookFlag(&client, kGrowthbookFlagMainStreamFps));
    auto subStreamFps = flagWholeNumber(lookupGrowthbookFlag(&client, kGrowthbookFlagSubStreamFps));
    auto qos = networkQos(client);
    auto defaults = SettingsValues::fromJson(lookupGrowthbookFlag(&client, kGrowthbookFlagSettingsDefault), logger_);
    auto forces = SettingsValues::fromJson(lookupGrowthbookFlag(&client, kGrowthbookFlagSettingsForce), logger_);

    // The copy keeps locale, local values, section and role. A flag that no longer gives a usable
    // value overwrites the earlier one with nothing, which brings the built-in default back.
    SettingsCubitState next = state();
    next.growthbookFeatureTrtcMainStreamResolution = resolution;
    next.growthbookFeatureTrtcSubStreamResolutionMaximumPixels = subStreamMaximumPixels;
    next.growthbookFeatureTrtcMainStreamFps = mainStreamFps;
    next.growthbookFeatureTrtcSubStreamFps = subStreamFps;
    next.growthbookFeatureTrtcNetworkQos = qos;
    next.settingsDefaults = std::move(defaults);
    next.settingsForces = std::move(forces);
    emit(std::move(next));
}

}  // namespace app
