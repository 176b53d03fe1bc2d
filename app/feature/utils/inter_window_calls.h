#pragma once
// Calls to another window of the application.
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <string>

#include "embedder/channel.h"

namespace embedder {
class MultiWindowClient;
}

namespace app {

// The three ways a call does not arrive, handled alike: the target window is
// gone, it has no handler installed, or the platform channel is missing.
bool callDidNotArrive(const std::exception_ptr& error);

// The sender's own side of the facility is in no state to call (its channel
// already torn down, no event loop to deliver on).
bool isCallerStateFailure(const std::exception_ptr& error);

// Fire and forget: invokes `method` on the window `windowId`; a call that did
// not arrive and a state failure of the caller's side are dropped, any other
// failure passes on. The reply is not read.
QCoro::Task<void> sendQuietly(const embedder::MultiWindowClient& client, std::int64_t windowId, std::string method,
                              embedder::Value argument);

}  // namespace app
