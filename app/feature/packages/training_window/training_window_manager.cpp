/*
 * Runs the training window from the main window's side: opens or moves it, mirrors session state
 * into it, answers its calls and closes it. The coroutines share one State that can outlive the
 * manager, so after an await they check that the manager and its window still exist. An open first
 * registers the inbound handlers and the closer, then creates the child or sends it new bounds.
 * State changes are stored before they are pushed, so a child that missed them gets them when it
 * reports its capture source. A close waits for a pending open, removes the handlers, tells the
 * child and resets the session.
 */
#include "training_window_manager.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "embedder/window.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "feature/utils/call_arguments.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "feature/utils/inter_window_calls.h"
#include "json/strict.h"
#include "training_window_launch_arguments.h"
#include "training_window_methods.h"
#include "window_geometry_json.h"

namespace app {

namespace m = training_window_methods;
using embedder::MethodCall;
using embedder::Value;
using Listener = TrainingWindowManagerListener;

// Held by shared pointer and copied into the coroutines, so work in flight can still read it after
// the manager's destructor has run. The destructor clears `owner`, and that work stops at its next
// `gone` or `ensureHere` check.
struct TrainingWindowManager::State {
    TrainingWindowManager::Services services;
    std::weak_ptr<void> windowAlive;
    TrainingWindowManager* owner = nullptr;  // null once the manager has gone

    std::optional<std::string> bizId;
    std::shared_ptr<TavrinAudioPlayer> audioPlayer;
    bool nativeAudioEnabled = false;
    bool classroomFinishConfirmDialogEnabled = true;
    // closeNow joins a pending open through this, and openWindowOf joins a pending close through
    // `closeRun`, which keeps the two from interleaving.
    async::SharedResult<void> openRun{async::singleFlight};
    async::SharedResult<void> closeRun{async::singleFlight};
    std::optional<std::int64_t> mainWindowId;
    std::optional<std::int64_t> trainingWindowId;
    // Set only once a close has waited out any pending open. While it is set, push and toast send
    // nothing, createWindow does nothing and windowEnded leaves the listeners to the close.
    bool closing = false;
    bool handlersRegistered = false;
    // Unset, here and in the next three, means nobody has given a value in this session;
    // repushState then sends nothing for it.
    std::optional<bool> memberLeft;
    std::optional<bool> studentAway;
    std::optional<std::pair<bool, bool>> screenShare;
    std::optional<bool> classroomClosed;
    // Bounds the training window has not taken yet: sent again when it
    // reports its capture source.
    std::optional<QRectF> unsentBounds;
    // None is the last capture source the listeners heard: the end or the
    // close of a window that reported none, or never reported a source
    // since, tells them nothing more. Not part of the session.
    bool captureCleared = false;
};

namespace {

using StatePtr = std::shared_ptr<TrainingWindowManager::State>;

// Used both to register and to unregister, so the two cannot drift apart. A name added here also
// needs a branch in handleInbound, which otherwise answers it with a null value.
constexpr const char* kInboundNames[] = {
    m::kSyncState,  m::kNotifyWindowSizeChanged, m::kCaptureSourceChanged, m::kToggleScreenShare,
    m::kAudioPlay,  m::kAudioStop,               m::kAudioPrecache,        m::kUpdateLocale,
    m::kReportUserId, m::kRequestUploadLog,
};

constexpr const char* kOpenFailedWhileClosing = "training_window: open failed while closing, continue to close.";
constexpr const char* kOpenWithoutBizId = "training_window: open refused, the session has no business id.";
constexpr const char* kToastFailed = "training_window: the toast could not be shown.";
constexpr const char* kReportUserIdFailed = "Failed to report the userId from the training window.";
constexpr const char* kUploadLogFailed = "Failed to upload logs from the training window.";
constexpr const char* kWindowEnded = "training_window: the training window ended without a close.";

// The manager or its window has gone: work in flight stops here.
bool gone(const StatePtr& s) { return !s->owner || s->windowAlive.expired(); }

// Unwinds a coroutine that resumes after the manager or its window has gone, so that no later step
// touches services or session.
class ManagerGone : public std::runtime_error {
public:
    ManagerGone() : std::runtime_error("The training window manager has gone.") {}
};

void ensureHere(const StatePtr& s) {
    if (gone(s)) throw ManagerGone();
}

bool didNotArrive(const std::exception_ptr& error) { return callDidNotArrive(error); }

// Rethrows to get at the exception's type, so `error` must not be null: std::rethrow_exception has
// undefined behaviour for a null pointer.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// Six significant digits, for log lines only: 1.25 gives "1.25", but 1234567 gives "1.23457e+06".
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string rectText(const QRectF& r) {
    return "Rect(" + number(r.x()) + ", " + number(r.y()) + ", " + number(r.width()) + ", " + number(r.height()) + ")";
}

std::vector<std::shared_ptr<Listener>> listenersOf(const StatePtr& s);

// Tells every listener (a snapshot, in order) that there is no capture
// source, unless none is what they heard last.
void clearCaptureSource(const StatePtr& s) {
    if (s->captureCleared) return;
    // Set before the loop, so a listener whose reaction leads back here does not make the others
    // hear none twice.
    s->captureCleared = true;
    for (const auto& listener : listenersOf(s)) {
        listener->onCaptureSourceChanged(std::nullopt);
        if (gone(s)) return;
    }
}

std::string currentLocaleTag(const StatePtr& s) {
    return languageTag(s->services.localeSettings->currentLocale()).toStdString();
}

QCoro::Task<Value> invokeOnTraining(StatePtr s, std::int64_t id, std::string method, Value argument) {
    auto call = s->services.multiWindow->invokeMethod(id, method, std::move(argument));
    co_return co_await std::move(call);
}

// Sends a call to the training window while there is one and no close is
// under way; a call that does not arrive is dropped, other failures pass.
QCoro::Task<void> push(StatePtr s, std::string method, Value argument) {
    // Dropping is harmless for the stored states, since repushState sends them again. The id is
    // read here at the moment of sending, so a push made after a replacement goes to the new
    // window.
    if (gone(s) || !s->trainingWindowId || s->closing) co_return;
    auto call = invokeOnTraining(s, *s->trainingWindowId, std::move(method), std::move(argument));
    try {
        co_await std::move(call);
    } catch (...) {
        if (!didNotArrive(std::current_exception())) throw;
    }
}

QCoro::Task<void> pushLocale(StatePtr s, std::string tag) {
    auto pushing = push(s, m::kSetLocale, Value{{"locale", std::move(tag)}});
    co_await std::move(pushing);
}

QCoro::Task<void> closeWindowOf(StatePtr s);
QCoro::Task<Value> handleInbound(StatePtr s, MethodCall call);

DesktopWindowMethodDispatcher::Handlers inboundHandlers(const StatePtr& s) {
    DesktopWindowMethodDispatcher::Handlers handlers;
    // A strong pointer would let the registered handlers keep the State alive. A call that comes
    // after the manager has gone gets a null value.
    std::weak_ptr<TrainingWindowManager::State> weak = s;
    for (const char* name : kInboundNames)
        handlers.emplace_back(name, [weak](MethodCall call) -> QCoro::Task<Value> {
            StatePtr s = weak.lock();
            if (!s || gone(s)) co_return Value();
            auto handling = handleInbound(s, std::move(call));
            co_return co_await std::move(handling);
        });
    return handlers;
}

// Ensures the main side: this window's id, the inbound names and the closer.
QCoro::Task<void> ensureMainSide(StatePtr s) {
    // Each of the two steps is marked done only after its await succeeded, so an open that failed
    // here tries it again next time. resetSession forgets both marks, and the next session does
    // them afresh.
    if (!s->mainWindowId) {
        auto current = s->services.multiWindow->currentWindow();
        const auto window = co_await std::move(current);
        ensureHere(s);
        s->mainWindowId = window.windowId;
    }
    if (!s->handlersRegistered) {
        auto registering = s->services.dispatcher->registerHandlers(inboundHandlers(s));
        co_await std::move(registering);
        ensureHere(s);
        s->handlersRegistered = true;
        std::weak_ptr<TrainingWindowManager::State> weak = s;
        // The State's address is the key: closeNow and the destructor unregister with the same
        // pointer.
        s->services.exitManager->registerChildWindowCloser(s.get(), [weak]() -> QCoro::Task<void> {
            StatePtr s = weak.lock();
            if (!s || gone(s)) co_return;
            auto closing = closeWindowOf(s);
            co_await std::move(closing);
        });
    }
}

// The child gets its bounds, flags and locale through the launch arguments, so bounds still
// waiting for an earlier child are dropped once it exists. A state set while the creation is
// pending is only stored, because push needs the id; repushState delivers it later.
QCoro::Task<void> createWindow(StatePtr s, QRectF bounds) {
    if (!s->mainWindowId || s->closing) co_return;
    TrainingWindowLaunchArguments args;
    args.parentWindowId = std::to_string(*s->mainWindowId);
    args.bizId = s->bizId.value_or(std::string());
    args.initialBounds = bounds;
    args.mainDpr = s->services.window->devicePixelRatio();
    args.nativeAudioEnabled = s->nativeAudioEnabled;
    args.classroomFinishConfirmDialogEnabled = s->classroomFinishConfirmDialogEnabled;
    args.locale = currentLocaleTag(s);
    auto creating = s->services.multiWindow->createWindow(QString::fromStdString(args.encode()), true);
    const std::int64_t id = co_await std::move(creating);
    ensureHere(s);
    s->trainingWindowId = id;
    s->unsentBounds.reset();
}

QCoro::Task<bool> isListed(StatePtr s, std::int64_t id) {
    auto listing = s->services.multiWindow->windowIds();
    const std::vector<std::int64_t> ids = co_await std::move(listing);
    co_return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Without a known child it creates one. With one it sends the bounds, and a call that does not
// arrive leads to one of two ends: the child is still listed and the bounds wait in
// `unsentBounds`, or it is forgotten and a new one is created. Other failures go to the caller and
// leave the child as it is.
QCoro::Task<void> openNow(StatePtr s, QRectF bounds) {
    auto ensuring = ensureMainSide(s);
    co_await std::move(ensuring);
    if (!s->trainingWindowId) {
        auto creating = createWindow(s, bounds);
        co_await std::move(creating);
        co_return;
    }
    const std::int64_t id = *s->trainingWindowId;
    const double mainDpr = s->services.window->devicePixelRatio();
    s->services.logger->info("training_window.sync: bounds=" + rectText(bounds) + " mainDpr=" + number(mainDpr) +
                             " mainBounds=" + rectText(s->services.window->bounds()));
    // C++ allows no co_await inside a catch block, so the failure is carried out of it before the
    // window list is asked.
    std::exception_ptr failure;
    auto moving = invokeOnTraining(s, id, m::kSetBounds,
                                   Value{{"bounds", trainingWindowRectToJson(bounds)}, {"mainDpr", mainDpr}});
    try {
        co_await std::move(moving);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!didNotArrive(failure)) std::rethrow_exception(failure);
    ensureHere(s);
    // A child that is still setting up has no handler yet: it keeps its
    // place and gets the bounds once it reports in. Only a child gone from
    // the window list, or whose end was heard meanwhile, is replaced.
    bool listed = false;
    // windowEnded may have cleared the id while the call was out. Nothing needs looking up then,
    // and `listed` stays false so that a new window is made. The id is tested again below because
    // the lookup is an await too.
    if (s->trainingWindowId) {
        auto checking = isListed(s, id);
        listed = co_await std::move(checking);
        ensureHere(s);
    }
    if (listed && s->trainingWindowId) {
        s->unsentBounds = bounds;
        co_return;
    }
    s->trainingWindowId.reset();
    auto creating = createWindow(s, bounds);
    co_await std::move(creating);
}

QCoro::Task<void> openWindowOf(StatePtr s, std::optional<std::string> bizId, QRectF bounds, bool finishConfirm,
                               bool nativeAudio) {
    if (!bizId || bizId->empty()) {
        s->services.logger->warning(kOpenWithoutBizId);
        co_return;
    }
    auto store = [&] {
        s->bizId = bizId;
        s->nativeAudioEnabled = nativeAudio;
        s->classroomFinishConfirmDialogEnabled = finishConfirm;
    };
    store();
    // This wait must stay outside `openRun`: closeNow waits for a pending open, so an openNow that
    // waited for the close would leave each waiting for the other. Storing again matters as well:
    // an open with native audio on would otherwise create its window with the false that
    // resetSession wrote.
    if (s->closeRun.isPending()) {
        auto closing = s->closeRun.join();
        co_await std::move(closing);
        ensureHere(s);
        // The close reset the session; this open is for its own.
        store();
    }
    auto opening = s->openRun.get([s, bounds] { return openNow(s, bounds); });
    co_await std::move(opening);
}

// Brings the State back to its defaults except for the services, the owner, the two runs and
// `captureCleared`. The audio player goes too, so audio calls are answered as unavailable until
// setAudioPlayer is called again.
void resetSession(const StatePtr& s) {
    s->closing = false;
    s->bizId.reset();
    s->mainWindowId.reset();
    s->trainingWindowId.reset();
    s->memberLeft.reset();
    s->studentAway.reset();
    s->screenShare.reset();
    s->classroomClosed.reset();
    s->unsentBounds.reset();
    s->audioPlayer.reset();
    s->handlersRegistered = false;
    s->nativeAudioEnabled = false;
    s->classroomFinishConfirmDialogEnabled = true;
}

QCoro::Task<void> closeNow(StatePtr s) {
    if (s->closing) co_return;
    // The open has to finish first, since only then is the id of a window being created known and
    // can that window be told to close. Its failure is logged and does not stop the close.
    if (s->openRun.isPending()) {
        auto opening = s->openRun.join();
        try {
            co_await std::move(opening);
        } catch (...) {
            s->services.logger->error(kOpenFailedWhileClosing, std::current_exception());
        }
        ensureHere(s);
    }
    // Must come after the wait above: createWindow does nothing while this is set, so a pending
    // open would end without a window.
    s->closing = true;
    s->services.exitManager->unregisterChildWindowCloser(s.get());
    std::exception_ptr failure;
    try {
        if (s->handlersRegistered) {
            std::vector<std::string> names(std::begin(kInboundNames), std::end(kInboundNames));
            // The handlers go before the child is told, so calls it makes while shutting down no
            // longer reach the session through them.
            auto removing = s->services.dispatcher->unregisterMethods(std::move(names));
            co_await std::move(removing);
            ensureHere(s);
            s->handlersRegistered = false;
        }
        clearCaptureSource(s);
        ensureHere(s);
        const std::optional<std::int64_t> child = std::exchange(s->trainingWindowId, std::nullopt);
        if (child) {
            // Sent directly because push refuses to send once `closing` is set. The id was taken
            // out beforehand, so trainingWindowId() is already empty while this waits. A call that
            // does not arrive counts as closed.
            auto closing = invokeOnTraining(s, *child, m::kClose, Value());
            try {
                co_await std::move(closing);
            } catch (...) {
                if (!didNotArrive(std::current_exception())) throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The reset happens even after a failure; otherwise `closing` would stay set and later opens
    // would create nothing. The caller hears of the failure only afterwards. With the manager gone
    // there is no session left to reset, and a ManagerGone caught above ends here quietly.
    if (gone(s)) co_return;
    resetSession(s);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> closeWindowOf(StatePtr s) {
    auto closing = s->closeRun.get([s] { return closeNow(s); });
    co_await std::move(closing);
}

// ---- inbound calls ----

QCoro::Task<void> repushState(StatePtr s) {
    // The list is built first and then sent one call at a time, each awaited, so the order holds.
    // With only `memberLeft` set, four calls go out: member left, native audio, finish dialog and
    // locale. If a close starts midway, push drops the rest.
    std::vector<std::pair<const char*, Value>> pushes;
    if (s->memberLeft) pushes.emplace_back(m::kMemberLeftState, Value{{"userLeft", *s->memberLeft}});
    if (s->studentAway) pushes.emplace_back(m::kStudentAwayState, Value{{"studentAway", *s->studentAway}});
    if (s->screenShare)
        pushes.emplace_back(m::kScreenShareState, Value{{"screenShareActive", s->screenShare->first},
                                                        {"screenShareEnabled", s->screenShare->second}});
    if (s->classroomClosed) pushes.emplace_back(m::kClassroomClosed, Value{{"closed", *s->classroomClosed}});
    pushes.emplace_back(m::kNativeAudioEnabled, Value{{"enabled", s->nativeAudioEnabled}});
    pushes.emplace_back(m::kClassroomFinishConfirmDialogEnabled,
                        Value{{"enabled", s->classroomFinishConfirmDialogEnabled}});
    pushes.emplace_back(m::kSetLocale, Value{{"locale", currentLocaleTag(s)}});
    for (auto& entry : pushes) {
        auto pushing = push(s, entry.first, std::move(entry.second));
        co_await std::move(pushing);
        if (gone(s)) co_return;
    }
}

QCoro::Task<void> captureSourceChanged(StatePtr s, Value argument) {
    std::optional<std::string> id;
    // An argument that is not a string means no source; an empty string still counts as one.
    if (argument.is_string()) id = argument.get<std::string>();
    if (id) {
        // Reset before the listeners run, so that the next end of the source is told to them
        // again.
        s->captureCleared = false;
        for (const auto& listener : listenersOf(s)) {
            listener->onCaptureSourceChanged(id);
            if (gone(s)) co_return;
        }
    } else {
        // Also the report of a child that went first and whose end was
        // heard already: the listeners hear none once.
        clearCaptureSource(s);
        if (gone(s)) co_return;
    }
    auto repushing = repushState(s);
    co_await std::move(repushing);
    // Only a report with a source releases the waiting bounds; a report of none leaves them in
    // place. They are taken out before sending, so a second report during the await does not send
    // them twice.
    if (gone(s) || !id || !s->unsentBounds) co_return;
    const QRectF bounds = *std::exchange(s->unsentBounds, std::nullopt);
    const double mainDpr = s->services.window->devicePixelRatio();
    auto moving = push(s, m::kSetBounds, Value{{"bounds", trainingWindowRectToJson(bounds)}, {"mainDpr", mainDpr}});
    co_await std::move(moving);
}

QCoro::Task<void> windowSizeChanged(StatePtr s, std::vector<std::shared_ptr<Listener>> listeners, QSizeF logical,
                                    QSizeF physical) {
    // The listeners are owned by this coroutine's own vector, so they stay alive across the
    // awaits. Each one finishes before the next starts.
    for (const auto& listener : listeners) {
        auto running = listener->onWindowSizeChanged(logical, physical);
        co_await std::move(running);
        if (gone(s)) co_return;
    }
}

QCoro::Task<Value> audioCall(StatePtr s, const std::string& method, Value argument) {
    // The local copy keeps the player alive through the awaits, even if a close or setAudioPlayer
    // replaces it meanwhile. `method` is only a reference into the call held by handleInbound, so
    // this coroutine has to be awaited there and not spawned.
    std::shared_ptr<TavrinAudioPlayer> player = s->audioPlayer;
    if (!player) co_return m::failureReply(m::kAudioUnavailable);
    if (!argument.is_object()) {
        const char* error = method == m::kAudioPlay   ? m::kInvalidAudioPlay
                            : method == m::kAudioStop ? m::kInvalidAudioStop
                                                      : m::kInvalidAudioPrecache;
        co_return m::failureReply(error);
    }
    try {
        if (method == m::kAudioPlay) {
            std::string url = optionalTextArgument(argument, "url").value_or(std::string());
            const double volume = optionalNumberArgument(argument, "volume").value_or(1.0);
            const double rate = optionalNumberArgument(argument, "playbackRate").value_or(1.0);
            // play takes the rate before the volume, the reverse of the order they are read in.
            auto playing = player->play(std::move(url), rate, volume);
            const auto [duration, id] = co_await std::move(playing);
            co_return m::successReply(Value{{"id", id}, {"duration", duration}});
        }
        if (method == m::kAudioStop) {
            const auto id = static_cast<std::int64_t>(optionalNumberArgument(argument, "id").value_or(0));
            auto stopping = player->stop(id);
            co_await std::move(stopping);
            co_return m::successReply();
        }
        // Entries that are not strings, empty ones and repeats are skipped, and the first
        // occurrence keeps its place: ["a", "", "a", 5, "b"] becomes a, b with a total of 2.
        // Without an array the list is empty and the total 0. The total is taken before the list
        // is moved away.
        std::vector<std::string> urls;
        if (const Value* list = json::Reader(argument).ifArray("urls")) {
            for (const Value& v : *list) {
                if (!v.is_string()) continue;
                std::string url = v.get<std::string>();
                if (url.empty() || std::find(urls.begin(), urls.end(), url) != urls.end()) continue;
                urls.push_back(std::move(url));
            }
        }
        const auto total = static_cast<std::int64_t>(urls.size());
        auto caching = player->precache(std::move(urls));
        const std::int64_t cached = co_await std::move(caching);
        co_return m::successReply(Value{{"total", total}, {"cached", cached}});
    } catch (...) {
        // The child gets a failure as a reply with its text, not as an exception.
        co_return m::failureReply(errorText(std::current_exception()));
    }
}

QCoro::Task<Value> firstListenerRequest(StatePtr s, const std::string& method, Value argument) {
    const bool report = method == m::kReportUserId;
    if (!argument.is_object()) co_return m::failureReply(report ? m::kInvalidReportUserId : m::kInvalidRequestUploadLog);
    const std::optional<std::string> given = json::Reader(argument).ifString("userId");
    if (!given) co_return m::failureReply(m::kUserIdRequired);
    // The id is trimmed before the check: " 42 " is passed on as "42", and one of blanks only is
    // refused as missing.
    const std::string userId = QString::fromStdString(*given).trimmed().toStdString();
    if (userId.empty()) co_return m::failureReply(m::kUserIdRequired);
    const auto listeners = listenersOf(s);
    if (listeners.empty())
        co_return m::failureReply(report ? m::kReportUserIdUnsupported : m::kRequestUploadLogUnsupported);
    // The reply has room for a single answer, so only the listener first in the snapshot is asked.
    // The shared pointer keeps it alive during the await.
    const std::shared_ptr<Listener> first = listeners.front();
    try {
        if (report) {
            auto reporting = first->onReportUserId(userId);
            co_await std::move(reporting);
            co_return m::successReply();
        }
        auto uploading = first->onRequestUploadLog(userId);
        const bool ok = co_await std::move(uploading);
        co_return Value{{"success", ok}};
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The services are left alone once the manager or its window has gone, but the caller
        // still gets its reply.
        if (!gone(s)) s->services.logger->error(report ? kReportUserIdFailed : kUploadLogFailed, error);
        co_return m::failureReply(errorText(error));
    }
}

QCoro::Task<Value> handleInbound(StatePtr s, MethodCall call) {
    const std::string& method = call.method;
    // Both names refer into `call`, which lives in this coroutine's frame, so they stay valid
    // across the awaits below.
    Value& argument = call.arguments;
    if (method == m::kSyncState) {
        if (!argument.is_object()) co_return Value();
        for (const auto& listener : listenersOf(s)) {
            listener->onSyncState(argument);
            // A listener may have brought the manager down, so this is checked after each one.
            if (gone(s)) break;
        }
        co_return Value();
    }
    if (method == m::kNotifyWindowSizeChanged) {
        if (!argument.is_object()) co_return Value();
        const auto logical = trainingWindowSizeFromObject(argument.value("logicalSize", Value()));
        const auto physical = trainingWindowSizeFromObject(argument.value("physicalSize", Value()));
        // Both sizes have to parse or the report is dropped. The listeners run in a spawned task,
        // so the child's reply does not wait for them.
        if (logical && physical)
            async::spawn(*s->services.context,
                         [&] { return windowSizeChanged(s, listenersOf(s), *logical, *physical); });
        co_return Value();
    }
    if (method == m::kCaptureSourceChanged) {
        auto changing = captureSourceChanged(s, std::move(argument));
        co_await std::move(changing);
        co_return Value();
    }
    if (method == m::kToggleScreenShare) {
        for (const auto& listener : listenersOf(s)) {
            auto toggling = listener->onToggleScreenShare();
            co_await std::move(toggling);
            if (gone(s)) break;
        }
        co_return Value();
    }
    if (method == m::kAudioPlay || method == m::kAudioStop || method == m::kAudioPrecache) {
        auto playing = audioCall(s, method, std::move(argument));
        co_return co_await std::move(playing);
    }
    if (method == m::kUpdateLocale) {
        const std::optional<std::string> locale = json::Reader(argument).ifString("locale");
        if (locale && !locale->empty()) s->services.localeSync->applyFromWeb(*locale);
        co_return Value();
    }
    if (method == m::kReportUserId || method == m::kRequestUploadLog) {
        auto requesting = firstListenerRequest(s, method, std::move(argument));
        co_return co_await std::move(requesting);
    }
    co_return Value();
}

}  // namespace

namespace {
// Empty once the manager has gone, so loops over it simply do nothing.
std::vector<std::shared_ptr<Listener>> listenersOf(const StatePtr& s) {
    if (!s->owner) return {};
    return s->owner->listenerSnapshot();
}

// A window of the process ended. The training window ending outside a close
// (its engine torn down) is forgotten with its capture source; the session
// stays for the next open. During a close the close tells the listeners.
void windowEnded(const StatePtr& s, std::int64_t id) {
    // With no child known the optional is unset and differs from every id, so the ends of other
    // windows are ignored as well.
    if (gone(s) || s->closing || s->trainingWindowId != id) return;
    s->trainingWindowId.reset();
    s->unsentBounds.reset();
    s->services.logger->info(kWindowEnded);
    async::Context::Scope scope(*s->services.context);
    try {
        clearCaptureSource(s);
    } catch (...) {
        // Heard from the window system, not from a caller: a listener's
        // failure goes where the window's uncaught errors go.
        s->services.context->reportUncaught(std::current_exception());
    }
}
}  // namespace

// ---- the manager ----

TrainingWindowManager::TrainingWindowManager(Services services)
    : EventBusListenable(*services.context), state_(std::make_shared<State>()) {
    state_->services = services;
    state_->windowAlive = services.context->alive();
    state_->owner = this;
    // Every new locale of the window reaches the training window.
    std::weak_ptr<State> weak = state_;
    // The callback holds the State weakly and does nothing once the manager has gone. Without a
    // child push drops the tag, and the next window gets the current locale in its launch
    // arguments.
    localeChanges_ = services.localeSettings->getLocaleStream([weak](AppLocale locale) {
        StatePtr s = weak.lock();
        if (!s || gone(s)) return;
        const std::string tag = languageTag(locale).toStdString();
        async::spawn(*s->services.context, [&] { return pushLocale(s, tag); });
    });
    if (services.windowEnds)
        windowEnds_ = services.windowEnds([weak](std::int64_t id) {
            if (StatePtr s = weak.lock()) windowEnded(s, id);
        });
}

TrainingWindowManager::~TrainingWindowManager() {
    // Cleared first, so work in flight sees the manager as gone from here on. A training window
    // still open is not told to close; that takes closeWindow.
    state_->owner = nullptr;
    if (state_->services.exitManager) state_->services.exitManager->unregisterChildWindowCloser(state_.get());
}

QCoro::Task<void> TrainingWindowManager::openWindow(std::optional<std::string> bizId, QRectF bounds,
                                                    bool classroomFinishConfirmDialogEnabled,
                                                    bool nativeAudioEnabled) {
    // The coroutine gets its own hold on the State instead of `this`, so the returned task may
    // outlive the manager.
    return openWindowOf(state_, std::move(bizId), bounds, classroomFinishConfirmDialogEnabled, nativeAudioEnabled);
}

QCoro::Task<void> TrainingWindowManager::closeWindow() { return closeWindowOf(state_); }

QCoro::Task<void> TrainingWindowManager::notifyMemberLeftState(bool left) {
    // Stored before the push, here and in the setters below: without a child, or while one is
    // still starting, the call is dropped and repushState sends the stored value later.
    state_->memberLeft = left;
    return push(state_, m::kMemberLeftState, Value{{"userLeft", left}});
}

QCoro::Task<void> TrainingWindowManager::notifyStudentAwayState(bool away) {
    state_->studentAway = away;
    return push(state_, m::kStudentAwayState, Value{{"studentAway", away}});
}

QCoro::Task<void> TrainingWindowManager::notifyClassroomClosed(bool closed) {
    state_->classroomClosed = closed;
    return push(state_, m::kClassroomClosed, Value{{"closed", closed}});
}

QCoro::Task<void> TrainingWindowManager::notifyScreenShareState(bool active, bool enabled) {
    // Active first, enabled second; repushState unpacks the pair in that order.
    state_->screenShare = std::make_pair(active, enabled);
    return push(state_, m::kScreenShareState, Value{{"screenShareActive", active}, {"screenShareEnabled", enabled}});
}

QCoro::Task<void> TrainingWindowManager::setNativeAudioEnabled(bool enabled) {
    // Holds until the next openWindow, which overwrites this flag and the finish dialog flag with
    // its own arguments, or until a close restores the defaults.
    state_->nativeAudioEnabled = enabled;
    return push(state_, m::kNativeAudioEnabled, Value{{"enabled", enabled}});
}

QCoro::Task<void> TrainingWindowManager::setClassroomFinishConfirmDialogEnabled(bool enabled) {
    state_->classroomFinishConfirmDialogEnabled = enabled;
    return push(state_, m::kClassroomFinishConfirmDialogEnabled, Value{{"enabled", enabled}});
}

namespace {
QCoro::Task<bool> toast(StatePtr s, std::string message) {
    // Unlike the states, a toast is not stored, so one refused here is lost. True means that the
    // child took the call without an error; a failure gives false and does not throw.
    if (gone(s) || !s->trainingWindowId || s->closing) co_return false;
    auto showing = invokeOnTraining(s, *s->trainingWindowId, m::kShowToast,
                                    Value{{"message", std::move(message)}, {"type", "warning"}});
    try {
        co_await std::move(showing);
        co_return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A child that could not be reached is an ordinary case and is not logged; other failures
        // are, while the manager is still there.
        if (!didNotArrive(error) && !gone(s)) s->services.logger->warning(kToastFailed, error);
    }
    co_return false;
}
}  // namespace

QCoro::Task<bool> TrainingWindowManager::notifyToast(std::string message) { return toast(state_, std::move(message)); }

std::shared_ptr<TavrinAudioPlayer> TrainingWindowManager::audioPlayer() const { return state_->audioPlayer; }
void TrainingWindowManager::setAudioPlayer(std::shared_ptr<TavrinAudioPlayer> player) {
    // An audio call already running keeps the player it started with; later calls use the new one,
    // and a null player makes them answer as unavailable.
    state_->audioPlayer = std::move(player);
}

std::optional<std::string> TrainingWindowManager::bizId() const { return state_->bizId; }
std::optional<std::int64_t> TrainingWindowManager::trainingWindowId() const { return state_->trainingWindowId; }
bool TrainingWindowManager::handlersRegistered() const { return state_->handlersRegistered; }
bool TrainingWindowManager::nativeAudioEnabled() const { return state_->nativeAudioEnabled; }
bool TrainingWindowManager::classroomFinishConfirmDialogEnabled() const {
    return state_->classroomFinishConfirmDialogEnabled;
}
std::optional<bool> TrainingWindowManager::memberLeft() const { return state_->memberLeft; }

}  // namespace app
