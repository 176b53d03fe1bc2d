// The view-controller base: effects in declaration order when their keys
// change, clean-ups before the next run and at unmount, the view's alive
// token before every toast, tasks that outlive their view, the next-frame
// wait on virtual time, and a controller created by QML.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/components/toast/toast.h"
#include "core/components/toast/toaster.h"
#include "feature/components/view_controller.h"
#include "state/cubit.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ViewController;
using app::ViewHandle;
using app::ViewServices;
using Log = std::vector<std::string>;

// Rethrowing is the way to reach the text behind an exception_ptr. It is copied into the returned
// string, so it does not depend on the exception's lifetime.
std::string messageOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    }
}

// One window's services on virtual time, without QML.
struct Window {
    // Declaration order counts: the frames are built from the scheduler, the toaster from the
    // context and the frames, and destruction goes the other way round.
    testsupport::VirtualWindow async;
    testsupport::VirtualFrames frames{async.scheduler};
    app::Toaster toaster{async.ctx, frames};
    Log uncaught;

    Window() {
        async.ctx.setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(messageOf(e)); });
    }
    // Hands out the addresses of this window's frames and toaster, so a controller made from it
    // relies on the window living on.
    ViewServices services() { return ViewServices(async.ctx, &frames, &toaster, nullptr); }
    Log toasts() const {
        Log out;
        for (const auto& t : toaster.toasts()) out.push_back(t.item.message.toStdString());
        return out;
    }
};

// A view with two inputs and four effects keyed on them; it writes what runs
// into a log that outlives it.
class ProbeController : public ViewController {
public:
    // Plain members without a change signal: a test sets them directly, and the effects notice
    // only at the next refresh.
    int a = 0;
    std::vector<int> b{1};  // compared by value: a new copy every time it is read

    ProbeController(ViewServices services, Log& log) : ViewController(std::move(services)), log_(&log) {
        // An effect is a pair: the first function gives the key, the second runs when the key has
        // changed and may return a clean-up for that run.
        effect([this] { return a; }, [this] { return step("A", a); });
        effect([this] { return b; }, [this] { return step("B", static_cast<int>(b.size())); });
        // The tuple holds copies of both inputs, so the effect depends on either one and is
        // compared by value.
        effect([this] { return std::make_tuple(a, b); }, [this] { return step("AB", a); });
        // Given without a key function, so it runs at the mount and at no later refresh.
        effect([this] { log_->push_back("run once"); });  // no clean-up
    }

    using ViewController::refresh;

private:
    std::function<void()> step(const std::string& name, int value) {
        log_->push_back("run " + name + "=" + std::to_string(value));
        // The clean-up takes the log pointer and the value, not this. The last clean-ups run while
        // the base class is being destroyed, when log_ no longer exists. The copied value also
        // makes it report its own run: "clean A=0" although a is 5 by then.
        Log* log = log_;
        return [log, name, value] { log->push_back("clean " + name + "=" + std::to_string(value)); };
    }
    Log* log_;
};

TEST(ViewControllerTest, EffectsRunInDeclarationOrderOnlyWhenTheirKeysChange) {
    struct Step {
        const char* what;
        std::function<void(std::unique_ptr<ProbeController>&)> act;
        Log log;
    };
    // The steps share one controller and each starts from the state the previous one left, so they
    // cannot be reordered or dropped singly. On a change, each effect cleans up and runs before
    // the next one is looked at: B is finished before AB begins.
    const Step steps[] = {
        {"created: nothing runs before the mount", [](auto&) {}, {}},
        {"a refresh before the mount does nothing", [](auto& c) { c->refresh(); }, {}},
        {"mount: every effect, in declaration order",
         [](auto& c) { c->mount(); },
         {"run A=0", "run B=1", "run AB=0", "run once"}},
        {"a second mount does nothing", [](auto& c) { c->mount(); }, {}},
        {"refresh without a change", [](auto& c) { c->refresh(); }, {}},
        {"an equal value is no change",
         [](auto& c) {
             c->b = std::vector<int>{1};
             c->refresh();
         },
         {}},
        {"b changes: each effect keyed on it cleans up, then runs again, in order",
         [](auto& c) {
             c->b = {1, 2};
             c->refresh();
         },
         {"clean B=1", "run B=2", "clean AB=0", "run AB=0"}},
        {"a changes without a refresh: nothing yet", [](auto& c) { c->a = 5; }, {}},
        {"the refresh runs the effects keyed on a",
         [](auto& c) { c->refresh(); },
         {"clean A=0", "run A=5", "clean AB=0", "run AB=5"}},
        {"changed and changed back before a refresh: no change",
         [](auto& c) {
             c->a = 6;
             c->a = 5;
             c->refresh();
         },
         {}},
        {"destruction unmounts: the last runs' clean-ups, last declared first",
         [](auto& c) { c.reset(); },
         {"clean AB=5", "clean B=2", "clean A=5"}},
    };
    // The window and the log are declared before the controller and outlive it, as its clean-ups
    // still write to the log.
    Window window;
    Log log;
    auto controller = std::make_unique<ProbeController>(window.services(), log);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        // The step gets the owning pointer by reference, which lets the last one destroy the
        // controller.
        step.act(controller);
        EXPECT_EQ(log, step.log);
    }
    EXPECT_TRUE(window.uncaught.empty());
}

TEST(ViewControllerTest, AnErrorInOneEffectLeavesTheOthersRunning) {
    class Failing : public ViewController {
    public:
        int key = 0;
        Failing(ViewServices s, Log& log) : ViewController(std::move(s)) {
            // The return type is spelled out so that the returned lambda becomes a std::function,
            // the form in which an effect hands over its clean-up.
            effect([this] { return key; },
                   [&log, this]() -> std::function<void()> {
                       log.push_back("run first");
                       // Leaves before returning a clean-up, so the run with key 1 has nothing to
                       // undo later.
                       if (key == 1) throw std::runtime_error("effect failed");
                       return [] { throw std::runtime_error("clean-up failed"); };
                   });
            // Keyed like the first effect and declared after it: its line in each round shows that
            // the failure before it did not end the pass.
            effect([this] { return key; }, [&log] { log.push_back("run second"); });
        }
        using ViewController::refresh;
    };
    Window window;
    Log log;
    auto controller = std::make_unique<Failing>(window.services(), log);
    controller->mount();
    controller->key = 1;
    controller->refresh();  // the clean-up throws, then the effect throws
    controller->key = 2;
    controller->refresh();  // no clean-up left by the failed run
    controller.reset();     // the third run's clean-up throws
    EXPECT_EQ(log, (Log{"run first", "run second", "run first", "run second", "run first", "run second"}));
    // In order: the clean-up of the run with key 0, the effect with key 1, and at destruction the
    // clean-up of the run with key 2. The refresh to key 2 adds no error of its own.
    EXPECT_EQ(window.uncaught, (Log{"clean-up failed", "effect failed", "clean-up failed"}));
}

TEST(ViewControllerTest, ARefreshAskedForByAnEffectFollowsTheCurrentOne) {
    class Chasing : public ViewController {
    public:
        int key = 0;
        int limit = 0;
        Chasing(ViewServices s, Log& log) : ViewController(std::move(s)) {
            effect([this] { return key; },
                   [this, &log] {
                       log.push_back("first " + std::to_string(key));
                       if (key < limit) {
                           ++key;
                           // Asks for a refresh from inside a running pass. It has to wait for the
                           // end of that pass; running it here would put "first 1" before "second
                           // 1".
                           refresh();
                       }
                   });
            effect([this] { return key; }, [this, &log] { log.push_back("second " + std::to_string(key)); });
        }
    };
    Window window;
    Log log;
    Chasing bounded(window.services(), log);
    bounded.limit = 2;
    // Traced with limit 2: "first 0" raises the key to 1, and the second effect, whose key is read
    // only at its turn, logs 1. The next pass logs 1, then 2. In the third pass the first effect
    // sees 2, while the second has already run for 2 and stays silent.
    bounded.mount();
    // Each pass completes before the next one starts.
    EXPECT_EQ(log, (Log{"first 0", "second 1", "first 1", "second 2", "first 2"}));
    EXPECT_TRUE(window.uncaught.empty());

    log.clear();
    Chasing endless(window.services(), log);
    // Far beyond the limit of 16 passes, so the chase is cut off and reported as an uncaught error
    // instead of running on through the mount.
    endless.limit = 1000;
    endless.mount();
    EXPECT_EQ(window.uncaught, (Log{"ViewController: effects kept asking for a refresh; stopped after 16 passes"}));
}

// A task that outlives its view: it holds a handle, never the controller.
QCoro::Task<void> toastAfterNextFrame(ViewHandle view, std::shared_ptr<Log> seen) {
    // The handle and the shared log are parameters and so live in the coroutine's frame; the
    // suspended task needs nothing of the controller.
    co_await view.nextFrame();
    seen->push_back(view.alive() ? "alive" : "gone");
    // Called whether or not the view is alive: dropping the toast is left to the handle, and the
    // test relies on it doing so.
    view.toast().error("after the frame");
}

class ToastingController : public ViewController {
public:
    ToastingController(ViewServices s, std::shared_ptr<Log> seen) : ViewController(std::move(s)) {
        effect([this, seen] {
            toast().info("mounted");
            // The function is passed with only its second argument; launch supplies the view's
            // handle as the first.
            launch(&toastAfterNextFrame, seen);
        });
    }
};

TEST(ViewControllerTest, NoToastOnceTheViewIsUnmounted) {
    // The same sequence twice, differing only in whether the controller is destroyed before or
    // after the frame.
    for (bool unmountFirst : {false, true}) {
        SCOPED_TRACE(unmountFirst ? "unmounted before the frame" : "still mounted at the frame");
        Window window;
        auto seen = std::make_shared<Log>();
        auto controller = std::make_unique<ToastingController>(window.services(), seen);
        ViewHandle kept = controller->handle();
        EXPECT_FALSE(kept.alive());  // not mounted yet
        kept.toast().info("before the mount");
        EXPECT_TRUE(window.toasts().empty());

        controller->mount();
        EXPECT_EQ(window.toasts(), (Log{"mounted"}));
        // Taken again after the mount: the handle fetched earlier was checked as not alive, and
        // the checks below are about the mounted view.
        kept = controller->handle();
        EXPECT_TRUE(kept.alive());

        if (unmountFirst) controller.reset();
        // The first frame falls at 16.667 ms, so 20 ms brings exactly one. The task resumes in
        // both rounds, since the window is still there.
        window.async.scheduler.advance(20ms);  // the frame comes, the task resumes
        EXPECT_EQ(*seen, (Log{unmountFirst ? "gone" : "alive"}));
        // Does nothing in the round where the controller is already gone; afterwards both rounds
        // are unmounted.
        controller.reset();

        // Whatever still holds the view's handle toasts nothing now.
        EXPECT_FALSE(kept.alive());
        kept.toast().warning("late");
        // With no toast shown there is nothing to refer to later, so the result is empty.
        EXPECT_EQ(kept.toast().persistent("late"), std::nullopt);
        const Log shown = unmountFirst ? Log{"mounted"} : Log{"mounted", "after the frame"};
        EXPECT_EQ(window.toasts(), shown);
        EXPECT_TRUE(window.uncaught.empty());
    }
}

TEST(ViewControllerTest, ATaskOutlivingItsViewAndItsWindowTouchesNeither) {
    auto window = std::make_unique<Window>();
    auto seen = std::make_shared<Log>();
    auto controller = std::make_unique<ToastingController>(window->services(), seen);
    controller->mount();
    controller.reset();
    // The context ends before the frame comes. In the test above the task resumed and noted
    // "gone"; here it must not resume at all, however many frames the second brings.
    window->async.ctx.close();
    window->async.scheduler.advance(1s);
    EXPECT_TRUE(seen->empty());  // its window has ended: it never resumes
    window.reset();
}

TEST(ViewControllerTest, TheNextFrameWaitEndsWithTheWindowsNextFrame) {
    Window window;
    ViewController controller(window.services());
    controller.mount();
    auto ended = std::make_shared<int>(0);
    // Captures nothing and takes the handle and the counter as parameters, so the coroutine does
    // not depend on the closure after its first suspension.
    auto wait = [](ViewHandle view, std::shared_ptr<int> ended) -> QCoro::Task<void> {
        co_await view.nextFrame();
        ++*ended;
        co_await view.nextFrame();
        ++*ended;
    };
    async::spawn(window.async.ctx, [&] { return wait(controller.handle(), ended); });

    // Just short of the first frame: at 60 frames a second it is due after 1000 / 60 = 16.667 ms.
    window.async.scheduler.advance(16ms);
    EXPECT_EQ(*ended, 0);
    window.async.scheduler.advance(1ms);  // the frame at 16.667 ms
    // 1 and not 2: the second wait began with this frame, and the same frame does not end it.
    EXPECT_EQ(*ended, 1);
    EXPECT_EQ(window.frames.count(), 1);

    // Asked for while a frame is being built: the end of that frame.
    window.frames.frame([&] { EXPECT_EQ(*ended, 1); });
    EXPECT_EQ(*ended, 2);
}

TEST(ViewControllerTest, AHolderRefreshesTheEffectsAndShowsEachFieldOnItsOwn) {
    struct Form {
        QString name;
        int count = 0;
        bool operator==(const Form&) const = default;
    };
    class FormCubit : public state::Cubit<Form> {
    public:
        FormCubit() : Cubit<Form>("FormCubit", Form{"ann", 0}) {}
        void set(Form f) { emit(std::move(f)); }
    };
    class FormController : public ViewController {
    public:
        QObject* fields = nullptr;
        FormController(ViewServices s, FormCubit& form, Log& log) : ViewController(std::move(s)) {
            // Makes one object with a property for each field, each with its own change signal, so
            // a page bound to the name is not disturbed by the count.
            fields = adapt(form, state::field("name", &Form::name), state::field("count", &Form::count));
            // Keyed on the name alone: a changed count leads to a refresh but finds this key as it
            // was.
            effect([&form] { return form.state().name; },
                   [&form, &log] { log.push_back("name " + form.state().name.toStdString()); });
            // From here on a new state of the holder asks for a refresh by itself, with no
            // explicit call.
            refreshOn(form);
        }
    };
    Window window;
    // Declared before the controller, because the test goes on changing the form after the
    // controller is destroyed.
    FormCubit form;
    Log log;
    auto controller = std::make_unique<FormController>(window.services(), form, log);
    const QMetaObject* mo = controller->fields->metaObject();
    // The properties are known only by name at run time, so their signals are looked up through
    // the meta-object.
    QSignalSpy nameChanged(controller->fields, mo->property(mo->indexOfProperty("name")).notifySignal());
    QSignalSpy countChanged(controller->fields, mo->property(mo->indexOfProperty("count")).notifySignal());

    form.set({"ann", 1});  // not mounted: the fields follow, the effects wait
    EXPECT_TRUE(log.empty());
    controller->mount();
    form.set({"ann", 2});
    form.set({"bea", 2});
    EXPECT_EQ(log, (Log{"name ann", "name bea"}));
    // Three states were set: the count went from 0 to 1 to 2 and the name changed once, in the
    // last of them. The effect logged the name at the mount and again at that change.
    EXPECT_EQ(nameChanged.count(), 1);
    EXPECT_EQ(countChanged.count(), 2);
    EXPECT_EQ(controller->fields->property("name").toString(), "bea");

    controller.reset();  // unmounted: the holder refreshes nothing any more
    form.set({"cy", 3});
    EXPECT_EQ(log, (Log{"name ann", "name bea"}));
}

// Created by QML: the window's services come from the engine.
class QmlProbeController : public ViewController {
    Q_OBJECT
public:
    // Static because QML creates the object with a parent only, leaving no way to pass a log in.
    static inline Log* log = nullptr;
    explicit QmlProbeController(QObject* parent = nullptr) : ViewController(parent) {
        effect([this] {
            log->push_back("mounted");
            toast().success("from QML");
            // Captures nothing and writes through the static pointer, which must therefore still
            // be set when the view is destroyed.
            return [] { log->push_back("unmounted"); };
        });
    }
};

TEST(ViewControllerTest, AControllerCreatedByQmlMountsWhenCompleteAndUnmountsWhenDestroyed) {
    qmlRegisterType<QmlProbeController>("ViewControllerTest", 1, 0, "QmlProbeController");
    Window window;
    Log log;
    QmlProbeController::log = &log;
    QQmlEngine engine;
    // Must come before the component is created: a controller made by QML has no other source for
    // its services.
    ViewServices::install(engine, window.services());

    QQmlComponent component(&engine);
    // The source is given as text; the address is only the name it goes by in error messages.
    component.setData("import QtQml\nimport ViewControllerTest\nQmlProbeController {}",
                      QUrl(QStringLiteral("qrc:/view_controller_test/Probe.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    // The object is complete when create() returns, and it has mounted by then without a call from
    // the test.
    EXPECT_TRUE(view->property("mounted").toBool());
    EXPECT_EQ(log, (Log{"mounted"}));
    EXPECT_EQ(window.toasts(), (Log{"from QML"}));

    view.reset();
    EXPECT_EQ(log, (Log{"mounted", "unmounted"}));
    // Cleared only after the view has gone, and before the local log it points to ends with the
    // test.
    QmlProbeController::log = nullptr;
}

}  // namespace

#include "view_controller_test.moc"
