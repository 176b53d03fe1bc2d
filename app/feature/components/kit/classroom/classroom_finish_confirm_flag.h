#pragma once
// Whether the training web app asks the coach before finishing a training:
// the feature flag "tavrin-classroom-finish-confirm-dialog-enabled", read on
// every call.
#include <optional>

namespace flags {
class Client;
}

namespace app {

// None without a client; the flag's value when it is a boolean, else none.
std::optional<bool> getGrowthbookClassroomFinishConfirmDialogEnabled(flags::Client* client);
// The flag's boolean value; true without a client, without the flag or for
// any other value.
bool resolveClassroomFinishConfirmDialogEnabled(flags::Client* client);

}  // namespace app
