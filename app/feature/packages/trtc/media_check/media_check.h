#pragma once
// A diagnostics run of the main window: it enters one media room with the
// window's engine, publishes its camera and microphone, and shows its own
// video and that of every other user who publishes a camera. Every room event
// is logged as a line "media check: ...", so that two clients started on one
// machine against the local back end can be watched meeting in a room.
//
// Started by Velmora when VELMORA_MEDIA_CHECK holds "room=<id>&user=<id>".
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "async/async.h"
#include "embedder/channel.h"
#include "feature/packages/trtc/media_check/media_check_request.h"
#include "feature/packages/trtc/trtc_text_lookup.h"

namespace app {

class LocaleSettings;
class Logger;
class TrtcEngine;
struct TrtcEngineEventListener;

// "room=<id>&user=<id>" (query form, both needed, each 1..128 characters); none otherwise.
std::optional<MediaCheckRequest> parseMediaCheckRequest(const QString& text);

class MediaCheckController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString roomId READ roomId CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The other users whose camera video is available, in the order it came.
    Q_PROPERTY(QStringList cameraUsers READ cameraUsers NOTIFY changed)

public:
    static constexpr const char* kView = "qrc:/qt/qml/Velmora/App/feature/packages/trtc/media_check/MediaCheck.qml";

    // What the check uses of its window; all of it outlives the controller.
    struct Services {
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        const LocaleSettings* localeSettings = nullptr;
        embedder::BinaryMessenger* messenger = nullptr;
    };

    MediaCheckController(const Services& services, MediaCheckRequest request);
    ~MediaCheckController() override;

    QString roomId() const { return QString::fromStdString(request_.roomId); }
    QString userId() const { return QString::fromStdString(request_.userId); }
    QString status() const { return status_; }
    QStringList cameraUsers() const { return cameraUsers_; }

    // The views of the page, once they exist.
    Q_INVOKABLE void localViewCreated(qint64 viewId);
    Q_INVOKABLE void remoteViewCreated(const QString& userId, qint64 viewId);

    // Initializes the engine and enters the room (not awaited by the caller).
    void start();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run();
    QCoro::Task<void> startLocalVideo(std::int64_t viewId);
    QCoro::Task<void> startRemoteVideo(std::string userId, std::int64_t viewId);
    void setStatus(const QString& status);
    void log(const std::string& line) const;

    Services services_;
    MediaCheckRequest request_;
    LocaleTextLookup texts_;  // before the engine, which reads it
    std::shared_ptr<TrtcEngine> engine_;
    std::shared_ptr<TrtcEngineEventListener> listener_;
    QString status_;
    QStringList cameraUsers_;
    bool entered_ = false;
    std::optional<std::int64_t> localView_;
    async::LifeToken alive_;
};

}  // namespace app
