#pragma once
// Which one-time tips about the participant cards the user has seen. Kept
// in the persisted-state store under "ClassroomUiTipCubit", shared by every
// session and user of the installation.
#include <ostream>

#include "json/strict.h"
#include "state/persisted_cubit.h"

namespace app {

struct ClassroomUiTipState {
    bool isScreenCardsViewHideTipped = false;
    bool isScreenCardViewToggleTipped = false;
};

// "ClassroomUiTipState(isScreenCardsViewHideTipped: false, isScreenCardViewToggleTipped: false)".
std::ostream& operator<<(std::ostream& os, const ClassroomUiTipState& s);

// {"isScreenCardsViewHideTipped": bool, "isScreenCardViewToggleTipped": bool}.
// Reading takes an object; a missing or null key reads as false; any other
// value that is not a boolean, or a value that is not an object, throws.
json::Value classroomUiTipStateToJson(const ClassroomUiTipState& s);
ClassroomUiTipState classroomUiTipStateFromJson(const json::Value& value);

class ClassroomUiTipCubit final : public state::PersistedCubit<ClassroomUiTipState> {
public:
    static constexpr const char* kStorageKey = "ClassroomUiTipCubit";

    // A null or closed store throws state::StorageNotFound.
    explicit ClassroomUiTipCubit(state::PersistedStore* store, state::StateObserver* observer = nullptr);

    // Each sets its tip as seen, keeps the other, and stores the state at once.
    void markScreenCardViewToggleTipped();
    void markScreenCardsViewHideTipped();
};

}  // namespace app
