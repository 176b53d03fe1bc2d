/*
 * Translates SDK callbacks, delivered as a type and JSON parameters, into calls on the engine's
 * listeners. relay() reads the parameters, logs most events and hands a step to announce(), which
 * passes it to the emitter for every listener. Errors and warnings that point to a failed screen
 * share also start a separate coroutine, which may stop the capture or open the system's
 * permission settings. The hooks let the owner react to leaving the room and carry out the capture
 * stop.
 */
#include "feature/packages/trtc/trtc_engine_event_relay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "trtc_codes/engine_error_code.h"

namespace app {

namespace {

using trtc::TRTCCloudListener;
using namespace trtc_events;

std::string boolText(bool value) { return value ? "true" : "false"; }

// A stream type as the SDK names it; an integer it does not know as itself.
std::string streamTypeText(std::int64_t type) {
    // Serves the log only; an unlisted 7 is printed as "7".
    switch (type) {
        case 0: return "TRTCVideoStreamType.big";
        case 1: return "TRTCVideoStreamType.small";
        case 2: return "TRTCVideoStreamType.sub";
        default: return std::to_string(type);
    }
}

// The parameter is unsigned char because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can have as plain char.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return text;
}

// Judges by wording: "Access Denied by system" is lowered and matches "access denied". The Chinese
// words are compared as byte sequences, so they need no case handling.
bool mentionsMissingPermission(const std::string& message) {
    static constexpr std::array<std::string_view, 5> kWords = {"permission", "not authorized", "access denied",
                                                               "权限", "授权"};
    const std::string lower = lowerAscii(message);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// The first code selects an announcement in relay(); the other three choose the branches of
// handleScreenShareStartFailure. The errors are negative, the warning is positive.
constexpr std::int64_t kScreenCaptureStoppedBySystem = -7001;
constexpr std::int64_t kScreenCaptureStartFail = -1308;
constexpr std::int64_t kNoPrivilegePushSubVideo = -102015;
constexpr std::int64_t kScreenCapturePermissionWarning = 1206;

}  // namespace

// Context, logger and emitter are kept as plain pointers, so they must outlive the relay;
// permissions are shared, and both they and the hooks may be empty.
TrtcEngineEventRelay::TrtcEngineEventRelay(const async::Context& ctx, Logger& logger,
                                           EventBusEmitter<TrtcEngineEventListener>& emitter,
                                           std::shared_ptr<TrtcScreenCapturePermissions> permissions, Hooks hooks)
    : ctx_(&ctx), logger_(&logger), emitter_(&emitter), permissions_(std::move(permissions)), hooks_(std::move(hooks)) {}

// Each step tests its callback before calling it, because a listener may fill in only the events
// it wants.
void TrtcEngineEventRelay::announce(std::function<void(TrtcEngineEventListener&)> step) {
    emitter_->notifyAllListener(std::move(step));
}

void TrtcEngineEventRelay::announceStatus(TrtcEngineConnectionStatus status) {
    announce([status](TrtcEngineEventListener& l) {
        if (l.onConnectionStatusChanged) l.onConnectionStatusChanged(status);
    });
}

// Steps capture their values by copy, so they do not depend on params or on locals of this call.
// The switch has no default label, which lets a compiler warn when a newly added event is not
// handled.
void TrtcEngineEventRelay::relay(TRTCCloudListener type, const trtc::Json& params) {
    switch (type) {
        case TRTCCloudListener::onError: {
            const std::int64_t code = intParam(params, "errCode");
            std::string message = textParam(params, "errMsg");
            logger_->error("TRTC native: TRTCCloud onError: code=" + std::to_string(code) + ", message=" + message);
            // The raw code travels beside the converted value, so a listener can still report a
            // number the enum does not cover.
            const auto value = fromCode<TrtcEngineNativeErrorCode>(code);
            announce([value, code](TrtcEngineEventListener& l) {
                if (l.onError) l.onError(value, code);
            });
            // The two branches exclude each other: -7001 means a running share was ended, so no
            // start failure is handled for it.
            if (code == kScreenCaptureStoppedBySystem) {
                announce([](TrtcEngineEventListener& l) {
                    if (l.onScreenShareStoppedBySystem) l.onScreenShareStoppedBySystem();
                });
            } else if (isScreenShareStartErrorCode(code)) {
                // The message may be moved away here because it has already been logged.
                startScreenShareFailureHandling(code, std::move(message));
            }
            return;
        }
        case TRTCCloudListener::onWarning: {
            const std::int64_t code = intParam(params, "warningCode");
            std::string message = textParam(params, "warningMsg");
            logger_->debug("TRTC native: TRTCCloud onWarning: code=" + std::to_string(code) + ", message=" + message);
            const auto value = fromCode<TrtcEngineNativeWarningCode>(code);
            announce([value, code](TrtcEngineEventListener& l) {
                if (l.onWarning) l.onWarning(value, code);
            });
            // Other warnings end with the announcement; only 1206 is treated as a failed screen
            // share start.
            if (code == kScreenCapturePermissionWarning) startScreenShareFailureHandling(code, std::move(message));
            return;
        }
        case TRTCCloudListener::onEnterRoom: {
            const std::int64_t result = intParam(params, "result");
            logger_->info("TRTC native: onEnterRoom, result=" + std::to_string(result));
            // Zero and above count as entered: a result of 350 announces connected, -1 announces
            // disconnected.
            announceStatus(result < 0 ? TrtcEngineConnectionStatus::disconnected
                                      : TrtcEngineConnectionStatus::connected);
            return;
        }
        case TRTCCloudListener::onExitRoom: {
            const std::int64_t reason = intParam(params, "reason");
            logger_->info("TRTC native: onExitRoom, reason=" + std::to_string(reason));
            // The owner's hook runs before listeners are told, so its state is already updated
            // when the announcements go out.
            if (hooks_.exitedRoom) hooks_.exitedRoom();
            // A dismissed room is announced before the disconnected status, so a listener can know
            // the cause when the status arrives.
            if (reason == 2) {
                announce([](TrtcEngineEventListener& l) {
                    if (l.onRoomDismissed) l.onRoomDismissed();
                });
                logger_->info("TRTC native: onExitRoom reason=2, room dismissed, notified listeners");
            }
            announceStatus(TrtcEngineConnectionStatus::disconnected);
            return;
        }
        case TRTCCloudListener::onRemoteUserEnterRoom: {
            std::string userId = textParam(params, "userId");
            logger_->info("TRTC native: onRemoteUserEnterRoom, userId=" + userId);
            announce([userId](TrtcEngineEventListener& l) {
                if (l.onRemoteUserEnterRoom) l.onRemoteUserEnterRoom(userId);
            });
            return;
        }
        case TRTCCloudListener::onRemoteUserLeaveRoom: {
            std::string userId = textParam(params, "userId");
            // A missing reason becomes -1 for the conversion, while the log prints "null" to keep
            // it apart from a real -1.
            const std::int64_t reason = intParam(params, "reason", -1);
            logger_->info("TRTC native: onRemoteUserLeaveRoom, userId=" + userId + ", reason=" +
                          (params.contains("reason") ? std::to_string(reason) : std::string("null")));
            const auto converted = remoteUserLeaveRoomReasonFromSdk(reason);
            announce([userId, converted](TrtcEngineEventListener& l) {
                if (l.onRemoteUserLeaveRoom) l.onRemoteUserLeaveRoom(userId, converted);
            });
            return;
        }
        case TRTCCloudListener::onUserVideoAvailable:
        case TRTCCloudListener::onUserSubStreamAvailable: {
            // Both events carry the same parameters; the event type alone decides between camera
            // and screen share.
            const bool sub = type == TRTCCloudListener::onUserSubStreamAvailable;
            std::string userId = textParam(params, "userId");
            const bool available = boolParam(params, "available");
            logger_->info(std::string("TRTC native: ") + (sub ? "onUserSubStreamAvailable" : "onUserVideoAvailable") +
                          ", userId=" + userId + ", available=" + boolText(available));
            const auto source = sub ? TrtcVideoSource::screenShare : TrtcVideoSource::camera;
            announce([userId, source, available](TrtcEngineEventListener& l) {
                if (l.onRemoteUserVideoAvailabilityChanged) l.onRemoteUserVideoAvailabilityChanged(userId, source, available);
            });
            return;
        }
        case TRTCCloudListener::onUserAudioAvailable: {
            std::string userId = textParam(params, "userId");
            const bool available = boolParam(params, "available");
            logger_->info("TRTC native: onUserAudioAvailable, userId=" + userId + ", available=" + boolText(available));
            announce([userId, available](TrtcEngineEventListener& l) {
                if (l.onRemoteUserAudioAvailabilityChanged) l.onRemoteUserAudioAvailabilityChanged(userId, available);
            });
            return;
        }
        case TRTCCloudListener::onFirstVideoFrame: {
            std::string userId = textParam(params, "userId");
            const std::int64_t streamType = intParam(params, "streamType");
            const std::int64_t width = intParam(params, "width");
            const std::int64_t height = intParam(params, "height");
            logger_->info("TRTC native: onFirstVideoFrame, userId=" + userId + ", streamType=" +
                          streamTypeText(streamType) + ", width=" + std::to_string(width) +
                          ", height=" + std::to_string(height));
            // A frame without a positive width and height is logged but not announced, so
            // listeners get only usable sizes from this event.
            if (width <= 0 || height <= 0) return;
            const auto source = videoSourceFromSdkStreamType(streamType);
            const TrtcSize size{static_cast<double>(width), static_cast<double>(height)};
            announce([userId, source, size](TrtcEngineEventListener& l) {
                if (l.onFirstVideoFrame) l.onFirstVideoFrame(userId, source, size);
            });
            return;
        }
        case TRTCCloudListener::onUserVideoSizeChanged: {
            std::string userId = textParam(params, "userId");
            const std::int64_t streamType = intParam(params, "streamType");
            const std::int64_t width = intParam(params, "newWidth");
            const std::int64_t height = intParam(params, "newHeight");
            logger_->info("TRTC native: onUserVideoSizeChanged, userId=" + userId + ", streamType=" +
                          streamTypeText(streamType) + ", newWidth=" + std::to_string(width) +
                          ", newHeight=" + std::to_string(height));
            // Unlike the first frame event, a size change is passed on whatever its values, so
            // listeners must be ready for zero.
            const auto source = videoSourceFromSdkStreamType(streamType);
            const TrtcSize size{static_cast<double>(width), static_cast<double>(height)};
            announce([userId, source, size](TrtcEngineEventListener& l) {
                if (l.onVideoSizeChanged) l.onVideoSizeChanged(userId, source, size);
            });
            return;
        }
        case TRTCCloudListener::onNetworkQuality: {
            // Converted once here, then the same event is given to every listener.
            auto event = networkQualityEvent(params);
            announce([event](TrtcEngineEventListener& l) {
                if (l.onNetworkQualityChanged) l.onNetworkQualityChanged(event);
            });
            return;
        }
        case TRTCCloudListener::onStatistics: {
            // One SDK report feeds two callbacks. Both values are computed before the
            // announcement, and each listener gets the full statistics first and the network
            // sample second.
            const auto stats = statistics(params);
            const auto sample = networkStatisticsSample(params);
            announce([stats, sample](TrtcEngineEventListener& l) {
                if (l.onStatisticsChanged) l.onStatisticsChanged(stats);
                if (l.onNetworkStatisticsSample) l.onNetworkStatisticsSample(sample);
            });
            return;
        }
        case TRTCCloudListener::onConnectionLost:
            logger_->info("TRTC native: onConnectionLost");
            // A lost connection is announced as disconnected at once; a retry then moves the
            // status to reconnecting and a recovery to connected.
            announceStatus(TrtcEngineConnectionStatus::disconnected);
            return;
        case TRTCCloudListener::onTryToReconnect:
            logger_->info("TRTC native: onTryToReconnect");
            announceStatus(TrtcEngineConnectionStatus::reconnecting);
            return;
        case TRTCCloudListener::onConnectionRecovery:
            logger_->info("TRTC native: onConnectionRecovery");
            announceStatus(TrtcEngineConnectionStatus::connected);
            return;
        case TRTCCloudListener::onUserVoiceVolume: {
            // Only the list of speaking users derived from the report is passed on.
            auto ids = speakingUsers(params);
            announce([ids](TrtcEngineEventListener& l) {
                if (l.onSpeakingUsersChanged) l.onSpeakingUsersChanged(ids);
            });
            return;
        }
        case TRTCCloudListener::onSystemAudioLoopbackError: {
            const std::int64_t code = intParam(params, "errCode");
            logger_->info("TRTC native: onSystemAudioLoopbackError, errCode=" + std::to_string(code));
            // The code goes out unconverted, and unlike onError it starts no screen share
            // handling.
            announce([code](TrtcEngineEventListener& l) {
                if (l.onSystemAudioLoopbackError) l.onSystemAudioLoopbackError(code);
            });
            return;
        }
        case TRTCCloudListener::onScreenCaptureStarted:
            logger_->info("TRTC native: onScreenCaptureStarted");
            announce([](TrtcEngineEventListener& l) {
                if (l.onScreenShareStarted) l.onScreenShareStarted();
            });
            return;
        case TRTCCloudListener::onScreenCapturePaused:
            // Pausing and resuming are only logged; listeners see a share as started until it
            // stops.
            logger_->info("TRTC native: onScreenCapturePaused, reason=" + std::to_string(intParam(params, "reason")));
            return;
        case TRTCCloudListener::onScreenCaptureResumed:
            logger_->info("TRTC native: onScreenCaptureResumed, reason=" + std::to_string(intParam(params, "reason")));
            return;
        case TRTCCloudListener::onScreenCaptureStopped:
            logger_->info("TRTC native: onScreenCaptureStopped, reason=" + std::to_string(intParam(params, "reason")));
            // Both callbacks run within one step, so each listener hears of the system stop before
            // the general stop.
            announce([](TrtcEngineEventListener& l) {
                if (l.onScreenShareStoppedBySystem) l.onScreenShareStoppedBySystem();
                if (l.onScreenShareStopped) l.onScreenShareStopped();
            });
            return;
        case TRTCCloudListener::onTestMicVolume:
            // The device tests' own event: not the session's.
            return;
    }
}

// Both overrides hand the task of the shared permission helper straight back, adding only the
// channel; a failure therefore surfaces where the caller awaits it.
QCoro::Task<std::optional<bool>> ClassroomScreenCapturePermissions::isScreenCaptureGranted() {
    return ClassroomMediaPermissions::isScreenCaptureGranted(channel_);
}

QCoro::Task<bool> ClassroomScreenCapturePermissions::openScreenCaptureSettings() {
    return ClassroomMediaPermissions::openScreenCaptureSettings(channel_);
}

// Everything the coroutine needs is passed as an argument, including copies of the shared
// permissions and the stop hook, so its body uses no relay member after a suspension. Nobody
// awaits the result; the task is handed to the context.
void TrtcEngineEventRelay::startScreenShareFailureHandling(std::int64_t code, std::string message) {
    auto task = handleScreenShareStartFailure(code, std::move(message), logger_, permissions_, hooks_.stopScreenCapture);
    async::spawn(*ctx_, std::move(task));
}

// Handles a failed start in two stages: stop the capture if the code demands it, then decide
// whether a missing permission is to blame and open the settings if so. Code -102015 only stops
// the capture, 1206 goes straight to the settings, and -1308 needs further evidence. Any other
// code passes through without effect.
QCoro::Task<void> TrtcEngineEventRelay::handleScreenShareStartFailure(
    std::int64_t code, std::string message, Logger* logger, std::shared_ptr<TrtcScreenCapturePermissions> permissions,
    std::function<void()> stopScreenCapture) {
    if (code == kNoPrivilegePushSubVideo) {
        try {
            // A throwing hook is logged and swallowed, so it cannot end the coroutine with an
            // exception that nobody awaits.
            if (stopScreenCapture) stopScreenCapture();
        } catch (...) {
            logger->handle(std::current_exception(), {},
                           "stopScreenCapture failed while handling screen share start failure");
        }
    }
    bool permissionFailure = false;
    if (code == kScreenCapturePermissionWarning) {
        permissionFailure = true;
    } else if (code == kScreenCaptureStartFail) {
        // The message is tried first because it needs no query: with -1308 and "permission denied"
        // the system is not asked at all.
        if (mentionsMissingPermission(message)) {
            permissionFailure = true;
        } else if (permissions) {
            // Three outcomes are possible: granted, refused, or unknown when the query gives no
            // answer or throws.
            std::optional<bool> granted;
            try {
                granted = co_await permissions->isScreenCaptureGranted();
            } catch (...) {
                granted.reset();
            }
            // Only a definite refusal counts. For -1308 with an unrelated message, false opens the
            // settings, while true or an unknown state leaves them closed.
            permissionFailure = granted.has_value() && !*granted;
        }
    }
    // Without a permissions object there is nothing to open, even when the cause is clear.
    if (!permissionFailure || !permissions) co_return;
    try {
        co_await permissions->openScreenCaptureSettings();
    } catch (...) {
        // Whether the settings opened changes nothing here.
    }
}

}  // namespace app
