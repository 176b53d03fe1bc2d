// The window's animation clock on virtual time: progress is the exact
// fraction of the time the test advanced, finished comes once, loops start
// over, stop freezes, and QML finds the window's scheduler through the
// engine's services (a real one when the engine has none).
#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <vector>

#include "feature/components/kit/paint/window_animation.h"
#include "feature/components/view_controller.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::WindowAnimation;

// The members are built in the order they are declared, so the window and its scheduler exist
// before the animation that takes the scheduler, and are destroyed after it. The spy comes last
// and is connected before the constructor body sets anything.
struct Animated {
    explicit Animated(int duration, int loops = 1, bool reversed = false) : animation(vw.scheduler) {
        animation.setDuration(duration);
        animation.setLoops(loops);
        animation.setReversed(reversed);
    }
    testsupport::VirtualWindow vw;
    WindowAnimation animation;
    QSignalSpy finished{&animation, &WindowAnimation::finished};
};

TEST(WindowAnimationTest, ProgressIsTheFractionOfTheAdvancedTime) {
    struct Case {
        const char* name;
        int duration;
        int loops;
        bool reversed;
        // Each advance adds to the ones before it, while the expected value is the progress of the
        // loop reached by then.
        std::vector<std::pair<std::chrono::milliseconds, double>> steps;  // advance, progress after it
        int finishedAfter;  // finished() count at the end
        bool runningAtEnd;
    };
    // In "two loops" the 40 and 60 ms steps reach 100 ms, which counts as the start of the second
    // loop (0.0) and not as the end of the first (1.0). At 130 ms progress is 0.3, and at 200 ms
    // the last loop ends and stays at 1.0. In "forever" the totals are 250, 10250 and 10280 ms, so
    // whole loops drop out and leave 0.5, 0.5 and 0.8.
    const Case cases[] = {
        {"one run", 220, 1, false, {{0ms, 0.0}, {110ms, 0.5}, {55ms, 0.75}, {55ms, 1.0}, {500ms, 1.0}}, 1, false},
        {"reversed", 200, 1, true, {{0ms, 1.0}, {50ms, 0.75}, {150ms, 0.0}, {10ms, 0.0}}, 1, false},
        {"two loops", 100, 2, false, {{40ms, 0.4}, {60ms, 0.0}, {30ms, 0.3}, {70ms, 1.0}, {100ms, 1.0}}, 1, false},
        {"forever", 100, -1, false, {{250ms, 0.5}, {10'000ms, 0.5}, {30ms, 0.8}}, 0, true},
        {"zero duration", 0, 1, false, {{0ms, 1.0}, {1ms, 1.0}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animated a(c.duration, c.loops, c.reversed);
        // Connected before start() so that a change announced by start() itself is counted too.
        QSignalSpy progressed(&a.animation, &WindowAnimation::progressChanged);
        a.animation.start();
        // Holds for the zero duration as well: start() does not complete the run by itself, the
        // end needs the scheduler to be advanced, if only by 0 ms.
        EXPECT_TRUE(a.animation.running());
        for (const auto& [step, expected] : c.steps) {
            a.vw.scheduler.advance(step);
            EXPECT_DOUBLE_EQ(a.animation.progress(), expected) << "after +" << step.count() << " ms";
        }
        EXPECT_EQ(a.finished.count(), c.finishedAfter);
        EXPECT_EQ(a.animation.running(), c.runningAtEnd);
        EXPECT_GT(progressed.count(), 0);
    }
}

TEST(WindowAnimationTest, TicksAnnounceProgressWhileRunningAndTheLastOneIsTheEnd) {
    Animated a(100);
    std::vector<double> announced;
    QObject::connect(&a.animation, &WindowAnimation::progressChanged,
                     [&] { announced.push_back(a.animation.progress()); });
    a.animation.start();
    a.vw.scheduler.advance(40ms);
    // Announced at start and at each 16 ms tick.
    EXPECT_EQ(announced, (std::vector<double>{0.0, 0.16, 0.32}));
    // The total is now 100 ms, which is no multiple of 16: regular ticks would fall at 96 and 112.
    // The closing 1.0 therefore has to be announced at the end of the duration, not at the next
    // regular tick.
    a.vw.scheduler.advance(60ms);
    // Fatal on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(announced.empty());
    EXPECT_DOUBLE_EQ(announced.back(), 1.0);
    EXPECT_EQ(a.finished.count(), 1);
    EXPECT_EQ(a.vw.scheduler.pendingCount(), 0u);  // no tick left behind
}

TEST(WindowAnimationTest, ValueFollowsTheEasingCurve) {
    Animated a(100);
    a.animation.setEasing(QEasingCurve::InQuad);
    a.animation.start();
    a.vw.scheduler.advance(50ms);
    EXPECT_DOUBLE_EQ(a.animation.progress(), 0.5);
    // InQuad squares its input, 0.5 * 0.5 = 0.25. Progress stays linear, and the curve shows in
    // value() alone.
    EXPECT_DOUBLE_EQ(a.animation.value(), 0.25);
}

TEST(WindowAnimationTest, StopFreezesWithoutFinishedAndRestartBeginsAgain) {
    Animated a(100);
    a.animation.start();
    a.vw.scheduler.advance(30ms);
    a.animation.stop();
    EXPECT_FALSE(a.animation.running());
    a.vw.scheduler.advance(200ms);
    // The last tick before the stop was at 16 ms (0.16), so 0.3 shows that stop() keeps the exact
    // time of the call and not the last announced progress.
    EXPECT_DOUBLE_EQ(a.animation.progress(), 0.3);
    EXPECT_EQ(a.finished.count(), 0);
    EXPECT_EQ(a.vw.scheduler.pendingCount(), 0u);

    // Starting after a stop counts from zero again. Resuming from 0.3 would give 0.7 below instead
    // of 0.4.
    a.animation.start();
    a.vw.scheduler.advance(20ms);
    a.animation.start();  // running: no effect
    a.vw.scheduler.advance(20ms);
    // 20 + 20 of 100 ms. Had the second start() begun a new run, this would be 0.2.
    EXPECT_DOUBLE_EQ(a.animation.progress(), 0.4);
    a.animation.restart();
    // restart() goes back to zero at once, before the scheduler is advanced.
    EXPECT_DOUBLE_EQ(a.animation.progress(), 0.0);
    a.vw.scheduler.advance(100ms);
    // One signal for three runs: the stopped run and the one cut off by restart() add none.
    EXPECT_EQ(a.finished.count(), 1);
}

TEST(WindowAnimationTest, DestroyedWhileRunningLeavesNothingToRun) {
    testsupport::VirtualWindow vw;
    // Held by pointer so that the animation can be destroyed while the scheduler lives on.
    auto animation = std::make_unique<WindowAnimation>(vw.scheduler);
    animation->setDuration(100);
    animation->start();
    animation.reset();
    EXPECT_EQ(vw.scheduler.pendingCount(), 0u);
    // Goes past the end of the run, so a callback left in the scheduler would fire here on a
    // destroyed object.
    vw.scheduler.advance(200ms);
}

TEST(WindowAnimationTest, FromQmlItRunsOnTheWindowsSchedulerAndStopsWhenTheWindowCloses) {
    testsupport::VirtualWindow vw;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Installed before the component is created, so the services are there when the QML object
    // looks for its scheduler.
    app::ViewServices::install(engine, app::ViewServices(vw.ctx, nullptr, nullptr, nullptr));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml
import Velmora.App
WindowAnimation {
    property int ends: 0
    duration: 220
    onFinished: ends++
}
)",
                      QUrl(QStringLiteral("qrc:/paint_window_animation_test/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    QMetaObject::invokeMethod(probe.get(), "start");
    vw.scheduler.advance(110ms);
    EXPECT_DOUBLE_EQ(probe->property("progress").toDouble(), 0.5);
    vw.scheduler.advance(110ms);
    EXPECT_EQ(probe->property("ends").toInt(), 1);

    QMetaObject::invokeMethod(probe.get(), "restart");
    vw.scheduler.advance(50ms);
    // Closes 50 ms into a 220 ms run. The 500 ms that follow would be enough to finish it, so
    // "ends" staying at 1, from the first run, shows that closing stops the animation without
    // finished.
    vw.ctx.close();
    vw.scheduler.advance(500ms);
    EXPECT_FALSE(probe->property("running").toBool());
    EXPECT_EQ(probe->property("ends").toInt(), 1);
}

TEST(WindowAnimationTest, AnEngineWithoutServicesRunsOnARealScheduler) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Velmora.App\nWindowAnimation { duration: 30 }",
                      QUrl(QStringLiteral("qrc:/paint_window_animation_test/Real.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    auto* animation = qobject_cast<WindowAnimation*>(probe.get());
    ASSERT_TRUE(animation);
    QSignalSpy finished(animation, &WindowAnimation::finished);
    animation->start();
    // This run takes real time, so the test waits for the signal instead of advancing a clock.
    EXPECT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_DOUBLE_EQ(animation->progress(), 1.0);
    EXPECT_FALSE(animation->running());
}

}  // namespace
