/*
 * Owns the process's updater and exposes it both to the channel and to the menu. Construction
 * switches the automatic checks on, and registerWith then installs a handler that reaches the
 * plugin through a weak reference. The caller must keep the returned pointer, or each later call
 * is answered as not implemented.
 */
#include "plugins/tavrin_glimmer_plugin.h"

#include <stdexcept>

#include "embedder/window.h"

namespace host {

TavrinGlimmerPlugin::TavrinGlimmerPlugin(const UpdaterFactory& makeUpdater)
    : updater_(makeUpdater ? makeUpdater() : nullptr) {
    // Checked before anything else, so updater_ is never null in a constructed plugin and the
    // other methods use it unchecked.
    if (!updater_) throw std::invalid_argument("TavrinGlimmerPlugin: no updater");
    updater_->setAutomaticallyChecksForUpdates(true);
    // The flag is read back instead of assumed, so an updater that does not keep it on starts no
    // check.
    if (updater_->automaticallyChecksForUpdates()) updater_->checkForUpdatesInBackground();
}

std::shared_ptr<TavrinGlimmerPlugin> TavrinGlimmerPlugin::registerWith(embedder::WindowEngine& window,
                                                                      const UpdaterFactory& makeUpdater) {
    auto plugin = std::make_shared<TavrinGlimmerPlugin>(makeUpdater);
    embedder::MethodChannel(window.messenger(), kChannel)
        .setMethodCallHandler([weak = std::weak_ptr<TavrinGlimmerPlugin>(plugin)](
                                  embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
            // The strong reference keeps the plugin and its updater alive until this call has
            // finished.
            const std::shared_ptr<TavrinGlimmerPlugin> self = weak.lock();
            if (!self) throw embedder::NotImplemented{};
            if (call.method == "checkForUpdates") {
                self->updater().checkForUpdates();
                co_return embedder::Value();
            }
            if (call.method == "checkForUpdatesInBackground") {
                self->updater().checkForUpdatesInBackground();
                co_return embedder::Value();
            }
            if (call.method == "canCheckForUpdates") co_return embedder::Value(self->updater().canCheckForUpdates());
            throw embedder::NotImplemented{};
        });
    return plugin;
}

void TavrinGlimmerPlugin::checkForUpdatesFromMenu() { updater_->checkForUpdates(); }

}  // namespace host
