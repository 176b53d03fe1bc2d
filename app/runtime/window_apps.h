#pragma once
// The root view of each kind of window, run by the window's start-up on the
// services of its runtime, which keeps it for the window's life.
namespace state {
class PersistedStore;
}

namespace app {

class AppRuntime;
class TavrinAppController;

// Runs the root view in the main window: creates its controller (kept by the
// window's runtime), attaches the window's router, sets the window's title
// and makes TavrinApp.qml the window's root. Call it once, from the window's
// start-up. Throws std::logic_error when the window runs it already,
// state::StorageNotFound for a store that is not open and std::runtime_error
// when the view cannot be loaded.
TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store);

}  // namespace app
