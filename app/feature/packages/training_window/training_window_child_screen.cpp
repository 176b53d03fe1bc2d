/*
 * Runs the training window: it hosts the training web app, carries out the main window's calls and
 * reports back to the main window. The constructor fills the state and builds the host from
 * trainingParams(); setUp() then registers the inbound calls, prepares and places the window, and
 * starts listening to its moves and resizes. Calls arrive in inbound(), which changes state_ and
 * passes the result to the web view through rebuild(). Work that can outlast the screen holds a
 * QPointer and checks it after each wait, or holds only plain values. closeWindow() and the
 * destructor both empty the host and report that the capture source has gone, but that report is
 * made once.
 */
#include "feature/packages/training_window/training_window_child_screen.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/components/toast/toast.h"
#include "core/i18n/locale_settings.h"
#include "core/libraries/window_frames/window_frames.h"
#include "core/logger/logger.h"
#include "feature/packages/training_window/training_window_geometry.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/packages/webview/training_view.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/plugins/tavrin_window_manager.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "feature/utils/inter_window_calls.h"
#include "core/utils/app_lifecycle_logger.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "embedder/window.h"
#include "json/strict.h"

namespace app {

namespace m = training_window_methods;
using embedder::Value;

namespace {

// The product's name in the window titles.
constexpr const char* kProductName = "维莫拉";

// The web view of the training web app, with the window's services.
class WebTrainingWindowHost final : public TrainingWindowHost {
public:
    WebTrainingWindowHost(TrainingView::Services s, TrainingParams params) {
        // The view gets pointers to two members of this host. They are declared before view_, so
        // they are destroyed after it.
        s.minimizeManager = &minimize_;
        s.urlLauncher = &urls_;
        view_ = std::make_unique<TrainingView>(std::move(s), std::move(params));
        // QML reads this object through a property; C++ ownership keeps the QML engine from
        // deleting what the unique_ptr owns.
        QQmlEngine::setObjectOwnership(view_.get(), QQmlEngine::CppOwnership);
    }
    ~WebTrainingWindowHost() override { dispose(); }
    void update(TrainingParams params) override {
        if (view_) view_->update(std::move(params));
    }
    // Can run more than once: when the window closes, when the screen is destroyed and again from
    // this class's destructor. The view itself stays until the host goes, so view() still returns
    // it after a dispose.
    void dispose() override {
        if (view_) view_->dispose();
    }
    QObject* view() override { return view_.get(); }

private:
    DesktopWebViewMinimizeManager minimize_;
    SystemUrlLauncher urls_;
    std::unique_ptr<TrainingView> view_;
};

// True only for a map whose `key` is exactly true.
bool flag(const Value& argument, const char* key) { return json::Reader(argument).ifBool(key).value_or(false); }

std::optional<std::string> text(const Value& argument, const char* key) { return json::Reader(argument).ifString(key); }

// A missing type and an unknown one both give info.
ToastType toastTypeNamed(const std::optional<std::string>& name) {
    if (name == "success") return ToastType::success;
    if (name == "error") return ToastType::error;
    if (name == "warning") return ToastType::warning;
    return ToastType::info;
}

std::int64_t windowIdOf(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long id = std::stoll(text, &used);
        // The whole text has to be the number: "12" gives 12, while "12a" stops after two of its
        // three characters and gives -1. Empty text and a number out of range throw and end at -1
        // as well.
        if (used == text.size()) return id;
    } catch (const std::exception&) {
    }
    return -1;  // no window has it: every call to it does not arrive
}

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Serves both registration and removal, so the two cannot drift apart. A name added here also
// needs its branch in inbound(), or the call is answered with an empty value and does nothing.
std::vector<std::string> trainingWindowInboundMethods() {
    return {m::kSetBounds,         m::kClose,           m::kShowInactive,     m::kShouldShow,
            m::kSetLocale,         m::kMemberLeftState, m::kStudentAwayState, m::kMutedToast,
            m::kScreenShareState,  m::kClassroomClosed, m::kNativeAudioEnabled, m::kClassroomFinishConfirmDialogEnabled,
            m::kShowToast};
}

TrainingWindowChildScreen::TrainingWindowChildScreen(Services services, TrainingWindowLaunchArguments args,
                                                     QObject* parent)
    : ViewController(services.view, parent),
      services_(std::move(services)),
      args_(std::move(args)),
      finishConfirm_(std::make_unique<ClassroomFinishConfirmDialog>([this]() -> DialogService* {
          // Looked up when a confirmation is asked for, not now, so the service need not exist yet
          // while the screen is being built.
          return services_.window ? DialogService::of(services_.window->qmlEngine()) : nullptr;
      })) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // The state is filled before the host is made, because trainingParams() reads the locale, the
    // parent id and both switches from it.
    state_.parentWindowId = windowIdOf(args_.parentWindowId);
    state_.nativeAudioEnabled = args_.nativeAudioEnabled;
    state_.classroomFinishConfirmDialogEnabled = args_.classroomFinishConfirmDialogEnabled;
    state_.currentLocale = AppLocaleUtils::parse(QString::fromStdString(args_.locale));
    // The web app's language requests come here instead of being applied.
    QPointer<TrainingWindowChildScreen> self(this);
    localeHandler_ = services_.localeSync->registerLocaleHandler([self](AppLocale locale) {
        if (self) self->localeFromWeb(locale);
    });
    state_.localeHandlerRegistered = localeHandler_ != 0;
    displayEvents_ = connect(&services_.window->control(), &embedder::WindowControl::displayMetricsChanged, this,
                             &TrainingWindowChildScreen::displayMetricsChanged);

    // A supplied makeHost replaces the web view entirely; webView() is then not called.
    host_ = services_.makeHost ? services_.makeHost(trainingParams())
                               : std::make_unique<WebTrainingWindowHost>(services_.webView(), trainingParams());
    effect([this] { spawn([self = QPointer<TrainingWindowChildScreen>(this)] { return setUp(self); }); });
}

TrainingWindowChildScreen::~TrainingWindowChildScreen() {
    // Runs first, so work that asks isMounted() from here on treats the screen as gone.
    unmount();
    if (localeHandler_) services_.localeSync->unregisterLocaleHandler(localeHandler_);
    if (sdk_) services_.localeSync->unbindSdk(*sdk_);
    disconnect(displayEvents_);
    if (resizeTimer_) services_.context->scheduler().cancel(*resizeTimer_);
    for (auto& c : windowEvents_) disconnect(c);
    // Set only once registration has succeeded. The removal runs after this object has gone, so it
    // captures the dispatcher pointer alone and not the screen.
    if (handlersRegistered_) {
        DesktopWindowMethodDispatcher* dispatcher = services_.dispatcher;
        if (!services_.context->isClosed())
            async::spawn(*services_.context,
                         [dispatcher] { return dispatcher->unregisterMethods(trainingWindowInboundMethods()); });
    }
    finishConfirm_->drop();
    if (host_) host_->dispose();
    host_.reset();
    // Not awaited: the window is ending. A close ordered by the main window
    // has said it already.
    if (!captureCleared_) sendQuiet(m::kCaptureSourceChanged, nullptr);
}

// Null as soon as closing starts, so that the changed() signal sent by closeWindow() makes QML let
// go of the web view while the window still stands.
QObject* TrainingWindowChildScreen::training() const {
    return state_.closing || !host_ ? nullptr : host_->view();
}

std::string TrainingWindowChildScreen::landingUrl() const { return services_.webAppOrigin + kLandingPath; }

TrainingWindowParent TrainingWindowChildScreen::parent() const {
    return TrainingWindowParent{services_.multiWindow, state_.parentWindowId, services_.logger};
}

// Takes a factory rather than a task, so on a closed context the work is not even created.
void TrainingWindowChildScreen::spawn(std::function<QCoro::Task<void>()> factory) {
    if (services_.context->isClosed()) return;
    async::spawn(*services_.context, std::move(factory));
}

// Captures the client and the parent id instead of the screen, which lets the destructor send a
// last message this way. The method name is kept as a bare pointer, so callers must pass a
// constant that outlives the call.
void TrainingWindowChildScreen::sendQuiet(const char* method, Value argument) {
    if (services_.context->isClosed()) return;
    const embedder::MultiWindowClient* client = services_.multiWindow;
    const std::int64_t parentId = state_.parentWindowId;
    async::spawn(*services_.context, [client, parentId, method, argument = std::move(argument)]() mutable {
        return sendQuietly(*client, parentId, method, std::move(argument));
    });
}

// Builds the full set of parameters for the first host and again for each rebuild(). Callbacks
// that touch the screen hold a QPointer and do nothing once it has gone. Those that only relay to
// the main window hold a copy of the parent's address data and do not need the screen.
TrainingParams TrainingWindowChildScreen::trainingParams() {
    QPointer<TrainingWindowChildScreen> self(this);
    const TrainingWindowParent parent = this->parent();
    TrainingParams p;
    p.locale = state_.currentLocale;
    p.url = landingUrl();
    p.courseOrderId = args_.bizId;
    p.injectDummyAudioContext = false;
    p.classroomFinishConfirmDialogEnabled = state_.classroomFinishConfirmDialogEnabled;
    // With native audio off these three callbacks stay empty. Since they are decided here,
    // switching the setting has to go through rebuild() to take effect.
    if (state_.nativeAudioEnabled) {
        p.onPlayAudio = [parent](std::string url, double volume, double rate) {
            return relayAudioPlay(parent, std::move(url), volume, rate);
        };
        p.onStopAudio = [parent](std::int64_t id) { return relayAudioStop(parent, id); };
        p.onPrecacheAudio = [parent](std::vector<std::string> urls) {
            return relayAudioPrecache(parent, std::move(urls));
        };
    }
    p.onReady = [self](TavrinSdk& sdk) {
        if (!self) return;
        // Recorded before openCourse() is spawned, because that coroutine stops when the SDK it
        // was given is no longer the current one.
        self->sdk_ = &sdk;
        self->state_.sdkReady = true;
        self->services_.localeSync->bindSdk(sdk);
        TavrinSdk* raw = &sdk;
        self->spawn([self, raw] { return openCourse(self, raw); });
    };
    p.onLoadStop = [self](WebViewController&, const std::string&) {
        // A page can finish loading before the SDK is ready; such a load is passed over, and
        // onReady does the same marking through openCourse().
        if (!self || !self->sdk_) return;
        TavrinSdk* raw = self->sdk_;
        self->spawn([self, raw] { return insideClassroom(self, raw); });
    };
    p.onTrainingClosed = [self](std::string) -> QCoro::Task<void> {
        if (self) self->sendQuiet(m::kSyncState, Value{{"isTrainingClosed", true}});
        co_return;
    };
    p.onExtraDurationChanged = [self](std::string, std::int64_t extra) -> QCoro::Task<void> {
        if (self) self->sendQuiet(m::kSyncState, Value{{"extraDuration", extra}});
        co_return;
    };
    p.onConfirmFinishTraining = [self](std::string, bool variant) { return confirmFinish(self, variant); };
    p.onReportUserId = [parent](std::string userId) { return forwardReportedUserId(parent, std::move(userId)); };
    p.onRequestUploadLog = [parent](std::string userId) {
        return forwardUploadLogRequest(parent, std::move(userId));
    };
    p.onWebViewCreated = [](WebViewController&) {};
    p.onSdkDisposed = [self](TavrinSdk& sdk) {
        if (!self) return;
        self->services_.localeSync->unbindSdk(sdk);
        // The SDK is unbound from the locale sync in either case, but the screen's pointer is
        // cleared only if it still names this one. A late report from a replaced SDK must not wipe
        // its successor.
        if (self->sdk_ == &sdk) {
            self->sdk_ = nullptr;
            self->state_.sdkReady = false;
        }
    };
    return p;
}

QCoro::Task<void> TrainingWindowChildScreen::openCourse(QPointer<TrainingWindowChildScreen> self, TavrinSdk* sdk) {
    auto inside = sdk->setIsInsideClassroom();
    co_await std::move(inside);
    // The SDK may have been disposed of during the wait. The raw pointer is only compared here and
    // is used again only if it is still the current one.
    if (!self || self->sdk_ != sdk) co_return;
    self->services_.logger->info("Opening the training course page.");
    auto open = sdk->gotoCoursePage(self->args_.bizId);
    co_await std::move(open);
}

QCoro::Task<void> TrainingWindowChildScreen::insideClassroom(QPointer<TrainingWindowChildScreen> self,
                                                             TavrinSdk* sdk) {
    // Checked at the start because the coroutine is spawned, so the SDK can change between the
    // request and this point.
    if (!self || self->sdk_ != sdk) co_return;
    auto inside = sdk->setIsInsideClassroom();
    co_await std::move(inside);
}

QCoro::Task<bool> TrainingWindowChildScreen::confirmFinish(QPointer<TrainingWindowChildScreen> self, bool variant) {
    if (!self || !self->isMounted()) co_return false;
    auto shown = self->finishConfirm_->show(variant);
    const std::optional<bool> answer = co_await std::move(shown);
    // Only an explicit yes finishes the training; a cancel and a dialog that went without an
    // answer both count as no.
    co_return answer == true;
}

// Registers the inbound calls before it touches the window, so the main window can already call
// while the rest runs. That is why closing is checked again after each wait: a close that came in
// meanwhile must not be followed by showing the window or reporting a capture source.
QCoro::Task<void> TrainingWindowChildScreen::setUp(QPointer<TrainingWindowChildScreen> self) {
    std::vector<std::pair<std::string, DesktopWindowMethodDispatcher::Handler>> handlers;
    for (const std::string& name : trainingWindowInboundMethods()) {
        handlers.emplace_back(name, [self](embedder::MethodCall call) -> QCoro::Task<Value> {
            // The dispatcher can still hold this handler after the screen has gone; the call then
            // gets an empty reply.
            if (!self) co_return Value();
            auto reply = self->inbound(std::move(call));
            co_return co_await std::move(reply);
        });
    }
    DesktopWindowMethodDispatcher& dispatcher = *self->services_.dispatcher;
    std::exception_ptr failure;
    try {
        auto registering = dispatcher.registerHandlers(std::move(handlers));
        co_await std::move(registering);
    } catch (...) {
        // Kept rather than handled on the spot, since whether it matters depends on the screen and
        // the window still being there.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A window that went away meanwhile is not set up; other failures are real.
    if (failure) {
        const auto* registry = embedder::WindowRegistry::instance();
        // The id must still lead to this very window. An id that is no longer registered, or that
        // now belongs to another window, counts as gone.
        const bool windowGone = !registry || registry->find(self->services_.window->id()) != self->services_.window;
        if (windowGone || callDidNotArrive(failure)) co_return;
        std::rethrow_exception(failure);
    }
    self->handlersRegistered_ = true;
    self->state_.ownWindowId = self->services_.dispatcher->windowId();
    if (self->state_.closing) co_return;

    embedder::WindowControl& window = self->services_.window->control();
    const AppLocale locale = self->services_.localeSettings->currentLocale();
    window.setTitle(QString::fromUtf8(kProductName) + " " + catalogOf(locale).lookup("window.trainingTitle").text());
    window.setResizable(true);
    window.setMinimizable(false);
    // The limits start from the launch size; place() sets them again from the size it works out.
    self->applySizeLimits(self->args_.initialBounds.size());
    window.setPreventClose(true);
    window.setClosable(false);
    self->place(self->args_.initialBounds, self->args_.mainDpr);
    window.show();
    window.focus();
    TrainingWindowChildScreen* screen = self.data();
    // Connected only after the window has been placed and shown, so moves and resizes signalled
    // during those calls neither count as the user's nor start the report timer.
    self->windowEvents_ = {
        connect(&window, &embedder::WindowControl::moved, screen, &TrainingWindowChildScreen::windowMoved),
        connect(&window, &embedder::WindowControl::resized, screen, &TrainingWindowChildScreen::windowResized)};

    auto presence = self->services_.lifecycleLogger->ensureInitialized("training window");
    co_await std::move(presence);
    if (!self || self->state_.closing) co_return;
    // The main window gets the native window id as decimal text. The matching null is sent by
    // closeWindow() or the destructor.
    self->sendQuiet(m::kCaptureSourceChanged, std::to_string(self->services_.window->control().nativeId()));
    self->reportSize();
}

double TrainingWindowChildScreen::ownRatio() const {
    return services_.devicePixelRatio ? services_.devicePixelRatio() : services_.window->control().devicePixelRatio();
}

void TrainingWindowChildScreen::applySizeLimits(QSizeF size) {
    const TrainingWindowSizeLimits limits = trainingWindowSizeLimits(size);
    embedder::WindowControl& window = services_.window->control();
    window.setMinimumSize(limits.minimum);
    window.setMaximumSize(limits.maximum);
}

void TrainingWindowChildScreen::place(const QRectF& bounds, std::optional<double> mainRatio) {
    // The request is remembered as it came, not as it was converted, so displayMetricsChanged()
    // can place the window again from the same input under a new pixel ratio. A new placement also
    // forgets an earlier move by the user.
    state_.lastBounds = bounds;
    state_.lastMainRatio = mainRatio;
    state_.userMoved = false;
    const double own = ownRatio();
    state_.lastOwnRatio = own;
    embedder::WindowControl& window = services_.window->control();
    TrainingWindowMetrics metrics;
    metrics.ownRatio = own;
    metrics.windowWidth = window.bounds().width();
    // The view fills the window: its width in device pixels.
    metrics.viewPhysicalWidth = services_.window->view().width() * services_.window->view().devicePixelRatio();
    const TrainingWindowPlacement placement = placeTrainingWindow(bounds, mainRatio, metrics);
    // Comes before setBounds(), so that limits belonging to the former size do not hold back the
    // new one.
    applySizeLimits(placement.target.size());
    services_.logger->info(trainingWindowSetBoundsLine(bounds, mainRatio, own, placement));
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // the window then keeps its bounds.
    if (!(placement.target.width() > 0) || !(placement.target.height() > 0)) return;
    // Recorded before the bounds are set, because the move signal may arrive during that call.
    placedAt_ = placement.target.topLeft().toPoint();
    window.setBounds(placement.target);
}

void TrainingWindowChildScreen::windowMoved() {
    // The window system confirming our own placement is no move by hand.
    if (placedAt_ && services_.window->control().bounds().topLeft().toPoint() == *placedAt_) return;
    // After placement at (100, 50), a move signal that finds the window there is ignored, while
    // one at (130, 50) counts as the user's. The mark is dropped then, so dragging back to (100,
    // 50) remains a user move.
    placedAt_.reset();
    state_.userMoved = true;
}

void TrainingWindowChildScreen::windowResized() { startTimer(); }

void TrainingWindowChildScreen::startTimer() {
    // Each resize cancels the waiting report and starts the delay anew, so dragging an edge ends
    // in one report, made when the size has been still for kResizeReportDelay.
    if (resizeTimer_) services_.context->scheduler().cancel(*resizeTimer_);
    state_.resizeTimerPending = true;
    QPointer<TrainingWindowChildScreen> self(this);
    resizeTimer_ = services_.context->scheduler().callAfter(kResizeReportDelay, [self] {
        if (!self) return;
        // The timer has fired; forgetting its id keeps the next resize and the destructor from
        // cancelling a spent one.
        self->resizeTimer_.reset();
        self->state_.resizeTimerPending = false;
        self->reportSize();
    });
}

void TrainingWindowChildScreen::reportSize() {
    const QSizeF logical = services_.window->control().bounds().size();
    // The limits follow the size the window has now, not the one last asked for.
    applySizeLimits(logical);
    const double ratio = ownRatio();
    // A window of 800 by 600 at ratio 1.5 is reported as 1200 by 900 physical.
    const QSizeF physical = logical * ratio;
    services_.logger->info(trainingWindowResizeLine(logical, ratio, physical));
    sendQuiet(m::kNotifyWindowSizeChanged,
              Value{{"logicalSize", trainingWindowSizeToJson(logical)},
                    {"physicalSize", trainingWindowSizeToJson(physical)}});
}

// Keeps the window right when its pixel ratio changes, for instance on another display. Before the
// first placement there is nothing to repeat, and a ratio that is not positive or has hardly
// changed is passed over.
void TrainingWindowChildScreen::displayMetricsChanged() {
    if (!state_.lastBounds) return;
    const double now = ownRatio();
    if (!(now > 0) || std::abs(now - state_.lastOwnRatio) <= kRatioChangeThreshold) return;
    if (state_.userMoved) {
        // The user's position wins: the window stays put, and the new ratio becomes the base for
        // judging the next change.
        state_.lastOwnRatio = now;
        return;
    }
    place(*state_.lastBounds, state_.lastMainRatio);
}

// Once closing has begun the host is disposed of and gets no new parameters, but QML still hears
// of the change.
void TrainingWindowChildScreen::rebuild() {
    if (host_ && !state_.closing) host_->update(trainingParams());
    Q_EMIT changed();
}

// Brings the toast in line with the three flags and can be called at will: a notice already up is
// not doubled, and one that no longer applies is dismissed. With the student away and userLeft set
// there is no notice; when closeMemberLeft() clears userLeft, it appears.
void TrainingWindowChildScreen::updateAwayNotice() {
    if (state_.studentAway && !state_.userLeft && !state_.classroomClosed) {
        if (state_.awayToastId) return;
        const QString message =
            catalogOf(services_.localeSettings->currentLocale()).lookup("classroom_ongoing.member.studentAwayMessage").text();
        state_.awayToastId = toast().persistent(message);
        return;
    }
    if (auto id = std::exchange(state_.awayToastId, std::nullopt)) toast().dismiss(*id);
}

void TrainingWindowChildScreen::closeMemberLeft() {
    if (!state_.userLeft) return;
    state_.userLeft = false;
    rebuild();
    updateAwayNotice();
}

void TrainingWindowChildScreen::toggleScreenShare() { sendQuiet(m::kToggleScreenShare, nullptr); }

void TrainingWindowChildScreen::applyLocale(AppLocale locale) {
    // The window's settings take the locale in each case; the web view is rebuilt only for a real
    // change on a mounted screen.
    services_.localeSettings->setLocaleSync(locale);
    if (isMounted() && locale != state_.currentLocale) {
        state_.currentLocale = locale;
        rebuild();
    }
}

void TrainingWindowChildScreen::localeFromWeb(AppLocale locale) {
    applyLocale(locale);
    // Only a language chosen in the web app is reported. One ordered by the main window goes
    // straight to applyLocale(), so it is not echoed back to its sender.
    sendQuiet(m::kUpdateLocale, Value{{"locale", languageTag(locale).toStdString()}});
}

QCoro::Task<void> TrainingWindowChildScreen::closeWindow(QPointer<TrainingWindowChildScreen> self) {
    embedder::WindowControl& window = self->services_.window->control();
    // Lifted before the check below, so a second close request also leaves the window closable
    // even though it returns at once without waiting for the first.
    window.setPreventClose(false);
    window.setClosable(true);
    if (self->state_.closing) co_return;
    self->state_.closing = true;
    if (self->isMounted()) {
        // The web view goes first.
        self->finishConfirm_->drop();
        if (self->host_) self->host_->dispose();
        // training() is null by now, so this makes QML drop the web view; the wait that follows
        // gives the window a frame to draw without it.
        Q_EMIT self->changed();
        // A hidden window may draw no frame: the wait is bounded.
        try {
            auto frame = nextFrame(*self->services_.frames);
            // Running out of time and a logic_error from the frame wait are both ignored: the
            // close goes on regardless, only without the assurance that a frame was drawn.
            auto bounded = async::withTimeout(self->services_.context->scheduler(), std::move(frame), kCloseFrameWait);
            co_await std::move(bounded);
        } catch (const async::TimeoutError&) {
        } catch (const std::logic_error&) {
        }
        if (!self) co_return;
    }
    // The window is empty now: the main window hears that there is no capture
    // source before the window goes (a send from a window that has gone does
    // not leave it any more).
    std::exception_ptr failure;
    try {
        auto told = sendQuietly(*self->services_.multiWindow, self->state_.parentWindowId, m::kCaptureSourceChanged, nullptr);
        co_await std::move(told);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Tells the destructor not to send the report again; it is set even if sending failed, in
    // which case the failure is logged and the window closes all the same.
    self->captureCleared_ = true;
    if (failure) self->services_.logger->warning("training_window: reporting no capture source failed", failure);
    self->services_.window->control().close();
}

// Carries out one call from the main window. The call is taken by value, so name and a stay valid
// across the waits below. Arguments that cannot be read lead to an empty reply, not an error;
// should_show is the one call that answers with a value.
QCoro::Task<Value> TrainingWindowChildScreen::inbound(embedder::MethodCall call) {
    const std::string& name = call.method;
    const Value& a = call.arguments;
    if (name == m::kShouldShow) co_return true;
    if (name == m::kSetBounds) {
        if (!a.is_object()) co_return Value();
        const auto bounds = a.find("bounds");
        if (bounds == a.end()) co_return Value();
        const std::optional<QRectF> rect = trainingWindowRectFromObject(*bounds);
        if (!rect) co_return Value();
        // Without a numeric mainDpr the ratio is passed on as none, and the bounds are still used.
        place(*rect, json::Reader(a).ifNumber("mainDpr"));
        // Reported at once instead of after the resize delay, so the main window has the size by
        // the time it gets its reply.
        reportSize();
        co_return Value();
    }
    if (name == m::kClose) {
        // Awaited, so the reply goes out only after the web view has been emptied and the window
        // told to close.
        auto closing = closeWindow(QPointer<TrainingWindowChildScreen>(this));
        co_await std::move(closing);
        co_return Value();
    }
    if (name == m::kShowInactive) {
        TavrinWindowManager manager(services_.window->messenger());
        auto showing = manager.showInactive();
        co_await std::move(showing);
        co_return Value();
    }
    if (name == m::kSetLocale) {
        const std::optional<std::string> tag = text(a, "locale");
        if (tag && !tag->empty()) applyLocale(AppLocaleUtils::parse(QString::fromStdString(*tag)));
        co_return Value();
    }
    if (name == m::kMemberLeftState) {
        const bool left = flag(a, "userLeft");
        // The new value is stored even when the screen is not mounted; only the redraw is skipped.
        // An argument without the flag reads as false, so it ends an earlier "left" state.
        if (left != std::exchange(state_.userLeft, left) && isMounted()) {
            rebuild();
            updateAwayNotice();
        }
        co_return Value();
    }
    if (name == m::kStudentAwayState) {
        const bool away = flag(a, "studentAway");
        const bool was = std::exchange(state_.studentAway, away);
        services_.logger->info(std::string("training_window: the student away state is ") + boolText(away) +
                          " (previous: " + boolText(was) + ", userLeft: " + boolText(state_.userLeft) +
                          ", classroomClosed: " + boolText(state_.classroomClosed) + ").");
        if (away != was && isMounted()) {
            rebuild();
            updateAwayNotice();
            // Only the step from away to present is greeted. A repeated "not away" does not get
            // this far.
            if (was && !away) {
                toast().success(catalogOf(services_.localeSettings->currentLocale())
                                    .lookup("classroom_ongoing.member.studentBackMessage")
                                    .text());
            }
        }
        co_return Value();
    }
    if (name == m::kMutedToast) {
        const std::optional<std::string> message = text(a, "message");
        if (message && isMounted()) toast().error(QString::fromStdString(*message), kMutedToastDuration);
        co_return Value();
    }
    if (name == m::kScreenShareState) {
        // Unlike the single-flag calls, an argument that is no map is ignored here instead of
        // reading as both flags off.
        if (!a.is_object()) co_return Value();
        const bool active = flag(a, "screenShareActive");
        const bool enabled = flag(a, "screenShareEnabled");
        if (active != state_.screenShareActive || enabled != state_.screenShareEnabled) {
            state_.screenShareActive = active;
            state_.screenShareEnabled = enabled;
            rebuild();
        }
        co_return Value();
    }
    if (name == m::kClassroomClosed) {
        const bool closed = flag(a, "closed");
        if (closed != std::exchange(state_.classroomClosed, closed) && isMounted()) {
            rebuild();
            updateAwayNotice();
        }
        co_return Value();
    }
    if (name == m::kNativeAudioEnabled) {
        const bool enabled = flag(a, "enabled");
        // The rebuild hands the web view parameters with the audio callbacks added or left out.
        if (enabled != std::exchange(state_.nativeAudioEnabled, enabled)) rebuild();
        co_return Value();
    }
    if (name == m::kClassroomFinishConfirmDialogEnabled) {
        const bool enabled = flag(a, "enabled");
        if (enabled != std::exchange(state_.classroomFinishConfirmDialogEnabled, enabled)) rebuild();
        co_return Value();
    }
    if (name == m::kShowToast) {
        const std::optional<std::string> message = text(a, "message");
        // An empty message shows nothing, whatever the type says.
        if (message && !message->empty())
            toast().show(QString::fromStdString(*message), toastTypeNamed(text(a, "type")));
        co_return Value();
    }
    co_return Value();
}

}  // namespace app
