#pragma once
// A small bus of listener records. An owner keeps one EventBusEmitter of its
// record type; parties register a record of optional callbacks and take it
// back when done. Notification walks a copy of the list in registration order:
// the first record is called within the announcing call, each further one
// after one yield to the window's microtask queue. A callback that throws
// ends that event's delivery to the later records; the error goes to the
// window's uncaught-error path.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "async/async.h"

namespace app {

struct EventBusListener {
    virtual ~EventBusListener() = default;
};

template <typename L>
class EventBusEmitter {
public:
    explicit EventBusEmitter(const async::Context& ctx) : ctx_(&ctx) {}

    void add(std::shared_ptr<L> record) { records_.push_back(std::move(record)); }
    void remove(const std::shared_ptr<L>& record) {
        auto it = std::find(records_.begin(), records_.end(), record);
        if (it != records_.end()) records_.erase(it);
    }
    // A copy of the current list, in registration order.
    std::vector<std::shared_ptr<L>> listeners() const { return records_; }

    // Announces one event; owners do not wait for it.
    void notifyAllListener(std::function<void(L&)> notify) {
        async::spawn(*ctx_, run(*ctx_, records_, std::move(notify)));
    }

private:
    static QCoro::Task<void> run(const async::Context& ctx, std::vector<std::shared_ptr<L>> copy,
                                 std::function<void(L&)> notify) {
        bool first = true;
        auto alive = ctx.alive();
        for (auto& record : copy) {
            if (!first) {
                co_await ctx.microtasks().yieldOnce();
                if (!async::stillAlive(alive)) co_return;
            }
            first = false;
            notify(*record);
        }
    }

    const async::Context* ctx_;
    std::vector<std::shared_ptr<L>> records_;
};

template <typename L>
class EventBusListenable {
public:
    explicit EventBusListenable(const async::Context& ctx) : emitter_(ctx) {}
    virtual ~EventBusListenable() = default;

    void registerListener(std::shared_ptr<L> record) { emitter_.add(std::move(record)); }
    void unregisterListener(const std::shared_ptr<L>& record) { emitter_.remove(record); }

protected:
    EventBusEmitter<L>& emitter() { return emitter_; }

private:
    EventBusEmitter<L> emitter_;
};

}  // namespace app
