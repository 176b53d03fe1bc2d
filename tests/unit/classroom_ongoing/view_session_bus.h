#pragma once
// A private session bus for one test: `dbus-daemon --session` listening in a
// temporary directory of its own, stopped with this object; and a fake
// desktop screen saver to register on it.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <set>
#include <string>
#include <vector>

namespace ongoingview {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address"),
                              QStringLiteral("--address=unix:dir=") + dir_.path()});
        daemon_.start();
        if (!daemon_.waitForStarted(10000)) {
            problem_ = "dbus-daemon did not start: " + daemon_.errorString().toStdString();
            return;
        }
        // The daemon prints its address once it takes connections.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            problem_ = "dbus-daemon printed no address: " + daemon_.readAllStandardError().toStdString();
    }
    ~PrivateSessionBus() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    const std::string& problem() const { return problem_; }
    const QString& address() const { return address_; }
    // A connection of its own, under `name`.
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    std::string problem_;
};

// org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver: Inhibit
// answers the next cookie (1, 2, ...) unless `holdInhibits` (then answer()
// does); UnInhibit takes a cookie back. Calls are recorded as
// "Inhibit <application> <reason>" and "UnInhibit <cookie>".
class FakeScreenSaver final : public QDBusVirtualObject {
public:
    static constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kInterface)) return false;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Inhibit") && args.size() == 2) {
            calls.push_back("Inhibit " + args[0].toString().toStdString() + " " + args[1].toString().toStdString());
            message.setDelayedReply(true);
            held.push_back(message);
            if (!holdInhibits) answer(connection);
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit") && args.size() == 1) {
            const uint cookie = args[0].toUInt();
            calls.push_back("UnInhibit " + std::to_string(cookie));
            active.erase(cookie);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    // Answers the Inhibit calls held so far.
    void answer(const QDBusConnection& connection) {
        for (const QDBusMessage& call : held) {
            const uint cookie = nextCookie++;
            active.insert(cookie);
            connection.send(call.createReply(QVariant::fromValue(cookie)));
        }
        held.clear();
    }

    bool holdInhibits = false;
    std::vector<std::string> calls;
    std::vector<QDBusMessage> held;
    std::set<uint> active;  // the cookies given and not taken back
    uint nextCookie = 1;
};

}  // namespace ongoingview
