#pragma once
// The one lifetime guard for callbacks and tasks that may outlive their owner.
//
//     class Uploader {
//         void start() {
//             const std::weak_ptr<void> alive = life_.weak();
//             timer.callAfter(1s, [this, alive] {
//                 if (!async::stillAlive(alive)) return;  // the uploader is gone
//                 retry();
//             });
//         }
//         ...
//         async::LifeToken life_;  // last member: it ends first
//     };
//
// The owner holds the token as its last declared member, or calls end() first
// thing in its close or destruction. weak() is what a callback or task keeps
// and checks with async::stillAlive before touching the owner; handle(obj)
// gives a WeakHandle for objects that use one another and may end in any order.
#include <memory>
#include <utility>

namespace async {

// A liveness token: false once the owner it stands for is gone. An empty
// token that was never set counts as alive (its owner promised to outlive
// every use).
inline bool stillAlive(const std::weak_ptr<void>& token) {
    const std::weak_ptr<void> empty;
    const bool neverSet = !token.owner_before(empty) && !empty.owner_before(token);
    return neverSet || !token.expired();
}

// An object reached through its owner's token: get() gives the object while
// the token lives and null once its owner is gone. A handle without a token
// (default-made, or made with an empty one) gives null. Copyable; it keeps
// nothing alive. The user keeps the handle, never the bare pointer, and calls
// get() at each use.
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

class LifeToken {
public:
    LifeToken() : token_(std::make_shared<char>(0)), weak_(token_) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    // Expires every weak() and handle() given, before or after (idempotent).
    void end() { token_.reset(); }
    bool alive() const { return token_ != nullptr; }
    // Expired, never empty, once the token has ended.
    std::weak_ptr<void> weak() const { return weak_; }
    template <typename T>
    WeakHandle<T> handle(T& owner) const {
        return WeakHandle<T>(owner, weak_);
    }

private:
    std::shared_ptr<void> token_;
    std::weak_ptr<void> weak_;
};

}  // namespace async
