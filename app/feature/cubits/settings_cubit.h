#pragma once
// The main window's one holder of the settings state. It keeps the stored
// locale and the user's own values under "settings" in the persisted-state
// store, fills the flag-driven fields from the feature flags after every
// refresh, applies the locale a web app asks for (its handler in the window's
// locale sync) and is the controller the settings screens change settings
// through.
//
// Creation: restores the stored form (an unreadable one leaves the initial
// state), writes the resulting persisted form back at once, registers its
// locale handler (replacing any other) and listens to flag refreshes, which
// may emit at once. Afterwards every emitted state is written. close()
// unregisters the locale handler (only while it is still the registered
// one), ends the flag listening and closes the holder.
//
// The store, flags, locale settings, logger and locale sync belong to the
// window and must outlive the holder. Everything runs on the window's thread.
#include <optional>
#include <string>

#include "async/broadcast.h"
#include "core/i18n/app_locale.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/enums/settings_section.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/utils/locale_handler_registry.h"
#include "state/persisted_cubit.h"

namespace flags {
class Client;
}

namespace app {

class Growthbook;
class LocaleSettings;
class Logger;

class SettingsCubit final : public state::PersistedCubit<SettingsCubitState>, public SettingsStateController {
public:
    static constexpr const char* kStorageKey = "settings";

    // A null or closed store throws state::StorageNotFound.
    SettingsCubit(state::PersistedStore* store, Growthbook& growthbook, LocaleSettings& localeSettings, Logger& logger,
                  LocaleHandlerRegistry& localeSync, state::StateObserver* observer = nullptr);
    ~SettingsCubit() override;

    const SettingsCubitState& state() const override { return PersistedCubit::state(); }
    // Emits the transformation's result (nothing when it equals the state).
    void dispatch(const Transformation& transformation) override;

    void selectSection(SettingsSection section);
    // An absent id clears the local choice of that device type.
    void selectDevice(ClassroomDeviceType type, std::optional<std::string> id);
    // Emits only when the role differs from the current one.
    void updateUserType(TavrinUserType userType);
    // Makes the locale the window's current one, then stores it.
    void updateLocale(AppLocale locale);

    void close() override;

private:
    // One run of the flag listener: all seven flag-driven fields replaced in
    // one emission.
    void applyFlags(flags::Client& client);

    LocaleSettings* localeSettings_;
    Logger* logger_;
    LocaleHandlerRegistry* localeSync_;
    LocaleHandlerRegistry::HandlerId localeHandler_ = 0;
    async::Subscription flagSubscription_;
};

}  // namespace app
