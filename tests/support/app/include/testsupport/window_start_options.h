#pragma once
// Start options for a window under test: its own application-support folder,
// virtual time starting at the wall clock, and every service address on a
// closed loopback port, so the window talks to no one else's services. A test
// points the services it runs at its own servers afterwards.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <vector>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "async/async.h"
#include "embedder/window.h"
#include "runtime/app_runtime.h"
#include "testsupport/test_main.h"

namespace testsupport {

// Nothing listens there.
inline constexpr const char* kClosedAddress = "http://127.0.0.1:1";

inline std::int64_t wallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline app::StartOptions isolatedStartOptions(const QString& appSupportDir) {
    app::StartOptions options;
    options.appSupportDir = appSupportDir;
    for (std::string* address : {&options.services.apiBaseUrl, &options.services.slsEndpoint,
                                 &options.services.flagsApiHost, &options.services.webAppOrigin})
        *address = kClosedAddress;
    options.services.imEndpoint = "ws://127.0.0.1:1";
    // The window's connection kinds are the platform's (or a test's).
    options.services.connectivityControl.clear();
    options.makeScheduler = [] { return std::make_unique<async::VirtualScheduler>(wallMicros()); };
    return options;
}

// The address of a loopback server on `port`.
inline std::string loopback(std::uint16_t port, const char* scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// Destroys every window of the registry and waits until each engine, with
// its runtime, is deleted; false when one is still there.
inline bool destroyAllWindows(embedder::WindowRegistry& registry) {
    std::vector<QPointer<QObject>> engines;
    for (std::int64_t id : registry.windowIds()) {
        engines.emplace_back(registry.find(id));
        registry.destroyWindow(id);
    }
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(engines.begin(), engines.end(), [](const auto& e) { return e.isNull(); });
    });
}

}  // namespace testsupport
