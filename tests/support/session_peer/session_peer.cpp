/*
 * Drives one participant of a live session from text commands and reports through the print
 * callback. A command line enters at run(), which splits it into words, hands them to perform()
 * and turns a normal return into a done report and an exception into a failed one. Apart from the
 * commands, listeners on the media and IM holders send changes to the same callback, filtered
 * against the last value reported. The holders, views_ and closed_ are shared across suspended
 * coroutines, so one run() should finish before the next starts, as main.cpp arranges. After quit
 * has closed the holders, only another quit is accepted.
 */
#include "session_peer.h"

#include <QQuickItem>
#include <QQuickView>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "async/async.h"
#include "core/logger/logger.h"
#include "feature/apis/tavrin_api.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "runtime/app_runtime.h"
#include "runtime/classroom_services.h"
#include "trtc_sdk/video_render_item.h"
#include "trtc_sdk/video_view.h"

namespace sessionpeer {
namespace {

// Two views fill the 1000 by 340 window that main.cpp sets: the second ends at 16 + 480 + 12 + 480
// = 988, and both end at 16 + 300 = 316 from the top.
constexpr int kViewWidth = 480;
constexpr int kViewHeight = 300;
constexpr int kViewMargin = 16;
constexpr int kViewGap = 12;

// An absent value is written as null rather than left out, so the reports keep the same keys
// throughout.
Json optionalId(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

Json optionalSize(const std::optional<app::TrtcSize>& size) {
    return size ? Json::array({size->width, size->height}) : Json(nullptr);
}

// Only the exact command words match; anything else gives nullopt, which perform() treats as an
// unknown command. Reports name the source through app::name() instead of these words.
std::optional<app::TrtcVideoSource> sourceNamed(const std::string& text) {
    if (text == "camera") return app::TrtcVideoSource::camera;
    if (text == "screen") return app::TrtcVideoSource::screenShare;
    return std::nullopt;
}

std::optional<app::ClassroomTrtcLocalMediaType> mediaOf(const std::string& verb) {
    if (verb == "camera") return app::ClassroomTrtcLocalMediaType::camera;
    if (verb == "mic") return app::ClassroomTrtcLocalMediaType::microphone;
    if (verb == "share") return app::ClassroomTrtcLocalMediaType::screenShare;
    return std::nullopt;
}

std::optional<bool> switchNamed(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// "ImConnectionStatus.connected" → "connected".
std::string imStatusName(app::ImConnectionStatus status) {
    // In the example the dot is at index 18, so the text from index 19 on is kept; a text without
    // a dot is returned whole.
    const std::string text = app::toString(status);
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// Used for error texts only; views_ itself is keyed by the pair.
std::string viewKey(const std::string& userId, app::TrtcVideoSource source) {
    return userId + " " + std::string(app::name(source));
}

}  // namespace

// onState() compares this result with the previous one, so a field added here also makes its
// changes trigger reports, and a field left out cannot trigger any.
Json describeState(const app::ClassroomTrtcCubitState& s) {
    const auto& local = s.localUser;
    // Starts as an explicit object so that a room without remote users reports {} and not null.
    Json remote = Json::object();
    for (const auto& [id, user] : s.remoteUsers) {
        remote[id] = {{"joined", user.joined},
                      {"microphoneEnabled", user.microphoneEnabled},
                      {"cameraEnabled", user.cameraEnabled},
                      {"screenShareEnabled", user.screenShareEnabled},
                      {"cameraViewId", optionalId(user.cameraViewId)},
                      {"cameraSize", optionalSize(user.cameraSize)},
                      {"screenShareSize", optionalSize(user.screenShareSize)}};
    }
    return {{"roomId", s.roomId},
            {"status", std::string(app::name(s.status))},
            {"isConnectError", s.isConnectError},
            {"isRoomDismissed", s.isRoomDismissed},
            {"localUser",
             {{"userId", local.userId},
              {"microphoneEnabled", local.microphoneEnabled},
              {"cameraEnabled", local.cameraEnabled},
              {"screenShareEnabled", local.screenShareEnabled},
              {"cameraViewId", optionalId(local.cameraViewId)},
              {"cameraSize", optionalSize(local.cameraSize)}}},
            {"primaryRemoteUserId", s.primaryRemoteUserId},
            {"remoteUsers", remote},
            {"remoteScreenShareViewId", optionalId(s.remoteScreenShareViewId)}};
}

// The IM holder and the reporter must exist before the media holder, because create() is given
// both of them dereferenced.
SessionPeer::SessionPeer(app::AppRuntime& runtime, app::ClassroomParams params, Print print)
    : runtime_(runtime), params_(std::move(params)), print_(std::move(print)) {
    async::Context::Scope scope(runtime_.async());
    im_ = std::make_unique<app::ClassroomImCubit>(params_, app::classroomImCubitServices(runtime_));
    app::ClassroomRoomEventReporterServices reporterServices;
    reporterServices.context = &runtime_.async();
    reporterServices.logger = &runtime_.logger();
    reporterServices.api = runtime_.apiServices();
    reporter_ = std::make_unique<app::ClassroomRoomEventReporter>(
        app::resolveClassroomRoomEventEnabled(runtime_.growthbook().growthbookSdk()), params_.token,
        std::move(reporterServices));
    // The preferred devices stay the system's: nothing to reset.
    const auto noReset = []() -> QCoro::Task<void> { co_return; };
    trtc_ = app::ClassroomTrtcCubit::create(*im_, params_.userId, params_.userType, noReset, noReset,
                                            app::primaryRemoteUserId(params_), *reporter_,
                                            app::classroomTrtcCubitServices(runtime_));
    trtcSub_ = trtc_->listen([this](const app::ClassroomTrtcCubitState& s) { onState(s); });
    imSub_ = im_->listen([this](const app::ClassroomImCubitState& s) {
        // The IM state can change without its status changing; such repeats are dropped.
        // lastImStatus_ starts empty, so the first status that arrives is reported.
        const std::string status = imStatusName(s.status);
        if (status == lastImStatus_) return;
        lastImStatus_ = status;
        print_({{"event", "im"}, {"status", status}});
    });
    // lastState_ is still null here and differs from any described state, so this prints a first
    // state line before the constructor returns.
    onState(trtc_->state());
}

// The listeners capture this, so they are cancelled before anything is torn down. After this body
// the members go in reverse order: the media holder is released before the reporter and the IM
// holder it was made with.
SessionPeer::~SessionPeer() {
    trtcSub_.cancel();
    imSub_.cancel();
    // QPointer reads as null for a view already deleted elsewhere, and deleting null does nothing.
    for (auto& [key, view] : views_) delete view.data();
}

void SessionPeer::onState(const app::ClassroomTrtcCubitState& state) {
    Json described = describeState(state);
    if (described == lastState_) return;
    lastState_ = described;
    Json line{{"event", "state"}};
    // The JSON type keeps insertion order, so "event" stays the first key and the described fields
    // follow it.
    line.update(described);
    print_(line);
}

QCoro::Task<void> SessionPeer::run(std::string line) {
    std::istringstream words(line);
    std::string verb, arg1, arg2, extra;
    words >> verb >> arg1 >> arg2 >> extra;
    // A blank line produces no report at all, neither done nor failed.
    if (verb.empty()) co_return;
    // Trailing blanks and a carriage return are cut, so "mic on \r" is reported as "mic on". The
    // verb is not empty here, so there is a character to stop at.
    const std::string command = line.substr(0, line.find_last_not_of(" \t\r") + 1);
    try {
        // Thrown inside the try so that it becomes a failed report. "attach u1 camera now" stops
        // here, while "camera on now" has only three words and is refused by perform().
        if (!extra.empty()) throw std::invalid_argument("too many words");
        // perform() takes the words by reference; they live in this coroutine's frame, which lasts
        // until the awaited task has ended.
        auto performing = perform(verb, arg1, arg2);
        co_await std::move(performing);
        print_({{"event", "done"}, {"command", command}});
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        Json failed{{"event", "failed"}, {"command", command}, {"error", app::Logger::describe(error)}};
        const auto media = mediaOf(verb);
        const auto enabling = switchNamed(arg1);
        // The classroom text needs both the device and the direction: a failed "camera on" gets a
        // message, a failed "attach" or "camera maybe" does not.
        if (media && enabling) {
            failed["message"] =
                app::getClassroomTrtcLocalMediaFailureMessage(*enabling, error, *media, runtime_.localeSettings())
                    .toStdString();
        }
        print_(failed);
    }
}

// Each branch but quit checks the number of words as well as the verb, so a malformed command
// falls through to the final throw.
QCoro::Task<void> SessionPeer::perform(const std::string& verb, const std::string& arg1, const std::string& arg2) {
    // Tested before closed_, so quit can be repeated after the session is closed.
    if (verb == "quit") {
        auto closing = close();
        co_await std::move(closing);
        // Set only after closing has finished; if closing throws, this is skipped and wantsQuit()
        // stays false.
        quit_ = true;
        co_return;
    }
    if (closed_) throw std::logic_error("the session is closed");
    if (verb == "im" && arg1.empty()) {
        auto connecting = im_->connect();
        co_await std::move(connecting);
        co_return;
    }
    if (verb == "enter" && arg1.empty()) {
        auto entering = enter();
        co_await std::move(entering);
        co_return;
    }
    if (verb == "leave" && arg1.empty()) {
        auto leaving = trtc_->leaveRoom();
        co_await std::move(leaving);
        co_return;
    }
    const auto media = mediaOf(verb);
    const auto enabled = switchNamed(arg1);
    if (media && enabled && arg2.empty()) {
        // Holds the task of whichever call the switch picks, so one await serves all three media.
        std::optional<QCoro::Task<void>> change;
        switch (*media) {
            case app::ClassroomTrtcLocalMediaType::camera:
                change.emplace(trtc_->setLocalCameraEnabled(*enabled));
                break;
            case app::ClassroomTrtcLocalMediaType::microphone:
                change.emplace(trtc_->setLocalMicrophoneEnabled(*enabled));
                break;
            case app::ClassroomTrtcLocalMediaType::screenShare:
                // As the session does: the recorded capture view (none here:
                // the default screen), no loop-back device.
                change.emplace(
                    trtc_->setLocalScreenShareEnabled(*enabled, trtc_->state().localUser.screenShareCaptureViewId));
                break;
        }
        co_await std::move(*change);
        co_return;
    }
    const auto source = sourceNamed(arg2);
    if (verb == "attach" && !arg1.empty() && source) {
        auto attaching = attach(arg1, *source);
        co_await std::move(attaching);
        co_return;
    }
    if (verb == "detach" && !arg1.empty() && source) {
        detach(arg1, *source);
        co_return;
    }
    throw std::invalid_argument("unknown command");
}

// Each step is awaited before the next, since entering needs the signature and an initialised
// media holder. The first step that throws ends the sequence, and run() reports it.
QCoro::Task<void> SessionPeer::enter() {
    auto connecting = im_->connect();
    co_await std::move(connecting);
    app::TavrinApi api(params_.token, runtime_.apiServices());
    auto signing = api.generateTrtcUserSig();
    const app::TavrinApiGenerateTrtcUserSigResponseData sig = co_await std::move(signing);
    auto initializing = trtc_->initialize();
    co_await std::move(initializing);
    // The local media stay off until a command turns them on.
    auto entering = trtc_->enterRoom({.roomId = params_.bizId, .userId = params_.userId, .userSig = sig.userSig});
    co_await std::move(entering);
}

// Creates the view, then suspends until the view announces its id, because the media holder is
// given that id and not the view. userId is taken by value so that it survives the suspension.
QCoro::Task<void> SessionPeer::attach(std::string userId, app::TrtcVideoSource source) {
    const auto key = std::make_pair(userId, source);
    // Checked before a view is made, so a refused duplicate leaves nothing to undo.
    if (views_.count(key) != 0) throw std::logic_error("already attached: " + viewKey(userId, source));
    QQuickItem* root = runtime_.window().view().contentItem();
    auto* view = new app::TrtcVideoView(root);
    view->setSize(QSizeF(kViewWidth, kViewHeight));
    views_[key] = view;
    layOutViews();
    async::Completer<std::int64_t> created;
    view->onViewCreated = [created](app::TrtcVideoView&, std::int64_t id) mutable { created.complete(id); };
    auto waiting = created.future();
    const std::int64_t viewId = co_await std::move(waiting);
    // Closing may have begun during the wait; the media holder is then left alone, and the view
    // stays in views_ for the destructor to delete.
    if (closed_) co_return;
    trtc_->attachRemoteVideoView(userId, source, viewId);
    print_({{"event", "view"}, {"userId", userId}, {"source", std::string(app::name(source))}, {"viewId", viewId}});
    // The frames the SDK draws into the view.
    if (auto* item = dynamic_cast<trtc::VideoRenderItem*>(trtc::findVideoView(viewId))) {
        const std::string sourceName(app::name(source));
        // The item is also the context object, so the connection ends with it. The names are
        // copied into the lambda because it outlives this coroutine.
        QObject::connect(item, &trtc::VideoRenderItem::hasFrameChanged, item, [this, item, userId, sourceName] {
            print_({{"event", "frames"}, {"userId", userId}, {"source", sourceName}, {"shown", item->hasFrame()}});
        });
        // A frame that arrived before the connection was made gave a signal nobody heard, so it is
        // reported here.
        if (item->hasFrame())
            print_({{"event", "frames"}, {"userId", userId}, {"source", sourceName}, {"shown", true}});
    }
}

void SessionPeer::detach(const std::string& userId, app::TrtcVideoSource source) {
    const auto it = views_.find(std::make_pair(userId, source));
    if (it == views_.end()) throw std::logic_error("not attached: " + viewKey(userId, source));
    // The media holder lets go of the view while it still exists; only then is it deleted.
    trtc_->detachRemoteVideoView(userId, source);
    delete it->second.data();
    views_.erase(it);
    layOutViews();
}

// Positions follow the map's order, by user id and then source, not the order of attaching. With
// "b" at x = 16, attaching "a" puts "a" at 16 and moves "b" to 16 + 480 + 12 = 508.
void SessionPeer::layOutViews() {
    int x = kViewMargin;
    for (auto& [key, view] : views_) {
        if (!view) continue;
        view->setPosition(QPointF(x, kViewMargin));
        x += kViewWidth + kViewGap;
    }
}

QCoro::Task<void> SessionPeer::close() {
    if (closed_) co_return;
    // Set before the first await, so commands run while closing is under way are already refused,
    // and a second close() returns at once.
    closed_ = true;
    // The media holder was built on the IM holder, so it is closed first, while IM has not yet
    // been disconnected.
    auto closing = trtc_->closeAsync();
    co_await std::move(closing);
    auto disconnecting = im_->disconnect();
    co_await std::move(disconnecting);
    im_->close();
}

}  // namespace sessionpeer
