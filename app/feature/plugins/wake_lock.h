#pragma once
// Keeps the display awake while a session runs.
#include <memory>

namespace app {

class Logger;

class WakeLock {
public:
    virtual ~WakeLock() = default;
    // Both may be called in any order and any number of times; a release
    // undoes the acquires before it.
    virtual void acquire() = 0;
    virtual void release() = 0;
};

// The desktop's screen saver inhibition on the session bus; without a bus a
// logged no-op. The logger must outlive the lock.
std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger& logger);

}  // namespace app
