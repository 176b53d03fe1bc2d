#pragma once
// The device settings' way to the media SDK: device lists, the chosen
// device, the camera preview and the device tests. The desktop adapter takes
// the SDK's process-wide instance for itself and never destroys it, so the
// settings work whether or not a session's engine exists.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/packages/devices/device_types.h"
#include "trtc_codes/text_lookup.h"

namespace app {

class AssetFiles;
class Logger;

// A failure of a device operation whose message is meant for the user.
class DeviceOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DevicePlatformAdapter {
public:
    virtual ~DevicePlatformAdapter() = default;

    // Levels 0..1 of the microphone test and of the test tone.
    virtual async::Broadcast<double>& microphoneLevels() = 0;
    virtual async::Broadcast<double>& speakerLevels() = 0;

    virtual QCoro::Task<void> initialize() = 0;
    // The selectable devices of the type; speaker and microphone lists begin
    // with the system-default option.
    virtual QCoro::Task<std::vector<DeviceOption>> getOptions(ClassroomDeviceType type) = 0;
    // Selects the device ("__default__" or nothing: follow the system default).
    virtual QCoro::Task<void> selectDevice(ClassroomDeviceType type, std::optional<std::string> id) = 0;
    virtual QCoro::Task<void> attachCameraPreview(std::optional<std::string> deviceId, std::int64_t viewId) = 0;
    virtual QCoro::Task<void> detachCameraPreview() = 0;
    virtual QCoro::Task<void> startMicrophoneTest(std::optional<std::string> deviceId) = 0;
    virtual QCoro::Task<void> stopMicrophoneTest() = 0;
    // Completes when the tone has ended or was stopped.
    virtual QCoro::Task<void> playSpeakerTest(std::optional<std::string> deviceId) = 0;
    virtual QCoro::Task<void> stopSpeakerTest() = 0;
    // Stops every test and the preview, lets go of the SDK and closes both
    // level broadcasts.
    virtual void dispose() = 0;
};

// What an adapter needs of its window; all must outlive it.
struct DeviceServices {
    const async::Context* ctx = nullptr;    // where selection changes are applied
    async::Scheduler* scheduler = nullptr;  // the tone's level timer and its time limit
    Logger* logger = nullptr;
    const TextLookup* texts = nullptr;  // the window's current texts
    AssetFiles* assets = nullptr;       // the test tone
};

std::shared_ptr<DevicePlatformAdapter> createDevicePlatformAdapter(const DeviceServices& services);

}  // namespace app
