#pragma once
// A two-second countdown on the window's scheduler that runs a callback when
// it ends: start() shows 2000 ms remaining, one second later 1000 ms, and one
// second after that the countdown stops and then calls the callback. There
// is no periodic timer on the scheduler: each second arms the next.
//
//     CountdownCallback countdown(context, [this] { moveOn(); });
//     countdown.start();       // again while counting: starts over from 2 s
//     countdown.cancel();      // nothing is called
//
// The callback starts what it needs without waiting for it and handles its
// own failures. Nothing runs once the countdown is destroyed or its window's
// context has closed.
//
// All on the window's thread.
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

#include "async/async.h"

namespace app {

class CountdownCallback : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{2000};
    static constexpr std::chrono::milliseconds kStep{1000};

    // context is the window's; the countdown only touches its scheduler
    // while it is open.
    CountdownCallback(const async::Context& context, std::function<void()> callback, QObject* parent = nullptr);
    ~CountdownCallback() override;
    CountdownCallback(const CountdownCallback&) = delete;
    CountdownCallback& operator=(const CountdownCallback&) = delete;

    // Cancels, then counts down from kDuration.
    void start();
    // Stops the timer; nothing is called. Idle again: not counting, 0 ms.
    void cancel();

    bool isCounting() const { return counting_; }
    // 2000, then 1000 while counting; 0 otherwise.
    int remainingMs() const { return remainingMs_; }
    // The whole seconds left, rounded up (2, then 1), while counting.
    std::optional<int> countdownSeconds() const;

Q_SIGNALS:
    // isCounting or remainingMs changed.
    void changed();

private:
    void arm();
    void tick();

    async::ContextRef context_;
    std::function<void()> callback_;
    bool counting_ = false;
    int remainingMs_ = 0;
    async::TimerId timer_ = 0;
    async::LifeToken life_;  // last: it ends first
};

}  // namespace app
