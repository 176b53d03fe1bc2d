#pragma once
#include <string>

namespace app {

// A diagnostics run of the main window: it enters the media room `roomId` as
// `userId` and shows its own and the other users' video instead of the
// application (see media_check.h).
struct MediaCheckRequest {
    std::string roomId;
    std::string userId;
};

}  // namespace app
