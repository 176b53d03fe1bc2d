#pragma once
// One window's asynchronous environment on real time, for a window of the
// multi-window facility made without the app (WindowEngine::setRuntime): its
// handlers run inside its context, and the context ends with the window, as
// the app's runtime ends it, so a call in flight ends with the window too.
#include <memory>

#include "async/async.h"

namespace testsupport {

struct RealTimeWindow {
    RealTimeWindow() = default;
    RealTimeWindow(const RealTimeWindow&) = delete;
    RealTimeWindow& operator=(const RealTimeWindow&) = delete;
    ~RealTimeWindow() { ctx.close(); }

    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
};

}  // namespace testsupport
