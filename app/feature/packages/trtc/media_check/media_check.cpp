#include "feature/packages/trtc/media_check/media_check.h"

#include <QUrl>
#include <QUrlQuery>

#include "async/async.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/packages/trtc/trtc_video_view.h"

namespace app {
namespace {

const QUrl kView(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/packages/trtc/media_check/MediaCheck.qml"));
constexpr qsizetype kMaxIdLength = 128;

}  // namespace

std::optional<MediaCheckRequest> parseMediaCheckRequest(const QString& text) {
    const QUrlQuery query(text);
    const QString room = query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded);
    const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    if (room.isEmpty() || user.isEmpty() || room.size() > kMaxIdLength || user.size() > kMaxIdLength)
        return std::nullopt;
    return MediaCheckRequest{room.toStdString(), user.toStdString()};
}

MediaCheckController::MediaCheckController(AppRuntime& runtime, MediaCheckRequest request)
    : runtime_(runtime), request_(std::move(request)), texts_(runtime.localeSettings()) {
    engine_ = getTrtcEngine(buildTrtcSdkAppId(),
                            TrtcEngineServices{&runtime.async(), &runtime.logger(),
                                               std::make_shared<ClassroomScreenCapturePermissions>(
                                                   runtime.window().messenger()),
                                               std::make_shared<TavrinDeviceManager>(runtime.window().messenger()),
                                               &texts_});
    listener_ = std::make_shared<TrtcEngineEventListener>();
    listener_->onConnectionStatusChanged = [this](TrtcEngineConnectionStatus s) {
        log(std::string("connection ") + std::string(name(s)));
    };
    listener_->onRemoteUserEnterRoom = [this](const std::string& id) { log("remote user entered " + id); };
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
        if (source != TrtcVideoSource::camera) return;
        const QString user = QString::fromStdString(id);
        if (available && !cameraUsers_.contains(user)) cameraUsers_.append(user);
        if (!available) cameraUsers_.removeAll(user);
        Q_EMIT changed();
    };
    listener_->onFirstVideoFrame = [this](const std::string& id, TrtcVideoSource source, TrtcSize size) {
        log("first video frame " + (id.empty() ? std::string("(local)") : id) + " " + std::string(name(source)) +
            " " + std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)));
    };
    listener_->onError = [this](std::optional<TrtcEngineNativeErrorCode>, std::int64_t code) {
        log("error " + std::to_string(code));
    };
    engine_->registerListener(listener_);
}

MediaCheckController::~MediaCheckController() {
    engine_->unregisterListener(listener_);
}

void MediaCheckController::log(const std::string& line) const { runtime_.logger().info("media check: " + line); }

void MediaCheckController::setStatus(const QString& status) {
    status_ = status;
    Q_EMIT changed();
}

void MediaCheckController::start() {
    async::spawn(runtime_.async(), [this]() { return run(); });
}

QCoro::Task<void> MediaCheckController::run() {
    const std::weak_ptr<int> alive = alive_;
    setStatus(QStringLiteral("entering"));
    try {
        co_await engine_->initialize(TrtcEngineExternalAudioMode::systemAudioLoopback);
        if (alive.expired()) co_return;
        co_await engine_->enterRoom(std::nullopt, request_.roomId, request_.userId, std::string());
        if (alive.expired()) co_return;
        entered_ = true;
        log("entered room " + request_.roomId + " as " + request_.userId);
        setStatus(QStringLiteral("in room"));
        co_await engine_->startLocalAudio(std::nullopt);
        if (alive.expired()) co_return;
        if (localView_) co_await startLocalVideo(*localView_);
    } catch (...) {
        if (alive.expired()) co_return;
        const std::string why = Logger::describe(std::current_exception());
        log("failed: " + why);
        setStatus(QString::fromStdString("failed: " + why));
    }
}

QCoro::Task<void> MediaCheckController::startLocalVideo(std::int64_t viewId) {
    try {
        co_await engine_->startLocalVideo(std::nullopt, viewId);
    } catch (...) {
        log("local video failed: " + Logger::describe(std::current_exception()));
    }
}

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
    async::spawn(runtime_.async(), [this, viewId]() { return startLocalVideo(viewId); });
}

void MediaCheckController::remoteViewCreated(const QString& userId, qint64 viewId) {
    const std::string id = userId.toStdString();
    async::spawn(runtime_.async(), [this, id, viewId]() { return startRemoteVideo(id, viewId); });
}

void runMediaCheck(AppRuntime& runtime, const MediaCheckRequest& request) {
    static const bool registered = [] {
        TrtcVideoView::registerQmlType("Velmora.Media");
        return true;
    }();
    (void)registered;
    // The controller and its engine go when the window's context ends, before
    // the window's services do.
    auto* check = new MediaCheckController(runtime, request);
    async::ContextRef::of(runtime.async()).onClose([check] { delete check; });
    if (!runtime.window().setRoot(kView, {{QStringLiteral("check"), QVariant::fromValue<QObject*>(check)}}))
        throw std::runtime_error("runMediaCheck: the page could not be loaded");
    runtime.window().control().setTitle(QStringLiteral("Media check: ") + check->userId());
    check->start();
}

}  // namespace app
