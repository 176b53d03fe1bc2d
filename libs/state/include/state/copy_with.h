#pragma once
// The one copy-with of every state holder's state: a copy of the current
// value with a change applied to the copy.
//
//     emit(state::copyWith(state(), [&](UploadLogState& s) {
//         s.status = UploadLogStatus::uploading;
//         s.failureMessage.reset();   // a field that may be absent is cleared as such
//     }));
//
// The change gets the copy to assign to; every field it leaves alone keeps
// its value, and the current value is never touched. A state needs nothing
// of its own for it: no list of changes to keep in step with its fields.
#include <concepts>
#include <functional>
#include <utility>

namespace state {

template <typename S, typename Change>
    requires std::invocable<Change&, S&>
S copyWith(S current, Change&& change) {
    std::invoke(change, current);
    return current;
}

}  // namespace state
