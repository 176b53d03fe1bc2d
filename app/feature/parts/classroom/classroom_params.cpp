#include "feature/parts/classroom/classroom_params.h"

namespace app {

bool ClassroomParams::allowsExtendedSessionAfterTrainingClosed() const {
    return isTrial && (userType == TavrinUserType::student || userType == TavrinUserType::consultant ||
                       userType == TavrinUserType::guardian);
}

std::optional<ClassroomParams> ClassroomParams::tryParse(std::string_view, Logger&) { return std::nullopt; }

}  // namespace app
