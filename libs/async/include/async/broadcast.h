#pragma once
// The one listener mechanism of the system: a Broadcast delivers each
// published value to its listeners, in the order they subscribed, and a
// Subscription keeps one listener while it lives.
//
// - A listener runs inside the context that was current when it subscribed
//   (see async::Context); once that context has ended the listener is skipped.
// - A listener that throws does not stop the others: its error goes to the
//   broadcast's error sink when one was given, else to the uncaught-error path
//   of the listener's own context (a warning outside every context).
// - Listeners removed or added during a delivery: a removed one is not called
//   any more; an added one hears the next value, not the current one.
// - A Subscription may outlive its broadcast; close() drops every listener,
//   including those a delivery in progress has not reached yet.
#include <exception>
#include <stdexcept>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "async/async.h"

namespace async {

class Subscription {
public:
    Subscription() = default;
    // cancel ends the listening; active, when given, tells whether the
    // listener is still registered (its source may end it on its own).
    explicit Subscription(std::function<void()> cancel, std::function<bool()> active = nullptr)
        : cancel_(std::move(cancel)), active_(std::move(active)) {}
    Subscription(Subscription&& other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr)), active_(std::exchange(other.active_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
            active_ = std::exchange(other.active_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Ends the listening; later calls do nothing.
    void cancel() noexcept {
        active_ = nullptr;
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    bool isActive() const noexcept { return cancel_ && (!active_ || active_()); }

private:
    std::function<void()> cancel_;
    std::function<bool()> active_;
};

namespace detail {
// Reports a listener's error on the uncaught-error path of owner (a warning
// when owner is none or has ended). Never throws.
void reportListenerError(const ContextRef& owner, std::exception_ptr error);
}  // namespace detail

template <typename T>
class Broadcast {
public:
    using Listener = std::function<void(const T&)>;
    using ErrorSink = std::function<void(std::exception_ptr)>;

    explicit Broadcast(ErrorSink onListenerError = nullptr) : state_(std::make_shared<State>()) {
        state_->onListenerError = std::move(onListenerError);
    }
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() { close(); }

    [[nodiscard]] Subscription listen(Listener fn) {
        if (!fn) throw std::invalid_argument("Broadcast::listen needs a listener");
        if (state_->closed) return {};
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), ContextRef::current(), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        return Subscription(
            [weakState, entry] {
                entry->active = false;
                if (auto s = weakState.lock()) std::erase(s->entries, entry);
            },
            [entry] { return entry->active; });
    }

    // Delivers value to every listener now, inside this call.
    void publish(const T& value) {
        auto state = state_;  // a listener may destroy the broadcast
        deliver(*state, state->entries, value);
    }

    // Delivers value on a later turn of the event loop to the listeners
    // subscribed now that are still subscribed then; dropped when the
    // broadcast is gone by then. Values arrive in order.
    void publishLater(T value) {
        std::weak_ptr<State> weakState = state_;
        detail::postToEventLoop([weakState, targets = state_->entries, value = std::move(value)] {
            if (auto state = weakState.lock()) deliver(*state, targets, value);
        });
    }

    // Drops every listener; later listen() calls give inert subscriptions.
    void close() {
        state_->closed = true;
        for (auto& entry : state_->entries) entry->active = false;
        state_->entries.clear();
    }

    std::size_t listenerCount() const { return state_->entries.size(); }

private:
    struct Entry {
        Listener fn;
        ContextRef owner;
        bool active;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
        ErrorSink onListenerError;
        bool closed = false;
    };

    static void deliver(State& state, const std::vector<std::shared_ptr<Entry>> targets, const T& value) {
        for (const auto& entry : targets) {
            if (state.closed) return;
            if (!entry->active) continue;
            try {
                entry->owner.run([&] { entry->fn(value); });
            } catch (...) {
                if (state.onListenerError) {
                    // The sink belongs to the owner, which a listener may have closed.
                    if (!state.closed) state.onListenerError(std::current_exception());
                } else
                    detail::reportListenerError(entry->owner, std::current_exception());
            }
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace async
