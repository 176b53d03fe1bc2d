#pragma once
// The local back end: one HTTP server on 127.0.0.1 standing in for the
// services the client talks to, plus a control interface for tests and
// scripts. Routes are installed area by area, one source file per area.
#include <QHash>
#include <QtGlobal>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/http_server.h"

namespace backend {

class Relay;  // routes_relay.cpp
class ImService;  // routes_im.cpp

// One raw upload the back end took in under /upload/ (routes_api.cpp).
struct ReceivedUpload {
    QByteArray method;
    QString path;
    QString query;  // as sent, percent-encoded
    testsupport::Headers headers;
    QByteArray body;
};

// A training started through the API by one of its users (routes_api.cpp).
struct StartedTraining {
    std::string roomId;
    qint64 startTime = 0;  // ms since the epoch, the back end's clock
};

// How the answers of one media file are shaped (routes_recording.cpp).
struct MediaKnobs {
    std::optional<qint64> stallFromByte;  // nothing from this offset of the file on
    bool ignoreRange = false;             // 200 with the whole file, ranges not announced
};

class Backend {
public:
    Backend();

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port);
    QString errorString() const { return server_.errorString(); }
    quint16 port() const { return server_.port(); }

    testsupport::HttpServer& server() { return server_; }
    // Every raw upload answered so far, oldest first; /__control/reset clears them.
    const std::vector<ReceivedUpload>& uploads() const { return uploads_; }
    // The instant-messaging service (im_service.h).
    ImService& im() { return *im_; }

private:
    void installRoutes();
    // routes_core.cpp: health check, /__control/...
    void installCoreRoutes();
    // routes_fixture.cpp: the fixture web app (the start page) and the pages
    // and files the web view's tests load.
    void installFixtureRoutes();
    // Empties the fixture's script and its events; the start page's policy is open again.
    void resetFixture();
    void installApiRoutes();  // routes_api.cpp: the application API
    // routes_recording.cpp: the recorded training's media and the media knobs.
    void installRecordingRoutes();
    // Forgets the media knobs.
    void resetRecording();
    // The recorded training's room record and video-resource list (addresses
    // on `host`), asked first by the API's routes; none for other trainings.
    std::optional<nlohmann::ordered_json> recordingRoom(const std::string& appId, const std::string& bizId) const;
    std::optional<nlohmann::ordered_json> recordingResources(const std::string& trainingOrderId,
                                                             const std::string& host) const;
    // Forgets the started trainings and the trainings' rules (not the answer overrides).
    void resetApi();
    void installSlsRoutes();  // routes_sls.cpp: the remote log intake
    void installFlagsRoutes();  // routes_flags.cpp: the feature-flag service
    void installRelayRoutes();  // routes_relay.cpp: the media room relay (websocket)
    void installAudioRoutes();  // routes_audio.cpp: sound files
    void installImagesRoutes();  // routes_images.cpp: generated pictures
    // Closes every relay connection and forgets the rooms.
    void resetRelay();
    void installImRoutes();  // routes_im.cpp: the instant-messaging service (websocket)
    // Closes every IM socket and forgets rooms and tokens.
    void resetIm();
    // routes_connectivity.cpp: the connection kinds a running client takes
    void installConnectivityRoutes();
    // Stops overriding the clients' connection kinds.
    void resetConnectivity();

    testsupport::HttpServer server_;
    std::vector<ReceivedUpload> uploads_;
    Relay* relay_ = nullptr;  // a child of server_
    ImService* im_ = nullptr;  // a child of server_
    nlohmann::ordered_json fixtureScript_ = nlohmann::ordered_json::object();
    qint64 fixtureRevision_ = 0;  // one more with each script set
    nlohmann::ordered_json fixtureEvents_ = nlohmann::ordered_json::array();
    qint64 fixtureEventsBytes_ = 0;
    bool fixtureStrictPolicy_ = false;  // the start page forbids inline script and eval
    // (appId, trainingOrderId) → its room and start time.
    std::map<std::pair<std::string, std::string>, StartedTraining> startedTrainings_;
    // Trainings whose room exists only once started (members alone do not make one).
    std::set<std::string> roomOnlyOnceStarted_;
    QHash<QString, MediaKnobs> mediaKnobs_;  // by media path
    QHash<QString, QByteArray> mediaFiles_;  // the media files read so far, by name
    nlohmann::ordered_json connectivityKinds_;  // null: not overridden
    qint64 connectivityRevision_ = 0;
};

}  // namespace backend
