// Rooms on the room relay: one websocket per room entry, JSON text frames.
//   to the relay:   join {roomId, userId}, leave, state {audio, video, subStream}, volume {volume}
//   from the relay: joined {users}, userEntered, userLeft {reason}, userState, volumes, error
// Anything from the relay that is not a well-formed message of these is
// ignored; the members kept are bounded.
#include <QDebug>
#include <QWebSocket>

#include <algorithm>
#include <utility>

#include "cloud_state.h"
#include "trtc_sdk/room_relay.h"

namespace trtc {

// An empty address is stored as it is. Any other scheme than ws or wss stores an empty address
// too, so an earlier valid one does not survive a rejected call.
void setRoomRelayAddress(const QUrl& address) {
    const QString scheme = address.scheme();
    if (address.isEmpty() || scheme == QLatin1String("ws") || scheme == QLatin1String("wss")) {
        detail::globals().relayAddress = address;
        return;
    }
    qWarning() << "trtc: room relay address must be ws: or wss:, using in-process rooms instead of"
               << address.toString().left(200);
    detail::globals().relayAddress = QUrl();
}

namespace detail {

namespace {

// Set for single frames and for whole messages, so a message split over many frames is held to the
// same 65536 bytes.
constexpr qint64 kMaxFrameBytes = 64 * 1024;
constexpr std::size_t kMaxMembers = 100;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxVolumeEntries = 100;

// The limit counts UTF-8 bytes, not characters: 64 two-byte characters just fit.
bool validId(const Json& v) {
    if (!v.is_string()) {
        return false;
    }
    const auto& s = v.get_ref<const std::string&>();
    return !s.empty() && s.size() <= kMaxIdBytes;
}

// Invalid UTF-8 in an id is written as the replacement character; the default error handler would
// make dump() throw.
QString frameText(const Json& message) {
    return QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The phase goes from entering to joined to ended, or straight from entering to ended, and never
// back. The constructor opens the socket, the relay's answer fills members_, and from then on
// onText() keeps the list current and tells observer_. Every ending goes through closeQuietly()
// before an event is raised, so the room is already ended when the event's handler runs.
class RelayRoomBackend final : public RoomBackend {
public:
    RelayRoomBackend(const QUrl& address, const std::string& roomId, const std::string& userId,
                     RelayEvents events)
        : roomId_(roomId), userId_(userId), events_(std::move(events)) {
        socket_->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket_->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        // The socket is also the context object of each connection here, which lets closeQuietly()
        // remove them all with one disconnect. The lambdas hold this, so none may outlive the
        // room.
        QObject::connect(socket_, &QWebSocket::connected, socket_, [this] {
            send(Json{{"type", "join"}, {"roomId", roomId_}, {"userId", userId_}});
        });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_,
                         [this](const QString& text) { onText(text); });
        QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] { onEnded(); });
        QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                         [this](QAbstractSocket::SocketError) { onEnded(); });
        socket_->open(address);
    }

    ~RelayRoomBackend() override { closeQuietly(); }

    std::vector<RemoteMember> join(const TRTCParams&, Observer observer) override {
        observer_ = std::move(observer);
        // Empty until the relay has answered; the joined event tells when the list is there.
        return phase_ == Phase::joined ? members_ : std::vector<RemoteMember>{};
    }

    void leave() override {
        // The leave message has to be sent first, because closeQuietly() gives up socket_ and
        // send() then does nothing.
        if (phase_ == Phase::joined) {
            send(Json{{"type", "leave"}});
        }
        closeQuietly();
    }

    void publish(bool audio, bool video, bool subStream) override {
        const Published now{audio, video, subStream};
        // A state published before joining is dropped and not remembered, so it must be published
        // again once joined. Afterwards only changes go out: the same three flags twice in a row
        // send one message.
        if (phase_ != Phase::joined || (published_ && *published_ == now)) {
            return;
        }
        published_ = now;
        send(Json{{"type", "state"}, {"audio", audio}, {"video", video}, {"subStream", subStream}});
    }

    // Unlike publish(), an unchanged value is sent again. Out of range values are clamped, so 130
    // goes out as 100.
    void sendVolume(int volume) override {
        if (phase_ == Phase::joined) {
            send(Json{{"type", "volume"}, {"volume", std::clamp(volume, 0, 100)}});
        }
    }

    std::vector<RemoteMember> members() const override {
        return phase_ == Phase::joined ? members_ : std::vector<RemoteMember>{};
    }

private:
    enum class Phase { entering, joined, ended };
    struct Published {
        bool audio, video, subStream;
        bool operator==(const Published&) const = default;
    };

    void send(const Json& message) {
        if (socket_) {
            socket_->sendTextMessage(frameText(message));
        }
    }

    // No more events from the socket. An open socket is closed normally and
    // deletes itself once the relay has answered the close (what was sent
    // before still reaches the relay); any other is dropped.
    void closeQuietly() {
        phase_ = Phase::ended;
        members_.clear();
        observer_ = {};
        if (!socket_) {
            return;
        }
        // From here on socket_ is null, so a second call, such as the destructor's after leave(),
        // returns above.
        QWebSocket* socket = std::exchange(socket_, nullptr);
        // Has to come before close() or abort(), whose disconnected signal would otherwise reach
        // onEnded(). It also has to come before the deleteLater connection below, which has the
        // same sender and context and would be removed with the rest.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close();
        } else {
            socket->abort();
            // Deletion is deferred because this can run inside one of the socket's own signals.
            socket->deleteLater();
        }
    }

    // One failure can raise both error and disconnected. The first to arrive ends the room, so
    // only one of failed and lost is called, and only once.
    void onEnded() {
        const Phase was = phase_;
        if (was == Phase::ended) {
            return;
        }
        // The error text and the members are taken now because closeQuietly() gives up the socket
        // and clears the list.
        const QString why = socket_->errorString();
        const auto members = std::move(members_);
        closeQuietly();
        if (was == Phase::entering) {
            if (events_.failed) {
                events_.failed("room relay connection failed: " + why.left(200).toStdString());
            }
        } else if (events_.lost) {
            events_.lost(members);
        }
    }

    // The pointer refers into members_ and is valid only until the list next grows or shrinks.
    RemoteMember* find(const std::string& userId) {
        auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.userId == userId; });
        return it == members_.end() ? nullptr : &*it;
    }

    void onText(const QString& text) {
        // With exceptions turned off, text that is not JSON comes back as a discarded value, which
        // the next check drops.
        const Json message = Json::parse(text.toStdString(), nullptr, false);
        if (message.is_discarded() || !message.is_object() || !message.contains("type") ||
            !message["type"].is_string()) {
            return;
        }
        const auto& type = message["type"].get_ref<const std::string&>();
        // While entering, only the joined message and an error about the join request count. An
        // error without that request field is ignored and the room goes on waiting.
        if (phase_ == Phase::entering) {
            if (type == "joined") {
                onJoined(message);
            } else if (type == "error" && message.value("request", Json()) == "join") {
                const Json msg = message.value("message", Json());
                const std::string why = msg.is_string() ? msg.get<std::string>().substr(0, 200) : std::string();
                // Closing first keeps the relay's own disconnect from being reported as a second
                // failure.
                closeQuietly();
                if (events_.failed) {
                    events_.failed("room relay refused to enter: " + why);
                }
            }
            return;
        }
        if (phase_ != Phase::joined) {
            return;
        }
        if (type == "userEntered") {
            onUserEntered(message);
        } else if (type == "userLeft") {
            onUserLeft(message);
        } else if (type == "userState") {
            onUserState(message);
        } else if (type == "volumes") {
            onVolumes(message);
        } else if (type == "error") {
            qWarning() << "trtc: room relay error:"
                       << QString::fromStdString(message.value("message", Json("")).dump()).left(200);
        }
    }

    // Reads the three publishing flags present in message into m; false when
    // one of them is not a boolean (then m is unchanged).
    static bool readState(const Json& message, RemoteMember& m) {
        // Flags are read into a copy so that a message counts as a whole or not at all: with audio
        // true and video 1, audio is not changed either.
        RemoteMember next = m;
        for (auto [key, flag] : {std::pair{"audio", &next.audio}, std::pair{"video", &next.video},
                                 std::pair{"subStream", &next.subStream}}) {
            if (message.contains(key)) {
                if (!message[key].is_boolean()) {
                    return false;
                }
                *flag = message[key].get<bool>();
            }
        }
        m = next;
        return true;
    }

    void onJoined(const Json& message) {
        members_.clear();
        if (message.contains("users") && message["users"].is_array()) {
            for (const auto& u : message["users"]) {
                if (members_.size() >= kMaxMembers) {
                    break;
                }
                // The object check comes first because value() throws on other types. Once
                // validId() has passed, userId is known to be present and a string, so the direct
                // accesses are allowed. The local user is never listed as a member.
                if (!u.is_object() || !validId(u.value("userId", Json())) ||
                    u["userId"].get_ref<const std::string&>() == userId_) {
                    continue;
                }
                RemoteMember m{u["userId"].get<std::string>()};
                // For a repeated id the first entry wins, and an entry with a flag that is not a
                // boolean is left out entirely.
                if (find(m.userId) || !readState(u, m)) {
                    continue;
                }
                members_.push_back(std::move(m));
            }
        }
        // Set before the event, since join() and members() return the list only in this phase.
        phase_ = Phase::joined;
        if (events_.joined) {
            events_.joined();
        }
    }

    void onUserEntered(const Json& message) {
        const Json id = message.value("userId", Json());
        // The local user, a member already listed and anyone beyond the limit are ignored, so
        // entered is called once per stay.
        if (!validId(id) || id.get_ref<const std::string&>() == userId_ || find(id.get<std::string>()) ||
            members_.size() >= kMaxMembers) {
            return;
        }
        // A new member starts with all three streams off; they turn on through later userState
        // messages.
        members_.push_back(RemoteMember{id.get<std::string>()});
        if (observer_.entered) {
            observer_.entered(members_.back());
        }
    }

    void onUserLeft(const Json& message) {
        const Json id = message.value("userId", Json());
        const Json reason = message.value("reason", Json());
        if (!id.is_string() || !reason.is_number_integer()) {
            return;
        }
        // An empty id is about this connection's own entry: reason 2 closes the room and calls
        // replaced, other reasons are ignored.
        if (id.get_ref<const std::string&>().empty()) {
            if (reason.get<int>() == 2) {
                closeQuietly();
                if (events_.replaced) {
                    events_.replaced();
                }
            }
            return;
        }
        const std::string userId = id.get<std::string>();
        RemoteMember* m = find(userId);
        if (!m) {
            return;
        }
        // Its published streams end first, then the user leaves.
        const RemoteMember was = *m;
        *m = RemoteMember{userId};
        // The entry was just reset to all streams off, so each stream that was on is reported as
        // ended. With audio and sub stream on, kinds 0 and 2 are reported as false and kind 1 is
        // not mentioned.
        reportChanges(was, *m);
        members_.erase(std::find_if(members_.begin(), members_.end(),
                                    [&](const auto& x) { return x.userId == userId; }));
        if (observer_.left) {
            observer_.left(userId, std::clamp(reason.get<int>(), 0, 1000));
        }
    }

    void onUserState(const Json& message) {
        const Json id = message.value("userId", Json());
        if (!id.is_string()) {
            return;
        }
        RemoteMember* m = find(id.get<std::string>());
        if (!m) {
            return;
        }
        // readState() writes into the list entry itself, so the old flags must be copied before it
        // to have something to compare with.
        const RemoteMember was = *m;
        if (readState(message, *m)) {
            reportChanges(was, *m);
        }
    }

    // Reports one call per flag that differs, in the order audio, camera, sub stream. Audio going
    // on while video goes off gives (0, true) and then (1, false); equal flags give no call.
    void reportChanges(const RemoteMember& was, const RemoteMember& now) {
        if (!observer_.availability) {
            return;
        }
        const std::string userId = now.userId;  // the member may go while reporting
        const bool before[3] = {was.audio, was.video, was.subStream};
        const bool after[3] = {now.audio, now.video, now.subStream};
        for (int kind = 0; kind < 3; ++kind) {
            if (before[kind] != after[kind]) {
                observer_.availability(userId, kind, after[kind]);
            }
        }
    }

    void onVolumes(const Json& message) {
        if (!message.contains("volumes") || !message["volumes"].is_array()) {
            return;
        }
        std::size_t seen = 0;
        for (const auto& entry : message["volumes"]) {
            // Malformed entries and unknown ids count as well, which bounds the work per message
            // and not just the number of matches.
            if (++seen > kMaxVolumeEntries) {
                break;
            }
            if (!entry.is_object() || !entry.contains("userId") || !entry["userId"].is_string() ||
                !entry.contains("volume") || !entry["volume"].is_number_integer()) {
                continue;
            }
            if (RemoteMember* m = find(entry["userId"].get<std::string>())) {
                // Clamped as a 64-bit value before narrowing: 4294967296 becomes 100, where
                // narrowing first would give 0. No event follows; the volume is read through
                // members().
                m->volume = static_cast<int>(std::clamp<std::int64_t>(entry["volume"].get<std::int64_t>(), 0, 100));
            }
        }
    }

    QWebSocket* socket_ = new QWebSocket();  // null once closed; it deletes itself then
    std::string roomId_;
    std::string userId_;
    RelayEvents events_;
    Observer observer_;
    Phase phase_ = Phase::entering;
    std::vector<RemoteMember> members_;
    // Empty until the first publish() after joining, so that first state is sent even when all
    // three flags are false.
    std::optional<Published> published_;
};

}  // namespace

std::unique_ptr<RoomBackend> makeRelayRoomBackend(const QUrl& address, const std::string& roomId,
                                                  const std::string& userId, RelayEvents events) {
    return std::make_unique<RelayRoomBackend>(address, roomId, userId, std::move(events));
}

}  // namespace detail
}  // namespace trtc
