#pragma once
// One participant of a live session without its screens: the session's
// holders (the IM holder, the room-event reporter and the media room holder)
// made from a window's services and a link token, driven by text commands.
// Every change of the media room state and every command's outcome is
// reported as one JSON object; remote videos attached by a command are shown
// in the window, one view after the other.
//
// Commands (one per line, words separated by blanks):
//   im                          connect IM only: a member of the training's room, not in the media room
//   enter                       connect IM, fetch the user signature, initialise and enter the media room
//   camera on|off, mic on|off   the local camera or microphone
//   share on|off                the local screen share
//   attach <userId> camera|screen, detach <userId> camera|screen
//   leave                       leave the media room (the holders stay)
//   quit                        close the holders; the program then ends
//
// Reports:
//   {"event":"state", ...}      the media room state after a change that shows in it
//   {"event":"im","status":...} the IM connection status after a change
//   {"event":"view","userId":...,"source":...,"viewId":...}   an attached view exists
//   {"event":"frames","userId":...,"source":...,"shown":bool} the view got its first frame, or lost it
//   {"event":"done","command":...} / {"event":"failed","command":...,"error":...,"message":...}
//     "message", for a local media command, is the text the classroom shows for the failure.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/broadcast.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/classroom_params.h"

namespace app {
class AppRuntime;
class ClassroomImCubit;
class ClassroomRoomEventReporter;
class ClassroomTrtcCubit;
struct ClassroomTrtcCubitState;
class TrtcVideoView;
}  // namespace app

namespace sessionpeer {

using Json = nlohmann::ordered_json;

// The reported form of the media room state (without the values that change
// on their own all the time: voice activity and network quality).
Json describeState(const app::ClassroomTrtcCubitState& state);

class SessionPeer {
public:
    using Print = std::function<void(const Json&)>;

    // The runtime outlives the peer.
    SessionPeer(app::AppRuntime& runtime, app::ClassroomParams params, Print print);
    ~SessionPeer();
    SessionPeer(const SessionPeer&) = delete;
    SessionPeer& operator=(const SessionPeer&) = delete;

    // Runs one command line and reports its outcome; never throws. quit
    // closes the holders and then reports; wantsQuit() is true from then on.
    QCoro::Task<void> run(std::string line);
    bool wantsQuit() const { return quit_; }

private:
    QCoro::Task<void> perform(const std::string& verb, const std::string& arg1, const std::string& arg2);
    QCoro::Task<void> enter();
    QCoro::Task<void> attach(std::string userId, app::TrtcVideoSource source);
    void detach(const std::string& userId, app::TrtcVideoSource source);
    QCoro::Task<void> close();
    void onState(const app::ClassroomTrtcCubitState& state);
    void layOutViews();

    app::AppRuntime& runtime_;
    app::ClassroomParams params_;
    Print print_;
    std::unique_ptr<app::ClassroomImCubit> im_;
    std::unique_ptr<app::ClassroomRoomEventReporter> reporter_;
    std::shared_ptr<app::ClassroomTrtcCubit> trtc_;
    async::Subscription trtcSub_;
    async::Subscription imSub_;
    Json lastState_;
    std::string lastImStatus_;
    std::map<std::pair<std::string, app::TrtcVideoSource>, QPointer<app::TrtcVideoView>> views_;
    bool closed_ = false;
    bool quit_ = false;
};

}  // namespace sessionpeer
