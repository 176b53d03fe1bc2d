// The media room holder's external audio mode and system-audio loop-back:
// the holder's entry points over the ClassroomExternalAudio it owns.
#include "core/logger/logger.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

namespace app {

// Builds the helper on the first call and hands back that same object afterwards, so the entry
// points below share one instance. The lambdas read the holder's state at the moment they are
// called, not as it was when the helper was built.
ClassroomExternalAudio& ClassroomTrtcCubit::externalAudio() {
    if (!externalAudio_) {
        ClassroomExternalAudioHost host;
        host.context = services_.context;
        host.logger = services_.logger;
        host.engine = engine_;
        host.userType = userType_;
        // Passed by address, so the helper sees the name that setLocalScreenShareEnabled later
        // sets or clears.
        host.deviceName = &systemAudioLoopbackDeviceName_;
        host.isClosed = [this] { return isClosed(); };
        host.isInitialized = [this] { return isInitialized_; };
        host.isConnected = [this] { return state().status == TrtcEngineConnectionStatus::connected; };
        host.isScreenSharing = [this] { return state().localUser.screenShareEnabled; };
        host.emitMode = [this](TrtcEngineExternalAudioMode mode) {
            // A mode reported after the holder has closed is dropped, because a closed holder must
            // not emit.
            if (isClosed()) return;
            emitChanges([&](ClassroomTrtcCubitState& s) { s.externalAudioMode = mode; });
        };
        // lock() on the weak pointer yields null once no shared owner is left, whereas
        // shared_from_this() would throw there.
        host.keepAlive = [this]() -> std::shared_ptr<void> { return weak_from_this().lock(); };
        externalAudio_ = std::make_unique<ClassroomExternalAudio>(std::move(host), services_.externalAudio);
    }
    return *externalAudio_;
}

std::shared_ptr<TavrinAudioPlayer> ClassroomTrtcCubit::audioPlayer() { return externalAudio().audioPlayer(); }

QCoro::Task<void> ClassroomTrtcCubit::unlistenExternalAudioMode() {
    // Both this method and stopFollowingExternalAudioMode, which awaits it, end here, and the call
    // finishes without suspending.
    externalAudio().stopFollowingMode();
    co_return;
}

QCoro::Task<void> ClassroomTrtcCubit::startFollowingExternalAudioMode() {
    externalAudio().startFollowingMode();
    co_return;
}

QCoro::Task<void> ClassroomTrtcCubit::stopFollowingExternalAudioMode() {
    auto unlisten = unlistenExternalAudioMode();
    co_await std::move(unlisten);
}

void ClassroomTrtcCubit::syncSystemAudioLoopbackVolume() { externalAudio().syncVolume(); }

void ClassroomTrtcCubit::startSystemAudioLoopbackServices() { externalAudio().startServices(); }

void ClassroomTrtcCubit::stopSystemAudioLoopbackServices() { externalAudio().stopServices(); }

void ClassroomTrtcCubit::stopSystemAudioLoopbackWatchdog() { externalAudio().stopWatchdog(); }

}  // namespace app
