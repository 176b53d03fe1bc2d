/*
 * Prints each named start-up event once with its monotonic time, provided tracing is switched on.
 */
#include "core/utils/startup_trace.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "velmora/build_config.h"

namespace app::startup_trace {

bool enabled() {
#if VELMORA_DEV_HOOKS
    // Read once; changing the variable later has no effect.
    static const bool on = qEnvironmentVariableIsSet("VELMORA_STARTUP_TRACE");
    return on;
#else
    return false;
#endif
}

void mark(std::string_view event) {
    if (!enabled()) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static std::mutex lock;
    static std::set<std::string, std::less<>> marked;
    const std::lock_guard<std::mutex> guard(lock);
    // A name seen before ends here; the lock covers the set and the output.
    if (!marked.emplace(event).second) return;
    // The view need not end in a zero byte, hence the explicit length.
    std::fprintf(stderr, "velmora: startup %.*s at %lld.%09ld\n", static_cast<int>(event.size()), event.data(),
                 static_cast<long long>(ts.tv_sec), ts.tv_nsec);
    std::fflush(stderr);
}

}  // namespace app::startup_trace
