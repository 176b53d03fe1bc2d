/*
 * Assembles the platform's default services into one value that the caller then owns.
 */
#include "shell/host_services.h"

#include <cstdio>

namespace host {

HostServices HostServices::createDefault() {
    HostServices services;
    services.permissions = MediaPermissionServices::createDefault();
    services.speakerVolume = SpeakerVolumeService::createDefault();
    // A factory: each call makes a new updater, none is made here.
    services.makeUpdater = [] { return std::make_unique<StandInUpdater>(); };
    services.systemLog = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    return services;
}

}  // namespace host
