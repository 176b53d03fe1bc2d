#pragma once
// The settings screen of the settings window. The window has no settings
// holder of its own: the view works on a local copy of the settings state,
// is itself the controller every part of its screen changes settings
// through, and reports each new state through its change callback (the
// window shell sends it to the main window, which keeps the settings).
//
//  - Start: the local copy is the initial state, on the initial section when
//    one is given (else the state's own section).
//  - attached(): the screen shows the view. The first call reports the state
//    the window opened with (its section included); later calls do nothing.
//  - dispatch: a transformation whose result equals the current state changes
//    nothing (no redraw, no publication, no report). Any other result becomes
//    current, stateChanged() is emitted, the new state's device selection is
//    published (also when it is the same selection as before) and the state is
//    reported.
//  - The device holder is made at once: it listens to the published
//    selections and reads a device type's id from the current state at the
//    moment it asks. It goes to the device-holder callback, and the view uses
//    the holder the callback returns; the view never closes it.
//  - The scope (SettingsScreenScope) the screen's QML draws over: the
//    catalog's model with this view as controller, rebuilt on every new
//    state and language; the device holder (none once closed); no user.
//  - Destruction closes the channel of selections.
//
// QML reads:
//     scope     the screen's scope
//     section   the selected section's name ("training", "device", "uploadLog")
// and may call selectSection(name).
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "async/broadcast.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/enums/settings_section.h"
#include "feature/packages/devices/device_platform_adapter.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"

namespace state {
class StateObserver;
}

namespace app {

class DeviceCubit;
class LocaleSettings;

class SettingsWindowView : public QObject, public SettingsStateController {
    Q_OBJECT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope CONSTANT)
    Q_PROPERTY(QString section READ section NOTIFY stateChanged)

public:
    using ChangeCallback = std::function<void(const SettingsCubitState& state)>;
    // Gets the holder the view made; the view uses the one it returns.
    using DeviceHolderCallback = std::function<std::shared_ptr<DeviceCubit>(std::shared_ptr<DeviceCubit> holder)>;

    // What the view uses of its window; everything must outlive the view.
    // The locale settings are required. A null adapter: the desktop one.
    struct Services {
        DeviceServices devices;
        LocaleSettings* localeSettings = nullptr;
        state::StateObserver* observer = nullptr;
        std::shared_ptr<DevicePlatformAdapter> deviceAdapter;
    };

    // Throws std::invalid_argument without locale settings (and, as the
    // device holder does, without a context in the device services).
    SettingsWindowView(const Services& services, SettingsCubitState initial, ChangeCallback onChanged,
                       std::optional<SettingsSection> initialSection, DeviceHolderCallback onDeviceHolder,
                       QObject* parent = nullptr);
    ~SettingsWindowView() override;

    const SettingsCubitState& state() const override;
    void dispatch(const Transformation& transformation) override;

    // The screen shows the view; the first call reports the current state.
    void attached();

    // The holder the view uses (the one the callback returned).
    const std::shared_ptr<DeviceCubit>& deviceHolder() const { return deviceHolder_; }
    // Every selection the view publishes from now on (the device holder's
    // feed).
    [[nodiscard]] async::Subscription listenToDeviceSelections(std::function<void(const DeviceSelection&)> listener);

    SettingsScreenScope* scope() const;
    QString section() const;

    // A name that is no section selects training.
    Q_INVOKABLE void selectSection(const QString& name);

Q_SIGNALS:
    void stateChanged();

private:
    // The local copy, shared with the device holder's lookups, which may
    // outlive the view.
    struct Local {
        SettingsCubitState state;
        async::Broadcast<DeviceSelection> selections;
    };

    Services services_;
    std::shared_ptr<Local> local_;
    ChangeCallback onChanged_;
    bool initialStateReported_ = false;
    std::shared_ptr<DeviceCubit> deviceHolder_;
    // Last: its model listens to this view.
    std::unique_ptr<SettingsScreenScope> scope_;
};

}  // namespace app
