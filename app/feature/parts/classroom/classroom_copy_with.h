#pragma once
// Copy-with for the session's state records. Each field of a record's
// changes is an optional supplier named after the field with "Getter": an
// empty supplier keeps the field, a given one supplies the new value. For a
// field that may be absent the supplier returns the optional itself, so a
// field can also be cleared:
//
//   state.copyWith({.roomInfoGetter = [] { return std::optional<ClassroomRoomInfo>{}; }});
#include <functional>

namespace app {

template <typename T>
using FieldGetter = std::function<T()>;

// The supplied value, or the current one when no supplier is given.
template <typename T>
T copyField(const T& current, const FieldGetter<T>& getter) {
    return getter ? getter() : current;
}

}  // namespace app
