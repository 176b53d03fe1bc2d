#pragma once
// Where the members of a room come from. The in-process room takes them from
// the test control; the relay room shares the room with other processes
// through the room relay (room_relay.cpp).
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trtc_sdk/trtc_types.h"

namespace trtc::detail {

struct RemoteMember {
    std::string userId;
    bool audio = false;
    bool video = false;
    bool subStream = false;
    // The member's voice volume as its room reports it (none: the test control's).
    std::optional<int> volume;
};

class RoomBackend {
public:
    // What the room tells the cloud while the local user is inside.
    struct Observer {
        std::function<void(const RemoteMember&)> entered;
        std::function<void(const std::string& userId, int reason)> left;
        // kind: 0 audio, 1 camera video, 2 sub stream.
        std::function<void(const std::string& userId, int kind, bool available)> availability;
    };

    virtual ~RoomBackend() = default;
    // The local user is in the room from now on; returns the members already there.
    virtual std::vector<RemoteMember> join(const TRTCParams& params, Observer observer) = 0;
    virtual void leave() = 0;
    // What the local user publishes now: microphone, camera, screen.
    virtual void publish(bool audio, bool video, bool subStream) = 0;
    // The local user's voice volume 0..100 (only a shared room passes it on).
    virtual void sendVolume(int) {}
    // The members now (empty when not joined).
    virtual std::vector<RemoteMember> members() const = 0;
};

// The in-process room: its members are the remote users of the test control.
std::unique_ptr<RoomBackend> makeLocalRoomBackend();

// The relay room's news outside the room's own membership. Each is called at
// most once per room, from the socket's signals, never from a call into the
// room; none of them may destroy the room.
struct RelayEvents {
    std::function<void()> joined;                        // join() now returns the members
    std::function<void(const std::string&)> failed;      // entering failed (message)
    std::function<void()> replaced;                      // another connection took the user id
    // The connection ended while in the room; the members it had.
    std::function<void(const std::vector<RemoteMember>&)> lost;
};

// A room on the relay at address: connects at once and asks to enter
// roomId as userId.
std::unique_ptr<RoomBackend> makeRelayRoomBackend(const QUrl& address, const std::string& roomId,
                                                  const std::string& userId, RelayEvents events);

}  // namespace trtc::detail
