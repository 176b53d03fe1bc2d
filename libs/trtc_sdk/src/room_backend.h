#pragma once
// Where the members of a room come from. The in-process room takes them from
// the test control; another kind of room (one shared between processes) can
// implement the same interface.
#include <functional>
#include <string>
#include <vector>

#include "trtc_sdk/trtc_types.h"

namespace trtc::detail {

struct RemoteMember {
    std::string userId;
    bool audio = false;
    bool video = false;
    bool subStream = false;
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
    // The local user's published streams (kind as above).
    virtual void publish(int kind, bool on) = 0;
    // The members now (empty when not joined).
    virtual std::vector<RemoteMember> members() const = 0;
};

// The in-process room: its members are the remote users of the test control.
std::unique_ptr<RoomBackend> makeLocalRoomBackend();

}  // namespace trtc::detail
