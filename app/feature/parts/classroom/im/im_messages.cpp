/*
 * Turns outgoing records into JSON objects and parsed JSON into incoming records. On the way out,
 * toJson picks the payload or the state by record type and typed() puts "_type" ahead of its keys.
 * On the way in, fromText parses, fromJson reads the three common fields, and readBody uses the
 * type to choose the body. The functions share no state, and a record holds its own copies, so it
 * outlives the JSON it was read from.
 */
#include "feature/parts/classroom/im/im_messages.h"

#include <utility>

#include "json/strict.h"

namespace app {

using nlohmann::ordered_json;

namespace {

// Every key of `keys` after the type, at the frame's top level.
ordered_json typed(std::int64_t type, const ordered_json& keys) {
    // The ordered object keeps insertion order, so type 100 with the payload {"a": 1} gives
    // {"_type": 100, "a": 1}.
    ordered_json out{{"_type", type}};
    // items() would also walk an array and yield its indexes as keys, so anything but an object is
    // left out here.
    if (keys.is_object())
        for (const auto& [key, value] : keys.items()) out[key] = value;
    return out;
}

// The value under key as it is (null when absent).
ordered_json anyValue(const json::Reader& r, const char* key) {
    // A key sent as null and a missing key both come back as null, so callers cannot tell them
    // apart.
    const auto it = r.value().find(key);
    return it == r.value().end() ? ordered_json() : *it;
}

std::optional<ordered_json> optionalObject(const json::Reader& r, const char* key) {
    const json::Value* found = r.optionalObject(key);
    return found ? std::optional<ordered_json>(*found) : std::nullopt;
}

// Every element must be readable: one that is not makes the frame unreadable.
template <typename F>
auto readAll(const json::Reader& list, F&& element) {
    using Element = std::decay_t<std::invoke_result_t<F&, const json::Reader&>>;
    std::vector<Element> out;
    const json::Value& items = list.value();
    out.reserve(items.size());
    // The index goes into the path, so the third online user is read as "onlineUsers[2]".
    for (std::size_t i = 0; i < items.size(); ++i)
        out.push_back(element(json::Reader(items[i], list.path() + "[" + std::to_string(i) + "]")));
    return out;
}

ImGroupInitIncomingMessageOnlineUser readOnlineUser(const json::Reader& r) {
    if (!r.value().is_object()) r.fail("object", r.value());
    ImGroupInitIncomingMessageOnlineUser user;
    user.id = r.requireString("id");
    user.userInfo = r.value();
    // The copy drops "id", which from here on lives in user.id alone.
    user.userInfo.erase("id");
    return user;
}

ImGroupInitIncomingMessageHistoryMessage readHistoryMessage(const json::Reader& r) {
    if (!r.value().is_object()) r.fail("object", r.value());
    ImGroupInitIncomingMessageHistoryMessage m;
    m.messageId = r.requireString("_messageId");
    m.timestamp = r.requireInt("_timestamp");
    m.type = r.requireInt("_type");
    m.senderId = r.requireString("senderId");
    m.payload = anyValue(r, "payload");
    return m;
}

ImIncomingMessage::Body readBody(std::int64_t type, const json::Reader& r) {
    switch (type) {
        case 100:
            return ImNormalIncomingMessage{r.requireString("senderId"), anyValue(r, "payload")};
        case -100: {
            ImGroupInitIncomingMessage m;
            m.userInfo = optionalObject(r, "userInfo");
            const json::Value& online = r.requireArray("onlineUsers");
            m.onlineUsers = readAll(json::Reader(online, "onlineUsers"), readOnlineUser);
            // A frame without the list leaves historyMessages unset, while an empty array sets it
            // to an empty vector.
            if (const json::Value* history = r.optionalArray("historyMessages"))
                m.historyMessages = readAll(json::Reader(*history, "historyMessages"), readHistoryMessage);
            m.state = anyValue(r, "state");
            return m;
        }
        case -101:
            return ImUserJoinIncomingMessage{r.requireString("userId"), optionalObject(r, "userInfo")};
        case -102:
            return ImUserExitIncomingMessage{optionalObject(r, "userInfo")};
        case -103:
            return ImChannelClosedIncomingMessage{};
        case -104:
            return ImServiceRebalanceIncomingMessage{};
        case -105:
            return ImStateSyncIncomingMessage{anyValue(r, "state")};
        case -106:
            return ImDisplacedIncomingMessage{};
        default:
            // An unknown type is no error: a frame of type 7 keeps its id, timestamp and type and
            // gets an empty body.
            return std::monostate{};
    }
}

}  // namespace

std::int64_t typeOf(const ImOutgoingMessage& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kType; }, message);
}

ordered_json toJson(const ImOutgoingMessage& message) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            // The branch has to be chosen at compile time, because neither record has the other's
            // member.
            if constexpr (std::is_same_v<M, ImNormalOutgoingMessage>)
                return typed(M::kType, m.payload);
            else
                return typed(M::kType, m.state);
        },
        message);
}

ImIncomingMessage ImIncomingMessage::fromJson(const ordered_json& frame) {
    if (!frame.is_object()) throw ImFormatError("Invalid message format");
    const json::Reader r(frame);
    ImIncomingMessage m;
    m.messageId = r.requireString("_messageId");
    m.timestamp = r.requireInt("_timestamp");
    m.type = r.requireInt("_type");
    // The type must be read before this call, since it decides which fields the body requires.
    m.body = readBody(m.type, r);
    return m;
}

ImIncomingMessage ImIncomingMessage::fromText(const std::string& text) { return fromJson(json::parse(text)); }

}  // namespace app
