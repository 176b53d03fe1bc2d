/*
 * Drives one local socket with one JSON line out and one JSON line back per request. Connecting
 * and waiting for a state both retry with short pauses that keep the test's events running. A
 * missing reply closes the socket, so connect must be called again before further requests.
 */
#include "testsupport/automation_client.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

namespace {

AutomationClient::Json failure(const std::string& why) { return {{"ok", false}, {"error", why}}; }

// Lets the test's own event loop run between two tries of a condition that
// has no event of its own (a socket file that is not there yet).
// The loop keeps serving events while it waits (never a blocking sleep).
void pause() {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

std::string AutomationClient::connect(const QString& path, const std::function<bool()>& keepTrying, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        socket_.connectToServer(path);
        // At least 1 ms, because -1 means no time limit: with a bound of 1000 and 1001 ms elapsed,
        // the difference would be exactly that.
        if (socket_.waitForConnected(std::max(1, boundMs - int(timer.elapsed())))) return {};
        const std::string why = socket_.errorString().toStdString();
        socket_.abort();
        if (keepTrying && !keepTrying()) return "gave up: " + why;
        if (timer.elapsed() > boundMs) return "no connection within the bound: " + why;
        pause();
    }
}

AutomationClient::Json AutomationClient::requestLine(const std::string& line, int boundMs) {
    if (!connected()) return failure("not connected");
    const std::string sent = line + "\n";
    socket_.write(sent.data(), qint64(sent.size()));
    QElapsedTimer timer;
    timer.start();
    while (!socket_.canReadLine()) {
        if (!socket_.waitForReadyRead(std::max(1, boundMs - int(timer.elapsed())))) {
            // The reason is worked out before abort(), which would make connected() false in
            // either case. Aborting also keeps a late reply from being read as the answer to the
            // next request.
            const std::string why = connected() ? "no reply within the bound" : "the connection ended";
            socket_.abort();
            return failure(why);
        }
    }
    const QByteArray reply = socket_.readLine().trimmed();
    Json parsed = Json::parse(reply.constData(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return failure("the reply is no JSON object");
    return parsed;
}

std::optional<AutomationClient::Json> AutomationClient::waitForState(const std::function<bool(const Json&)>& pred,
                                                                     int boundMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        last_ = state();
        if (last_.value("ok", false) && pred(last_)) return last_;
        // Tested after the state, so at least one read is made.
        if (!connected() || timer.elapsed() > boundMs) return std::nullopt;
        pause();
    }
}

}  // namespace testsupport
