/*
 * Turns a user's role, plus the trial flag for a guardian, into fixed camera, microphone and
 * screen sharing permissions, in that brace order.
 */
#include "feature/parts/classroom/classroom_ongoing_capabilities.h"

namespace app {

ClassroomOngoingCapabilities ClassroomOngoingCapabilities::resolve(const ClassroomParams& params) {
    switch (params.userType) {
        case TavrinUserType::teacher: return {true, true, true};
        case TavrinUserType::student: return {true, true, false};
        case TavrinUserType::auditor: return {false, true, false};
        case TavrinUserType::guardian: return {params.isTrial, params.isTrial, false};
        case TavrinUserType::consultant: return {true, true, true};
    }
    // A value outside the switch gets nothing.
    return {};
}

}  // namespace app
