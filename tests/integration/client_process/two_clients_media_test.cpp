// Two clients on one machine meet in one media room through the local back
// end's room relay: each learns of the other's entry, camera and departure,
// and draws the other's video. Both run the main window's media check
// (VELMORA_MEDIA_CHECK) on an X server of the test's own, against the back
// end on the build's local service port.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "testsupport/client_process.h"
#include "testsupport/backend_process.h"
#include "testsupport/paths.h"

namespace {

using namespace clientprocess;

constexpr quint16 kLocalServicePort = 18080;

// A client running the media check as `user`.
struct MediaCheckClient : ClientProcess {
    QString user;

    void start(const QString& room, const OwnXServer& x) {
        environment = x.environmentFor(environment);
        environment.insert(QStringLiteral("VELMORA_MEDIA_CHECK"), QStringLiteral("room=%1&user=%2").arg(room, user));
        ClientProcess::start();
    }
    std::string report() const { return ClientProcess::report(user.toStdString()); }
};

// Moves the top-level windows of process pid to x on the display (no window
// manager runs there, so the request is applied as made); how many moved.
int moveWindowsOf(const QByteArray& display, qint64 pid, int x) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    int moved = 0;
    if (xcb_connection_has_error(c) == 0) {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        if (atom && tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                xcb_get_property_reply_t* p = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                if (p && xcb_get_property_value_length(p) == 4 &&
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(p)) == static_cast<std::uint32_t>(pid)) {
                    const std::uint32_t value = static_cast<std::uint32_t>(x);
                    xcb_configure_window(c, children[i], XCB_CONFIG_WINDOW_X, &value);
                    ++moved;
                }
                std::free(p);
            }
        }
        std::free(tree);
        std::free(atom);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return moved;
}

using testsupport::grabDisplay;
using testsupport::litShare;

TEST(TwoClientsMedia, MeetInOneRoomAndDrawEachOthersVideo) {
    OwnXServer x;
    std::string why;
    ASSERT_TRUE(x.start(why, QStringLiteral("2600x900x24"))) << why;
    if (x.skipped()) GTEST_SKIP() << why;
    if (const std::string missing = testsupport::missingDisplayGrabTool(); !missing.empty())
        GTEST_SKIP() << "no " << missing;

    testsupport::BackendProcess backEnd;
    const std::string started = backEnd.start(kLocalServicePort);
    ASSERT_TRUE(started.empty()) << started;

    MediaCheckClient alice, bob;
    alice.user = QStringLiteral("alice");
    bob.user = QStringLiteral("bob");
    alice.start(QStringLiteral("room-7"), x);
    bob.start(QStringLiteral("room-7"), x);

    for (const auto& pair : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
        MediaCheckClient* self = pair.first;
        MediaCheckClient* other = pair.second;
        SCOPED_TRACE(self->user.toStdString());
        const QString otherId = other->user;
        const bool met = waitFor([&] {
            return self->process.state() == QProcess::NotRunning ||
                   (self->printed("media check: remote user entered " + otherId) &&
                    self->printed("media check: remote video " + otherId + " camera available") &&
                    self->printed("media check: first video frame " + otherId + " camera"));
        }, kStartBoundMs);
        ASSERT_TRUE(met && self->process.state() == QProcess::Running) << self->report() << other->report();
    }

    // Side by side: Alice's window on the left, Bob's on the right. In each,
    // the own camera comes first and the other's second, both drawing frames
    // (the page lays its views out from 16 px in, 480 x 300 each, 12 px apart,
    // below the menu bar and a title line).
    constexpr int kBobsX = 1300;
    ASSERT_GT(moveWindowsOf(x.display(), bob.process.processId(), kBobsX), 0);
    const QString shot = testsupport::screenshotDir() + "/client_process/two_clients.png";
    bool grabbed = false;
    bool drawn = false;
    waitFor([&] {
        grabbed = grabDisplay(x.display(), shot);
        if (!grabbed) return false;
        const QImage image(shot);
        drawn = true;
        for (int left : {0, kBobsX})
            for (int view : {16, 508}) drawn = drawn && litShare(image, QRect(left + view, 100, 480, 240)) > 0.5;
        return drawn;
    }, kStartBoundMs);
    EXPECT_TRUE(grabbed) << "no screenshot of the display";
    EXPECT_TRUE(drawn) << "all four views should show frames; see " << shot.toStdString();

    // Bob goes: Alice sees him leave.
    bob.process.terminate();
    ASSERT_TRUE(bob.process.waitForFinished(kQuitBoundMs));
    EXPECT_EQ(bob.process.exitCode(), 0) << bob.report();
    EXPECT_TRUE(waitFor([&] { return alice.printed("media check: remote user left bob"); }, kStartBoundMs))
        << alice.report();
}

}  // namespace
