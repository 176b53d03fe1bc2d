#pragma once
// What the phone layouts of the running session (ClassroomOngoingViewForPhone
// and ClassroomOngoingViewForPhoneLandscape) put in their layers, by the
// viewer's role and the session's state.
//
// Content interactive (taps belong to the content, no blocking scrim):
//   coach       a learner is a member and nobody shares a screen
//   consultant  nobody else shares (its own share does not count)
//   others      never
//
// Scrims over the content (each toggles the controls on a tap or the start
// of a drag):
//   learner, inspector, guardian  the pass-through layer, always: the
//                                 content below gets the same touches
//   coach, consultant             the blocking layer while the controls are
//                                 visible and the content is not interactive
//
// Content insets, the smallest (left, top, right, bottom):
//                 portrait          landscape
//   coach         0, 0, 0, 42       0, 0, 0, 30
//   consultant    0, 0, 0, 42       12, 12, 12, 42
//   others        12, 12, 12, 42    12, 12, 12, 42
#include <QMarginsF>
#include <QString>

#include <optional>
#include <string>

#include "feature/apis/tavrin_user_type.h"

namespace app {

class ClassroomLayoutCubit;

enum class PhoneScrim { none, passThrough, blocking };

// "none", "passThrough", "blocking".
QString phoneScrimName(PhoneScrim scrim);

struct PhoneOngoingInputs {
    TavrinUserType role = TavrinUserType::student;
    bool controlsVisible = true;
    // A member of type student is in the instant-messaging member list.
    bool learnerPresent = false;
    std::string localUserId;
    // The user who shares a screen (the local user first), none when nobody does.
    std::optional<std::string> screenShareUserId;

    bool operator==(const PhoneOngoingInputs&) const = default;
};

bool phoneContentInteractive(const PhoneOngoingInputs& in);
PhoneScrim phoneScrim(const PhoneOngoingInputs& in);
QMarginsF phoneContentInsets(TavrinUserType role, bool landscape);

// The frame's handler of the phone views' controls visibility: the header
// is hidden exactly while the controls are, and the header's holder hears
// only of a change (it emits every update, also an equal one).
void handlePhoneControlsVisibilityChanged(ClassroomLayoutCubit& layout, bool visible);

}  // namespace app
