// The media room holder's engine events, network-notice glue and native
// video views.
#include <algorithm>

#include "core/logger/logger.h"
#include "feature/parts/classroom/classroom_network_notices.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_support.h"

namespace app {

using namespace classroom_trtc_detail;

// ---------------------------------------------------------------- engine events

std::shared_ptr<TrtcEngineEventListener> ClassroomTrtcCubit::buildListener() {
    // The listener is kept in a field of the holder, so its callbacks capture the holder weakly; a
    // strong capture would make the two keep each other alive. Most events go straight to a method
    // of the same name, and the rest have a lambda because they log, spawn or forward.
    auto record = std::make_shared<TrtcEngineEventListener>();
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    // Each callback reaches the holder only while it lives.
    const auto call = [weak](auto method) {
        return [weak, method](auto&&... args) {
            // The locked pointer lasts for the whole call, so the holder cannot be destroyed
            // halfway through a handler. Once it is gone the event is dropped.
            if (auto self = weak.lock()) ((*self).*method)(std::forward<decltype(args)>(args)...);
        };
    };
    record->onConnectionStatusChanged = call(&ClassroomTrtcCubit::onConnectionStatusChanged);
    record->onRoomDismissed = call(&ClassroomTrtcCubit::onRoomDismissed);
    record->onRemoteUserEnterRoom = call(&ClassroomTrtcCubit::onRemoteUserEnterRoom);
    record->onRemoteUserLeaveRoom = call(&ClassroomTrtcCubit::onRemoteUserLeaveRoom);
    record->onRemoteUserAudioAvailabilityChanged = call(&ClassroomTrtcCubit::onRemoteUserAudioAvailabilityChanged);
    record->onRemoteUserVideoAvailabilityChanged = call(&ClassroomTrtcCubit::onRemoteUserVideoAvailabilityChanged);
    // This event and the first video frame both carry a size and both end in applyVideoSize, so
    // whichever comes first fills it in and the later one overwrites it.
    record->onVideoSizeChanged = [weak](const std::string& userId, TrtcVideoSource source, TrtcSize size) {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onVideoSizeChanged, userId=" + userId + ", source=" +
                                     std::string(app::name(source)) + ", size.width=" + numberText(size.width) +
                                     ", size.height=" + numberText(size.height));
        self->applyVideoSize(userId, source, size);
    };
    record->onFirstVideoFrame = [weak](const std::string& userId, TrtcVideoSource source, TrtcSize size) {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onFirstVideoFrame, userId=" + userId + ", source=" +
                                     std::string(app::name(source)) + ", size.width=" + numberText(size.width) +
                                     ", size.height=" + numberText(size.height));
        self->applyVideoSize(userId, source, size);
    };
    record->onSpeakingUsersChanged = call(&ClassroomTrtcCubit::onSpeakingUsersChanged);
    record->onScreenShareStarted = call(&ClassroomTrtcCubit::onScreenShareStarted);
    record->onScreenShareStopped = call(&ClassroomTrtcCubit::onScreenShareStopped);
    // Not built with call, which would throw away the returned task; the task has to be handed to
    // spawnTask.
    record->onScreenShareStoppedBySystem = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onScreenShareStoppedBySystem");
        // Not caught: a failed stop goes to the window's uncaught-error path.
        async::Context::Scope scope(*self->services_.context);
        self->spawnTask(self->onScreenShareStoppedBySystem());
    };
    record->onNetworkQualityChanged = call(&ClassroomTrtcCubit::onNetworkQualityChanged);
    // The full statistics are ignored. What the reporter records comes from the sample event
    // below.
    record->onStatisticsChanged = [](const TrtcEngineStatistics&) {};
    record->onNetworkStatisticsSample = [weak](const TrtcNetworkStatisticsSample& sample) {
        auto self = weak.lock();
        if (!self) return;
        // The sample bypasses the state, so no observer is woken for it. The handle gives null
        // once the reporter has been destroyed.
        if (ClassroomRoomEventReporter* reporter = self->reporter_.get()) reporter->recordNetworkStatistics(sample);
    };
    record->onSystemAudioLoopbackError = call(&ClassroomTrtcCubit::onSystemAudioLoopbackError);
    record->onError = call(&ClassroomTrtcCubit::onError);
    record->onWarning = call(&ClassroomTrtcCubit::onWarning);
    return record;
}

// Connecting changes the status alone, and the quality ratings wait for the next network-quality
// event. Any other status also sets the ratings of the local user and of all remote users to
// unknown, since a rating from a lost connection says nothing about now. Who has joined and which
// media are on is left alone.
void ClassroomTrtcCubit::onConnectionStatusChanged(TrtcEngineConnectionStatus status) {
    services_.logger->info("TRTC listener: onConnectionStatusChanged, status=" + std::string(app::name(status)));
    if (status == TrtcEngineConnectionStatus::connected) {
        emitChanges([](ClassroomTrtcCubitState& s) { s.status = TrtcEngineConnectionStatus::connected; });
        return;
    }
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = TrtcEngineNetworkQuality::unknown;
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    // The loop walks the collection in the state while users is replaced by a changed copy at each
    // step, so the iteration is not disturbed. The state must not be emitted before the loop ends.
    for (const auto& [id, user] : s.remoteUsers) {
        users = users.with(id, [](ClassroomTrtcRemoteUserState u) {
            u.networkQuality = TrtcEngineNetworkQuality::unknown;
            return u;
        });
    }
    // One emit for everything, so no observer sees the new status next to old ratings.
    emitChanges([&](ClassroomTrtcCubitState& s) {
        s.status = status;
        s.localUser = local;
        s.remoteUsers = users;
    });
}

// Only raises the flag; leaving the room is up to whoever observes it.
void ClassroomTrtcCubit::onRoomDismissed() {
    services_.logger->info("TRTC listener: onRoomDismissed");
    emitChanges([](ClassroomTrtcCubitState& s) { s.isRoomDismissed = true; });
}

void ClassroomTrtcCubit::onRemoteUserEnterRoom(const std::string& userId) {
    services_.logger->info("TRTC listener: onRemoteUserEnterRoom, userId=" + userId +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    // A rating left from an earlier stay is wiped, and the rest of the record is kept, such as a
    // camera view attached before the user came in.
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.joined = true;
        u.networkQuality = TrtcEngineNetworkQuality::unknown;
        return u;
    });
}

// The user's record is kept with joined set to false, and not removed. onNetworkQualityChanged
// relies on that flag to ignore ratings for people who have left.
void ClassroomTrtcCubit::onRemoteUserLeaveRoom(const std::string& userId, TrtcEngineRemoteUserLeaveRoomReason reason) {
    services_.logger->info("TRTC listener: onRemoteUserLeaveRoom, userId=" + userId + ", reason=" + toString(reason) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    // The camera view id is not cleared, because it belongs to the card that attached it and goes
    // in detachRemoteVideoView.
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.networkQuality = TrtcEngineNetworkQuality::unknown;
        u.joined = u.isSpeaking = u.microphoneEnabled = u.cameraEnabled = u.screenShareEnabled = false;
        u.cameraSize.reset();
        u.screenShareSize.reset();
        return u;
    });
    // The notice is about the primary remote user alone, so another participant leaving must not
    // take it down.
    if (userId == state().primaryRemoteUserId) clearCounterpartNetworkNotice();
}

void ClassroomTrtcCubit::onRemoteUserAudioAvailabilityChanged(const std::string& userId, bool available) {
    services_.logger->info("TRTC listener: onRemoteUserAudioAvailabilityChanged, userId=" + userId +
                           ", isAvailable=" + boolText(available) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    updateRemoteUser(userId, [available](ClassroomTrtcRemoteUserState u) {
        u.microphoneEnabled = available;
        return u;
    });
}

void ClassroomTrtcCubit::onRemoteUserVideoAvailabilityChanged(const std::string& userId, TrtcVideoSource source,
                                                              bool available) {
    services_.logger->info("TRTC listener: onRemoteUserVideoAvailabilityChanged, userId=" + userId +
                           ", source=" + std::string(app::name(source)) + ", isAvailable=" + boolText(available) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId +
                           ", trackedScreenShareUserId=" + optionalText(state().activeRemoteScreenShareUserId()));
    // A size is valid only while its video is available. When a 640x480 camera goes off its size
    // becomes empty, and it stays empty after the camera returns until the next size event, so no
    // card is laid out by an old shape. Any source other than the camera is treated as the screen
    // share.
    updateRemoteUser(userId, [source, available](ClassroomTrtcRemoteUserState u) {
        if (source == TrtcVideoSource::camera) {
            u.cameraEnabled = available;
            if (!available) u.cameraSize.reset();
        } else {
            u.screenShareEnabled = available;
            if (!available) u.screenShareSize.reset();
        }
        return u;
    });
}

void ClassroomTrtcCubit::applyVideoSize(const std::string& userId, TrtcVideoSource source, TrtcSize size) {
    // A size with a zero or negative side is dropped and the last good one stays: 0x720 after
    // 1280x720 leaves 1280x720.
    if (size.width <= 0 || size.height <= 0) return;
    const bool camera = source == TrtcVideoSource::camera;
    // The local user is recognised by an empty id or by the user's own id. Without the check on
    // the empty one, a local size would be filed under a remote user with no name.
    if (!userId.empty() && userId != state().localUser.userId) {
        updateRemoteUser(userId, [camera, size](ClassroomTrtcRemoteUserState u) {
            (camera ? u.cameraSize : u.screenShareSize) = size;
            return u;
        });
        return;
    }
    ClassroomTrtcLocalUserState local = state().localUser;
    (camera ? local.cameraSize : local.screenShareSize) = size;
    emitChanges([&](ClassroomTrtcCubitState& s) { s.localUser = local; });
}

// The list is the complete set of current speakers, so whoever is not in it is set to silent and
// an empty list silences everybody. The empty id stands for the local user: with remote users u1
// and u2, the list "" and u2 marks the local user and u2 as speaking and u1 as not. Ids without a
// record in the state are ignored.
void ClassroomTrtcCubit::onSpeakingUsersChanged(const std::vector<std::string>& userIds) {
    const auto speaking = [&](const std::string& id) {
        return std::find(userIds.begin(), userIds.end(), id) != userIds.end();
    };
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.isSpeaking = speaking("");
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        const bool on = speaking(id);
        users = users.with(id, [on](ClassroomTrtcRemoteUserState u) {
            u.isSpeaking = on;
            return u;
        });
    }
    emitChanges([&](ClassroomTrtcCubitState& s) {
        s.localUser = local;
        s.remoteUsers = users;
    });
}

void ClassroomTrtcCubit::onScreenShareStarted() {
    services_.logger->info("TRTC listener: onScreenShareStarted");
    // The loop-back services run only alongside a screen share, and only in this mode; in other
    // modes just the flag below changes.
    if (state().externalAudioMode == TrtcEngineExternalAudioMode::systemAudioLoopback) {
        services_.logger->info(
            "onScreenShareStarted: The current externalAudioMode is .systemAudioLoopback, and it will be enabled.");
        startSystemAudioLoopbackServices();
    }
    updateLocalUser([](ClassroomTrtcLocalUserState& s) { s.screenShareEnabled = true; });
}

void ClassroomTrtcCubit::onScreenShareStopped() {
    services_.logger->info("TRTC listener: onScreenShareStopped");
    // Stopped without looking at the mode, which may no longer be the one in which the share
    // began.
    stopSystemAudioLoopbackServices();
    // The size goes with the share, while the capture view id stays until
    // detachLocalScreenShareCaptureView.
    updateLocalUser([](ClassroomTrtcLocalUserState& s) {
        s.screenShareEnabled = false;
        s.screenShareSize.reset();
    });
}

QCoro::Task<void> ClassroomTrtcCubit::onScreenShareStoppedBySystem() {
    // The task is spawned and not awaited, so it has to keep the holder alive itself until the
    // engine has stopped.
    auto self = shared_from_this();
    // Comes before the engine's stop, so that the loop-back services are down even if that stop
    // throws.
    stopSystemAudioLoopbackServices();
    auto stop = engine_->stopLocalScreenShare();
    co_await std::move(stop);
    updateLocalUser([](ClassroomTrtcLocalUserState& s) {
        s.screenShareEnabled = false;
        s.screenShareSize.reset();
    });
}

// Ratings go into the state first; the notices, the observer and the reporter follow in that
// order. The first two are given the state after the emit, so moving the emit down would show them
// the previous ratings.
void ClassroomTrtcCubit::onNetworkQualityChanged(const TrtcNetworkQualityChangedEvent& event) {
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = event.localQuality;
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        // Records also exist for users who have left, or whose view was attached before they
        // joined. Those get unknown, whatever the event says about their id.
        const TrtcEngineNetworkQuality q =
            user.joined ? event.qualityForUser(id) : TrtcEngineNetworkQuality::unknown;
        users = users.with(id, [q](ClassroomTrtcRemoteUserState u) {
            u.networkQuality = q;
            return u;
        });
    }
    emitChanges([&](ClassroomTrtcCubitState& s) {
        s.localUser = local;
        s.remoteUsers = users;
    });
    // A closing holder tells nobody: the session's end was its last report.
    if (!closing_) onNetworkQualityReactions(state(), event);
    // Called while closing too, unlike the notices before it and the reporter after it.
    if (services_.networkQualityObserver) services_.networkQualityObserver(state());
    // Null for either reason, a closing holder or a destroyed reporter, and both end the method
    // here.
    ClassroomRoomEventReporter* reporter = closing_ ? nullptr : reporter_.get();
    if (!reporter) return;
    async::Context::Scope scope(*services_.context);
    // Only the local rating is reported. The report runs on its own, so a slow one does not hold
    // up the engine's next event.
    spawnTask(discard(reporter->reportNetworkQuality(event.localQuality)));
}

// ---------------------------------------------------------------- network notices

void ClassroomTrtcCubit::startNetworkQualitySummaryLog() { networkNotices_->startSummaryLog(); }
void ClassroomTrtcCubit::stopNetworkQualitySummaryLog() { networkNotices_->stopSummaryLog(); }
void ClassroomTrtcCubit::stopLocalPoorNetworkReporting() { networkNotices_->stopLocalPoorNetworkReporting(false); }
void ClassroomTrtcCubit::clearCounterpartNetworkNotice() { networkNotices_->clearCounterpartNotice(); }
void ClassroomTrtcCubit::resetNetworkQualitySamples() { networkNotices_->resetSamples(); }

void ClassroomTrtcCubit::onNetworkQualityReactions(const ClassroomTrtcCubitState& state,
                                                   const TrtcNetworkQualityChangedEvent& /*event*/) {
    // The state passed in already carries the new ratings, which is why the event itself is not
    // needed.
    networkNotices_->onNetworkQuality(state);
}

void ClassroomTrtcCubit::onConnectivityChanged(const ConnectionKinds& kinds) {
    networkNotices_->onConnectivityChanged(kinds);
}

void ClassroomTrtcCubit::onNormalMessage(const ImIncomingMessage& message) {
    // The message is judged against the state at the moment it arrives, so the notices need no
    // copy of their own.
    networkNotices_->onNormalMessage(message, state());
}

void ClassroomTrtcCubit::onSystemAudioLoopbackError(std::int64_t errorCode) {
    services_.logger->info("TRTC listener: onSystemAudioLoopbackError, errCode=" + std::to_string(errorCode));
    externalAudio().onLoopbackError(errorCode);
}

// Every error is logged, but only device-related ones reach the user. A code that could not be
// mapped is logged as null, and the raw number beside it is then the only clue.
void ClassroomTrtcCubit::onError(std::optional<TrtcEngineNativeErrorCode> code, std::int64_t rawCode) {
    const std::string codeText = code ? std::to_string(TrtcEngineErrorCode(*code).code()) : "null";
    services_.logger->error("TRTC listener: onError, code=" + codeText + ", rawCode=" + std::to_string(rawCode));
    // The telemetry event "classroom_rtc_error" has no receiver on the desktop.
    if (isClassroomTrtcDeviceRelatedCode(code)) showEngineIssueToast(TrtcEngineErrorCode(*code), true);
}

// Takes the same path as onError, with a lower log level and a different fallback text.
void ClassroomTrtcCubit::onWarning(std::optional<TrtcEngineNativeWarningCode> code, std::int64_t rawCode) {
    const std::string codeText = code ? std::to_string(TrtcEngineErrorCode(*code).code()) : "null";
    services_.logger->info("TRTC listener: onWarning, code=" + codeText + ", rawCode=" + std::to_string(rawCode));
    if (isClassroomTrtcDeviceRelatedCode(code)) showEngineIssueToast(TrtcEngineErrorCode(*code), false);
}

// The text is chosen in steps: the engine code's own message, then the general device text for an
// error or a warning, then its English wording. isError matters only once the first step has given
// nothing.
void ClassroomTrtcCubit::showEngineIssueToast(std::optional<TrtcEngineErrorCode> code, bool isError) {
    std::optional<std::string> message;
    if (code && services_.texts) {
        try {
            // An out_of_range from here means that there is no text for this code. It is
            // swallowed, so message stays empty and the general text below is used.
            message = code->displayMessage(*services_.texts);
        } catch (const std::out_of_range&) {
        }
    }
    if (!message) {
        message = isError ? text("classroom.trtc.deviceErrorFallback",
                                 "An error occurred with the device. Please check the device connection")
                          : text("classroom.trtc.deviceWarningFallback",
                                 "The device is not working properly. Please check the device connection");
    }
    if (services_.warningToast) services_.warningToast(*message);
}

// The fallback covers two cases: no texts at all, and texts that lack the key.
std::string ClassroomTrtcCubit::text(const std::string& key, const std::string& fallback) const {
    if (!services_.texts) return fallback;
    return services_.texts->lookup(key).value_or(fallback);
}

// ---------------------------------------------------------------- views

void ClassroomTrtcCubit::attachLocalCameraView(std::int64_t viewId) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("attachLocalCameraView: viewId=" + std::to_string(viewId));
    // Stored whether or not the camera is running, because a later camera restart takes the view
    // id from the state.
    updateLocalUser([&](ClassroomTrtcLocalUserState& s) { s.cameraViewId = viewId; });
    // A running camera is just moved to the new view. One that is off is started only if its
    // automatic start had been put off, and otherwise stays off.
    if (state().localUser.cameraEnabled) {
        spawnTask(logFailure(engine_->updateLocalVideo(viewId), services_.logger,
                             "attachLocalCameraView: failed to update local video"));
    } else if (cameraAutoEnableDeferred_) {
        // Cleared before the start, so attaching another view does not trigger a second automatic
        // start.
        cameraAutoEnableDeferred_ = false;
        spawnTask(tryEnableLocal("camera", true));
    }
}

void ClassroomTrtcCubit::detachLocalCameraView() {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("detachLocalCameraView");
    if (state().localUser.cameraEnabled) {
        // The camera keeps running without a picture on screen; 0 stands for no view, and the next
        // attach gives it one.
        spawnTask(logFailure(engine_->updateLocalVideo(0), services_.logger,
                             "detachLocalCameraView: failed to update local video"));
    }
    updateLocalUser([](ClassroomTrtcLocalUserState& s) { s.cameraViewId.reset(); });
}

void ClassroomTrtcCubit::attachRemoteVideoView(const std::string& userId, TrtcVideoSource source,
                                               std::int64_t viewId) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("attachRemoteVideoView: userId=" + userId + ", source=" + std::string(app::name(source)) +
                           ", viewId=" + std::to_string(viewId));
    // The room has a single view for a remote screen share, kept in the state itself, while camera
    // views are kept per user.
    if (source == TrtcVideoSource::screenShare) {
        const ClassroomTrtcRemoteUserState* user = state().remoteUsers.find(userId);
        // The user may be unknown or not sharing yet. Then nothing is started and only the view id
        // is kept.
        if (user && user->screenShareEnabled) {
            // Remembers whose share is being received, because the detach may name somebody else.
            screenSharePullUserId_ = userId;
            spawnTask(logFailure(engine_->startRemoteVideo(userId, source, viewId), services_.logger,
                                 "attachRemoteVideoView: failed to start remote screen share"));
        }
        emitChanges([&](ClassroomTrtcCubitState& s) { s.remoteScreenShareViewId = viewId; });
        return;
    }
    ClassroomTrtcRemoteUsers users = state().remoteUsers.with(userId, [viewId](ClassroomTrtcRemoteUserState u) {
        u.cameraViewId = viewId;
        return u;
    });
    // The lookup is dereferenced unchecked because with has just put a record for this user into
    // the copy, even for one not seen before.
    if (users.find(userId)->cameraEnabled) {
        // Marks that a stream was started, so that the detach knows it has one to stop.
        pulledCameraUserIds_.insert(userId);
        spawnTask(logFailure(engine_->startRemoteVideo(userId, source, viewId), services_.logger,
                             "attachRemoteVideoView: failed to start remote video"));
    }
    emitChanges([&](ClassroomTrtcCubitState& s) { s.remoteUsers = users; });
}

void ClassroomTrtcCubit::detachRemoteVideoView(const std::string& userId, TrtcVideoSource source) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("detachRemoteVideoView: userId=" + userId + ", source=" + std::string(app::name(source)));
    if (source == TrtcVideoSource::screenShare) {
        // Read and cleared in one step, so a second detach finds nothing to stop.
        const std::optional<std::string> pullUser = std::exchange(screenSharePullUserId_, std::nullopt);
        emitChanges([](ClassroomTrtcCubitState& s) { s.remoteScreenShareViewId.reset(); });
        if (pullUser) {
            // The stream that was started is the one stopped, whoever the caller names. If the
            // view was attached for u1 and the detach says u2, u1 is stopped; going by the
            // argument would leave u1 streaming to a view that is gone.
            if (*pullUser != userId) {
                services_.logger->info("detachRemoteVideoView: screen share pull user mismatch, pullUserId=" +
                                       *pullUser + ", detachUserId=" + userId + ", stopping pull user");
            }
            spawnTask(logFailure(engine_->stopRemoteVideo(*pullUser, source), services_.logger,
                                 "detachRemoteVideoView: failed to stop remote screen share"));
        }
        return;
    }
    // The erase both forgets the user and tells whether a stream had been started. A view attached
    // while the camera was off was never entered, so its detach only clears the view id.
    const bool wasPulled = pulledCameraUserIds_.erase(userId) > 0;
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.cameraViewId.reset();
        return u;
    });
    if (wasPulled) {
        spawnTask(logFailure(engine_->stopRemoteVideo(userId, source), services_.logger,
                             "detachRemoteVideoView: failed to stop remote video"));
    }
}

// Only the state changes here and in the detach below; the engine is not called for the capture
// view.
void ClassroomTrtcCubit::attachLocalScreenShareCaptureView(std::string captureViewId) {
    updateLocalUser([&](ClassroomTrtcLocalUserState& s) { s.screenShareCaptureViewId = captureViewId; });
}

void ClassroomTrtcCubit::detachLocalScreenShareCaptureView() {
    updateLocalUser([](ClassroomTrtcLocalUserState& s) { s.screenShareCaptureViewId.reset(); });
}

}  // namespace app
