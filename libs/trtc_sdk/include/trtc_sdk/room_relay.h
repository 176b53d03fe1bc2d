#pragma once
// Where the rooms of the media SDK stand-in live. By default a room is
// simulated inside the process (its remote users come from the test control).
// With a room relay address set, rooms live on that relay, so that clients
// in several processes meet in one room: each sees the others enter and
// leave, publish and unpublish, and their voice volumes.
//
// This is the stand-in's environment, not a call of the SDK: it is not
// recorded in the call log. It is read when a room is entered (a room
// already entered keeps its place). test::reset() clears it.
#include <QUrl>

namespace trtc {

// A "ws:" or "wss:" address; empty (the default) means in-process rooms.
// Any other address is treated as empty, with a warning.
void setRoomRelayAddress(const QUrl& address);

}  // namespace trtc
