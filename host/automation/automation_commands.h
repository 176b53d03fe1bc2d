#pragma once
// The automation hook's commands: one request line in, one reply line out
// (without the line break), over the windows of the process.
//
// Requests (one JSON object each):
//     {"command":"state"}
//     {"command":"click","objectName":"x"}
//     {"command":"scrollToEnd","objectName":"x"}
//     {"command":"text","objectName":"x"}
//     {"command":"grab","windowId":N,"file":"/abs/path.png"}
// Replies: {"ok":true, ...the result's fields...} or {"ok":false,"error":"..."}.
//
// `state`: {route, step, im, media, members, cards, windows,
// trainingMemberLeft, overlay}. The route is the main window router's
// current path (never its query); the classroom values, cards and overlay
// come from the main window's automation registry (null / empty when it has
// none); windows are the registry's, each {id, title, main, rect} with the
// rect [x, y, w, h] on the screen; trainingMemberLeft is the main window's
// training window manager's last member-left state (null before one).
//
// An objectName names the first visible item of that name: the main window
// first, then the others by id, each depth-first from its scene's root.
// None at all: "not found"; only hidden ones: "hidden". A click is refused
// with "disabled" when that item is disabled (`enabled` false, or a
// `disabled` property that is true), else it presses and releases the left
// button at the item's centre through its window. scrollToEnd moves a
// flickable item to the end of its content; text answers the item's `text`
// (null when it has none), whether it is enabled and its rect in the
// window. grab writes the window's picture as PNG to an absolute path
// ending in ".png" (the folder must exist).
//
// The request is outside input: its length is bounded by the caller, its
// nesting here; a malformed or unknown request gets an error reply.
#include <string>

namespace embedder {
class WindowRegistry;
}

namespace host {

// Nesting limit of a request (the requests are flat objects).
inline constexpr std::size_t kAutomationMaxDepth = 8;

std::string automationReply(embedder::WindowRegistry& windows, const std::string& requestLine);

}  // namespace host
