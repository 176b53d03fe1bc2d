#pragma once
// The channel "tavrin_permission": reports and requests the media permissions
// a session needs ("camera", "microphone", "screenCapture") and opens their
// page of the system settings.
//
//   "status"       name -> "granted" | "denied" | "permanentlyDenied" | "restricted"
//   "request"      "camera" | "microphone" -> "granted" | "permanentlyDenied"
//   "openSettings" name or anything -> true when the settings page was opened
//
// An argument that is not one of the names a method takes gives the error
// "invalid_permission" ("Unknown media permission."); "openSettings" never
// fails. Other methods get the not-implemented reply.
#include "embedder/channel.h"
#include "platform/media_authorization.h"

namespace host {

inline constexpr char kPermissionChannel[] = "tavrin_permission";

// Sets the channel's handler on the window's messenger. The services must all
// be set (std::invalid_argument otherwise) and outlive the messenger's use of
// the handler.
void registerTavrinPermissionPlugin(embedder::BinaryMessenger& messenger, MediaPermissionServices& services);

}  // namespace host
