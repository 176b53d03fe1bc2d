// The permission step's two-second countdown on virtual time: it shows 2 s,
// then 1 s, and calls once when it ends; a cancel, its end or its window's
// closing before then calls nothing, and a new start counts from 2 s again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/classroom/permission/countdown_callback.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::CountdownCallback;

class CountdownCallbackTest : public testing::Test {
protected:
    // The steady clock in milliseconds, which moves as the test advances the scheduler.
    std::int64_t nowMs() const { return window.scheduler.clock().steadyMicros() / 1000; }
    // The callback notes the time of each call, so one vector shows both how often and exactly
    // when it ran.
    std::unique_ptr<CountdownCallback> make() {
        return std::make_unique<CountdownCallback>(window.ctx, [this] { callsAtMs.push_back(nowMs()); });
    }

    // The tests' countdowns are locals and go before this window, whose context they were made
    // with.
    testsupport::VirtualWindow window;
    std::vector<std::int64_t> callsAtMs;
};

TEST_F(CountdownCallbackTest, CallsOnceTwoSecondsAfterTheStartShowingTwoThenOneSecond) {
    auto countdown = make();
    EXPECT_FALSE(countdown->isCounting());
    EXPECT_EQ(countdown->countdownSeconds(), std::nullopt);
    const std::int64_t start = nowMs();
    countdown->start();
    EXPECT_TRUE(countdown->isCounting());
    EXPECT_EQ(countdown->remainingMs(), 2000);
    EXPECT_EQ(countdown->countdownSeconds(), 2);

    window.scheduler.advance(999ms);
    // The remaining time drops in whole seconds: 999 ms in it is still 2000, and at 1000 ms it
    // becomes 1000.
    EXPECT_EQ(countdown->remainingMs(), 2000);
    window.scheduler.advance(1ms);
    EXPECT_EQ(countdown->remainingMs(), 1000);
    EXPECT_EQ(countdown->countdownSeconds(), 1);
    window.scheduler.advance(999ms);
    EXPECT_TRUE(callsAtMs.empty());
    window.scheduler.advance(1ms);
    // Comparing the whole vector checks for a single call and for its exact time.
    EXPECT_EQ(callsAtMs, std::vector<std::int64_t>{start + 2000});
    EXPECT_FALSE(countdown->isCounting());
    // Once ended, it reads as before the start: not counting and no seconds to show.
    EXPECT_EQ(countdown->remainingMs(), 0);
    EXPECT_EQ(countdown->countdownSeconds(), std::nullopt);

    // Several further countdowns would fit in this time, so a repeating timer would show up.
    window.scheduler.advance(10s);
    EXPECT_EQ(callsAtMs.size(), 1u);
}

TEST_F(CountdownCallbackTest, WhatHappensAtOneAndAHalfSecondsDecidesTheCall) {
    struct Case {
        const char* what;
        // Takes the owning pointer by reference so that a row can destroy the countdown, and the
        // window so that a row can close it.
        std::function<void(std::unique_ptr<CountdownCallback>&, testsupport::VirtualWindow&)> act;
        std::optional<std::int64_t> calledAtMs;  // after the first start
    };
    // The act comes 1500 ms in, past the first tick. Starting again there discards the 500 ms left
    // and counts a full 2000, so the call comes at 1500 + 2000 = 3500.
    const Case cases[] = {
        {"cancelled", [](auto& c, auto&) { c->cancel(); }, std::nullopt},
        {"destroyed (its view unmounted)", [](auto& c, auto&) { c.reset(); }, std::nullopt},
        {"its window closed", [](auto&, auto& w) { w.ctx.close(); }, std::nullopt},
        {"started again", [](auto& c, auto&) { c->start(); }, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One window per row, because closing its context cannot be undone for the rows after it.
        testsupport::VirtualWindow w;
        std::vector<std::int64_t> calls;
        const std::int64_t start = w.scheduler.clock().steadyMicros() / 1000;
        auto countdown = std::make_unique<CountdownCallback>(
            w.ctx, [&] { calls.push_back(w.scheduler.clock().steadyMicros() / 1000 - start); });
        countdown->start();
        w.scheduler.advance(1500ms);
        c.act(countdown, w);
        // With the countdown destroyed or its window closed, the calls alone are judged.
        if (countdown && !w.ctx.isClosed()) {
            EXPECT_EQ(countdown->isCounting(), c.calledAtMs.has_value());
        }
        w.scheduler.advance(10s);
        if (c.calledAtMs) {
            EXPECT_EQ(calls, std::vector<std::int64_t>{*c.calledAtMs});
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

}  // namespace
