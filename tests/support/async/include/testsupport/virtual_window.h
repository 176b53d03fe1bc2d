#pragma once
// One window's asynchronous environment on virtual time: its scheduler, its
// microtask queue and its context. Time moves only when the test advances it.
#include <cstdint>

#include "async/async.h"

namespace testsupport {

struct VirtualWindow {
    VirtualWindow() { scheduler.attachMicrotasks(&microtasks); }
    explicit VirtualWindow(std::int64_t startWallMicros) : scheduler(startWallMicros) {
        scheduler.attachMicrotasks(&microtasks);
    }
    VirtualWindow(const VirtualWindow&) = delete;
    VirtualWindow& operator=(const VirtualWindow&) = delete;

    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context ctx{scheduler, microtasks};
};

}  // namespace testsupport
