#pragma once
// The settings screen of the settings window: a stand-in with the contract
// of the settings screens until they are built into this window.
//
// It works on a local copy of the settings state and reports every new state
// through its change callback. It opens on its initial section (the state's
// own section when none is given). At creation it makes the window's device
// holder, hands it to the device-holder callback and from then on uses the
// holder that the callback returns; it never closes that holder itself.
//
// What a user can do here: pick a section and pick the language. Picking the
// language also makes it the window's current one, as the settings of the
// main window do.
//
// QML (SettingsWindowScreen.qml) reads:
//     section   the shown section's name ("training", "device", "uploadLog")
//     sections  every section's name, in list order
//     language  the language in effect ("en" or "zhHans"): the state's
//               stored one, else the window's current one
// and calls selectSection(name) and selectLanguage(name).
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "async/broadcast.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/packages/devices/device_platform_adapter.h"
#include "feature/enums/settings_section.h"
#include "feature/cubits/settings_state_controller.h"

namespace state {
class StateObserver;
}

namespace app {

class DeviceCubit;
class LocaleSettings;

class SettingsWindowView : public QObject, public SettingsStateController {
    Q_OBJECT
    Q_PROPERTY(QString section READ section NOTIFY stateChanged)
    Q_PROPERTY(QStringList sections READ sections CONSTANT)
    Q_PROPERTY(QString language READ language NOTIFY stateChanged)

public:
    using ChangeCallback = std::function<void(const SettingsCubitState& state)>;
    // Gets the holder the view made; the view uses the one it returns.
    using DeviceHolderCallback = std::function<std::shared_ptr<DeviceCubit>(std::shared_ptr<DeviceCubit> holder)>;

    // What the view uses of its window; everything must outlive the view.
    // A null adapter: the desktop one.
    struct Services {
        DeviceServices devices;
        LocaleSettings* localeSettings = nullptr;
        state::StateObserver* observer = nullptr;
        std::shared_ptr<DevicePlatformAdapter> deviceAdapter;
    };

    SettingsWindowView(const Services& services, SettingsCubitState initial, ChangeCallback onChanged,
                       std::optional<SettingsSection> initialSection, DeviceHolderCallback onDeviceHolder,
                       QObject* parent = nullptr);
    ~SettingsWindowView() override;

    const SettingsCubitState& state() const override;
    // Applies the transformation to the local copy; a state that differs from
    // the current one becomes current and is reported.
    void dispatch(const Transformation& transformation) override;

    // The holder the view uses (the one the callback returned).
    const std::shared_ptr<DeviceCubit>& deviceHolder() const { return deviceHolder_; }

    QString section() const;
    QStringList sections() const;
    QString language() const;

    // A name that is no section selects training.
    Q_INVOKABLE void selectSection(const QString& name);
    // "en" or "zhHans"; any other name changes nothing.
    Q_INVOKABLE void selectLanguage(const QString& name);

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
    std::shared_ptr<DeviceCubit> deviceHolder_;
};

}  // namespace app
