#pragma once
// Marks of the start-up for the start-up benchmark. In builds with the
// development hooks and with VELMORA_STARTUP_TRACE set, each mark goes to the
// console once per process, the first time it is reached, with the monotonic
// time: "velmora: startup <event> at <seconds>". Otherwise a mark does nothing.
//
// The marks, in the order a main window's start-up reaches them: "main",
// "application", "main window created", "first frame", "root view set",
// "web view created", "load started", "page ready" (the page's document is
// parsed), "load finished", "page shown" (the web view's cover is gone).
#include <string_view>

namespace app::startup_trace {

bool enabled();
void mark(std::string_view event);

}  // namespace app::startup_trace
