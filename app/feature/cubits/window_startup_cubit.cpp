/*
 * Builds each new start-up state from a copy of the current one with one field changed, so the
 * kind and the finished flag may arrive in either order without erasing each other.
 */
#include "feature/cubits/window_startup_cubit.h"

namespace app {

const char* windowKindName(WindowKind kind) {
    switch (kind) {
        case WindowKind::main: return "main";
        case WindowKind::training: return "training";
        case WindowKind::settings: return "settings";
        case WindowKind::refusedChild: return "refusedChild";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer.
    return "main";
}

std::ostream& operator<<(std::ostream& os, const WindowStartupState& s) {
    // The initial state prints as "WindowStartupState(kind: none, finished: false)".
    return os << "WindowStartupState(kind: " << (s.kind ? windowKindName(*s.kind) : "none")
              << ", finished: " << (s.finished ? "true" : "false") << ")";
}

WindowStartupCubit::WindowStartupCubit(state::StateObserver* observer)
    : Cubit<WindowStartupState>("WindowStartupCubit", WindowStartupState{}, state::EmitMode::distinct, observer) {}

void WindowStartupCubit::kindDecided(WindowKind kind) { emit(state().withKind(kind)); }

void WindowStartupCubit::startupFinished() { emit(state().withFinished()); }

}  // namespace app
