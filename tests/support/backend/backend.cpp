/*
 * Sets up the one HTTP server behind all the services: the constructor installs the request log
 * and then every area's routes, and listen opens the port afterwards. Requests are logged to
 * stderr with their outcome, except successful polls of the fixture script.
 */
#include "backend.h"

#include "audio_routes.h"

#include <QDateTime>

#include <cstdio>

namespace backend {

Backend::Backend() {
    server_.setRequestLog([](const testsupport::Request& request, const QString& outcome) {
        // The fixture page polls its script ten times a second.
        if (request.method == "GET" && request.path == QStringLiteral("/__fixture/script") && outcome == QStringLiteral("200"))
            return;
        const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        std::fprintf(stderr, "%s %s %s -> %s\n", time.constData(), request.method.constData(),
                     request.target.constData(), outcome.toUtf8().constData());
    });
    installRoutes();
}

bool Backend::listen(quint16 port) { return server_.listen(port); }

void Backend::installRoutes() {
    installCoreRoutes();
    installFixtureRoutes();
    installImRoutes();
    installApiRoutes();
    installRecordingRoutes();
    installSlsRoutes();
    installFlagsRoutes();
    installRelayRoutes();
    installAudioRoutes();
    installImagesRoutes();
    installConnectivityRoutes();
}

// The qualified name selects the free function; unqualified, the name would find this member,
// which takes no argument.
void Backend::installAudioRoutes() { backend::installAudioRoutes(server_); }

}  // namespace backend
