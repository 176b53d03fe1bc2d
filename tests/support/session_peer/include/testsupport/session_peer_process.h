#pragma once
// The session peer program (velmora-session-peer) as a child process: one
// participant of a live session, driven by line commands, reporting in JSON
// lines. Killed when this object goes, after it was asked to quit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/paths.h"

namespace testsupport {

class SessionPeerProcess {
public:
    using Json = nlohmann::ordered_json;
    // An upper bound for one wait, generous for a loaded machine; nothing
    // measures time with it.
    static constexpr int kWaitBoundMs = 120'000;

    // A report's "event" ("" when it has none).
    static std::string eventOf(const Json& report) { return report.value("event", std::string()); }

    explicit SessionPeerProcess(std::string name) : name_(std::move(name)) {}
    ~SessionPeerProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();  // end of input: the peer quits
        if (!process_.waitForFinished(10'000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    SessionPeerProcess(const SessionPeerProcess&) = delete;
    SessionPeerProcess& operator=(const SessionPeerProcess&) = delete;

    // Starts the peer and waits for its "ready" report: "" then, else why not.
    std::string start(const std::string& backendUrl, const std::string& token, const QProcessEnvironment& env,
                      int windowX = 0) {
        process_.setProcessEnvironment(env);
        process_.start(testsupport::builtProgram("velmora-session-peer"),
                       {QStringLiteral("--backend"), QString::fromStdString(backendUrl), QStringLiteral("--token"),
                        QString::fromStdString(token), QStringLiteral("--lang"), QStringLiteral("en"),
                        QStringLiteral("--x"), QString::number(windowX)});
        if (!process_.waitForStarted()) return "cannot start the peer: " + process_.errorString().toStdString();
        if (!waitForReport([](const Json& r) { return eventOf(r) == "ready"; }))
            return "the peer did not get ready\n" + report();
        return {};
    }

    qint64 processId() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    void send(const std::string& command) { process_.write(QByteArray::fromStdString(command + "\n")); }

    // Sends the command and waits for its "done" or "failed" report; none
    // when neither came.
    std::optional<Json> command(const std::string& command) {
        const std::size_t from = reports_.size();
        send(command);
        return waitForReport(
            [&](const Json& r) {
                return (eventOf(r) == "done" || eventOf(r) == "failed") && r.value("command", std::string()) == command;
            },
            from);
    }

    // The first report from index `from` on that satisfies pred, waiting for
    // it while the event loop runs; none when the peer ended or the bound
    // passed first.
    std::optional<Json> waitForReport(const std::function<bool(const Json&)>& pred, std::size_t from = 0) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            readReports();
            for (std::size_t i = from; i < reports_.size(); ++i)
                if (pred(reports_[i])) return reports_[i];
            from = reports_.size();
            if (process_.state() == QProcess::NotRunning || t.elapsed() > kWaitBoundMs) return std::nullopt;
            QCoreApplication::processEvents();
            process_.waitForReadyRead(50);
        }
    }

    // Waits for a media room state that satisfies pred (the latest one is
    // looked at first).
    std::optional<Json> waitForState(const std::function<bool(const Json&)>& pred) {
        readReports();
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
            if (eventOf(*it) != "state") continue;
            if (pred(*it)) return *it;
            break;
        }
        return waitForReport([&](const Json& r) { return eventOf(r) == "state" && pred(r); }, reports_.size());
    }

    // Quits through the "quit" command and waits for the end; the exit status.
    std::optional<int> quit() {
        command("quit");
        process_.closeWriteChannel();
        // The peer may have ended while its last report was awaited (its
        // end was taken in then): waitForFinished says false for that.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kWaitBoundMs)) return std::nullopt;
        readReports();
        return process_.exitStatus() == QProcess::NormalExit ? std::optional<int>(process_.exitCode()) : std::nullopt;
    }

    const std::vector<Json>& reports() {
        readReports();
        return reports_;
    }

    // What went wrong, for a failed expectation: the reports and the log.
    std::string report() {
        readReports();
        std::string out = "reports of " + name_ + ":\n";
        for (const Json& r : reports_) out += "  " + r.dump() + "\n";
        errors_ += process_.readAllStandardError();
        // The end of the log says most; a whole session's log would drown it.
        constexpr qsizetype kLogTail = 20'000;
        out += "log of " + name_ + " (end):\n" + errors_.right(kLogTail).toStdString();
        return out;
    }

private:
    void readReports() {
        pending_ += process_.readAllStandardOutput();
        errors_ += process_.readAllStandardError();
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const std::string line = pending_.left(end).toStdString();
            pending_.remove(0, end + 1);
            Json parsed = Json::parse(line, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) parsed = Json{{"event", "unparsed"}, {"text", line}};
            reports_.push_back(std::move(parsed));
        }
    }

    std::string name_;
    QProcess process_;
    QByteArray pending_;
    QByteArray errors_;
    std::vector<Json> reports_;
};

}  // namespace testsupport
