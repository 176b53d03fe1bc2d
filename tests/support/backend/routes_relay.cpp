// The media room relay: two clients on one machine meet in a room here
// instead of inside each client. Websocket on the back end's own port:
//   ws://127.0.0.1:<port>/relay
// Text frames, each one JSON object with a "type"; fields not named here are
// ignored.
//
// Client to relay:
//   {"type":"join","roomId":s,"userId":s}
//        enters a room. A connection is in one room at a time: a join while
//        in a room is an error (send leave first). Ids are 1 to 128 bytes.
//        When the room already holds that user id on another connection, the
//        new connection takes its place: the old one gets
//        {"type":"userLeft","userId":"","reason":2} and is closed with code
//        4000 "replaced"; the others see no one leave or enter, only a
//        userState if the user's state goes back to all false.
//   {"type":"leave"}
//        leaves the room; the connection stays open and may join again.
//        Nothing happens when it is in no room.
//   {"type":"state","audio":b,"video":b,"subStream":b}
//        what this user publishes; a field left out keeps its value (all
//        start false). The others get a userState when something changed.
//   {"type":"volume","volume":i}
//        this user's voice volume, 0 to 100; the others get it at once.
//
// Relay to client:
//   {"type":"joined","roomId":s,"users":[{"userId","audio","video","subStream"}...]}
//        the answer to a join: the others already in the room, in the order
//        they came.
//   {"type":"userEntered","userId":s}
//   {"type":"userLeft","userId":s,"reason":i}
//        reason 0: sent leave; 1: its connection ended without leave
//        (closed, dropped or put out for a too large frame).
//        userId "" is this connection itself (reason 2 above).
//   {"type":"userState","userId":s,"audio":b,"video":b,"subStream":b}
//   {"type":"volumes","volumes":[{"userId":s,"volume":i}]}
//   {"type":"error","message":s[,"request":s]}
//        a frame the relay could not take; "request" is its type when it
//        had a known one. The connection stays open and unchanged.
//
// Bounds: a frame or message over 64 KiB closes the connection with code
// 1009 (too much data); binary frames are errors; at most 50 users in a
// room, 1000 rooms and 1000 connections (the connection over it gets an
// error and is closed with code 1013).
//
// Control (never faulted):
//   GET /__control/relay
//        {"rooms":[{"roomId":s,"users":[{"userId","audio","video","subStream",
//        "volume"}]}]}, rooms by id, users in the order they came.
//   POST /__control/reset also closes every relay connection (code 1001)
//   and forgets the rooms.
#include "backend.h"

#include <QDateTime>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

constexpr qint64 kMaxFrameBytes = 64 * 1024;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxUsersPerRoom = 50;
constexpr std::size_t kMaxRooms = 1000;
constexpr std::size_t kMaxConnections = 1000;
constexpr int kCloseReplaced = 4000;
constexpr int kCloseTryAgainLater = 1013;

enum LeaveReason { kLeft = 0, kDropped = 1, kReplaced = 2 };

// nlohmann throws on text that is not UTF-8; what the relay sends is built
// from parsed JSON and its own words, but replace rather than throw.
QString frame(const ordered_json& message) {
    return QString::fromStdString(message.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

void logLine(const std::string& line) {
    const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    std::fprintf(stderr, "%s relay: %s\n", time.constData(), line.c_str());
}

}  // namespace

class Relay : public QObject {
public:
    explicit Relay(QObject* parent) : QObject(parent) {}

    ~Relay() override {
        for (const auto& [socket, client] : clients_) socket->disconnect(this);
    }

    void accept(QWebSocket* socket) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        if (clients_.size() >= kMaxConnections) {
            socket->sendTextMessage(frame({{"type", "error"}, {"message", "too many connections"}}));
            closeLater(socket, kCloseTryAgainLater, QStringLiteral("too many connections"));
            return;
        }
        clients_.emplace(socket, Client{});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [socket](const QByteArray&) { error(socket, "binary frames are not understood"); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
    }

    // Closes every connection and forgets every room.
    void reset() {
        for (const auto& [socket, client] : clients_) {
            socket->disconnect(this);
            closeLater(socket, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("relay reset"));
        }
        clients_.clear();
        rooms_.clear();
    }

    ordered_json listing() const {
        ordered_json rooms = ordered_json::array();
        for (const auto& [roomId, members] : rooms_) {
            ordered_json users = ordered_json::array();
            for (const Member& m : members) {
                ordered_json user = userJson(m);
                user["volume"] = m.volume;
                users.push_back(std::move(user));
            }
            rooms.push_back({{"roomId", roomId}, {"users", std::move(users)}});
        }
        return {{"rooms", std::move(rooms)}};
    }

private:
    struct Client {
        std::string roomId;  // empty: in no room
        std::string userId;
        bool replaced = false;  // put out by a newer connection; closing
    };
    struct Member {
        std::string userId;
        QWebSocket* socket = nullptr;
        bool audio = false;
        bool video = false;
        bool subStream = false;
        int volume = 0;
    };

    static ordered_json userJson(const Member& m) {
        return {{"userId", m.userId}, {"audio", m.audio}, {"video", m.video}, {"subStream", m.subStream}};
    }

    static void closeLater(QWebSocket* socket, int code, const QString& reason) {
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }

    static void send(QWebSocket* socket, const ordered_json& message) { socket->sendTextMessage(frame(message)); }

    static void error(QWebSocket* socket, const std::string& message, const std::string& request = {}) {
        ordered_json out{{"type", "error"}, {"message", message}};
        if (!request.empty()) out["request"] = request;
        send(socket, out);
    }

    // Sends to everyone in the room but `except`.
    void broadcast(const std::string& roomId, const ordered_json& message, const QWebSocket* except) {
        const auto room = rooms_.find(roomId);
        if (room == rooms_.end()) return;
        const QString text = frame(message);
        for (const Member& m : room->second)
            if (m.socket != except) m.socket->sendTextMessage(text);
    }

    Member* memberOf(QWebSocket* socket) {
        const Client& client = clients_.at(socket);
        const auto room = rooms_.find(client.roomId);
        if (room == rooms_.end()) return nullptr;
        for (Member& m : room->second)
            if (m.socket == socket) return &m;
        return nullptr;
    }

    void onText(QWebSocket* socket, const QString& text) {
        const auto it = clients_.find(socket);
        if (it == clients_.end() || it->second.replaced) return;
        const std::string bytes = text.toStdString();
        const ordered_json in = ordered_json::parse(bytes, nullptr, false);
        if (!in.is_object()) return error(socket, "a frame must be one JSON object");
        const auto type = in.find("type");
        if (type == in.end() || !type->is_string()) return error(socket, "\"type\" must be a string");
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "join") return join(socket, in);
        if (name == "leave") return leave(socket, kLeft);
        if (name == "state") return state(socket, in);
        if (name == "volume") return volume(socket, in);
        error(socket, name.size() <= 32 ? "unknown type \"" + name + "\"" : "unknown type");
    }

    // The id under key, or an error message in `problem`.
    static std::string id(const ordered_json& in, const char* key, std::string& problem) {
        const auto it = in.find(key);
        if (it == in.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
            it->get_ref<const std::string&>().size() > kMaxIdBytes) {
            problem = std::string("\"") + key + "\" must be a string of 1 to " + std::to_string(kMaxIdBytes) + " bytes";
            return {};
        }
        return it->get<std::string>();
    }

    void join(QWebSocket* socket, const ordered_json& in) {
        Client& client = clients_.at(socket);
        if (!client.roomId.empty())
            return error(socket, "already in room \"" + client.roomId + "\"; send leave first", "join");
        std::string problem;
        const std::string roomId = id(in, "roomId", problem);
        const std::string userId = problem.empty() ? id(in, "userId", problem) : std::string();
        if (!problem.empty()) return error(socket, problem, "join");

        auto room = rooms_.find(roomId);
        if (room == rooms_.end() && rooms_.size() >= kMaxRooms) return error(socket, "too many rooms", "join");
        std::vector<Member>* members = room == rooms_.end() ? nullptr : &room->second;
        auto same = members ? std::find_if(members->begin(), members->end(),
                                           [&](const Member& m) { return m.userId == userId; })
                            : std::vector<Member>::iterator{};
        const bool replacing = members && same != members->end();
        if (members && !replacing && members->size() >= kMaxUsersPerRoom)
            return error(socket, "room \"" + roomId + "\" is full", "join");

        client.roomId = roomId;
        client.userId = userId;
        if (replacing) {
            replace(*same, socket);
        } else {
            broadcast(roomId, {{"type", "userEntered"}, {"userId", userId}}, socket);
            rooms_[roomId].push_back(Member{userId, socket});
        }
        ordered_json others = ordered_json::array();
        for (const Member& m : rooms_.at(roomId))
            if (m.socket != socket) others.push_back(userJson(m));
        logLine(userId + (replacing ? " joined again, replacing its connection, in room " : " joined room ") + roomId +
                " (" + std::to_string(others.size() + 1) + " there)");
        send(socket, {{"type", "joined"}, {"roomId", roomId}, {"users", std::move(others)}});
    }

    // `socket` takes over the member's place; its old connection is put out.
    void replace(Member& member, QWebSocket* socket) {
        QWebSocket* old = member.socket;
        Client& oldClient = clients_.at(old);
        oldClient.roomId.clear();
        oldClient.replaced = true;
        send(old, {{"type", "userLeft"}, {"userId", ""}, {"reason", kReplaced}});
        closeLater(old, kCloseReplaced, QStringLiteral("replaced"));

        const bool wasPublishing = member.audio || member.video || member.subStream;
        member = Member{member.userId, socket};
        if (wasPublishing) broadcast(clients_.at(socket).roomId, stateMessage(member), socket);
    }

    void leave(QWebSocket* socket, LeaveReason reason) {
        Client& client = clients_.at(socket);
        if (client.roomId.empty()) return;
        const std::string roomId = std::exchange(client.roomId, std::string());
        auto& members = rooms_.at(roomId);
        members.erase(std::remove_if(members.begin(), members.end(), [&](const Member& m) { return m.socket == socket; }),
                      members.end());
        if (members.empty()) rooms_.erase(roomId);
        broadcast(roomId, {{"type", "userLeft"}, {"userId", client.userId}, {"reason", reason}}, socket);
        logLine(client.userId + (reason == kLeft ? " left room " : " dropped from room ") + roomId);
    }

    static ordered_json stateMessage(const Member& m) {
        return {{"type", "userState"}, {"userId", m.userId}, {"audio", m.audio}, {"video", m.video},
                {"subStream", m.subStream}};
    }

    void state(QWebSocket* socket, const ordered_json& in) {
        Member* member = memberOf(socket);
        if (!member) return error(socket, "join a room first", "state");
        Member next = *member;
        for (auto [key, field] : {std::pair{"audio", &Member::audio}, std::pair{"video", &Member::video},
                                  std::pair{"subStream", &Member::subStream}}) {
            const auto it = in.find(key);
            if (it == in.end()) continue;
            if (!it->is_boolean()) return error(socket, std::string("\"") + key + "\" must be true or false", "state");
            next.*field = it->get<bool>();
        }
        if (next.audio == member->audio && next.video == member->video && next.subStream == member->subStream) return;
        *member = next;
        broadcast(clients_.at(socket).roomId, stateMessage(next), socket);
    }

    void volume(QWebSocket* socket, const ordered_json& in) {
        Member* member = memberOf(socket);
        if (!member) return error(socket, "join a room first", "volume");
        const auto it = in.find("volume");
        if (it == in.end() || !it->is_number_integer() || *it < 0 || *it > 100)
            return error(socket, "\"volume\" must be an integer from 0 to 100", "volume");
        member->volume = it->get<int>();
        broadcast(clients_.at(socket).roomId,
                  {{"type", "volumes"}, {"volumes", {{{"userId", member->userId}, {"volume", member->volume}}}}}, socket);
    }

    void onGone(QWebSocket* socket) {
        if (!clients_.contains(socket)) return;
        leave(socket, kDropped);
        clients_.erase(socket);
        socket->disconnect(this);
        socket->deleteLater();
    }

    std::unordered_map<QWebSocket*, Client> clients_;
    std::map<std::string, std::vector<Member>> rooms_;
};

void Backend::installRelayRoutes() {
    relay_ = new Relay(&server_);
    server_.webSocketPath(QStringLiteral("/relay"), [this](QWebSocket* socket) { relay_->accept(socket); });
    server_.route("GET", QStringLiteral("/__control/relay"),
                  [this](const Request&) { return Response::json(relay_->listing()); });
}

void Backend::resetRelay() { relay_->reset(); }

}  // namespace backend
