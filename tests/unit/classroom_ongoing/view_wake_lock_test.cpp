// The display's wake lock on a private session bus against a fake desktop
// screen saver: the inhibition's cookie round trip, a release (or the lock's
// end) before the cookie came, a screen saver that is not there, and no bus
// at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>

#include <memory>
#include <string>
#include <vector>

#include "feature/plugins/wake_lock.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "view_session_bus.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The record FakeScreenSaver makes of one Inhibit call: the member name and both arguments, joined
// by single spaces. Changing either argument in the lock changes this string.
constexpr const char* kInhibit = "Inhibit Velmora A training session is running";

// The fake lives in the test's own thread, so a call reaches it only while events are processed.
// Hence the tests wait with waitUntil before they look at its records.
class WakeLockTest : public testing::Test {
protected:
    // ASSERT macros cannot be used in a constructor, so a bus that did not start only ends the
    // setup here; SetUp then fails the test with the bus's problem.
    WakeLockTest() {
        if (!bus.running()) return;
        service = bus.connect(QStringLiteral("fake-screen-saver"));
        service.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver);
    }
    ~WakeLockTest() override {
        // The lock ends first, while the fake is still registered and the log it writes to still
        // exists.
        lock.reset();
        if (!bus.running()) return;
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        // Connection names are process-wide: without this, the next test's connectToBus would get
        // this connection back, to a daemon that is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screen-saver"));
    }

    void SetUp() override { ASSERT_TRUE(bus.running()) << bus.problem(); }

    // The messages at this level or a more severe one.
    std::vector<std::string> atLeast(app::LogLevel level) const {
        std::vector<std::string> out;
        // More severe levels compare lower, hence `<=`.
        for (const auto& r : log.records)
            if (r.level <= level) out.push_back(r.message);
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    ongoingview::PrivateSessionBus bus;
    ongoingview::FakeScreenSaver screenSaver;
    // Not connected until the constructor assigns the real connection; QDBusConnection has no
    // default constructor.
    QDBusConnection service{QString()};
    std::shared_ptr<app::WakeLock> lock;
};

TEST_F(WakeLockTest, TheInhibitionsCookieComesBackAtTheRelease) {
    lock = app::makeScreenSaverWakeLock(log.logger, bus.address());
    lock->acquire();
    // The second acquire must not send a second Inhibit: the calls checked below hold exactly one.
    lock->acquire();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.active.size() == 1; }));
    lock->release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.active.empty(); }));
    EXPECT_THAT(screenSaver.calls, ElementsAre(kInhibit, "UnInhibit 1"));

    // A later session takes a new one.
    lock->acquire();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.active.size() == 1; }));
    EXPECT_EQ(*screenSaver.active.begin(), 2u);
    lock->release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.active.empty(); }));
    EXPECT_THAT(atLeast(app::LogLevel::warning), IsEmpty());
}

TEST_F(WakeLockTest, AnInhibitionAnsweredAfterTheReleaseIsTakenBackAtOnce) {
    struct Case {
        const char* what;
        bool endLock;  // else release
    };
    // The fake's cookies run on across the cases, 1 in the first and 2 in the second, so only the
    // prefix of the UnInhibit record is compared.
    for (const Case& c : {Case{"released", false}, Case{"the lock ended", true}}) {
        SCOPED_TRACE(c.what);
        screenSaver.calls.clear();
        screenSaver.holdInhibits = true;
        lock = app::makeScreenSaverWakeLock(log.logger, bus.address());
        lock->acquire();
        // Once the fake holds the call, the lock has asked but has no cookie yet.
        ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.held.size() == 1; }));
        if (c.endLock)
            lock.reset();
        else
            lock->release();
        screenSaver.answer(service);
        ASSERT_TRUE(testsupport::waitUntil([&] { return screenSaver.calls.size() == 2; }));
        EXPECT_EQ(screenSaver.calls[0], kInhibit);
        EXPECT_EQ(screenSaver.calls[1].rfind("UnInhibit ", 0), 0u) << screenSaver.calls[1];
        EXPECT_THAT(screenSaver.active, IsEmpty());
    }
}

TEST_F(WakeLockTest, AMissingScreenSaverOrBusIsLoggedAndNothingElseHappens) {
    // The bus is there, the screen saver is not.
    service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    // The object is still registered, only the name has no owner, so the call is answered with an
    // error instead of reaching the fake.
    lock = app::makeScreenSaverWakeLock(log.logger, bus.address());
    lock->acquire();
    ASSERT_TRUE(testsupport::waitUntil([&] { return atLeast(app::LogLevel::warning).size() == 1; }));
    lock->release();
    EXPECT_THAT(screenSaver.calls, IsEmpty());

    // No bus at the address: one line per acquire, no call.
    const std::size_t before = log.records.size();
    lock = app::makeScreenSaverWakeLock(log.logger, QStringLiteral("unix:path=/nonexistent/velmora-test-bus"));
    lock->acquire();
    lock->release();
    lock.reset();
    // The one new record comes from acquire; neither the release nor the lock's end may add
    // another.
    EXPECT_EQ(log.records.size(), before + 1);
    EXPECT_EQ(log.records.back().level, app::LogLevel::info);
    EXPECT_THAT(screenSaver.calls, IsEmpty());
}

}  // namespace
