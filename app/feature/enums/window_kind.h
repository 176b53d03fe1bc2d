#pragma once
// The kinds of window the start-up tells apart by the launch argument.

namespace app {

// refusedChild: a child window whose launch argument names its kind but is
// unusable; it closes itself without running any start-up of its own.
enum class WindowKind { main, training, settings, refusedChild };

}  // namespace app
