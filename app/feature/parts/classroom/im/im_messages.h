#pragma once
// The frames of the instant-messaging service: records sent to it, records
// read from it, and the strict reader that turns a text frame into a record.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

// A frame that cannot be read: its handling ends there.
class ImFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Client to service ------------------------------------------------------

// {"_type": 100} followed by every key of the payload.
struct ImNormalOutgoingMessage {
    static constexpr std::int64_t kType = 100;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
};

// {"_type": 101} followed by every key of the sparse shared-state JSON.
struct ImStateOutgoingMessage {
    static constexpr std::int64_t kType = 101;
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
};

using ImOutgoingMessage = std::variant<ImNormalOutgoingMessage, ImStateOutgoingMessage>;

std::int64_t typeOf(const ImOutgoingMessage& message);
// The frame's JSON object. A payload or state that is not an object adds no
// keys.
nlohmann::ordered_json toJson(const ImOutgoingMessage& message);

// ---- Service to client ------------------------------------------------------

// An element of "onlineUsers": its "id", and the rest of the object.
struct ImGroupInitIncomingMessageOnlineUser {
    std::string id;
    nlohmann::ordered_json userInfo;  // the object without "id"
};

// An element of "historyMessages": the fields of a normal frame.
struct ImGroupInitIncomingMessageHistoryMessage {
    std::string messageId;
    std::int64_t timestamp = 0;
    std::int64_t type = 0;
    std::string senderId;
    nlohmann::ordered_json payload;
};

struct ImNormalIncomingMessage {  // 100
    std::string senderId;
    nlohmann::ordered_json payload;
};

struct ImGroupInitIncomingMessage {  // -100
    std::optional<nlohmann::ordered_json> userInfo;  // the receiver's own entry
    std::vector<ImGroupInitIncomingMessageOnlineUser> onlineUsers;
    std::optional<std::vector<ImGroupInitIncomingMessageHistoryMessage>> historyMessages;
    nlohmann::ordered_json state;  // the room's shared state, as sent
};

struct ImUserJoinIncomingMessage {  // -101
    std::string userId;
    std::optional<nlohmann::ordered_json> userInfo;
};

struct ImUserExitIncomingMessage {  // -102
    std::optional<nlohmann::ordered_json> userInfo;
};

struct ImChannelClosedIncomingMessage {};     // -103
struct ImServiceRebalanceIncomingMessage {};  // -104

struct ImStateSyncIncomingMessage {  // -105
    nlohmann::ordered_json state;  // the delta, as sent
};

struct ImDisplacedIncomingMessage {};  // -106: a newer login of the same user took over

// One frame from the service: the three common fields and, for a known type,
// its own fields (none for any other type).
struct ImIncomingMessage {
    using Body = std::variant<std::monostate, ImNormalIncomingMessage, ImGroupInitIncomingMessage,
                              ImUserJoinIncomingMessage, ImUserExitIncomingMessage, ImChannelClosedIncomingMessage,
                              ImServiceRebalanceIncomingMessage, ImStateSyncIncomingMessage,
                              ImDisplacedIncomingMessage>;

    std::string messageId;
    std::int64_t timestamp = 0;
    std::int64_t type = 0;
    Body body;

    // The type's own record, or null when the frame is another kind.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&body);
    }

    // Reads one frame's JSON; throws ImFormatError ("Invalid message format"
    // for a value that is no object) or json::ReadError naming the field.
    static ImIncomingMessage fromJson(const nlohmann::ordered_json& frame);
    // Reads one text frame; text that is not JSON throws json::ReadError.
    static ImIncomingMessage fromText(const std::string& text);
};

}  // namespace app
