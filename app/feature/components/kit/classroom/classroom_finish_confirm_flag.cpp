/*
 * Reads the finish-confirmation flag either as an optional that tells when no boolean is set, or
 * as a plain bool.
 */
#include "feature/components/kit/classroom/classroom_finish_confirm_flag.h"

#include "core/growthbook/growthbook_flags.h"

namespace app {

std::optional<bool> getGrowthbookClassroomFinishConfirmDialogEnabled(flags::Client* client) {
    if (!client) return std::nullopt;
    const auto value = lookupGrowthbookFlag(client, kGrowthbookFlagFinishConfirmDialogEnabled);
    // A string "true" or a number 1 counts as no value.
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

bool resolveClassroomFinishConfirmDialogEnabled(flags::Client* client) {
    return readFinishConfirmDialogEnabledFlag(client);
}

}  // namespace app
