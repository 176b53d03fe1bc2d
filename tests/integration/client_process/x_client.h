#pragma once
// A client connection to the test's own X server, enough to find a
// process's windows, read where they are and how they are stacked, ask them
// to close, and show a window of the test's own.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "testsupport/client_process.h"

namespace clientprocess {

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XReply<T> reply(T* r) {
    return XReply<T>(r, &std::free);
}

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

    // The window's position in its parent (the root window while no window
    // manager runs) and its size; none when the server does not answer.
    std::optional<QRect> geometryOf(xcb_window_t w) {
        auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        if (!g) return std::nullopt;
        return QRect(g->x, g->y, g->width, g->height);
    }

    // The root's children from the bottom of the stack to its top.
    std::vector<xcb_window_t> stackingOrder() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen->root), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }
    // True when both are top-level windows and upper lies above lower.
    bool isAbove(xcb_window_t upper, xcb_window_t lower) {
        const std::vector<xcb_window_t> order = stackingOrder();
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }

    xcb_window_t inputFocus() {
        auto r = reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return r ? r->focus : XCB_WINDOW_NONE;
    }

    // A window of the test's own with frame, shown on top of the others with
    // the input focus, as another program's window in front would be. It
    // goes with this connection.
    xcb_window_t showWindowInFront(const QRect& frame) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t background = screen->white_pixel;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(frame.x()),
                          static_cast<std::int16_t>(frame.y()), static_cast<std::uint16_t>(frame.width()),
                          static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        xcb_map_window(c_, w);
        // Requests of one connection are carried out in order: it is shown
        // by now.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c_);
        return w;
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

// The main window of process pid: its one closable window, once shown. None
// when none is shown within the start bound, or more than one.
inline std::optional<xcb_window_t> shownMainWindowOf(XClient& x, qint64 pid) {
    std::optional<xcb_window_t> found;
    waitFor([&] {
        const std::vector<xcb_window_t> windows = x.closableWindowsOf(pid);
        if (windows.size() == 1) found = windows[0];
        return found.has_value();
    }, kStartBoundMs);
    return found;
}

}  // namespace clientprocess
