#pragma once
// WeakHandle<T>: an object reached through its liveness token (see
// async::stillAlive in async.h).
#include <memory>
#include <utility>

namespace async {

// An object reached through its liveness token: get() gives the object while
// the token lives and null once its owner is gone. A handle without a token
// (default-made, or made with an empty one) gives null. Copyable; it keeps
// nothing alive. For objects that use one another and may end in any order:
// the user keeps the handle, never the bare pointer, and calls get() at each
// use.
template <typename T>
class WeakHandle {
public:
    WeakHandle() = default;
    WeakHandle(T& target, std::weak_ptr<void> alive) : target_(&target), alive_(std::move(alive)) {}

    T* get() const { return alive_.expired() ? nullptr : target_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* target_ = nullptr;
    std::weak_ptr<void> alive_;
};

}  // namespace async
