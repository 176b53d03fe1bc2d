/*
 * Sends one HTTP request at a time to a back end on the local machine and blocks the test until
 * the reply has finished, while the event loop keeps running. The public calls differ only in
 * method, path and body and share send(), which turns the reply into a status and parsed JSON.
 */
#pragma once
// A tester's side of the back end's connectivity control: plain requests,
// each waited for on the event loop.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/test_main.h"

namespace netctl_test {

struct Answer {
    // Stays 0 when the wait runs out or no HTTP status came back, so a check for 200 or 400 fails
    // by itself.
    int status = 0;
    nlohmann::ordered_json body;  // discarded when not JSON
};

class ControlClient {
public:
    explicit ControlClient(quint16 port) : port_(port) {}

    Answer put(const std::string& body) { return send("PUT", "/__control/connectivity", body); }
    Answer get() { return send("GET", "/__control/connectivity", {}); }
    Answer reset() { return send("POST", "/__control/reset", "{}"); }

private:
    Answer send(const QByteArray& method, const char* path, const std::string& body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(
            network_.sendCustomRequest(request, method, QByteArray::fromStdString(body)));
        if (!testsupport::waitUntil([&] { return reply->isFinished(); })) return {};
        const QByteArray bytes = reply->readAll();
        // The last argument turns parse exceptions off: a body that is not JSON gives a discarded
        // value, for which is_object() is false.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false)};
    }

    quint16 port_;
    QNetworkAccessManager network_;
};

}  // namespace netctl_test
