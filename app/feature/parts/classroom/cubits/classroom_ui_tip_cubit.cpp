/*
 * Turns the two seen-flags into log text and into JSON and back, and hands the JSON pair to the
 * persisted cubit, so a stored record is read under the keys it was written with. Both mark
 * methods copy the current state, raise one flag and emit the result; neither lowers a flag again.
 */
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"

namespace app {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::ostream& operator<<(std::ostream& os, const ClassroomUiTipState& s) {
    return os << "ClassroomUiTipState(isScreenCardsViewHideTipped: " << boolText(s.isScreenCardsViewHideTipped)
              << ", isScreenCardViewToggleTipped: " << boolText(s.isScreenCardViewToggleTipped) << ")";
}

json::Value classroomUiTipStateToJson(const ClassroomUiTipState& s) {
    return json::Value{{"isScreenCardsViewHideTipped", s.isScreenCardsViewHideTipped},
                       {"isScreenCardViewToggleTipped", s.isScreenCardViewToggleTipped}};
}

ClassroomUiTipState classroomUiTipStateFromJson(const json::Value& value) {
    if (!value.is_object())
        throw json::ReadError("ClassroomUiTipState: expected an object, got " + json::kindName(value));
    const json::Reader reader(value);
    ClassroomUiTipState s;
    // A record holding only {"isScreenCardsViewHideTipped": true} loads with the other tip unseen,
    // so a stored record need not carry both keys.
    s.isScreenCardsViewHideTipped = reader.optionalBool("isScreenCardsViewHideTipped").value_or(false);
    s.isScreenCardViewToggleTipped = reader.optionalBool("isScreenCardViewToggleTipped").value_or(false);
    return s;
}

ClassroomUiTipCubit::ClassroomUiTipCubit(state::PersistedStore* store, state::StateObserver* observer)
    : PersistedCubit("ClassroomUiTipCubit", kStorageKey, store, ClassroomUiTipState{}, &classroomUiTipStateToJson,
                     &classroomUiTipStateFromJson, state::EmitMode::always, observer) {}

void ClassroomUiTipCubit::markScreenCardViewToggleTipped() {
    // emit takes a whole state: starting from a default one instead of the current one would reset
    // the other tip.
    ClassroomUiTipState next = state();
    next.isScreenCardViewToggleTipped = true;
    emit(next);
}

void ClassroomUiTipCubit::markScreenCardsViewHideTipped() {
    ClassroomUiTipState next = state();
    next.isScreenCardsViewHideTipped = true;
    emit(next);
}

}  // namespace app
