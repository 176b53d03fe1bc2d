#pragma once
// A broadcast of values with asynchronous delivery: add() returns at once and
// the value reaches, on a later turn of the Qt event loop, every listener that
// was subscribed when add() was called and is still subscribed at delivery.
// Listeners subscribed later do not see it. Values arrive in order.
//
// A Subscription ends the listening when it is destroyed or cancelled; it may
// outlive the broadcast. Runs on the thread that owns the broadcast.
#include <QObject>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace i18n {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <typename T>
class Broadcast {
public:
    using Listener = std::function<void(const T&)>;

    Broadcast() : state_(std::make_shared<State>()) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    [[nodiscard]] Subscription listen(Listener fn) {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        return Subscription([weakState, entry] {
            entry->active = false;
            if (auto s = weakState.lock()) std::erase(s->entries, entry);
        });
    }

    void add(T value) {
        // Delivery is posted to `context_`: destroying the broadcast drops it.
        QMetaObject::invokeMethod(
            &context_,
            [targets = state_->entries, value = std::move(value)] {
                for (const auto& entry : targets) {
                    if (!entry->active) continue;
                    try {
                        entry->fn(value);
                    } catch (const std::exception& e) {
                        qWarning("i18n::Broadcast: a listener failed: %s", e.what());
                    } catch (...) {
                        qWarning("i18n::Broadcast: a listener failed");
                    }
                }
            },
            Qt::QueuedConnection);
    }

    std::size_t listenerCount() const { return state_->entries.size(); }

private:
    struct Entry {
        Listener fn;
        bool active;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
    QObject context_;
};

}  // namespace i18n
