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

// Whether a call did not arrive, every way alike: the target window is gone,
// closing or torn down before it answered, or has no handler for the method;
// the facility could not carry the call or its reply; or the caller's window
// has no multi-window channel. An error that the target's handler answered
// with is no such failure.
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
