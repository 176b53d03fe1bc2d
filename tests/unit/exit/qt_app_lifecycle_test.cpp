// The lifecycle of this platform: Qt's application state, and "hidden" while
// every window of the process is minimised, not shown or not exposed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <optional>
#include <vector>

#include "core/utils/qt_app_lifecycle.h"
#include "testsupport/test_main.h"

namespace {

using app::AppLifecycleState;
using State = AppLifecycleState;

TEST(QtAppLifecycleTest, TheApplicationStateGivesTheLifecycleStateUnlessEveryWindowIsAway) {
    struct Case {
        Qt::ApplicationState application;
        bool everyWindowAway;
        State expected;
    };
    const std::vector<Case> table = {
        {Qt::ApplicationActive, false, State::resumed},     {Qt::ApplicationInactive, false, State::inactive},
        {Qt::ApplicationActive, true, State::hidden},       {Qt::ApplicationInactive, true, State::hidden},
        {Qt::ApplicationHidden, false, State::hidden},      {Qt::ApplicationHidden, true, State::hidden},
        {Qt::ApplicationSuspended, false, State::paused},   {Qt::ApplicationSuspended, true, State::paused},
    };
    for (const Case& c : table)
        EXPECT_EQ(app::deriveAppLifecycleState(c.application, c.everyWindowAway), c.expected)
            << c.application << " " << c.everyWindowAway;
}

class QtAppLifecycleWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        // Windows other tests of this process left behind are gone by now.
        testsupport::waitUntil([] { return QGuiApplication::topLevelWindows().isEmpty(); }, 2000);
        ASSERT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
    }

    static QWindow* shown(QWindow& window) {
        window.resize(120, 80);
        window.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return window.isExposed(); }));
        return &window;
    }

    // Lets the window-system events already sent arrive: a round trip to the
    // window system, then the loop until it is quiet.
    static void settle() {
        QGuiApplication::sync();
        EXPECT_TRUE(testsupport::drainEvents());
    }
};

TEST_F(QtAppLifecycleWindowsTest, NoStateIsKnownUntilAWindowIsExposedAndHiddenFollowsEveryWindowAway) {
    app::QtAppLifecycle lifecycle;
    std::vector<State> changes;
    auto observing = lifecycle.observe([&](State s) { changes.push_back(s); });
    EXPECT_EQ(lifecycle.state(), std::nullopt);

    QWindow first;
    first.resize(120, 80);
    EXPECT_EQ(lifecycle.state(), std::nullopt);  // not shown yet
    shown(first);
    ASSERT_TRUE(lifecycle.state().has_value());
    const State visible = *lifecycle.state();
    EXPECT_NE(visible, State::hidden);

    first.showMinimized();
    EXPECT_TRUE(testsupport::waitUntil([&] { return lifecycle.state() == State::hidden; }));

    QWindow second;
    shown(second);
    EXPECT_TRUE(testsupport::waitUntil([&] { return lifecycle.state() != State::hidden; }));

    second.hide();
    EXPECT_TRUE(testsupport::waitUntil([&] { return lifecycle.state() == State::hidden; }));
    first.showNormal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return lifecycle.state() != State::hidden; }));
    settle();

    // Each change announced once, in order, alternating with hidden.
    ASSERT_GE(changes.size(), 5u);
    EXPECT_EQ(changes.front(), visible);
    for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i], changes[i - 1]);
    EXPECT_EQ(changes.back(), *lifecycle.state());
}

TEST_F(QtAppLifecycleWindowsTest, ALifecycleMadeWhileAWindowShowsKnowsItsStateAtOnce) {
    QWindow window;
    shown(window);
    app::QtAppLifecycle lifecycle;
    ASSERT_TRUE(lifecycle.state().has_value());
    EXPECT_NE(*lifecycle.state(), State::hidden);

    std::vector<State> changes;
    auto observing = lifecycle.observe([&](State s) { changes.push_back(s); });
    window.hide();
    EXPECT_EQ(lifecycle.state(), State::hidden);  // as the window hides, not later
    EXPECT_EQ(changes, (std::vector<State>{State::hidden}));
}

}  // namespace
