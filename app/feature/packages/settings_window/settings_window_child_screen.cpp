/*
 * Runs the settings window's one screen: it sets the native window up, answers the calls sent to
 * it and reports settings changes to the opener. The constructor fills a shared State, builds the
 * view with callbacks into it and schedules the set-up, which registers the inbound calls, places
 * and shows the window, and last listens for close requests. Changes go from the view through
 * reportChange to the opener's window id. Work in flight can outlast the screen, so the set-up
 * checks gone() after its waits. Closing ends the device holder before the window.
 */
#include "settings_window_child_screen.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "embedder/window.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/packages/training_window/window_geometry_json.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/plugins/tavrin_window_manager.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "feature/utils/inter_window_calls.h"
#include "settings_window_view.h"

namespace app {

namespace m = training_window_methods;
using embedder::MethodCall;
using embedder::Value;

// Running coroutines hold this by shared_ptr and so may keep it past the screen's end; stored
// callbacks hold it weakly and do nothing once it is gone. The plain pointers are borrowed from
// the window's services, while hostWindow and texts are owned here.
struct SettingsWindowChildScreen::State {
    const async::Context* context = nullptr;
    std::weak_ptr<void> windowAlive;
    Logger* logger = nullptr;
    const LocaleSettings* localeSettings = nullptr;
    const embedder::MultiWindowClient* multiWindow = nullptr;
    embedder::WindowControl* control = nullptr;
    DesktopWindowMethodDispatcher* dispatcher = nullptr;
    std::unique_ptr<TavrinWindowManager> hostWindow;
    std::unique_ptr<LocaleTextLookup> texts;
    SettingsWindowLaunchArguments argument;
    bool screenGone = false;

    // The opener, found at the first report; none when its id is no number.
    bool parentLookedUp = false;
    std::optional<std::int64_t> parentWindowId;
    std::optional<std::int64_t> ownWindowId;
    std::shared_ptr<DeviceCubit> deviceHolder;
    bool closing = false;
    bool handlersRegistered = false;
    bool setUp = false;
    QMetaObject::Connection closeEvents;
};

namespace {

using StatePtr = std::shared_ptr<SettingsWindowChildScreen::State>;
using WeakState = std::weak_ptr<SettingsWindowChildScreen::State>;

constexpr const char* kProductName = "维莫拉";
// The largest coordinate or size a window may take.
constexpr double kCoordinateLimit = 16777215;

// Registering and unregistering both go through this list. A call added to handleInbound must be
// named here too, or it gets no handler.
const std::vector<std::string> kInboundNames = {
    m::kSettingsSetBounds,
    m::kSettingsClose,
    m::kSettingsShowInactive,
    m::kSettingsShouldShow,
};

// The screen or its window has gone: work in flight stops here.
bool gone(const StatePtr& s) { return s->screenGone || s->windowAlive.expired(); }

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string rectText(const QRectF& r) {
    return "Rect(" + number(r.x()) + ", " + number(r.y()) + ", " + number(r.width()) + ", " + number(r.height()) + ")";
}

// A multi-window id written as decimal text.
std::optional<std::int64_t> windowIdOf(const std::string& text) {
    std::int64_t id = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, id);
    // The whole text must be the number: "12" gives 12, while "12a" stops before the end, and an
    // empty text or one too large for 64 bits sets an error. Those three give none.
    if (error != std::errc() || at != end) return std::nullopt;
    return id;
}

std::optional<std::int64_t> parentWindow(const StatePtr& s) {
    if (!s->parentLookedUp) {
        // Marked before the parse, so a bad id is logged once and not again at each change.
        s->parentLookedUp = true;
        s->parentWindowId = windowIdOf(s->argument.parentWindowId);
        if (!s->parentWindowId)
            s->logger->warning("settings_window: the opener's window id is not a number; changes are not reported.");
    }
    return s->parentWindowId;
}

bool placeable(const QRectF& r) {
    // Negative positions pass, as on a screen left of the main one: x = -1920 is fine. NaN,
    // infinity and anything beyond the limit fail, and a width or height of 0 fails below.
    const auto within = [](double v) { return std::isfinite(v) && std::abs(v) <= kCoordinateLimit; };
    return within(r.x()) && within(r.y()) && within(r.width()) && within(r.height()) && r.width() > 0 &&
           r.height() > 0;
}

void place(const StatePtr& s, const QRectF& r) {
    if (!placeable(r)) {
        s->logger->warning("settings_window: the bounds " + rectText(r) +
                           " cannot be taken; the window stays where it is.");
        return;
    }
    s->control->setBounds(r);
}

QString windowTitle(const LocaleSettings& locale) {
    return QString::fromUtf8(kProductName) + QLatin1Char(' ') + locale.t().settings.title();
}

void closeDeviceHolder(const StatePtr& s) {
    // The pointer is kept after closing, so the isClosed() check is what makes a second call
    // harmless, such as the destructor's after the window was closed.
    if (s->deviceHolder && !s->deviceHolder->isClosed()) s->deviceHolder->close();
}

// The device holder first, then the window.
void closeWindowNow(const StatePtr& s) {
    closeDeviceHolder(s);
    // The set-up turned close prevention on; it has to come off first, or close() would be held
    // back like a user's request.
    s->control->setPreventClose(false);
    s->control->close();
}

void onCloseEvent(const StatePtr& s) {
    if (!s || gone(s) || s->closing) return;
    // Set before the closing starts, so a further close request arriving during it returns at the
    // check above.
    s->closing = true;
    closeWindowNow(s);
}

QCoro::Task<Value> handleInbound(StatePtr s, MethodCall call) {
    if (call.method == m::kSettingsSetBounds) {
        // Arguments that give no rectangle leave the window as it is, and the caller still gets an
        // empty answer.
        if (const std::optional<QRectF> bounds = settingsWindowRectFromObject(call.arguments)) place(s, *bounds);
        co_return Value();
    }
    if (call.method == m::kSettingsClose) {
        closeWindowNow(s);
        co_return Value();
    }
    if (call.method == m::kSettingsShowInactive) {
        auto showing = s->hostWindow->showInactive();
        co_await std::move(showing);
        co_return Value();
    }
    if (call.method == m::kSettingsShouldShow) co_return Value(true);
    co_return Value();
}

DesktopWindowMethodDispatcher::Handlers inboundHandlers(const StatePtr& s) {
    DesktopWindowMethodDispatcher::Handlers handlers;
    const WeakState weak = s;
    for (const std::string& name : kInboundNames)
        handlers.emplace_back(name, [weak](MethodCall call) -> QCoro::Task<Value> {
            // Locked into a local before the first wait: the capture belongs to the handler
            // object, whereas the local lives in the coroutine and keeps the state alive until the
            // call is answered.
            const StatePtr s = weak.lock();
            if (!s || gone(s)) co_return Value();
            auto handling = handleInbound(s, std::move(call));
            co_return co_await std::move(handling);
        });
    return handlers;
}

// The own window's id and the inbound calls; false when the window went
// away meanwhile (its calls no longer arrive).
QCoro::Task<bool> bindToOwnWindow(StatePtr s) {
    std::exception_ptr failure;
    try {
        auto current = s->multiWindow->currentWindow();
        const embedder::MultiWindowClient::Current window = co_await std::move(current);
        // Nothing is registered yet, so there is nothing to undo. Once the handlers are
        // registered, the caller makes this check and removes them.
        if (gone(s)) co_return false;
        s->ownWindowId = window.windowId;
        auto registering = s->dispatcher->registerHandlers(inboundHandlers(s));
        co_await std::move(registering);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a call that did not arrive counts as the window having gone; other failures go on to
    // the caller.
    if (!callDidNotArrive(failure)) std::rethrow_exception(failure);
    s->logger->info("settings_window: the window went away during its set-up.");
    co_return false;
}

QCoro::Task<void> setUpWindow(StatePtr s) {
    auto binding = bindToOwnWindow(s);
    const bool bound = co_await std::move(binding);
    if (!bound) co_return;
    if (gone(s)) {
        // The window stays but its screen went: the calls go with the screen.
        if (!s->windowAlive.expired()) {
            auto removing = s->dispatcher->unregisterMethods(kInboundNames);
            co_await std::move(removing);
        }
        co_return;
    }
    // From here the destructor removes the handlers. A screen that ended earlier finds this false
    // and leaves the removal to the branch above.
    s->handlersRegistered = true;

    embedder::WindowControl& control = *s->control;
    control.setTitle(windowTitle(*s->localeSettings));
    control.setResizable(true);
    control.setPreventClose(true);
    const QRectF bounds = s->argument.initialBounds;
    place(s, bounds);
    control.show();
    control.focus();
    // The window grows by one in each direction and returns: 800 by 600 becomes 801 by 601, then
    // 800 by 600 again. If the larger size passes the limit, place() refuses it with a warning and
    // the next line still applies the real bounds.
    place(s, QRectF(bounds.x(), bounds.y(), bounds.width() + 1, bounds.height() + 1));
    place(s, bounds);

    const WeakState weak = s;
    // With the control as context, Qt drops the connection when the control is destroyed; the
    // destructor drops it when the screen goes first.
    s->closeEvents = QObject::connect(&control, &embedder::WindowControl::closeRequested, &control,
                                      [weak] { onCloseEvent(weak.lock()); });
    s->setUp = true;
}

void reportChange(const StatePtr& s, const SettingsCubitState& settings) {
    if (gone(s)) return;
    const std::optional<std::int64_t> parent = parentWindow(s);
    if (!parent) return;
    // The state is turned into JSON here, during the view's call, so the message holds the
    // settings as they were at this change.
    Value sync = settings.toSyncJson();
    async::spawn(*s->context, [&] {
        return sendQuietly(*s->multiWindow, *parent, m::kSettingsSyncSettingsState, std::move(sync));
    });
}

}  // namespace

SettingsWindowChildScreen::SettingsWindowChildScreen(const Services& window, SettingsWindowLaunchArguments argument,
                                                     const SettingsCubitState& initialState, QObject* parent)
    : ViewController(window.view, parent), state_(std::make_shared<State>()) {
    State& s = *state_;
    s.context = window.context;
    s.windowAlive = window.context->alive();
    s.logger = window.logger;
    s.localeSettings = window.localeSettings;
    s.multiWindow = window.multiWindow;
    s.control = window.control;
    s.dispatcher = window.dispatcher;
    s.hostWindow = std::make_unique<TavrinWindowManager>(*window.messenger);
    s.texts = std::make_unique<LocaleTextLookup>(*window.localeSettings);
    // The parameter is empty after this move; code below reads s.argument.
    s.argument = std::move(argument);

    SettingsWindowView::Services services;
    // The device services get a plain pointer to the texts, which the State owns, so the State
    // must live as long as they are used.
    services.devices = DeviceServices{window.context, &window.context->scheduler(), window.logger, s.texts.get(),
                                      window.assets};
    services.localeSettings = window.localeSettings;
    services.observer = window.observer;
    const WeakState weak = state_;
    auto onChanged = [weak](const SettingsCubitState& settings) {
        if (const StatePtr s = weak.lock()) reportChange(s, settings);
    };
    // Kept for closing; the view uses it as it is.
    auto onDeviceHolder = [weak](std::shared_ptr<DeviceCubit> holder) {
        if (const StatePtr s = weak.lock()) s->deviceHolder = holder;
        return holder;
    };
    std::optional<SettingsSection> section;
    // Without a section name in the argument the view gets none and no lookup is made.
    if (s.argument.initialSection) section = SettingsSection::fromName(*s.argument.initialSection);
    view_ = std::make_unique<SettingsWindowView>(services, initialState, std::move(onChanged), section,
                                                 std::move(onDeviceHolder));

    // Mounted: the screen shows the view, which reports the state the window
    // opened with.
    effect([this] { view_->attached(); });
    effect([weak] {
        const StatePtr s = weak.lock();
        if (!s || gone(s)) return;
        async::spawn(*s->context, [&] { return setUpWindow(s); });
    });
}

SettingsWindowChildScreen::~SettingsWindowChildScreen() {
    unmount();
    State& s = *state_;
    // Set right after unmounting, so that a set-up still waiting sees it on resuming and leaves
    // the window's title, bounds and visibility alone.
    s.screenGone = true;
    QObject::disconnect(s.closeEvents);
    if (s.handlersRegistered) {
        s.handlersRegistered = false;
        // Runs to its end at once: removing names waits for nothing.
        auto removing = s.dispatcher->unregisterMethods(kInboundNames);
        (void)removing;
    }
    closeDeviceHolder(state_);
    // Lets go of this share only; others who hold the device holder keep a closed one.
    s.deviceHolder.reset();
}

QObject* SettingsWindowChildScreen::viewObject() const { return view_.get(); }

std::shared_ptr<DeviceCubit> SettingsWindowChildScreen::deviceHolder() const { return state_->deviceHolder; }

bool SettingsWindowChildScreen::isClosing() const { return state_->closing; }

// True only after the last step of the set-up, when close requests are being listened for; it
// stays false if the window or the screen went away before.
bool SettingsWindowChildScreen::isSetUp() const { return state_->setUp; }

}  // namespace app
