#pragma once
// The updater channel "tavrin_glimmer" of the main window, and the one
// updater of the process, which this plugin owns. Creating the plugin starts
// the updater: its automatic checks are switched on and, when the flag reads
// on, one background check starts at once.
//
// Wire (arguments ignored): "checkForUpdates" a user-initiated check, null;
// "checkForUpdatesInBackground" a background check, null;
// "canCheckForUpdates" the updater's flag; anything else not implemented.
#include <memory>

#include "platform/updater.h"

namespace embedder {
class WindowEngine;
}

namespace host {

class TavrinGlimmerPlugin {
public:
    static constexpr const char* kRegistrationKey = "TavrinGlimmerPlugin";
    static constexpr const char* kChannel = "tavrin_glimmer";

    explicit TavrinGlimmerPlugin(const UpdaterFactory& makeUpdater);

    // A new plugin answering the window's channel (the channel keeps only a
    // weak reference: the caller holds the plugin).
    static std::shared_ptr<TavrinGlimmerPlugin> registerWith(embedder::WindowEngine& window,
                                                            const UpdaterFactory& makeUpdater);

    // The menu's check: user-initiated, no sender.
    void checkForUpdatesFromMenu();
    Updater& updater() { return *updater_; }

private:
    std::unique_ptr<Updater> updater_;
};

}  // namespace host
