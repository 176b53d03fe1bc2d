// The instant-messaging service: websocket on the back end's own port,
//   ws://127.0.0.1:<port>/im?token=<token>
// A token comes from POST /customer/im/generate-token (routes_api.cpp); one
// issued for a link token (its claims read, not verified) stands for that
// user in the room "room-" + trainingOrderId of its (appId, trainingOrderId).
// An unknown token is answered HTTP 401 before the upgrade.
//
// Text frames, one JSON object each. Every frame the service sends carries
// "_messageId" (text), "_timestamp" (integer ms) and "_type" (integer).
//   to the newcomer, on open:
//     -100 {userInfo: {id, name, avatar, type}, onlineUsers: [{id, name, avatar, type}],
//           historyMessages: [], state: <room state>}
//   to the others:
//     -101 {userId, userInfo: {name, avatar, type}}   someone came
//     -102 {userInfo: {id}}                           someone's socket ended
//     -105 {state: <delta>}                           after a 101 of another member
//     100  {senderId, payload: {...}}                 after a 100 of another member
//   -106 to an older socket of a user who connected again; that socket is
//   then closed and the others see nothing.
// From the client: {"_type": 100, ...keys} (relayed as payload) and
// {"_type": 101, ...keys} (merged into the room state, null deletes a key).
// Anything else is ignored. Member types are in upper case.
//
// Bounds: frames over 64 KiB close the socket (1009); 1000 tokens, 1000
// sockets; the last 1000 frames of a room are kept.
//
// Control (never faulted):
//   GET  /__control/im                    {"rooms": [{roomId, appId, trainingOrderId, members, state}]}
//   GET  /__control/im/frames?roomId=s    [{direction: "in"|"out", userId, text}], oldest first
//   POST /__control/im/drop {"userId", "reset": b}
//        closes the user's socket (reset: resets it in the middle of a frame)
//   POST /__control/im/handshakes {"refuse": n, "status": 401} | {"stall": n}
//        the next n handshakes are refused with status (401 unless given) or stalled
//   POST /__control/im/send {"userId", "type": -103|-104|-106|...} | {"userId", "text": s}
//        | {"userId", "binaryBase64": s}
//   POST /__control/im/keep-listed {"userId", "keep": b}
//        the user stays listed in its room after its socket ends
//   POST /__control/reset also closes every socket and forgets rooms and tokens.
#include "backend.h"
#include "im_service.h"

#include <QDateTime>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

constexpr qint64 kMaxFrameBytes = 64 * 1024;
constexpr std::size_t kMaxTokens = 1000;
constexpr std::size_t kMaxConnections = 1000;
constexpr std::size_t kKeptFrames = 1000;

// The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw from
// dump(). Indent -1 keeps the whole frame on one line.
QString frameText(const ordered_json& message) {
    return QString::fromStdString(message.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

void logLine(const std::string& line) {
    const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    std::fprintf(stderr, "%s im: %s\n", time.constData(), line.c_str());
}

// Entry shape of the -100 frame, which names the user "id"; the member list of the control listing
// names it "userId" instead, see listedMembers().
ordered_json ownEntry(const ImMember& m) {
    return {{"id", m.userId}, {"name", m.name}, {"avatar", m.avatar}, {"type", m.type}};
}

// Parses without exceptions: a malformed body gives a discarded value, which is not an object, so
// the is_object() check of the handlers answers it with 400 as well.
ordered_json bodyOf(const Request& request) {
    return ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

// A missing key and a value of another type both give an empty string, so the handlers can pass
// the result straight to a user lookup without a type error being thrown.
std::string stringField(const ordered_json& in, const char* key) {
    const auto it = in.find(key);
    return it != in.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ImService::ImService(QObject* parent) : QObject(parent) {}

// The sockets are children of this object, so ~QObject deletes them after connections_ and rooms_
// are already destroyed. Cutting the signals first keeps a late disconnected() from running
// onGone() on dead members.
ImService::~ImService() {
    for (const auto& [socket, connection] : connections_) socket->disconnect(this);
}

// A token is always returned, but it is stored only for a known member and while the table has
// room. One that was not stored looks the same to the caller and is turned down later by admit()
// with 401. Using a token does not consume it, so a client can reconnect with the same one until
// reset().
std::string ImService::issueToken(const std::optional<ImMember>& member) {
    const std::string token = "im-token-" + std::to_string(++nextToken_);
    if (member && tokens_.size() < kMaxTokens) tokens_.emplace(token, *member);
    return token;
}

// Runs before the upgrade, while accept() runs after it. The injected faults come before the token
// check and stalls come before refusals: with stallNext(1) and refuseNext(2, 503), the first
// handshake hangs, the next two get 503, and the fourth is the first whose token is looked at.
testsupport::WebSocketAdmission ImService::admit(const Request& upgrade) {
    if (stallCount_ > 0) {
        --stallCount_;
        return testsupport::WebSocketAdmission::stall();
    }
    if (refuseCount_ > 0) {
        --refuseCount_;
        return testsupport::WebSocketAdmission::refuse(
            Response::json(ordered_json{{"error", "handshake refused"}}, refuseStatus_));
    }
    const std::string token = upgrade.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
    if (!tokens_.contains(token))
        return testsupport::WebSocketAdmission::refuse(Response::json(ordered_json{{"error", "unknown token"}}, 401));
    if (connections_.size() >= kMaxConnections)
        return testsupport::WebSocketAdmission::refuse(Response::json(ordered_json{{"error", "too many sockets"}}, 503));
    return testsupport::WebSocketAdmission::accept();
}

// Common head of the frames the service builds itself. The message counter is shared by all rooms
// and goes on across reset(), so an id is not used twice. A frame stamped once and sent to several
// members carries the same id for each of them.
ordered_json ImService::stamped(std::int64_t type) {
    return {{"_messageId", "m-" + std::to_string(++nextMessage_)},
            {"_timestamp", QDateTime::currentMSecsSinceEpoch()},
            {"_type", type}};
}

// Frames of an unknown room are dropped silently. Both directions share one list per room: when it
// holds 1000 entries, the oldest is removed before the new one is added.
void ImService::record(const std::string& roomId, const std::string& direction, const std::string& userId,
                       std::string text) {
    const auto room = rooms_.find(roomId);
    if (room == rooms_.end()) return;
    auto& frames = room->second.frames;
    if (frames.size() >= kKeptFrames) frames.erase(frames.begin());
    frames.push_back({direction, userId, std::move(text)});
}

// The socket must be in connections_, as at() throws otherwise; this is why a frame has to be sent
// before forget() and not after it. The text is recorded as given, whether or not it is JSON.
void ImService::sendRaw(QWebSocket* socket, const QString& text) {
    const Connection& c = connections_.at(socket);
    record(c.member.roomId, "out", c.member.userId, text.toStdString());
    socket->sendTextMessage(text);
}

void ImService::send(QWebSocket* socket, const ordered_json& frame) { sendRaw(socket, frameText(frame)); }

// Finds the member's room or creates it. Only the first member sets appId and trainingOrderId;
// later ones leave them as they are. Rooms are not removed when they empty, only by reset(), so
// state and frames outlive the last socket and a user who comes back still gets the earlier state.
ImService::Room* ImService::roomFor(const ImMember& member) {
    auto [it, inserted] = rooms_.try_emplace(member.roomId);
    if (inserted) {
        it->second.appId = member.appId;
        it->second.trainingOrderId = member.trainingOrderId;
    }
    return &it->second;
}

void ImService::accept(QWebSocket* socket) {
    // Ownership passes to the service, so a socket that is still open when the service ends is
    // deleted with it.
    socket->setParent(this);
    // Both limits are needed: a message can be split into many frames that are each small enough,
    // and the second limit bounds their sum.
    socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    const std::string token =
        QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
    const auto bound = tokens_.find(token);
    if (bound == tokens_.end()) {  // forgotten by a reset during the handshake
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown token"));
        return;
    }
    // A copy, so the connection no longer depends on the token table.
    const ImMember member = bound->second;
    Room* room = roomFor(member);
    // The user is about to be present with a live socket; an entry kept from an earlier socket
    // would list the user twice.
    std::erase_if(room->keptListed, [&](const ImMember& m) { return m.userId == member.userId; });

    // An older socket of the same user is displaced.
    if (QWebSocket* older = socketOf(member.userId)) {
        // The order matters. The -106 frame needs the entry in connections_, so it goes first.
        // forget() then cuts the signals to this service, so closing does not reach onGone() and
        // no -102 goes out. As onGone() would also have deleted the socket, deleteLater is
        // connected here in its place. The lookup is by user id alone, so an older socket in
        // another room is displaced too.
        send(older, stamped(-106));
        forget(older);
        connect(older, &QWebSocket::disconnected, older, &QObject::deleteLater);
        older->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("displaced"));
        logLine(member.userId + " displaced its older socket in " + member.roomId);
    }

    // From here on the handlers below and sendRaw() can find the socket with at(). The entry must
    // exist before the -100 frame is sent.
    connections_.emplace(socket, Connection{socket, member});
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) { onText(socket, text); });
    // Binary frames are only recorded, as "binary:" plus base64; they are not relayed and do not
    // touch the room state.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& bytes) {
        const Connection& c = connections_.at(socket);
        record(c.member.roomId, "in", c.member.userId, "binary:" + bytes.toBase64().toStdString());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });

    // The newcomer is not yet in room->sockets, so it is missing from its own onlineUsers, and a
    // displaced socket has already been taken out. Members kept listed without a socket appear
    // like live ones.
    ordered_json online = ordered_json::array();
    for (QWebSocket* other : room->sockets) online.push_back(ownEntry(connections_.at(other).member));
    for (const ImMember& kept : room->keptListed) online.push_back(ownEntry(kept));
    ordered_json init = stamped(-100);
    init["userInfo"] = ownEntry(member);
    init["onlineUsers"] = std::move(online);
    init["historyMessages"] = ordered_json::array();
    init["state"] = room->state;
    send(socket, init);

    // Sent before the newcomer is added to the list, so it gets no -101 about itself. Members that
    // are only kept listed have no socket and get nothing.
    ordered_json joined = stamped(-101);
    joined["userId"] = member.userId;
    joined["userInfo"] = {{"name", member.name}, {"avatar", member.avatar}, {"type", member.type}};
    for (QWebSocket* other : room->sockets) send(other, joined);
    room->sockets.push_back(socket);
    logLine(member.userId + " connected to " + member.roomId + " (" + std::to_string(room->sockets.size()) + " there)");
}

// The text is recorded before it is checked, so ignored frames also show up in the control
// listing. Text that does not parse gives a discarded value and ends at the is_object() check.
// "_type" must be an integer: 100.0 or "100" is ignored.
void ImService::onText(QWebSocket* socket, const QString& text) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    const ImMember member = it->second.member;
    record(member.roomId, "in", member.userId, text.toStdString());
    const ordered_json in = ordered_json::parse(text.toStdString(), nullptr, false);
    if (!in.is_object()) return;
    const auto type = in.find("_type");
    if (type == in.end() || !type->is_number_integer()) return;
    ordered_json keys = in;
    keys.erase("_type");
    // The room exists as long as one of its members is connected, since rooms_ is cleared only
    // together with connections_.
    Room& room = rooms_.at(member.roomId);
    ordered_json out;
    if (*type == 100) {
        out = stamped(100);
        out["senderId"] = member.userId;
        out["payload"] = std::move(keys);
    } else if (*type == 101) {
        // Example: state {"b": 2, "c": 3} and the frame {"_type": 101, "a": 1, "b": null} give the
        // state {"c": 3, "a": 1}. The merge is shallow: an object value replaces the old one as a
        // whole.
        for (const auto& [key, value] : keys.items()) {
            if (value.is_null())
                room.state.erase(key);
            else
                room.state[key] = value;
        }
        // The delta is the client's keys with the nulls still in it, so the others can delete the
        // same keys. A full state would not tell them what went away.
        out = stamped(-105);
        out["state"] = std::move(keys);
    } else {
        return;
    }
    // The loop walks a copy, so it does not depend on room.sockets staying unchanged while frames
    // are sent. The sender gets no echo of its own frame.
    const std::vector<QWebSocket*> others = room.sockets;
    for (QWebSocket* other : others)
        if (other != socket) send(other, out);
}

// Takes the socket out of the service's books without closing or deleting it; that is left to the
// caller. An unknown socket is ignored, so a second call does no harm. The room is looked up
// before the erase, because the room id lives in the entry being erased.
void ImService::forget(QWebSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    socket->disconnect(this);
    const auto room = rooms_.find(it->second.member.roomId);
    if (room != rooms_.end()) std::erase(room->second.sockets, socket);
    connections_.erase(it);
}

// Reached from the disconnected signal and directly from drop(). forget() cuts the signal, so the
// later end of a socket handled here does not announce the exit twice.
void ImService::onGone(QWebSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    // Copied because forget() erases the entry, while the member is still needed for the kept
    // list, the -102 frame and the log.
    const ImMember member = it->second.member;
    forget(socket);
    socket->deleteLater();
    Room& room = rooms_.at(member.roomId);
    // The mark only changes the member list. The others still get -102, so the listing and what
    // the clients have been told differ on purpose of the keep-listed control.
    if (keepListed_[member.userId]) room.keptListed.push_back(member);
    ordered_json exit = stamped(-102);
    exit["userInfo"] = {{"id", member.userId}};
    const std::vector<QWebSocket*> others = room.sockets;
    for (QWebSocket* other : others) send(other, exit);
    logLine(member.userId + " left " + member.roomId);
}

// A user has at most one entry, because accept() displaces the older socket before it adds the new
// one; the first match is therefore the only one.
QWebSocket* ImService::socketOf(const std::string& userId) const {
    for (const auto& [socket, c] : connections_)
        if (c.member.userId == userId) return socket;
    return nullptr;
}

// For ("app", "7") this looks up "room-7" and returns that id only if the room was created for
// "app" and somebody is listed in it. A room that has emptied counts as absent here, although its
// state is still held.
std::optional<std::string> ImService::roomOf(const std::string& appId, const std::string& trainingOrderId) const {
    const auto room = rooms_.find("room-" + trainingOrderId);
    if (room == rooms_.end() || room->second.appId != appId) return std::nullopt;
    if (room->second.sockets.empty() && room->second.keptListed.empty()) return std::nullopt;
    return room->first;
}

// Gives nothing for an unknown room and for one with nobody listed. Live members come first, then
// the ones kept after their socket ended.
std::optional<ordered_json> ImService::listedMembers(const std::string& roomId) const {
    const auto room = rooms_.find(roomId);
    if (room == rooms_.end() || (room->second.sockets.empty() && room->second.keptListed.empty())) return std::nullopt;
    ordered_json out = ordered_json::array();
    const auto entry = [](const ImMember& m) {
        return ordered_json{{"userId", m.userId}, {"name", m.name}, {"avatar", m.avatar}, {"type", m.type}};
    };
    for (QWebSocket* socket : room->second.sockets) out.push_back(entry(connections_.at(socket).member));
    for (const ImMember& kept : room->second.keptListed) out.push_back(entry(kept));
    return out;
}

// Returns false if the user has no socket. A plain close reports the exit through the disconnected
// signal, so the -102 frame may go out after this call has returned; with reset it goes out before
// the connection is reset.
bool ImService::drop(const std::string& userId, bool reset) {
    QWebSocket* socket = socketOf(userId);
    if (!socket) return false;
    if (!reset) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("dropped"));
        return true;
    }
    // A text frame announcing 100 bytes, of which 10 arrive.
    QByteArray partial;
    // 0x81 is the final-frame bit 0x80 plus opcode 1 for text. The length 100 is below 126 and so
    // fits in the one length byte, with the mask bit clear as in any frame from a server. The
    // partial frame does not go through sendRaw() and is not recorded.
    partial.append(char(0x81));
    partial.append(char(100));
    partial.append("{\"_type\":1");
    onGone(socket);  // the others hear of it now; the socket goes with deleteLater
    testsupport::HttpServer::resetWebSocket(socket, partial);
    return true;
}

// Sets the count anew and does not add to what is left of an earlier call. Zero or a negative
// count turns refusals off.
void ImService::refuseNext(int count, int status) {
    refuseCount_ = std::max(0, count);
    refuseStatus_ = status;
}

void ImService::stallNext(int count) { stallCount_ = std::max(0, count); }

// Sends the three stamped fields alone, with no body keys, whatever the type. The client gets
// "_type": -103, for example, without further data.
bool ImService::sendType(const std::string& userId, std::int64_t type) {
    QWebSocket* socket = socketOf(userId);
    if (!socket) return false;
    send(socket, stamped(type));
    return true;
}

// The text goes out exactly as given, with no stamp and no parsing, so a test can send malformed
// JSON or frames without "_messageId".
bool ImService::sendText(const std::string& userId, const QString& text) {
    QWebSocket* socket = socketOf(userId);
    if (!socket) return false;
    sendRaw(socket, text);
    return true;
}

// Does its own recording, as sendRaw() handles text only. The bytes 01 02 are recorded as
// "binary:AQI=", the same form accept() uses for incoming binary frames.
bool ImService::sendBinary(const std::string& userId, const QByteArray& bytes) {
    QWebSocket* socket = socketOf(userId);
    if (!socket) return false;
    const Connection& c = connections_.at(socket);
    record(c.member.roomId, "out", userId, "binary:" + bytes.toBase64().toStdString());
    socket->sendBinaryMessage(bytes);
    return true;
}

// Setting the mark takes effect when the user's socket next ends. Clearing it also removes entries
// already kept, in every room, and sends no frame about it.
void ImService::keepListed(const std::string& userId, bool keep) {
    keepListed_[userId] = keep;
    if (keep) return;
    for (auto& [roomId, room] : rooms_)
        std::erase_if(room.keptListed, [&](const ImMember& m) { return m.userId == userId; });
}

// An unknown room gives an empty array, just like a room without frames.
ordered_json ImService::framesOf(const std::string& roomId) const {
    ordered_json out = ordered_json::array();
    const auto room = rooms_.find(roomId);
    if (room == rooms_.end()) return out;
    for (const ImFrame& f : room->second.frames)
        out.push_back({{"direction", f.direction}, {"userId", f.userId}, {"text", f.text}});
    return out;
}

// Includes rooms that have emptied: listedMembers() gives nothing for those, and "members" becomes
// an empty array while "state" shows what is still held.
ordered_json ImService::listing() const {
    ordered_json rooms = ordered_json::array();
    for (const auto& [roomId, room] : rooms_) {
        rooms.push_back({{"roomId", roomId},
                         {"appId", room.appId},
                         {"trainingOrderId", room.trainingOrderId},
                         {"members", listedMembers(roomId).value_or(ordered_json::array())},
                         {"state", room.state}});
    }
    return {{"rooms", std::move(rooms)}};
}

// The signals are cut before each close, so no onGone() runs and no -102 is sent while the tables
// are being cleared; deleteLater is connected to the socket itself instead. The token and message
// counters are not set back, so a token from before the reset cannot come to stand for another
// user afterwards.
void ImService::reset() {
    const auto sockets = connections_;
    for (const auto& [socket, c] : sockets) {
        socket->disconnect(this);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("reset"));
    }
    connections_.clear();
    rooms_.clear();
    tokens_.clear();
    keepListed_.clear();
    refuseCount_ = 0;
    stallCount_ = 0;
}

void Backend::installImRoutes() {
    // The service is a child of the server and is deleted with it. The handlers read im_ when they
    // are called, and resetIm() needs it as well, so this has to run before either.
    im_ = new ImService(&server_);
    server_.webSocketPath(
        QStringLiteral("/im"), [this](QWebSocket* socket) { im_->accept(socket); },
        [this](const Request& upgrade) { return im_->admit(upgrade); });

    server_.route("GET", QStringLiteral("/__control/im"), [this](const Request&) { return Response::json(im_->listing()); });
    server_.route("GET", QStringLiteral("/__control/im/frames"), [this](const Request& request) {
        return Response::json(im_->framesOf(request.query.queryItemValue(QStringLiteral("roomId")).toStdString()));
    });
    server_.route("POST", QStringLiteral("/__control/im/drop"), [this](const Request& request) {
        const ordered_json in = bodyOf(request);
        if (!in.is_object()) return Response::json(ordered_json{{"error", "expected an object"}}, 400);
        const bool done = im_->drop(stringField(in, "userId"), in.value("reset", false) == true);
        return Response::json(ordered_json{{"ok", done}}, done ? 200 : 404);
    });
    server_.route("POST", QStringLiteral("/__control/im/handshakes"), [this](const Request& request) {
        const ordered_json in = bodyOf(request);
        if (!in.is_object()) return Response::json(ordered_json{{"error", "expected an object"}}, 400);
        // Both keys may be given in one request; admit() then uses up the stalls before the
        // refusals.
        if (in.contains("stall") && in["stall"].is_number_integer()) im_->stallNext(in["stall"].get<int>());
        if (in.contains("refuse") && in["refuse"].is_number_integer()) {
            // The status is checked before refuseNext() is called, so a status such as 200 is
            // answered with 400 and leaves the refusals as they were.
            const ordered_json status = in.value("status", ordered_json(401));
            if (!status.is_number_integer() || status < 400 || status > 599)
                return Response::json(ordered_json{{"error", "\"status\" must be an integer from 400 to 599"}}, 400);
            im_->refuseNext(in["refuse"].get<int>(), status.get<int>());
        }
        return Response::json(ordered_json{{"ok", true}});
    });
    server_.route("POST", QStringLiteral("/__control/im/send"), [this](const Request& request) {
        const ordered_json in = bodyOf(request);
        if (!in.is_object()) return Response::json(ordered_json{{"error", "expected an object"}}, 400);
        const std::string userId = stringField(in, "userId");
        bool done = false;
        // If several keys are given, the first usable one wins in the order type, text,
        // binaryBase64. A key of the wrong type is passed over like a missing one. A user without
        // a socket gives 404, a request with no usable key 400.
        if (in.contains("type") && in["type"].is_number_integer())
            done = im_->sendType(userId, in["type"].get<std::int64_t>());
        else if (in.contains("text") && in["text"].is_string())
            done = im_->sendText(userId, QString::fromStdString(in["text"].get<std::string>()));
        else if (in.contains("binaryBase64") && in["binaryBase64"].is_string())
            done = im_->sendBinary(userId,
                                   QByteArray::fromBase64(QByteArray::fromStdString(in["binaryBase64"].get<std::string>())));
        else
            return Response::json(ordered_json{{"error", "give \"type\", \"text\" or \"binaryBase64\""}}, 400);
        return Response::json(ordered_json{{"ok", done}}, done ? 200 : 404);
    });
    server_.route("POST", QStringLiteral("/__control/im/keep-listed"), [this](const Request& request) {
        const ordered_json in = bodyOf(request);
        if (!in.is_object()) return Response::json(ordered_json{{"error", "expected an object"}}, 400);
        // Answers ok whether or not the user is connected, since the mark can be set before the
        // user first comes.
        im_->keepListed(stringField(in, "userId"), in.value("keep", false) == true);
        return Response::json(ordered_json{{"ok", true}});
    });
}

void Backend::resetIm() { im_->reset(); }

}  // namespace backend
