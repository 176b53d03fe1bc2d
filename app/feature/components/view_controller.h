#pragma once
// The base of every view's controller: the C++ side of a QML view, tested
// without QML (see pages/root_page_controller.h for a holder shown to QML).
//
//     class ClockController : public ViewController {
//         Q_OBJECT
//         QML_ELEMENT
//     public:
//         explicit ClockController(QObject* parent = nullptr) : ViewController(parent) {
//             // Runs at mount and whenever the selected key changes; the
//             // returned clean-up runs before the next run and at unmount.
//             effect([this] { return settings_.state().locale; },
//                    [this] { return watchClock(); });
//             refreshOn(settings_);
//         }
//     };
//
// Lifetime:
//  - Mount: the end of the view's creation. A controller created by QML
//    mounts when its component is complete; one created in C++ mounts when
//    its creator calls mount(). A controller mounts once.
//  - Unmount: the controller's destruction (or an earlier unmount()). The
//    view's alive token ends first, then the effects' clean-ups run, last
//    declared first. A subclass whose clean-ups use its own members calls
//    unmount() first thing in its destructor, while those members still exist.
//  - Effects: declared in order (normally in the constructor), each with a
//    key function and a body. At mount every effect runs, in declaration
//    order; refresh() (called when the view's inputs change, or by refreshOn
//    for a holder's every state) re-reads each effect's key in declaration
//    order and, for each key that differs (operator==) from the one of its
//    last run, runs that effect's clean-up and then the effect again. An error
//    thrown by a key, an effect or a clean-up goes to the window's
//    uncaught-error path; the other effects still run.
//  - Tasks: launch() starts a task on the window's context that is given a
//    ViewHandle, never the controller: a task that outlives its view finds the
//    handle dead (alive() false, toasts dropped) and touches nothing of it.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <concepts>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/components/toast/toast.h"
#include "state/cubit.h"
#include "state/state_adapter.h"

class QQmlEngine;

namespace app {

class WindowFrames;

// What a view uses of its window: its asynchronous context, its frames, its
// toaster and the observer of its state holders. Valid while the window's
// context is open; every use checks that first.
class ViewServices {
public:
    ViewServices() = default;
    ViewServices(const async::Context& context, WindowFrames* frames, Toaster* toaster,
                 state::StateObserver* observer);

    // Puts services on a window's QML engine, for the controllers its QML
    // creates; of(engine) gives them back (empty when none were put there).
    static void install(QQmlEngine& engine, const ViewServices& services);
    static ViewServices of(QQmlEngine& engine);

    // The window's context while it is open, else null (also when none).
    const async::Context* context() const;
    WindowFrames* frames() const { return open() ? frames_ : nullptr; }
    Toaster* toaster() const { return open() ? toaster_ : nullptr; }
    state::StateObserver* observer() const { return open() ? observer_ : nullptr; }
    bool open() const { return context_ && !windowAlive_.expired(); }

private:
    const async::Context* context_ = nullptr;
    WindowFrames* frames_ = nullptr;
    Toaster* toaster_ = nullptr;
    state::StateObserver* observer_ = nullptr;
    std::weak_ptr<void> windowAlive_;
};

class ViewHandle;

// The toasts of a view: the facade's operations on the view's window, each
// dropped once the view is unmounted or its window gone.
class ViewToasts {
public:
    explicit ViewToasts(const ViewHandle& view);

    void show(const QString& message, ToastType type, ToastShowOptions options = {}) const;
    void success(const QString& message, std::optional<async::Micros> duration = {}) const;
    void error(const QString& message, std::optional<async::Micros> duration = {}) const;
    void warning(const QString& message, std::optional<async::Micros> duration = {}) const;
    void info(const QString& message) const;
    // The toast's id; none when the toast was dropped.
    std::optional<std::int64_t> persistent(const QString& message) const;
    void dismiss(std::int64_t id) const;
    void setInsets(const ToastInsets& insets) const;
    void resetInsets() const;

private:
    Toaster* target() const;
    ViewServices services_;
    std::weak_ptr<void> view_;
};

// A weak handle on a mounted view: what a task may keep across its awaits.
// Copyable; it keeps nothing of the view alive.
class ViewHandle {
public:
    ViewHandle() = default;
    ViewHandle(ViewServices services, std::weak_ptr<void> view)
        : services_(std::move(services)), view_(std::move(view)) {}

    // The view is still mounted and its window open. Check it after every await.
    bool alive() const { return !view_.expired() && services_.open(); }
    ViewToasts toast() const { return ViewToasts(*this); }
    // Completes at the end of the window's next frame. Throws
    // std::logic_error for a view whose window gave it no frames.
    QCoro::Task<void> nextFrame() const;

    const ViewServices& services() const { return services_; }
    const std::weak_ptr<void>& token() const { return view_; }

private:
    ViewServices services_;
    std::weak_ptr<void> view_;
};

class ViewController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool mounted READ isMounted NOTIFY mountedChanged)

public:
    // Created in C++: the services of its window; mount() when the view is complete.
    explicit ViewController(ViewServices services, QObject* parent = nullptr);
    // Created by QML: the services installed on the creating engine.
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // Runs every effect in declaration order; later calls do nothing.
    void mount();
    bool isMounted() const { return phase_ == Phase::mounted; }

    // Dead before mount (no token yet) and after unmount (the token ended).
    ViewHandle handle() const {
        return ViewHandle(services_, phase_ == Phase::created ? std::weak_ptr<void>() : life_.weak());
    }
    ViewToasts toast() const { return handle().toast(); }
    const ViewServices& services() const { return services_; }

    void classBegin() override;
    void componentComplete() override { mount(); }

Q_SIGNALS:
    void mountedChanged();

protected:
    // An effect: run(), which may return a clean-up (a callable without
    // arguments), runs at mount and whenever keys() gives a value that differs
    // (operator==) from the one of its last run. Several keys: return a tuple.
    template <typename KeysFn, typename RunFn>
    void effect(KeysFn keys, RunFn run);
    // An effect that runs once, at mount; its clean-up runs at unmount.
    template <typename RunFn>
    void effect(RunFn run) {
        effect([] { return 0; }, std::move(run));
    }

    // Re-reads the keys of every effect, in declaration order, and runs those
    // whose key changed. Does nothing unless mounted; a refresh asked for by an
    // effect follows the current one.
    void refresh();
    // Refreshes the effects on every state the holder emits, while mounted.
    template <typename S>
    void refreshOn(state::Cubit<S>& cubit) {
        subscriptions_.push_back(cubit.listen([this](const S&) { refresh(); }));
    }
    // The selected fields of a holder's state as QML properties, each with
    // its own NOTIFY (see state::bindCubit); owned by this controller. This
    // is how a screen shows a holder's state: the controller keeps the
    // adapter and offers it as a constant property,
    //     Q_PROPERTY(QObject* terms READ terms CONSTANT)
    //     terms_ = adapt(homeUi, state::field("shown", ...));
    // and QML binds to `controller.terms.shown`; no hand-written property
    // mirrors a holder.
    template <typename S, typename... Selects>
    state::StateAdapter* adapt(state::Cubit<S>& cubit, state::Field<Selects>... fields) {
        auto adapter = std::make_unique<state::StateAdapter>();
        state::bindCubit(cubit, *adapter, std::move(fields)...);
        adapter->setParent(this);
        return adapter.release();
    }
    // Starts body(handle(), args...) on the window's context while mounted.
    // body is a plain function: what it keeps across its awaits is the
    // handle and its arguments, never the controller.
    template <typename... Params, typename... Args>
    void launch(QCoro::Task<void> (*body)(ViewHandle, Params...), Args&&... args) {
        const async::Context* context = services_.context();
        if (!context || !isMounted()) return;
        async::spawn(*context, [&] { return body(handle(), std::forward<Args>(args)...); });
    }

    // Unmounts now (see above); later calls and the destructor do nothing more.
    void unmount();

private:
    enum class Phase { created, mounted, unmounted };
    struct Effect {
        std::function<bool()> keysChanged;  // true on the first call and whenever the key differs
        std::function<std::function<void()>()> run;
        std::function<void()> cleanup;
    };
    void runEffect(Effect& effect);
    void report(std::exception_ptr error) const;
    void unmountNow(bool notify);

    ViewServices services_;
    Phase phase_ = Phase::created;
    async::LifeToken life_;  // ends first thing at unmount
    // A deque: effects declared while others run leave them where they are.
    std::deque<Effect> effects_;
    std::vector<state::Subscription> subscriptions_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

template <typename KeysFn, typename RunFn>
void ViewController::effect(KeysFn keys, RunFn run) {
    using Keys = std::decay_t<std::invoke_result_t<KeysFn&>>;
    static_assert(std::equality_comparable<Keys>, "an effect's keys must be comparable with operator==");
    using Result = std::invoke_result_t<RunFn&>;
    auto last = std::make_shared<std::optional<Keys>>();
    Effect e;
    e.keysChanged = [keys = std::move(keys), last]() mutable {
        Keys next = keys();
        if (last->has_value() && **last == next) return false;
        *last = std::move(next);
        return true;
    };
    e.run = [run = std::move(run)]() mutable -> std::function<void()> {
        if constexpr (std::is_void_v<Result>) {
            run();
            return {};
        } else {
            return std::function<void()>(run());
        }
    };
    effects_.push_back(std::move(e));
}

}  // namespace app

Q_DECLARE_METATYPE(app::ViewServices)
