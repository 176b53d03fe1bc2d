#pragma once
// The local back end: one HTTP server on 127.0.0.1 standing in for the
// services the client talks to, plus a control interface for tests and
// scripts. Routes are installed area by area, one source file per area.
#include "testsupport/http_server.h"

namespace backend {

class Backend {
public:
    Backend();

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port);
    QString errorString() const { return server_.errorString(); }
    quint16 port() const { return server_.port(); }

    testsupport::HttpServer& server() { return server_; }

private:
    void installRoutes();
    // routes_core.cpp: start page, health check, /__control/...
    void installCoreRoutes();
    void installApiRoutes();  // routes_api.cpp: the application API
    void installSlsRoutes();  // routes_sls.cpp: the remote log intake
    void installFlagsRoutes();  // routes_flags.cpp: the feature-flag service

    testsupport::HttpServer server_;
};

}  // namespace backend
