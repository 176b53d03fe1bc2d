/*
 * Pure rules from role and session state to interaction, scrim and insets, plus one function that
 * writes to the layout holder. The scrim rule builds on the interaction rule, so a change to who
 * may touch the content also moves the blocking scrim.
 */
#include "feature/parts/classroom/mobile/ongoing/phone_ongoing_layout.h"

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"

namespace app {

QString phoneScrimName(PhoneScrim scrim) {
    switch (scrim) {
        case PhoneScrim::passThrough:
            return QStringLiteral("passThrough");
        case PhoneScrim::blocking:
            return QStringLiteral("blocking");
        // Leaves the switch for the shared return, which also gives unlisted values a name.
        case PhoneScrim::none:
            break;
    }
    return QStringLiteral("none");
}

bool phoneContentInteractive(const PhoneOngoingInputs& in) {
    switch (in.role) {
        case TavrinUserType::teacher:
            return in.learnerPresent && !in.screenShareUserId;
        case TavrinUserType::consultant:
            // With local user "a", no share or a share by "a" gives true; a share by "b" gives
            // false.
            return !in.screenShareUserId || *in.screenShareUserId == in.localUserId;
        default:
            return false;
    }
}

PhoneScrim phoneScrim(const PhoneOngoingInputs& in) {
    // These roles get the pass-through layer even while the controls are hidden.
    if (in.role != TavrinUserType::teacher && in.role != TavrinUserType::consultant) return PhoneScrim::passThrough;
    return in.controlsVisible && !phoneContentInteractive(in) ? PhoneScrim::blocking : PhoneScrim::none;
}

QMarginsF phoneContentInsets(TavrinUserType role, bool landscape) {
    const bool edgeToEdge = role == TavrinUserType::teacher || (role == TavrinUserType::consultant && !landscape);
    const double bottom = role == TavrinUserType::teacher && landscape ? 30 : 42;
    return edgeToEdge ? QMarginsF(0, 0, 0, bottom) : QMarginsF(12, 12, 12, bottom);
}

void handlePhoneControlsVisibilityChanged(ClassroomLayoutCubit& layout, bool visible) {
    const bool hidden = !visible;
    if (layout.state().headerHiddenInPhone != hidden) layout.updateHeaderHiddenInPhone(hidden);
}

}  // namespace app
