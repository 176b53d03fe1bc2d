#include "plugins/tavrin_app_menu_plugin.h"

#include <qcoro/qcorotask.h>

#include "embedder/window.h"

namespace host {
namespace {

// Runs on its own once started: it uses nothing of the plugin after it
// suspends.
QCoro::Task<void> sendOpenSettings(QCoro::Task<embedder::Value> call, SystemLog log) {
    try {
        co_await std::move(call);
    } catch (const embedder::PlatformException& e) {
        if (log) log("Tavrin: failed to open /settings from menu: " + e.message().value_or("unknown error"));
    } catch (...) {
        // No handler yet, or an answer that could not be read: nothing to do.
    }
}

}  // namespace

TavrinAppMenuPlugin::TavrinAppMenuPlugin(embedder::WindowEngine& window, SystemLog log)
    : window_(&window), log_(std::move(log)) {}

std::shared_ptr<TavrinAppMenuPlugin> TavrinAppMenuPlugin::registerWith(embedder::WindowEngine& window,
                                                                      SystemLog log) {
    return std::make_shared<TavrinAppMenuPlugin>(window, std::move(log));
}

void TavrinAppMenuPlugin::openSettings() const {
    if (!window_) return;
    auto call = embedder::MethodChannel(window_->messenger(), kChannel).invokeMethod("openSettings", nullptr);
    // Not awaited: the task finishes by itself when the reply comes.
    sendOpenSettings(std::move(call), log_);
}

}  // namespace host
