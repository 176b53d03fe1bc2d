#pragma once
// The device section's panel (SettingsDevicePanelViewForTablet.qml): what it
// shows of its scope's device holder and settings, and what its presses and
// choices do.
//
// On every build (a state of the holder, a rebuild of the scope's model, a
// stored or cleared preview view) the controller reads the scope's holder
// and the settings state and makes the panel's data: for camera, speaker and
// microphone the holder's entry as mapDeviceEntry gives it, enabled unless
// the settings force that device, selected as the settings prefer.
//
// Effects, for each holder the scope gives:
//   mount       initialize (not awaited)
//   unmount     detachCameraPreview, then stopMicrophoneTest, then
//               stopSpeakerTest (nothing once the holder was closed)
//   preview     whenever the holder's initialised flag, the shown camera or
//               the stored preview view changed: attachCameraPreview(view)
//               when the holder is initialised and a view is stored
// Presses decide from the data of the last build: a second press before the
// holder answered repeats the first one.
//
// All on the window's thread.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/components/view_controller.h"
#include "feature/packages/devices/device_types.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "feature/parts/settings/settings_scope_watch.h"

namespace app {

class DeviceCubit;

// One device type as the panel shows it. QML reads:
//     options           [{id, label}] in the holder's order
//     selectedDeviceId  the selected option's id; null without options
//     isLoadingOptions, isRunning (its preview or test runs), enabled (not
//     forced), level (0..1)
//     errorMessage      "" when none (hasError)
//     shownId, shownLabel  what the drop-down shows (null / "" without options)
//     tappable          the drop-down opens: enabled, not loading, options
//     litSegments       the meter's lit segments of ten
struct SettingsDeviceEntryData {
    Q_GADGET
    QML_VALUE_TYPE(settingsDeviceEntry)
    Q_PROPERTY(QVariantList options READ optionList)
    Q_PROPERTY(QVariant selectedDeviceId READ selectedIdValue)
    Q_PROPERTY(bool isLoadingOptions MEMBER isLoadingOptions)
    Q_PROPERTY(bool isRunning MEMBER isRunning)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(double level MEMBER level)
    Q_PROPERTY(QString errorMessage READ errorText)
    Q_PROPERTY(bool hasError READ hasError)
    Q_PROPERTY(QVariant shownId READ shownIdValue)
    Q_PROPERTY(QString shownLabel READ shownLabel)
    Q_PROPERTY(bool tappable READ tappable)
    Q_PROPERTY(int litSegments READ litSegments)

public:
    std::vector<DeviceOption> options;
    std::optional<std::string> selectedDeviceId;
    bool isLoadingOptions = false;
    bool isRunning = false;
    bool enabled = true;
    double level = 0;
    std::optional<std::string> errorMessage;

    QVariantList optionList() const;
    QVariant selectedIdValue() const;
    QString errorText() const;
    bool hasError() const { return errorMessage.has_value(); }
    std::optional<std::string> shownId() const;
    QVariant shownIdValue() const;
    QString shownLabel() const;
    bool tappable() const;
    int litSegments() const;

    bool operator==(const SettingsDeviceEntryData&) const = default;
};

// The whole panel: the spinner while the holder initialises, else the
// preview and the three selectors.
struct SettingsDevicePanelData {
    Q_GADGET
    QML_VALUE_TYPE(settingsDevicePanelData)
    Q_PROPERTY(bool isInitializing MEMBER isInitializing)
    Q_PROPERTY(app::SettingsDeviceEntryData camera MEMBER camera)
    Q_PROPERTY(app::SettingsDeviceEntryData speaker MEMBER speaker)
    Q_PROPERTY(app::SettingsDeviceEntryData microphone MEMBER microphone)

public:
    bool isInitializing = false;
    SettingsDeviceEntryData camera;
    SettingsDeviceEntryData speaker;
    SettingsDeviceEntryData microphone;

    bool operator==(const SettingsDevicePanelData&) const = default;
};

// The entry's options, loading and running flags, level and error; the given
// enabled flag; the selection resolved against the options (the preferred id
// when listed, else the first option; none without options). The entry's
// message is not part of it.
SettingsDeviceEntryData mapDeviceEntry(const DeviceEntryState& entry, bool enabled,
                                       const std::optional<std::string>& preferredId);

class DevicePanelController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(app::SettingsDevicePanelData panelData READ panelData NOTIFY panelDataChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit DevicePanelController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit DevicePanelController(ViewServices services, QObject* parent = nullptr);
    ~DevicePanelController() override;

    SettingsScreenScope* scope() const { return watch_.scope(); }
    void setScope(SettingsScreenScope* scope);

    const SettingsDevicePanelData& panelData() const { return data_; }
    // The preview's native view while one is stored.
    std::optional<std::int64_t> previewViewId() const { return viewId_; }

    // The preview's native view exists / has gone.
    Q_INVOKABLE void previewViewCreated(qint64 viewId);
    Q_INVOKABLE void previewViewDisposed();
    // A drop-down's choice for a device type ("camera", "speaker",
    // "microphone"): the settings take it ("__default__" stores no id; a
    // forced device keeps its id). An unknown type does nothing.
    Q_INVOKABLE void choose(const QString& type, const QString& id);
    Q_INVOKABLE void pressSpeakerTest();
    Q_INVOKABLE void pressMicrophoneTest();

Q_SIGNALS:
    void scopeChanged();
    void panelDataChanged();

private:
    // Reads the holder and the settings again, then runs the effects whose keys changed.
    void rebuild();
    // The holder to act on: the one of the last build while it is open.
    std::shared_ptr<DeviceCubit> openHolder() const { return watch_.openHolder(); }
    // Starts an operation of the holder in the window, not awaited.
    void start(const std::shared_ptr<DeviceCubit>& holder, QCoro::Task<void> (DeviceCubit::*operation)());

    SettingsDevicePanelData data_;
    bool initialized_ = false;
    std::optional<std::string> cameraId_;
    std::optional<std::int64_t> viewId_;
    // The scope, its model and holder; holderGeneration() is the effects' key.
    SettingsScopeWatch watch_{this, [this] { rebuild(); }};
};

}  // namespace app
