/*
 * Drives one device type's page: it turns the holder's and the settings' state into page data, and
 * turns taps and preview events into holder operations that are started but not awaited. Changes
 * of scope or type and reports from the watch go through rebuild(), which replaces data_ and emits
 * only when something differs. An effect tied to the holder and type returns a cleanup that stops
 * the device work of the page being left. The camera page also remembers its native view's id, so
 * that select() can attach the preview again.
 */
#include "feature/parts/settings/phone/settings_phone_device_controller.h"

#include <memory>
#include <tuple>
#include <utility>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/parts/settings/device/settings_device_geometry.h"
#include "feature/parts/settings/phone/settings_phone_sections.h"

namespace app {

namespace {

using Operation = QCoro::Task<void> (DeviceCubit::*)();

// What leaving a type's page stops.
Operation stopOnLeaving(ClassroomDeviceType type) {
    switch (type) {
        case ClassroomDeviceType::camera: return &DeviceCubit::detachCameraPreview;
        case ClassroomDeviceType::speaker: return &DeviceCubit::stopSpeakerTest;
        case ClassroomDeviceType::microphone: return &DeviceCubit::stopMicrophoneTest;
    }
    // A value outside the enum has nothing to stop, and startIn() ignores a null operation.
    return nullptr;
}

void startIn(const async::Context* context, const std::shared_ptr<DeviceCubit>& holder, Operation operation) {
    if (!context || !holder || !operation) return;
    // shared_ptr has no ->* operator, so the holder is dereferenced before the member pointer is
    // applied. The lambda refers to this function's parameters and has to be called before they go
    // out of scope.
    async::spawn(*context, [&] { return ((*holder).*operation)(); });
}

}  // namespace

QVariantList SettingsPhoneDeviceData::optionList() const { return settingsDeviceOptionList(options); }

QVariant SettingsPhoneDeviceData::selectedIdValue() const {
    // A QVariant holding nullptr reaches QML as null, while an invalid one would arrive as
    // undefined.
    return selected ? QVariant(QString::fromStdString(selected->id)) : QVariant::fromValue(nullptr);
}

QString SettingsPhoneDeviceData::selectedLabel() const {
    return selected ? QString::fromStdString(selected->label) : QString();
}

int SettingsPhoneDeviceData::litSegments() const { return settingsAudioLevelLitSegments(level); }

SettingsPhoneDeviceData settingsPhoneDeviceData(const DeviceEntryState& entry,
                                                const std::optional<std::string>& deviceId, bool forced) {
    SettingsPhoneDeviceData data;
    // Loading again with options already listed leaves waiting false, so the field stays in view
    // and only isLoadingOptions is set.
    data.waiting = entry.isLoadingOptions && entry.options.empty();
    data.options = entry.options;
    data.selected = settingsPhoneSelectedOption(entry, deviceId);
    data.isLoadingOptions = entry.isLoadingOptions;
    data.enabled = !forced;
    data.running = entry.isRunning;
    data.level = entry.level;
    return data;
}

SettingsPhoneDeviceController::SettingsPhoneDeviceController(QObject* parent)
    : SettingsPhoneDeviceController(ViewServices(), parent) {}

SettingsPhoneDeviceController::SettingsPhoneDeviceController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // Leaving the page, or its holder, stops what the page may have started.
    effect([this] { return std::tuple(watch_.holderGeneration(), type_); },
           [this]() -> std::function<void()> {
               const std::shared_ptr<DeviceCubit> holder = watch_.holder();
               // Without a holder or type there is nothing to stop later, so no cleanup is
               // returned.
               if (!holder || !type_) return {};
               // The type is copied because type_ already names the new page when the cleanup
               // runs: going from microphone to camera must still stop the microphone test. The
               // weak pointer keeps this cleanup from prolonging the holder's life.
               return [this, weak = std::weak_ptr<DeviceCubit>(holder), type = *type_] {
                   // Leaving: what the stop changes redraws nothing any more.
                   if (!isMounted()) watch_.stopListening();
                   const std::shared_ptr<DeviceCubit> left = weak.lock();
                   // A closed holder has let go of the devices already.
                   if (!left || left->isClosed()) return;
                   startIn(this->services().context(), left, stopOnLeaving(type));
               };
           });
}

// The cleanup reads watch_ and the services, so unmounting has to happen before the members are
// destroyed.
SettingsPhoneDeviceController::~SettingsPhoneDeviceController() { unmount(); }

void SettingsPhoneDeviceController::setScope(SettingsScreenScope* scope) {
    if (scope == watch_.scope()) return;
    watch_.setScope(scope);
    Q_EMIT scopeChanged();
    rebuild();
}

QString SettingsPhoneDeviceController::typeName() const {
    if (!type_) return {};
    const std::string_view name = classroomDeviceTypeName(*type_);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void SettingsPhoneDeviceController::setTypeName(const QString& name) {
    const std::optional<ClassroomDeviceType> type = classroomDeviceTypeFromName(name.toStdString());
    // An unknown name becomes no type, so going from one unknown name to another changes nothing.
    if (type == type_) return;
    type_ = type;
    // The remembered view belonged to the page being left. It is forgotten before typeChanged,
    // since a listener may create a new preview at once and its id must not be wiped afterwards.
    previewViewId_.reset();
    Q_EMIT typeChanged();
    rebuild();
}

void SettingsPhoneDeviceController::rebuild() {
    const std::shared_ptr<DeviceCubit> holder = watch_.holder();
    SettingsScreenScope* scope = watch_.scope();
    // Without a type these defaults are the result: no options, nothing running, level 0.
    SettingsPhoneDeviceData next;
    if (type_) {
        const DeviceCubitState devices = holder ? holder->state() : DeviceCubitState::initial();
        // Without a model the page has no chosen id and counts as not forced, so enabled stays
        // true.
        const SettingsCubitState* settings = scope && scope->model() ? &scope->controller().state() : nullptr;
        next = settingsPhoneDeviceData(devices.entryFor(*type_),
                                       settings ? settings->deviceIdFor(*type_) : std::optional<std::string>(),
                                       settings && settings->isDeviceForced(*type_));
    }
    // The comparison covers every field including level, so a moving microphone level emits each
    // time it differs, while an unrelated change of the scope emits nothing.
    if (!(next == data_)) {
        data_ = std::move(next);
        Q_EMIT dataChanged();
    }
    refresh();
}

void SettingsPhoneDeviceController::start(Operation operation) {
    startIn(services().context(), watch_.openHolder(), operation);
}

void SettingsPhoneDeviceController::attachPreview(std::int64_t viewId) {
    const std::shared_ptr<DeviceCubit> holder = watch_.openHolder();
    const async::Context* context = services().context();
    if (!holder || !context) return;
    async::spawn(*context, [&] { return holder->attachCameraPreview(viewId); });
}

void SettingsPhoneDeviceController::select(const QString& id) {
    SettingsScreenScope* scope = watch_.scope();
    // The model is checked before scope->controller() is used, as in rebuild().
    if (!type_ || !scope || !scope->model()) return;
    // As SettingsCubit::selectDevice: a forced type keeps its id.
    scope->controller().dispatch([type = *type_, id = id.toStdString()](const SettingsCubitState& s) {
        return s.copyWithDeviceId(type, id);
    });
    // Choosing the same id again also attaches again, because the id is not compared with the
    // earlier one. Without a remembered view only the settings change.
    if (type_ == ClassroomDeviceType::camera && previewViewId_) attachPreview(*previewViewId_);
}

void SettingsPhoneDeviceController::toggleTest() {
    // The choice between start and stop follows data_ from the last rebuild, so the button does
    // what the page shows. With no type both comparisons are false and nothing starts.
    if (type_ == ClassroomDeviceType::microphone)
        start(data_.running ? &DeviceCubit::stopMicrophoneTest : &DeviceCubit::startMicrophoneTest);
    else if (type_ == ClassroomDeviceType::speaker)
        start(data_.running ? &DeviceCubit::stopSpeakerTest : &DeviceCubit::playSpeakerTest);
}

void SettingsPhoneDeviceController::previewCreated(qint64 viewId) {
    // A view reported after the page changed to another type is ignored, so it is neither
    // remembered nor attached.
    if (type_ != ClassroomDeviceType::camera) return;
    // The id is kept even if no holder or context is there to attach it yet; a later select() can
    // then use it.
    previewViewId_ = viewId;
    attachPreview(viewId);
}

void SettingsPhoneDeviceController::previewDisposed(qint64 viewId) {
    // If view 8 replaced view 7, a late call for 7 stops here and the preview stays attached to 8.
    // With no remembered view the comparison also differs, so nothing is detached twice.
    if (previewViewId_ != viewId) return;
    previewViewId_.reset();
    start(&DeviceCubit::detachCameraPreview);
}

}  // namespace app
