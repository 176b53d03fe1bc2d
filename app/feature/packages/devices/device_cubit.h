#pragma once
// The state holder behind the device settings: for the speaker, the
// microphone and the camera it lists the devices, applies the selected one
// to the media SDK, runs the camera preview and the device tests. Each
// settings scope makes its own and closes it with the scope. No operation
// throws: failures end as the entry's error text.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"
#include "feature/packages/devices/device_platform_adapter.h"
#include "feature/packages/devices/device_types.h"
#include "feature/enums/trtc_settings_types.h"
#include "state/cubit.h"
#include "async/life_token.h"

namespace app {

class SettingsCubit;

class DeviceCubit final : public state::Cubit<DeviceCubitState> {
public:
    // Subscribes a listener to the chosen devices (equal consecutive
    // selections dropped).
    using SelectionChanges = std::function<async::Subscription(std::function<void(const DeviceSelection&)>)>;
    // The chosen id of a device type at the moment of the call.
    using SelectedIdLookup = std::function<std::optional<std::string>(ClassroomDeviceType)>;

    // The services must outlive the holder. A null adapter: the desktop one.
    DeviceCubit(SelectionChanges selectionChanges, SelectedIdLookup selectedId, const DeviceServices& services,
                state::StateObserver* observer = nullptr, std::shared_ptr<DevicePlatformAdapter> adapter = nullptr);
    ~DeviceCubit() override;

    // Once: loads the options of every type and applies the selection.
    QCoro::Task<void> initialize();
    // Reloads one type's options and forces its selection onto the SDK.
    QCoro::Task<void> reloadOptions(ClassroomDeviceType type);
    // Applies a selection (default: the current one) to the three types,
    // skipping types whose resolved id is already applied. Only once
    // initialised.
    QCoro::Task<void> applyDeviceSettings(std::optional<DeviceSelection> selection = std::nullopt);
    QCoro::Task<void> attachCameraPreview(std::int64_t viewId);
    QCoro::Task<void> detachCameraPreview();
    QCoro::Task<void> startMicrophoneTest();
    QCoro::Task<void> stopMicrophoneTest();
    QCoro::Task<void> playSpeakerTest();
    QCoro::Task<void> stopSpeakerTest();

    // The lookup's id resolved against the type's current options.
    std::optional<std::string> deviceIdForPlatform(ClassroomDeviceType type) const;
    // No options: nothing; the preferred id when listed; else the first option.
    static std::optional<std::string> resolveSelectedDeviceId(const std::vector<DeviceOption>& options,
                                                              const std::optional<std::string>& preferredId);

    void close() override;

private:
    QCoro::Task<void> applyDeviceSelection(ClassroomDeviceType type, std::optional<std::string> preferredId, bool force);
    void updateEntry(ClassroomDeviceType type, const std::function<void(DeviceEntryState&)>& change);
    // The type's device runs with its hint shown; a former error goes.
    void showRunning(ClassroomDeviceType type, std::string message);
    // The type's device stopped (level 0); a failure's description is shown.
    void showStopped(ClassroomDeviceType type, std::exception_ptr failure = nullptr);
    void bumpMediaAccessGeneration();

    SelectedIdLookup selectedId_;
    DeviceServices services_;
    std::shared_ptr<DevicePlatformAdapter> adapter_;
    async::Subscription microphoneLevelSubscription_;
    async::Subscription speakerLevelSubscription_;
    async::Subscription selectionSubscription_;
    // The id last applied to the SDK per type (possibly none).
    std::map<ClassroomDeviceType, std::optional<std::string>> applied_;
    bool cameraAttachInProgress_ = false;
    std::int64_t speakerTestGeneration_ = 0;
    // Expires with the holder: an operation still waiting when the holder
    // goes ends without touching it.
    async::LifeToken alive_;
};

// The settings' device choices as a selection feed and a lookup.
DeviceCubit::SelectionChanges deviceSelectionChangesOf(SettingsCubit& settings);
DeviceCubit::SelectedIdLookup deviceIdLookupOf(SettingsCubit& settings);

}  // namespace app
