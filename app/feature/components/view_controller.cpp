/*
 * Ties a view's effects, toasts and tasks to the lifetime of the view and its window. Services
 * travel from the window to its controllers as a property of the QML engine, picked up in
 * classBegin() before mount() runs the effects for the first time. From then on refresh() re-reads
 * keys and reruns what changed, until unmountNow() ends the life token and runs the clean-ups.
 * Handles and toasts hold only weak tokens, and errors from effects end in report(), so one
 * failing effect does not stop the others.
 */
#include "feature/components/view_controller.h"

#include <QQmlEngine>
#include <QtDebug>

#include <stdexcept>
#include <string>

#include "core/libraries/window_frames/window_frames.h"
#include "core/logger/logger.h"

namespace app {

namespace {

// The engine property that carries a window's view services.
constexpr const char* kEngineProperty = "_velmoraViewServices";
// How often effects that ask for a refresh from inside one run in a row.
constexpr int kMaxRefreshPasses = 16;

}  // namespace

ViewServices::ViewServices(const async::Context& context, WindowFrames* frames, Toaster* toaster,
                           state::StateObserver* observer)
    : context_(&context), frames_(frames), toaster_(toaster), observer_(observer), windowAlive_(context.alive()) {}

void ViewServices::install(QQmlEngine& engine, const ViewServices& services) {
    // Stored by value: a controller copies the services when QML creates it, so they must be
    // installed before its view is loaded.
    engine.setProperty(kEngineProperty, QVariant::fromValue(services));
}

ViewServices ViewServices::of(QQmlEngine& engine) {
    return engine.property(kEngineProperty).value<ViewServices>();
}

const async::Context* ViewServices::context() const { return open() ? context_ : nullptr; }

ViewToasts::ViewToasts(const ViewHandle& view) : services_(view.services()), view_(view.token()) {}

// Two checks: the token covers the view's unmount, and toaster() is null once the window's context
// has closed.
Toaster* ViewToasts::target() const { return view_.expired() ? nullptr : services_.toaster(); }

void ViewToasts::show(const QString& message, ToastType type, ToastShowOptions options) const {
    if (Toaster* t = target()) Toast::show(*t, message, type, options);
}
void ViewToasts::success(const QString& message, std::optional<async::Micros> duration) const {
    if (Toaster* t = target()) Toast::success(*t, message, duration);
}
void ViewToasts::error(const QString& message, std::optional<async::Micros> duration) const {
    if (Toaster* t = target()) Toast::error(*t, message, duration);
}
void ViewToasts::warning(const QString& message, std::optional<async::Micros> duration) const {
    if (Toaster* t = target()) Toast::warning(*t, message, duration);
}
void ViewToasts::info(const QString& message) const {
    if (Toaster* t = target()) Toast::info(*t, message);
}
std::optional<std::int64_t> ViewToasts::persistent(const QString& message) const {
    if (Toaster* t = target()) return Toast::persistent(*t, message);
    return std::nullopt;
}
void ViewToasts::dismiss(std::int64_t id) const {
    if (Toaster* t = target()) Toast::dismiss(*t, id);
}
void ViewToasts::setInsets(const ToastInsets& insets) const {
    if (Toaster* t = target()) Toast::setInsets(*t, insets);
}
void ViewToasts::resetInsets() const {
    if (Toaster* t = target()) Toast::resetInsets(*t);
}

QCoro::Task<void> ViewHandle::nextFrame() const {
    // Not a coroutine itself: the wait keeps the window's frames, not this handle.
    WindowFrames* frames = services_.frames();
    // Thrown by the call itself, not on awaiting the task. frames() is also null after the
    // window's context has closed.
    if (!frames) throw std::logic_error("ViewHandle::nextFrame: the view's window gives it no frames");
    return app::nextFrame(*frames);
}

ViewController::ViewController(ViewServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() { unmountNow(false); }

void ViewController::classBegin() {
    // Services given to the constructor win over the engine's.
    if (services_.open()) return;
    if (QQmlEngine* engine = qmlEngine(this)) services_ = ViewServices::of(*engine);
}

void ViewController::mount() {
    if (phase_ != Phase::created) return;
    // Set before refresh(), which does nothing in any other phase.
    phase_ = Phase::mounted;
    Q_EMIT mountedChanged();
    refresh();
}

void ViewController::refresh() {
    if (phase_ != Phase::mounted) return;
    // A refresh asked for from inside an effect only sets a flag, and the outer loop makes another
    // pass. Effects whose keys are unchanged by then are skipped, so the loop normally settles; if
    // 16 passes do not settle it, the error is reported and the loop ends.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    int passes = 0;
    do {
        refreshAgain_ = false;
        if (++passes > kMaxRefreshPasses) {
            report(std::make_exception_ptr(std::runtime_error(
                "ViewController: effects kept asking for a refresh; stopped after " +
                std::to_string(kMaxRefreshPasses) + " passes")));
            break;
        }
        // The size is re-read at each step, so an effect declared by another one runs in the same
        // pass; an unmount from within an effect ends the pass.
        for (std::size_t i = 0; i < effects_.size() && phase_ == Phase::mounted; ++i) runEffect(effects_[i]);
    } while (refreshAgain_ && phase_ == Phase::mounted);
    refreshing_ = false;
}

void ViewController::runEffect(Effect& effect) {
    bool changed = false;
    try {
        // Records the new key as well as comparing it, so a body that throws is not tried again
        // until its key differs. If reading the key throws, the old key and clean-up stay.
        changed = effect.keysChanged();
    } catch (...) {
        report(std::current_exception());
        return;
    }
    if (!changed) return;
    // Emptied before the call, so the clean-up runs once even if it throws or unmounts the view.
    if (auto cleanup = std::exchange(effect.cleanup, nullptr)) {
        try {
            cleanup();
        } catch (...) {
            report(std::current_exception());
        }
    }
    // The clean-up may have unmounted the view; an effect started now would leave a clean-up that
    // nobody calls.
    if (phase_ != Phase::mounted) return;
    try {
        effect.cleanup = effect.run();
    } catch (...) {
        report(std::current_exception());
    }
}

void ViewController::unmount() { unmountNow(true); }

// The destructor passes false, so no signal leaves a half-destroyed object. A controller unmounted
// before its mount also ends here, and a later mount() does nothing.
void ViewController::unmountNow(bool notify) {
    if (phase_ == Phase::unmounted) return;
    const bool wasMounted = phase_ == Phase::mounted;
    phase_ = Phase::unmounted;
    // First of all: nothing that holds the view's handle acts for it any more.
    life_.end();
    subscriptions_.clear();
    // Counts down without wrapping the unsigned index: three effects give 2, 1, 0, and none gives
    // no step.
    for (std::size_t i = effects_.size(); i-- > 0;) {
        if (auto cleanup = std::exchange(effects_[i].cleanup, nullptr)) {
            try {
                cleanup();
            } catch (...) {
                report(std::current_exception());
            }
        }
    }
    if (wasMounted && notify) Q_EMIT mountedChanged();
}

// Without an open context the error is logged instead, cut to 512 bytes.
void ViewController::report(std::exception_ptr error) const {
    if (const async::Context* context = services_.context()) {
        context->reportUncaught(std::move(error));
        return;
    }
    qWarning("ViewController: %.512s", Logger::describe(error).c_str());
}

}  // namespace app
