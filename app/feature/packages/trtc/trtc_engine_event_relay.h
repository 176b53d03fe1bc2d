#pragma once
// The engine's permanent SDK listener: logs each SDK event, converts its
// parameters and announces it to the engine's listener records. Screen-share
// start failures may open the system's screen-capture privacy settings.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/libraries/event_bus.h"
#include "core/logger/logger.h"
#include "feature/plugins/tavrin_permission.h"
#include "feature/packages/trtc/trtc_engine_events.h"
#include "trtc_sdk/trtc_cloud_listener.h"

namespace app {

// The screen-recording permission as the host reports it.
class TrtcScreenCapturePermissions {
public:
    virtual ~TrtcScreenCapturePermissions() = default;
    // True or false; nothing when the host could not be asked.
    virtual QCoro::Task<std::optional<bool>> isScreenCaptureGranted() = 0;
    // Opens the system's screen-recording privacy settings; whether they opened.
    virtual QCoro::Task<bool> openScreenCaptureSettings() = 0;
};

// The screen-recording permission over the permission channel of one
// window. The window's messenger must outlive it.
class ClassroomScreenCapturePermissions final : public TrtcScreenCapturePermissions {
public:
    explicit ClassroomScreenCapturePermissions(embedder::BinaryMessenger& messenger) : channel_(messenger) {}
    QCoro::Task<std::optional<bool>> isScreenCaptureGranted() override;
    QCoro::Task<bool> openScreenCaptureSettings() override;

private:
    TavrinPermission channel_;
};

class TrtcEngineEventRelay {
public:
    struct Hooks {
        // The SDK reported a room exit.
        std::function<void()> exitedRoom;
        // Stops the SDK's screen capture; may throw.
        std::function<void()> stopScreenCapture;
    };

    // The context, logger and emitter must outlive the relay; permissions may
    // be null (no permission is then ever found missing by asking).
    TrtcEngineEventRelay(const async::Context& ctx, Logger& logger, EventBusEmitter<TrtcEngineEventListener>& emitter,
                         std::shared_ptr<TrtcScreenCapturePermissions> permissions, Hooks hooks);

    // Handles one SDK event; returns as soon as its announcement has started.
    // Call it inside the engine's context.
    void relay(trtc::TRTCCloudListener type, const trtc::Json& params);

private:
    void announce(std::function<void(TrtcEngineEventListener&)> step);
    void announceStatus(TrtcEngineConnectionStatus status);
    void startScreenShareFailureHandling(std::int64_t code, std::string message);
    static QCoro::Task<void> handleScreenShareStartFailure(std::int64_t code, std::string message, Logger* logger,
                                                           std::shared_ptr<TrtcScreenCapturePermissions> permissions,
                                                           std::function<void()> stopScreenCapture);

    const async::Context* ctx_;
    Logger* logger_;
    EventBusEmitter<TrtcEngineEventListener>* emitter_;
    std::shared_ptr<TrtcScreenCapturePermissions> permissions_;
    Hooks hooks_;
};

}  // namespace app
