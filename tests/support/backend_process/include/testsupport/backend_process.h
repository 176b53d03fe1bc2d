#pragma once
// The local back end program on a free loopback port, run for one test:
// started by start(), killed when this object goes or the test program ends.
#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>

#include <string>

#include "testsupport/child_process.h"
#include "testsupport/test_main.h"
#include "testsupport/paths.h"

namespace testsupport {

class BackendProcess {
public:
    BackendProcess() {
        QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                         [this] { output_ += process_.readAllStandardError(); });
        endWithTestProgram(process_);
    }
    ~BackendProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    // Starts the program and waits until it listens: "" then, else why not.
    // Port 0: a free one.
    std::string start(quint16 port = 0) {
        port_ = port != 0 ? port : freePort();
        process_.start(testsupport::builtProgram("velmora-backend"),
                       {QStringLiteral("--port"), QString::number(port_)});
        if (!process_.waitForStarted()) return "cannot start the back end: " + process_.errorString().toStdString();
        if (!waitUntil([this] { return output_.contains("listening on"); }))
            return "the back end does not listen; it wrote: " + output().toStdString();
        return {};
    }

    quint16 port() const { return port_; }
    QProcess& process() { return process_; }
    // Everything the program wrote to its standard error so far.
    QByteArray output() {
        output_ += process_.readAllStandardError();
        return output_;
    }

private:
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
};

}  // namespace testsupport
