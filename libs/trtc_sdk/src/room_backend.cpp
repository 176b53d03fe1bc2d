/*
 * Keeps a room inside the process: its members are the remotes list of the global settings, and
 * join() puts the backend into globals().joinedRoom. The free functions at the end pass a member
 * change to that backend's observer, and do nothing while no room is joined or the callback is
 * empty. They leave the list alone, so the caller updates it first.
 */
#include "cloud_state.h"

namespace trtc::detail {

class LocalRoomBackend final : public RoomBackend {
public:
    ~LocalRoomBackend() override { leave(); }

    std::vector<RemoteMember> join(const TRTCParams&, Observer observer) override {
        observer_ = std::move(observer);
        globals().joinedRoom = this;
        return globals().settings.remotes;
    }
    void leave() override {
        // Another backend may have joined since; clearing the slot unconditionally would cut that
        // one off from its events.
        if (globals().joinedRoom == this) {
            globals().joinedRoom = nullptr;
        }
        observer_ = {};
    }
    void publish(bool, bool, bool) override {}
    std::vector<RemoteMember> members() const override {
        return globals().joinedRoom == this ? globals().settings.remotes : std::vector<RemoteMember>{};
    }

    Observer observer_;
};

std::unique_ptr<RoomBackend> makeLocalRoomBackend() { return std::make_unique<LocalRoomBackend>(); }

void localRoomMemberEntered(const RemoteMember& m) {
    if (auto* room = globals().joinedRoom; room && room->observer_.entered) {
        room->observer_.entered(m);
    }
}

void localRoomMemberLeft(const std::string& userId, int reason) {
    if (auto* room = globals().joinedRoom; room && room->observer_.left) {
        room->observer_.left(userId, reason);
    }
}

void localRoomAvailability(const std::string& userId, int kind, bool available) {
    if (auto* room = globals().joinedRoom; room && room->observer_.availability) {
        room->observer_.availability(userId, kind, available);
    }
}

}  // namespace trtc::detail
