#pragma once
// The test's side of a client's automation hook (VELMORA_AUTOMATION): one
// connection to its socket, JSON lines, each request waiting for its reply
// within a bound.
//
//     testsupport::AutomationClient hook;
//     ASSERT_EQ(hook.connect(socketPath, [&] { return client.running(); }), "");
//     nlohmann::json state = hook.state();                 // {"ok": true, "route": "/", ...}
//     hook.click("tosAgree");                              // {"ok": true} or {"ok": false, "error": ...}
//     auto seen = hook.waitForState([](const nlohmann::json& s) { return s["step"] == "ongoing"; });
//
// A request that gets no reply within its bound, or whose connection ends,
// answers {"ok": false, "error": "..."} with the reason (and the connection
// is closed); nothing here throws.
#include <QLocalSocket>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

class AutomationClient {
public:
    using Json = nlohmann::json;

    // Upper bounds only, generous for a loaded machine.
    static constexpr int kConnectBoundMs = 180'000;
    static constexpr int kReplyBoundMs = 30'000;

    // Connects to the socket at path, trying again while it is not there
    // yet and `keepTrying` (e.g. "the client still runs") holds, at most
    // boundMs. Empty when connected, else why not.
    std::string connect(const QString& path, const std::function<bool()>& keepTrying = {},
                        int boundMs = kConnectBoundMs);
    bool connected() const { return socket_.state() == QLocalSocket::ConnectedState; }

    // Sends one request line (as given, a line break added) and reads the reply line.
    Json requestLine(const std::string& line, int boundMs = kReplyBoundMs);
    Json request(const Json& request, int boundMs = kReplyBoundMs) { return requestLine(request.dump(), boundMs); }

    Json state() { return request({{"command", "state"}}); }
    Json click(const std::string& objectName) { return request({{"command", "click"}, {"objectName", objectName}}); }
    Json scrollToEnd(const std::string& objectName) {
        return request({{"command", "scrollToEnd"}, {"objectName", objectName}});
    }
    Json text(const std::string& objectName) { return request({{"command", "text"}, {"objectName", objectName}}); }
    Json grab(std::int64_t windowId, const QString& file) {
        return request({{"command", "grab"}, {"windowId", windowId}, {"file", file.toStdString()}});
    }

    // Reads `state` until pred holds for it, at most boundMs: that state, or
    // none (the last one read in lastState()).
    std::optional<Json> waitForState(const std::function<bool(const Json&)>& pred, int boundMs = kConnectBoundMs);
    const Json& lastState() const { return last_; }

private:
    QLocalSocket socket_;
    Json last_;
};

}  // namespace testsupport
