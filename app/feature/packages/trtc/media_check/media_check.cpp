/*
 * Drives one media check from request text to running audio and video. The constructor wires a
 * listener to the engine, start() spawns run(), and run() initializes, enters the room and starts
 * the microphone. The page's views arrive independently, so localView_ and entered_ record which
 * of the two came first. Listener callbacks keep cameraUsers_ up to date and emit changed() for
 * the page.
 */
#include "feature/packages/trtc/media_check/media_check.h"

#include <QUrl>
#include <QUrlQuery>

#include "async/async.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/packages/trtc/trtc_video_view.h"

namespace app {
namespace {

// Counted in QString's UTF-16 units after decoding: 128 is accepted, 129 refused.
constexpr qsizetype kMaxIdLength = 128;

}  // namespace

// "room=r1&user=u1" gives {"r1", "u1"}, while "room=r1" gives nothing, because a missing key reads
// as an empty value. Percent escapes are decoded before the length test, so "a%20b" counts as 3.
std::optional<MediaCheckRequest> parseMediaCheckRequest(const QString& text) {
    const QUrlQuery query(text);
    const QString room = query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded);
    const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    if (room.isEmpty() || user.isEmpty() || room.size() > kMaxIdLength || user.size() > kMaxIdLength)
        return std::nullopt;
    return MediaCheckRequest{room.toStdString(), user.toStdString()};
}

// localeSettings and messenger are dereferenced here, so neither may be null. The engine receives
// the address of texts_, which is why that member has to be constructed first.
MediaCheckController::MediaCheckController(const Services& services, MediaCheckRequest request)
    : services_(services), request_(std::move(request)), texts_(*services.localeSettings) {
    engine_ = getTrtcEngine(buildTrtcSdkAppId(),
                            TrtcEngineServices{services.context, services.logger,
                                               std::make_shared<ClassroomScreenCapturePermissions>(*services.messenger),
                                               std::make_shared<TavrinDeviceManager>(*services.messenger), &texts_});
    listener_ = std::make_shared<TrtcEngineEventListener>();
    listener_->onConnectionStatusChanged = [this](TrtcEngineConnectionStatus s) {
        log(std::string("connection ") + std::string(name(s)));
    };
    listener_->onRemoteUserEnterRoom = [this](const std::string& id) { log("remote user entered " + id); };
    // removeAll returns how many entries went, so changed() fires only if the user was listed.
    listener_->onRemoteUserLeaveRoom = [this](const std::string& id, TrtcEngineRemoteUserLeaveRoomReason) {
        log("remote user left " + id);
        if (cameraUsers_.removeAll(QString::fromStdString(id)) > 0) Q_EMIT changed();
    };
    listener_->onRemoteUserAudioAvailabilityChanged = [this](const std::string& id, bool available) {
        log("remote audio " + id + " " + (available ? "available" : "unavailable"));
    };
    listener_->onRemoteUserVideoAvailabilityChanged = [this](const std::string& id, TrtcVideoSource source,
                                                             bool available) {
        log("remote video " + id + " " + std::string(name(source)) + " " + (available ? "available" : "unavailable"));
        // Screen shares are logged but never reach cameraUsers_.
        if (source != TrtcVideoSource::camera) return;
        const QString user = QString::fromStdString(id);
        // The contains test keeps a user listed once when availability is announced repeatedly.
        if (available && !cameraUsers_.contains(user)) cameraUsers_.append(user);
        if (!available) cameraUsers_.removeAll(user);
        Q_EMIT changed();
    };
    // An empty user id stands for this client's own video and is logged as "(local)".
    listener_->onFirstVideoFrame = [this](const std::string& id, TrtcVideoSource source, TrtcSize size) {
        log("first video frame " + (id.empty() ? std::string("(local)") : id) + " " + std::string(name(source)) +
            " " + std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)));
    };
    listener_->onError = [this](std::optional<TrtcEngineNativeErrorCode>, std::int64_t code) {
        log("error " + std::to_string(code));
    };
    // Registered last, so no event can meet a half-filled listener.
    engine_->registerListener(listener_);
}

// The callbacks hold a raw this, so the listener must leave the engine before the members go.
MediaCheckController::~MediaCheckController() {
    engine_->unregisterListener(listener_);
}

void MediaCheckController::log(const std::string& line) const { services_.logger->info("media check: " + line); }

void MediaCheckController::setStatus(const QString& status) {
    status_ = status;
    Q_EMIT changed();
}

void MediaCheckController::start() {
    async::spawn(*services_.context, [this]() { return run(); });
}

// The weak token is taken before the first suspension and tested after the awaits that are
// followed by member access, since the controller may be destroyed while the engine works.
QCoro::Task<void> MediaCheckController::run() {
    const std::weak_ptr<void> alive = alive_.weak();
    setStatus(QStringLiteral("entering"));
    try {
        co_await engine_->initialize(TrtcEngineExternalAudioMode::systemAudioLoopback);
        if (!async::stillAlive(alive)) co_return;
        co_await engine_->enterRoom(std::nullopt, request_.roomId, request_.userId, std::string());
        if (!async::stillAlive(alive)) co_return;
        // From here on localViewCreated starts the video itself instead of leaving it to this run.
        entered_ = true;
        log("entered room " + request_.roomId + " as " + request_.userId);
        setStatus(QStringLiteral("in room"));
        co_await engine_->startLocalAudio(std::nullopt);
        if (!async::stillAlive(alive)) co_return;
        // Picks up a view that was created before the room was entered.
        if (localView_) co_await startLocalVideo(*localView_);
    } catch (...) {
        // Tested here too, because a failed await may also resume after destruction.
        if (!async::stillAlive(alive)) co_return;
        const std::string why = Logger::describe(std::current_exception());
        log("failed: " + why);
        setStatus(QString::fromStdString("failed: " + why));
    }
}

// Catches its own failures, so a camera error is logged while the status stays "in room".
QCoro::Task<void> MediaCheckController::startLocalVideo(std::int64_t viewId) {
    try {
        co_await engine_->startLocalVideo(std::nullopt, viewId);
    } catch (...) {
        log("local video failed: " + Logger::describe(std::current_exception()));
    }
}

// userId is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> MediaCheckController::startRemoteVideo(std::string userId, std::int64_t viewId) {
    try {
        co_await engine_->startRemoteVideo(userId, TrtcVideoSource::camera, viewId);
    } catch (...) {
        log("remote video failed: " + Logger::describe(std::current_exception()));
    }
}

void MediaCheckController::localViewCreated(qint64 viewId) {
    localView_ = viewId;
    if (!entered_) return;  // the run starts it once in the room
    async::spawn(*services_.context, [this, viewId]() { return startLocalVideo(viewId); });
}

void MediaCheckController::remoteViewCreated(const QString& userId, qint64 viewId) {
    const std::string id = userId.toStdString();
    async::spawn(*services_.context, [this, id, viewId]() { return startRemoteVideo(id, viewId); });
}

}  // namespace app
