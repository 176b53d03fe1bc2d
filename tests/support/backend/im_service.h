#pragma once
// The instant-messaging service of the local back end (routes_im.cpp): rooms
// of members bound to the tokens that POST /customer/im/generate-token
// issues, one websocket per member on /im?token=<token>.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QWebSocket;

namespace testsupport {
struct Request;
struct WebSocketAdmission;
}  // namespace testsupport

namespace backend {

// Who a token stands for: the link token's user and the room of its training.
struct ImMember {
    std::string userId;
    std::string type;  // upper case, as the service sends it
    std::string name;
    std::string avatar;
    std::string appId;
    std::string trainingOrderId;
    std::string roomId;  // "room-" + trainingOrderId
};

// One frame the service sent or took in, as text ("binary" frames as base64).
struct ImFrame {
    std::string direction;  // "in" (from the user) or "out" (to the user)
    std::string userId;
    std::string text;
};

class ImService : public QObject {
public:
    explicit ImService(QObject* parent);
    ~ImService() override;

    // Issues the next token ("im-token-N"); bound to `member` when given.
    std::string issueToken(const std::optional<ImMember>& member);

    // The gate and the handler of the websocket path.
    testsupport::WebSocketAdmission admit(const testsupport::Request& upgrade);
    void accept(QWebSocket* socket);

    // The room of (appId, trainingOrderId) when it has members now (also
    // those kept listed); none otherwise.
    std::optional<std::string> roomOf(const std::string& appId, const std::string& trainingOrderId) const;
    // The members of a room ({userId, name, avatar, type}), connected ones in
    // the order they came, then those kept listed; none when the room has none.
    std::optional<nlohmann::ordered_json> listedMembers(const std::string& roomId) const;

    // Control.
    // Ends the user's socket: closed normally, or reset in the middle of a
    // frame. False when the user has no socket.
    bool drop(const std::string& userId, bool reset);
    // The next `count` handshakes are refused with `status`, or stalled.
    void refuseNext(int count, int status);
    void stallNext(int count);
    // Sends a frame {_type: type} with the service's common fields, raw text
    // or a binary frame to the user's socket. False when it has none.
    bool sendType(const std::string& userId, std::int64_t type);
    bool sendText(const std::string& userId, const QString& text);
    bool sendBinary(const std::string& userId, const QByteArray& bytes);
    // While set, the user stays in its room's member list after its socket ends.
    void keepListed(const std::string& userId, bool keep);
    // The frames of a room so far, oldest first (the last 1000).
    nlohmann::ordered_json framesOf(const std::string& roomId) const;
    nlohmann::ordered_json listing() const;
    // Closes every socket and forgets rooms, tokens and pending faults.
    void reset();

private:
    struct Connection {
        QWebSocket* socket = nullptr;
        ImMember member;
    };
    struct Room {
        std::string appId;
        std::string trainingOrderId;
        std::vector<QWebSocket*> sockets;  // in the order they came
        std::vector<ImMember> keptListed;   // gone, but listed
        nlohmann::ordered_json state = nlohmann::ordered_json::object();
        std::vector<ImFrame> frames;
    };

    nlohmann::ordered_json stamped(std::int64_t type) ;
    void send(QWebSocket* socket, const nlohmann::ordered_json& frame);
    void sendRaw(QWebSocket* socket, const QString& text);
    void record(const std::string& roomId, const std::string& direction, const std::string& userId, std::string text);
    void onText(QWebSocket* socket, const QString& text);
    void onGone(QWebSocket* socket);
    QWebSocket* socketOf(const std::string& userId) const;
    Room* roomFor(const ImMember& member);
    void forget(QWebSocket* socket);

    std::unordered_map<std::string, ImMember> tokens_;
    std::unordered_map<QWebSocket*, Connection> connections_;
    std::map<std::string, Room> rooms_;
    std::map<std::string, bool> keepListed_;
    int nextToken_ = 0;
    std::int64_t nextMessage_ = 0;
    int refuseCount_ = 0;
    int refuseStatus_ = 401;
    int stallCount_ = 0;
};

}  // namespace backend
