#pragma once
// What the host's channel handlers answer from: this platform's stand-ins
// for the system services, one set per process, owned by the host for longer
// than any window. Tests put fakes in their place.
#include <memory>

#include "platform/media_authorization.h"
#include "platform/speaker_volume.h"
#include "platform/updater.h"
#include "plugins/tavrin_app_menu_plugin.h"

namespace host {

struct HostServices {
    MediaPermissionServices permissions;
    std::unique_ptr<SpeakerVolumeService> speakerVolume;
    UpdaterFactory makeUpdater;
    SystemLog systemLog;

    // This platform's own: the capture authorization and settings opener of
    // the desktop, PulseAudio volumes, the updater stand-in, standard error.
    static HostServices createDefault();
};

}  // namespace host
