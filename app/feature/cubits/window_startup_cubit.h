#pragma once
// What a window's start-up has settled so far: the window's kind once the
// start-up has decided it, and whether the start-up has run to its end.
#include <optional>
#include <ostream>

#include "feature/enums/window_kind.h"
#include "state/cubit.h"

namespace app {

struct WindowStartupState {
    std::optional<WindowKind> kind;  // none until decided
    bool finished = false;

    WindowStartupState withKind(WindowKind k) const {
        WindowStartupState next = *this;
        next.kind = k;
        return next;
    }
    WindowStartupState withFinished() const {
        WindowStartupState next = *this;
        next.finished = true;
        return next;
    }
    bool operator==(const WindowStartupState&) const = default;
};

// "main", "training", "settings" or "refusedChild".
const char* windowKindName(WindowKind kind);
std::ostream& operator<<(std::ostream& os, const WindowStartupState& s);

class WindowStartupCubit final : public state::Cubit<WindowStartupState> {
public:
    explicit WindowStartupCubit(state::StateObserver* observer = nullptr);

    void kindDecided(WindowKind kind);
    void startupFinished();
};

}  // namespace app
