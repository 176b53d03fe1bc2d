#pragma once
// Keeps the display awake while a session runs.
#include <memory>

class QString;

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

// The desktop's screen saver inhibition on the session bus
// (org.freedesktop.ScreenSaver Inhibit / UnInhibit), asked without waiting:
// a release before the inhibition's cookie came undoes it when the cookie
// comes, and so does the lock's end. Without a bus, or when the screen saver
// refuses, the display may sleep: the lock logs it and does nothing more.
// The logger must outlive the lock (a reply after its end is not logged).
std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger& logger);
// The same on the bus at `busAddress` (a D-Bus address such as
// "unix:path=/run/user/1000/bus").
std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger& logger, const QString& busAddress);

}  // namespace app
