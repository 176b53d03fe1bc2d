#pragma once
// One device type's page of the phone settings (SettingsPhoneDeviceDetailView):
// what it shows of the scope's device holder and settings, and what its
// choices and buttons do.
//
// On every change (the holder's state, the settings state, the scope's
// model) it reads the type's entry, its effective device id and whether that
// id is forced, and makes the page's data (SettingsPhoneDeviceData).
//
//     select(id)      the settings take the id for the type; on the camera
//                     page, when the preview's native view is known, the
//                     preview is attached to it again afterwards
//     toggleTest()    microphone: stop the test when the page shows it
//                     running, else start it; speaker: the same with the
//                     test tone; nothing on the camera page
//     previewCreated(viewId) / previewDisposed(viewId)
//                     the preview's native view exists (remembered, the
//                     preview attached to it) / has gone: the remembered
//                     view is forgotten and the preview detached; a view
//                     that is not the remembered one (an earlier view whose
//                     deletion came late) changes nothing
// Leaving the page (unmount, or another type or holder) stops what it
// started: the camera page detaches the preview, the speaker page stops the
// tone, the microphone page stops the test (nothing once the holder closed).
// No holder operation is awaited here.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature/components/view_controller.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/packages/devices/device_types.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "feature/parts/settings/settings_scope_watch.h"

namespace app {

// What one device page shows. QML reads:
//     waiting           only the spinner: options load and none is listed yet
//     options           [{id, label}] in the holder's order
//     selectedId        the selected option's id; null without options
//     selectedLabel     its label; "" without options
//     isLoadingOptions  the field's spinner
//     enabled           the type's device id is not forced
//     menuOffered       the field opens its menu: enabled, not loading, options
//     running           the preview, test or tone runs
//     level (0..1), litSegments (of ten)
struct SettingsPhoneDeviceData {
    Q_GADGET
    QML_VALUE_TYPE(settingsPhoneDeviceData)
    Q_PROPERTY(bool waiting MEMBER waiting)
    Q_PROPERTY(QVariantList options READ optionList)
    Q_PROPERTY(QVariant selectedId READ selectedIdValue)
    Q_PROPERTY(QString selectedLabel READ selectedLabel)
    Q_PROPERTY(bool isLoadingOptions MEMBER isLoadingOptions)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool menuOffered READ menuOffered)
    Q_PROPERTY(bool running MEMBER running)
    Q_PROPERTY(double level MEMBER level)
    Q_PROPERTY(int litSegments READ litSegments)

public:
    bool waiting = false;
    std::vector<DeviceOption> options;
    std::optional<DeviceOption> selected;
    bool isLoadingOptions = false;
    bool enabled = true;
    bool running = false;
    double level = 0;

    QVariantList optionList() const;
    QVariant selectedIdValue() const;
    QString selectedLabel() const;
    bool menuOffered() const { return enabled && !isLoadingOptions && !options.empty(); }
    int litSegments() const;

    bool operator==(const SettingsPhoneDeviceData&) const = default;
};

// The page's data for a type's entry, its effective id and its forced flag.
SettingsPhoneDeviceData settingsPhoneDeviceData(const DeviceEntryState& entry,
                                                const std::optional<std::string>& deviceId, bool forced);

class SettingsPhoneDeviceController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString type READ typeName WRITE setTypeName NOTIFY typeChanged)
    Q_PROPERTY(app::SettingsPhoneDeviceData pageData READ data NOTIFY dataChanged)

public:
    explicit SettingsPhoneDeviceController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), setTypeName(), then mount().
    explicit SettingsPhoneDeviceController(ViewServices services, QObject* parent = nullptr);
    ~SettingsPhoneDeviceController() override;

    SettingsScreenScope* scope() const { return watch_.scope(); }
    void setScope(SettingsScreenScope* scope);
    // "speaker", "microphone" or "camera"; any other name: no page.
    QString typeName() const;
    void setTypeName(const QString& name);

    const SettingsPhoneDeviceData& data() const { return data_; }
    std::optional<std::int64_t> previewViewId() const { return previewViewId_; }

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void toggleTest();
    Q_INVOKABLE void previewCreated(qint64 viewId);
    Q_INVOKABLE void previewDisposed(qint64 viewId);

Q_SIGNALS:
    void scopeChanged();
    void typeChanged();
    void dataChanged();

private:
    void rebuild();
    // Starts an operation of the holder in the window, not awaited.
    void start(QCoro::Task<void> (DeviceCubit::*operation)());
    void attachPreview(std::int64_t viewId);

    std::optional<ClassroomDeviceType> type_;
    SettingsPhoneDeviceData data_;
    std::optional<std::int64_t> previewViewId_;
    SettingsScopeWatch watch_{this, [this] { rebuild(); }};
};

}  // namespace app
