#pragma once
// Telemetry facade. On this platform every operation completes at once and
// records nothing.
#include <map>
#include <string>

namespace app {

class UmengTelemetry {
public:
    static void start() {}
    static void trackEvent(const std::string& /*event*/, const std::map<std::string, std::string>& /*params*/ = {}) {}
    static void reportError(const std::string& /*error*/, const std::string& /*stack*/) {}
};

}  // namespace app
