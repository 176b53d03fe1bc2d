/*
 * Forwards media operations to the classroom's media holder, which it references only weakly, so
 * an idle port does not prolong the holder's life. Commands go through onHolder(), which locks the
 * holder, starts the call, lets go and then awaits. The two readings keep the holder across their
 * await, because they wait on its engine directly. When the holder has gone, commands and listener
 * calls do nothing and readings give nullopt; none of them throws for it.
 */
#include "feature/parts/classroom/ongoing/view/ongoing_media_port.h"

#include <utility>

#include "feature/packages/trtc/trtc_engine.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

namespace app {
namespace {

// Starts one operation of the holder when it is still there, and awaits it
// without keeping the holder (the operation keeps what it needs).
template <typename Start>
QCoro::Task<void> onHolder(std::weak_ptr<ClassroomTrtcCubit> weak, Start start) {
    // The weak reference and the start function are taken by value, so both live in this
    // coroutine's frame and do not depend on the port or on the caller's temporaries.
    std::shared_ptr<ClassroomTrtcCubit> holder = weak.lock();
    // A missing holder counts as completion, not as an error, so an awaiting caller cannot tell it
    // from a command that ran.
    if (!holder) co_return;
    // The strong reference is held just for this call. The start function gets a plain reference
    // and must not keep it.
    QCoro::Task<void> call = start(*holder);
    // Must come before the await: otherwise this frame would own the holder for as long as the
    // call runs and delay its destruction. If this was the last reference, the holder is destroyed
    // on this line, with the call already started.
    holder.reset();
    co_await std::move(call);
}

}  // namespace

ClassroomTrtcOngoingMediaPort::ClassroomTrtcOngoingMediaPort(std::weak_ptr<ClassroomTrtcCubit> holder)
    : holder_(std::move(holder)) {}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setDecoderStrategy(TrtcDecoderStrategy strategy) {
    // The lambda captures by value, as in the setters below, since it is stored in the coroutine
    // and must not refer to this function's parameters.
    return onHolder(holder_, [strategy](ClassroomTrtcCubit& h) { return h.setDecoderStrategy(strategy); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setEncoderStrategy(TrtcEncoderStrategy strategy) {
    return onHolder(holder_, [strategy](ClassroomTrtcCubit& h) { return h.setEncoderStrategy(strategy); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setMainStreamProfile(std::int64_t fps, TrtcSize resolution) {
    // Frame rate and resolution travel in one call, so the holder gets them as a pair.
    return onHolder(holder_,
                    [fps, resolution](ClassroomTrtcCubit& h) { return h.setMainStreamProfile(fps, resolution); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setNetworkQosPreference(TrtcNetworkQosPreference preference) {
    return onHolder(holder_,
                    [preference](ClassroomTrtcCubit& h) { return h.setNetworkQosPreference(preference); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setVirtualBackgroundEnabled(bool enabled) {
    return onHolder(holder_, [enabled](ClassroomTrtcCubit& h) { return h.setVirtualBackgroundEnabled(enabled); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setAcousticEchoCancellationEnabled(bool enabled) {
    return onHolder(holder_,
                    [enabled](ClassroomTrtcCubit& h) { return h.setAcousticEchoCancellationEnabled(enabled); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setAcousticNoiseSuppressionEnabled(bool enabled) {
    return onHolder(holder_,
                    [enabled](ClassroomTrtcCubit& h) { return h.setAcousticNoiseSuppressionEnabled(enabled); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::setAcousticGainControlEnabled(bool enabled) {
    return onHolder(holder_, [enabled](ClassroomTrtcCubit& h) { return h.setAcousticGainControlEnabled(enabled); });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                                                         std::optional<std::string> microphoneId,
                                                                         std::optional<std::string> speakerId) {
    // The ids are moved into the lambda, which onHolder() keeps in its frame until the call has
    // ended. A nullopt id is passed on as it is.
    return onHolder(holder_, [cameraId = std::move(cameraId), microphoneId = std::move(microphoneId),
                              speakerId = std::move(speakerId)](ClassroomTrtcCubit& h) {
        // The lambda is not mutable, so its captures are const here and the holder's call cannot
        // move them away.
        return h.updatePreferredDeviceIds(cameraId, microphoneId, speakerId);
    });
}

QCoro::Task<void> ClassroomTrtcOngoingMediaPort::leaveRoom() {
    // With the holder gone this finishes at once, so awaiting it during a teardown does not hang.
    return onHolder(holder_, [](ClassroomTrtcCubit& h) { return h.leaveRoom(); });
}

void ClassroomTrtcOngoingMediaPort::registerListener(std::shared_ptr<TrtcEngineEventListener> listener) {
    // The listener goes to the engine of the present holder. If there is none, the port drops it
    // and does not keep it for later.
    if (const std::shared_ptr<ClassroomTrtcCubit> holder = holder_.lock())
        holder->engine().registerListener(std::move(listener));
}

void ClassroomTrtcOngoingMediaPort::unregisterListener(const std::shared_ptr<TrtcEngineEventListener>& listener) {
    // Passes the same shared pointer type that registration took; once the holder has gone there
    // is no engine to ask and the call does nothing.
    if (const std::shared_ptr<ClassroomTrtcCubit> holder = holder_.lock()) holder->engine().unregisterListener(listener);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> ClassroomTrtcOngoingMediaPort::getAudioOutputLogState() {
    // The engine belongs to the holder: kept until the engine answers.
    const std::shared_ptr<ClassroomTrtcCubit> holder = holder_.lock();
    // This nullopt means there was no holder; an answer from the engine is returned unchanged.
    if (!holder) co_return std::nullopt;
    auto reading = holder->engine().getAudioOutputLogState();
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<std::string>> ClassroomTrtcOngoingMediaPort::getDeviceName(ClassroomDeviceType type,
                                                                                    std::string deviceId) {
    const std::shared_ptr<ClassroomTrtcCubit> holder = holder_.lock();
    if (!holder) co_return std::nullopt;
    // A plain reference that stays valid across the awaits below only because the local `holder`
    // keeps its owner.
    TrtcEngine& engine = holder->engine();
    std::optional<std::string> name;
    // Exactly one engine lookup runs per call: for a camera id only getCameraDeviceName() is
    // asked. A value outside the three cases would leave the name empty and return nullopt.
    switch (type) {
        case ClassroomDeviceType::speaker: {
            // The id can be moved in each case because just one case runs and nothing reads it
            // afterwards.
            auto reading = engine.getSpeakerDeviceName(std::move(deviceId));
            name = co_await std::move(reading);
            break;
        }
        case ClassroomDeviceType::microphone: {
            auto reading = engine.getMicrophoneDeviceName(std::move(deviceId));
            name = co_await std::move(reading);
            break;
        }
        case ClassroomDeviceType::camera: {
            auto reading = engine.getCameraDeviceName(std::move(deviceId));
            name = co_await std::move(reading);
            break;
        }
    }
    co_return name;
}

}  // namespace app
