// Closing the main window as the window system's close button does (the
// WM_DELETE_WINDOW request) ends the client through its orderly exit: the
// main window goes, the client exits with status 0, and every record it
// printed, the last ones still pending as the window went, is in its hourly
// log file. The client runs on an X server of its own.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client_process.h"

namespace {

using namespace clientprocess;

constexpr const char* kInstalledLine = "AppLifecycleLogger: start observing app presence on the main window";

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XReply<T> reply(T* r) {
    return XReply<T>(r, &std::free);
}

// A client connection to the X server, enough to find a process's windows
// and ask them to close.
class XClient {
public:
    explicit XClient(const QByteArray& display) : c_(xcb_connect(display.constData(), nullptr)) {}
    ~XClient() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // The shown top-level windows of process pid that take the close request.
    std::vector<xcb_window_t> closableWindowsOf(qint64 pid) {
        const xcb_atom_t netWmPid = atom("_NET_WM_PID");
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        std::vector<xcb_window_t> out;
        auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen->root), nullptr));
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            const std::vector<std::uint32_t> owner = property(w, netWmPid, XCB_ATOM_CARDINAL);
            if (owner.size() != 1 || owner[0] != static_cast<std::uint32_t>(pid)) continue;
            const std::vector<std::uint32_t> taken = property(w, protocols, XCB_ATOM_ATOM);
            if (std::find(taken.begin(), taken.end(), deleteWindow) != taken.end()) out.push_back(w);
        }
        return out;
    }

    // What the close button sends through the window manager.
    void requestClose(xcb_window_t w) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
        return r ? r->atom : XCB_ATOM_NONE;
    }

    // A property of 32-bit values (at most 32 of them).
    std::vector<std::uint32_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        auto r = reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 32), nullptr));
        if (!r || r->format != 32) return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(r.get()) / 4);
    }

    xcb_connection_t* c_;
};

class CloseMainWindowTest : public ClientProcessTest {
protected:
    void SetUp() override {
        ClientProcessTest::SetUp();
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
        if (server.skipped()) GTEST_SKIP() << why;
        display = server.display();
        client.setProcessEnvironment(server.environmentFor(client.processEnvironment()));
    }

    void TearDown() override {
        ClientProcessTest::TearDown();
        server.stop();
    }

    OwnXServer server;
    QByteArray display;
};

TEST_F(CloseMainWindowTest, EndsWithStatusZeroAndItsLastRecordsStored) {
    // From this line on the close button starts the orderly exit.
    startUntil(QLatin1String(kInstalledLine));
    if (HasFatalFailure()) return;

    XClient x(display);
    ASSERT_TRUE(x.ok()) << "cannot reach the X server at " << display.toStdString();
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(waitFor([&] {
        windows = x.closableWindowsOf(client.processId());
        return !windows.empty();
    }, kStartBoundMs)) << "the main window is not shown";
    ASSERT_EQ(windows.size(), 1u);
    x.requestClose(windows[0]);

    ASSERT_TRUE(client.waitForFinished(kQuitBoundMs)) << "the client did not end after its window was closed";
    const std::string diagnostics = "stderr:\n" + errors().toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << diagnostics;
    EXPECT_EQ(client.exitCode(), 0) << diagnostics;

    const QStringList printed = consoleRecords(console());
    const QStringList stored = storedRecords(storedLog());
    ASSERT_FALSE(printed.isEmpty());
    for (const QString& record : printed)
        EXPECT_TRUE(stored.contains(record)) << "not stored: " << record.toStdString();
    // Logged as the main window went away, moments before the process ended.
    const QString hidden = QStringLiteral("[info] | AppLifecycleLogger: app presence changed on the main window: ");
    const auto goneLine = std::find_if(stored.begin(), stored.end(), [&](const QString& r) {
        return r.startsWith(hidden) && r.endsWith(QLatin1String(" -> background (lifecycle: hidden)"));
    });
    EXPECT_NE(goneLine, stored.end()) << "stored:\n" << stored.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
