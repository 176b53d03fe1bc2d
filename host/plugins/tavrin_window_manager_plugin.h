#pragma once
// The channel "tavrin_window_manager" of one window: "showInactive" brings
// the calling window to the front without taking the keyboard focus or
// activating the application, and replies null. A window that is gone or
// torn down replies the error "no_window"; every other method (names compared
// exactly) is not implemented.
namespace embedder {
class WindowEngine;
}

namespace host {

void registerTavrinWindowManagerPlugin(embedder::WindowEngine& window);

}  // namespace host
