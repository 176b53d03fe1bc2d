/*
 * Drives the listener bus on virtual time and checks who hears an event, in which order and at
 * which moment. An Owner announces a string, listeners append "name:event" to a log in the
 * fixture, and the tests compare that log. Announcing alone reaches only the first listener; the
 * others are reached when settle() runs the scheduler, so a check placed before settle() sees the
 * synchronous part alone. What a listener throws is collected apart from the log, in uncaught.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/libraries/event_bus.h"

namespace {

struct Listener : app::EventBusListener {
    std::function<void(const std::string&)> onEvent;
};

class Owner : public app::EventBusListenable<Listener> {
public:
    using EventBusListenable::EventBusListenable;
    void announce(const std::string& e) {
        // The event is captured by value: later listeners are called after announce() has
        // returned, when a string made from "e1" for the call is already gone.
        emitter().notifyAllListener([e](Listener& l) {
            // Calling an empty std::function throws, so a listener without a handler is passed
            // over.
            if (l.onEvent) l.onEvent(e);
        });
    }
    std::size_t count() { return emitter().listeners().size(); }
};

class EventBusTest : public ::testing::Test {
protected:
    EventBusTest() : ctx(scheduler, microtasks) {
        scheduler.attachMicrotasks(&microtasks);
        ctx.setUncaughtHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                uncaught.push_back(ex.what());
            }
        });
    }
    std::shared_ptr<Listener> recorder(const std::string& name) {
        auto l = std::make_shared<Listener>();
        // The name is copied because the handler outlives this call; the fixture is held by
        // pointer and must outlive each delivery.
        l->onEvent = [this, name](const std::string& e) { log.push_back(name + ":" + e); };
        return l;
    }
    void settle() { scheduler.runUntilIdle(); }

    // The context is built from the scheduler and the queue, so both stay declared before it.
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context ctx;
    std::vector<std::string> log;
    std::vector<std::string> uncaught;
};

TEST_F(EventBusTest, FirstRecordWithinTheCallOthersAfterAYield) {
    Owner owner(ctx);
    owner.registerListener(recorder("a"));
    owner.registerListener(recorder("b"));
    owner.announce("e1");
    EXPECT_EQ(log, (std::vector<std::string>{"a:e1"}));
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"a:e1", "b:e1"}));
}

TEST_F(EventBusTest, TwoEventsInterleaveButKeepOrderPerRecord) {
    Owner owner(ctx);
    owner.registerListener(recorder("a"));
    owner.registerListener(recorder("b"));
    owner.announce("e1");
    owner.announce("e2");
    settle();
    std::vector<std::string> a, b;
    // Split by the first letter: how a and b interleave is left open, only the order within each
    // listener and the total of four are fixed.
    for (auto& s : log) (s[0] == 'a' ? a : b).push_back(s);
    EXPECT_EQ(a, (std::vector<std::string>{"a:e1", "a:e2"}));
    EXPECT_EQ(b, (std::vector<std::string>{"b:e1", "b:e2"}));
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(EventBusTest, RecordRegisteredTwiceHearsTwiceAndOneUnregisterRemovesOne) {
    Owner owner(ctx);
    auto a = recorder("a");
    owner.registerListener(a);
    owner.registerListener(a);
    owner.announce("e1");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"a:e1", "a:e1"}));
    // The same pointer is held twice; one removal takes one entry, so the count goes from 2 to 1.
    owner.unregisterListener(a);
    EXPECT_EQ(owner.count(), 1u);
    log.clear();
    owner.announce("e2");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"a:e2"}));
}

TEST_F(EventBusTest, UnregisterInsideCallbackStillDeliversCurrentEventOnly) {
    Owner owner(ctx);
    auto b = recorder("b");
    auto a = std::make_shared<Listener>();
    a->onEvent = [&](const std::string& e) {
        log.push_back("a:" + e);
        // b is taken out while e1 is still on its way to it. The expected log keeps "b:e1" and has
        // no "b:e2".
        owner.unregisterListener(b);
    };
    owner.registerListener(a);
    owner.registerListener(b);
    owner.announce("e1");
    settle();
    owner.announce("e2");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"a:e1", "b:e1", "a:e2"}));
}

TEST_F(EventBusTest, RecordRegisteredDuringNotificationMissesThatEvent) {
    Owner owner(ctx);
    auto late = recorder("late");
    auto a = std::make_shared<Listener>();
    a->onEvent = [&](const std::string& e) {
        log.push_back("a:" + e);
        // Registered while e1 is being delivered: had late been included, "late:e1" would follow
        // in the log.
        owner.registerListener(late);
    };
    owner.registerListener(a);
    owner.announce("e1");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"a:e1"}));
}

TEST_F(EventBusTest, NoRecordsDoesNothing) {
    Owner owner(ctx);
    owner.announce("e1");
    settle();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(uncaught.empty());
    owner.unregisterListener(recorder("x"));  // not registered: no effect
}

TEST_F(EventBusTest, ThrowingFirstRecordStopsThatEventAndReachesUncaughtPath) {
    Owner owner(ctx);
    auto thrower = std::make_shared<Listener>();
    bool fail = true;
    thrower->onEvent = [&](const std::string& e) {
        log.push_back("t:" + e);
        // The listener throws after it has logged, so "t:e1" is there while b, next in line, gets
        // nothing of e1.
        if (fail) throw std::runtime_error("listener failed");
    };
    owner.registerListener(thrower);
    owner.registerListener(recorder("b"));
    owner.announce("e1");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"t:e1"}));
    EXPECT_EQ(uncaught, (std::vector<std::string>{"listener failed"}));

    // The handler reads fail by reference, so the listener already registered stops throwing. It
    // hears e2 too: the failure ended one event, not its registration.
    fail = false;
    owner.announce("e2");
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"t:e1", "t:e2", "b:e2"}));
}

TEST_F(EventBusTest, ListenersIsACopyInRegistrationOrder) {
    Owner owner(ctx);
    auto a = recorder("a"), b = recorder("b");
    owner.registerListener(a);
    owner.registerListener(b);
    // Owner gives out only the number of listeners; this subclass hands out the list itself.
    struct Peek : Owner {
        using Owner::Owner;
        std::vector<std::shared_ptr<Listener>> list() { return emitter().listeners(); }
    };
    Peek peek(ctx);
    peek.registerListener(a);
    peek.registerListener(b);
    auto copy = peek.list();
    // Removing a after the list was taken tells a copy from a view: the earlier list still holds a
    // and b, a new one only b.
    peek.unregisterListener(a);
    EXPECT_EQ(copy, (std::vector<std::shared_ptr<Listener>>{a, b}));
    EXPECT_EQ(peek.list(), (std::vector<std::shared_ptr<Listener>>{b}));
}

}  // namespace
