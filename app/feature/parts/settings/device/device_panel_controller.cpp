/*
 * Turns the state of a device holder and the settings into one value for QML to show, and turns
 * presses back into holder operations or settings changes. Data flows through rebuild(), which
 * reads both sources, replaces the panel data when it differs and then refreshes the effects,
 * whose keys are members that rebuild() and the preview callbacks set. One effect starts and stops
 * the holder's work, the other attaches the camera preview. Operations are spawned without
 * waiting, so their outcome shows only through a later rebuild.
 */
#include "feature/parts/settings/device/device_panel_controller.h"


#include <utility>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/parts/settings/device/settings_device_geometry.h"

namespace app {

namespace {

// A missing id becomes a variant holding nullptr, which QML reads as null; a default QVariant
// would arrive there as undefined.
QVariant idValue(const std::optional<std::string>& id) {
    return id ? QVariant(QString::fromStdString(*id)) : QVariant::fromValue(nullptr);
}

}  // namespace

QVariantList SettingsDeviceEntryData::optionList() const { return settingsDeviceOptionList(options); }

QVariant SettingsDeviceEntryData::selectedIdValue() const { return idValue(selectedDeviceId); }

// An absent message and an empty one both give "", so only hasError tells them apart.
QString SettingsDeviceEntryData::errorText() const {
    return errorMessage ? QString::fromStdString(*errorMessage) : QString();
}

std::optional<std::string> SettingsDeviceEntryData::shownId() const {
    return settingsDeviceShownId(options, selectedDeviceId);
}

QVariant SettingsDeviceEntryData::shownIdValue() const { return idValue(shownId()); }

// The label is looked up by shownId(), not by selectedDeviceId, so the shown id and label always
// belong together.
QString SettingsDeviceEntryData::shownLabel() const {
    return QString::fromStdString(settingsDeviceOptionLabelFor(options, shownId()));
}

// With two options and enabled true, this is still false while isLoadingOptions is set.
bool SettingsDeviceEntryData::tappable() const { return enabled && !isLoadingOptions && !options.empty(); }

int SettingsDeviceEntryData::litSegments() const { return settingsAudioLevelLitSegments(level); }

SettingsDeviceEntryData mapDeviceEntry(const DeviceEntryState& entry, bool enabled,
                                       const std::optional<std::string>& preferredId) {
    SettingsDeviceEntryData data;
    data.options = entry.options;
    data.selectedDeviceId = DeviceCubit::resolveSelectedDeviceId(entry.options, preferredId);
    data.isLoadingOptions = entry.isLoadingOptions;
    data.isRunning = entry.isRunning;
    data.enabled = enabled;
    data.level = entry.level;
    data.errorMessage = entry.errorMessage;
    return data;
}

DevicePanelController::DevicePanelController(QObject* parent) : DevicePanelController(ViewServices(), parent) {}

DevicePanelController::DevicePanelController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // Declared first, so its clean-up runs last: the preview has no clean-up
    // of its own, and leaving detaches it before the tests stop.
    effect([this] { return watch_.holderGeneration(); },
           [this]() -> std::function<void()> {
               std::shared_ptr<DeviceCubit> holder = openHolder();
               if (!holder) return {};
               start(holder, &DeviceCubit::initialize);
               // The clean-up holds its own holder weakly: it does not prolong the holder's life,
               // and after a change of holder it still stops the old one, where openHolder() could
               // already give the new one.
               return [this, weak = std::weak_ptr<DeviceCubit>(holder)] {
                   // Leaving: the stops below redraw nothing any more.
                   if (!isMounted()) watch_.stopListening();
                   std::shared_ptr<DeviceCubit> left = weak.lock();
                   // A closed holder has let go of the devices already.
                   if (!left || left->isClosed()) return;
                   start(left, &DeviceCubit::detachCameraPreview);
                   start(left, &DeviceCubit::stopMicrophoneTest);
                   start(left, &DeviceCubit::stopSpeakerTest);
               };
           });
    // The shown camera is part of the key although the body never reads it, so choosing another
    // camera attaches the same view again.
    effect([this] { return std::tuple(watch_.holderGeneration(), initialized_, cameraId_, viewId_); },
           [this] {
               std::shared_ptr<DeviceCubit> holder = openHolder();
               if (!holder || !initialized_ || !viewId_) return;
               const std::int64_t viewId = *viewId_;
               if (const async::Context* context = this->services().context())
                   async::spawn(*context, [&] { return holder->attachCameraPreview(viewId); });
           });
}

DevicePanelController::~DevicePanelController() {
    // The clean-ups use the members below.
    unmount();
}

// Setting the same scope again returns early, without a signal or a rebuild.
void DevicePanelController::setScope(SettingsScreenScope* scope) {
    if (watch_.scope() == scope) return;
    watch_.setScope(scope);
    Q_EMIT scopeChanged();
    rebuild();
}

void DevicePanelController::start(const std::shared_ptr<DeviceCubit>& holder,
                                  QCoro::Task<void> (DeviceCubit::*operation)()) {
    // Without a window context the operation is silently dropped.
    const async::Context* context = services().context();
    if (!context) return;
    async::spawn(*context, [&] { return ((*holder).*operation)(); });
}

void DevicePanelController::rebuild() {
    const std::shared_ptr<DeviceCubit> holder = watch_.holder();
    SettingsScreenScope* scope = watch_.scope();

    SettingsDevicePanelData next;
    // Without a holder the panel shows the initial state; without settings no device counts as
    // forced and none is preferred.
    const DeviceCubitState state = holder ? holder->state() : DeviceCubitState::initial();
    const SettingsCubitState* settings = scope && scope->model() ? &scope->controller().state() : nullptr;
    const auto entry = [&](ClassroomDeviceType type) {
        const bool forced = settings && settings->isDeviceForced(type);
        return mapDeviceEntry(state.entryFor(type), !forced,
                              settings ? settings->deviceIdFor(type) : std::optional<std::string>());
    };
    next.isInitializing = state.isInitializing;
    next.camera = entry(ClassroomDeviceType::camera);
    next.speaker = entry(ClassroomDeviceType::speaker);
    next.microphone = entry(ClassroomDeviceType::microphone);
    // The effect keys must be stored before refresh() compares them, and the camera id copied
    // before next is moved away.
    initialized_ = state.isInitialized;
    cameraId_ = next.camera.selectedDeviceId;
    if (!(next == data_)) {
        data_ = std::move(next);
        Q_EMIT panelDataChanged();
    }
    // Runs even when the data is equal, because the view id and holder generation are effect keys
    // that the data does not contain.
    refresh();
}

void DevicePanelController::previewViewCreated(qint64 viewId) {
    // Reporting the id already stored leaves the effect key equal, so this alone does not attach
    // again.
    viewId_ = viewId;
    rebuild();
}

void DevicePanelController::previewViewDisposed() {
    viewId_.reset();
    // The detach is explicit because the preview effect has no clean-up and simply returns once no
    // view is stored.
    if (std::shared_ptr<DeviceCubit> holder = openHolder()) start(holder, &DeviceCubit::detachCameraPreview);
    rebuild();
}

void DevicePanelController::choose(const QString& type, const QString& id) {
    const std::optional<ClassroomDeviceType> device = classroomDeviceTypeFromName(type.toStdString());
    SettingsScreenScope* scope = watch_.scope();
    if (!device || !scope || !scope->model()) return;
    // Only the settings change here; the panel's selection follows when a rebuild reads them. The
    // id is captured by value, so the callback does not depend on the arguments.
    scope->controller().dispatch([device = *device, id = id.toStdString()](const SettingsCubitState& s) {
        return s.copyWithDeviceId(device, id);
    });
}

void DevicePanelController::pressSpeakerTest() {
    std::shared_ptr<DeviceCubit> holder = openHolder();
    if (!holder) return;
    // The shown data decides, not the holder's current state: isRunning true picks stop, false
    // picks play.
    start(holder, data_.speaker.isRunning ? &DeviceCubit::stopSpeakerTest : &DeviceCubit::playSpeakerTest);
}

void DevicePanelController::pressMicrophoneTest() {
    std::shared_ptr<DeviceCubit> holder = openHolder();
    if (!holder) return;
    start(holder, data_.microphone.isRunning ? &DeviceCubit::stopMicrophoneTest : &DeviceCubit::startMicrophoneTest);
}

}  // namespace app
