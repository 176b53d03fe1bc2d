/*
 * Holds at most one screen saver inhibition through asynchronous D-Bus calls. Acquire and release
 * record what is wanted in a shared state, and the reply to Inhibit compares its cookie with that
 * wish, handing it back at once if the lock is no longer wanted. The reply callbacks share
 * ownership of the state, so they can still finish this work after the lock object is gone.
 */
#include "feature/plugins/wake_lock.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/logger/logger.h"

namespace app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kApplication = QStringLiteral("Velmora");
const QString kReason = QStringLiteral("A training session is running");

// What the lock's replies need; it outlives the lock while a call is out.
struct LockState {
    explicit LockState(QDBusConnection connection, Logger* log) : bus(std::move(connection)), logger(log) {}

    QDBusConnection bus;
    Logger* logger;  // null once the lock has ended
    bool wanted = false;
    bool inhibiting = false;  // an Inhibit is out
    // Set only between a successful Inhibit reply and the UnInhibit that spends it.
    std::optional<uint> cookie;
};

void warn(const LockState& s, const std::string& what, const QDBusError& error) {
    if (s.logger) s.logger->warning("Wake lock: " + what + ": " + error.message().toStdString());
}

// Runs done with the call's reply once it comes.
void onReply(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher&)> done) {
    // The watcher has no parent, so it frees itself in the handler. That is deferred with
    // deleteLater because the handler runs inside the watcher's own signal and done still reads
    // it.
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         done(*w);
                     });
}

void uninhibitHeld(const std::shared_ptr<LockState>& s) {
    if (!s->cookie) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *s->cookie;
    // Cleared before the reply, so a second release sends nothing and a new acquire asks for a
    // fresh cookie.
    s->cookie.reset();
    onReply(s->bus.asyncCall(call), [s](QDBusPendingCallWatcher& reply) {
        if (reply.isError()) warn(*s, "the screen saver's inhibition was not taken back", reply.error());
    });
}

void inhibit(const std::shared_ptr<LockState>& s) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << kApplication << kReason;
    // Stops further acquires from sending a second Inhibit while this one is out, whose cookie
    // would overwrite the first.
    s->inhibiting = true;
    onReply(s->bus.asyncCall(call), [s](QDBusPendingCallWatcher& watcher) {
        s->inhibiting = false;
        // The typed reply also counts as an error when the answer is not a single uint, so value()
        // is read only from a matching one.
        const QDBusPendingReply<uint> reply = watcher;
        if (reply.isError()) {
            warn(*s, "the screen saver was not inhibited, the display may sleep", reply.error());
            return;
        }
        s->cookie = reply.value();
        // Released (or ended) while the call was out.
        if (!s->wanted) uninhibitHeld(s);
    });
}

class ScreenSaverWakeLock final : public WakeLock {
public:
    ScreenSaverWakeLock(Logger& logger, QDBusConnection bus)
        : s_(std::make_shared<LockState>(std::move(bus), &logger)) {}
    ~ScreenSaverWakeLock() override {
        // Cleared before release(), since replies arriving later find no logger and stay silent
        // instead of using one that may be gone.
        s_->logger = nullptr;
        release();
    }

    void acquire() override {
        s_->wanted = true;
        // With acquire, release, acquire during one pending Inhibit, the last call only sets
        // wanted again, and the reply then keeps its cookie. After a refusal both are unset, so
        // the next acquire tries again.
        if (s_->cookie || s_->inhibiting) return;
        if (!s_->bus.isConnected()) {
            s_->logger->info("Wake lock: no session bus, the display may sleep during the session.");
            return;
        }
        inhibit(s_);
    }

    void release() override {
        s_->wanted = false;
        uninhibitHeld(s_);
    }

private:
    std::shared_ptr<LockState> s_;
};

}  // namespace

std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger& logger) {
    return std::make_shared<ScreenSaverWakeLock>(logger, QDBusConnection::sessionBus());
}

std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger& logger, const QString& busAddress) {
    // Qt looks connections up by name, so the address in the name keeps different buses on
    // separate connections.
    return std::make_shared<ScreenSaverWakeLock>(
        logger, QDBusConnection::connectToBus(busAddress, QStringLiteral("velmora-wake-lock ") + busAddress));
}

}  // namespace app
