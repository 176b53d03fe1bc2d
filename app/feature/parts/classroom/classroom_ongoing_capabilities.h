#pragma once
// Which media a role may use in the running session: the permission step
// skips the devices a role may not use and the toolbars show only its
// buttons.
#include "feature/parts/classroom/classroom_params.h"

namespace app {

struct ClassroomOngoingCapabilities {
    bool canUseCamera = false;
    bool canUseMicrophone = false;
    bool canShareScreen = false;

    // Camera: every role but the inspector, a guardian only in a trial.
    // Microphone: every role, a guardian only in a trial. Screen sharing:
    // the coach and the consultant.
    static ClassroomOngoingCapabilities resolve(const ClassroomParams& params);

    bool operator==(const ClassroomOngoingCapabilities&) const = default;
};

}  // namespace app
