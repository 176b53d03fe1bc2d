#pragma once
// The app-menu channel "tavrin_app_menu" of the main window: it carries one
// call from the host to the application, "openSettings" with null
// arguments, sent when the user picks the settings item of the application
// menu. The host answers no call on it.
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

namespace embedder {
class WindowEngine;
}

namespace host {

// The host's own log lines (the platform's system log: standard error here).
using SystemLog = std::function<void(const std::string& line)>;

class TavrinAppMenuPlugin {
public:
    static constexpr const char* kRegistrationKey = "TavrinAppMenuPlugin";
    static constexpr const char* kChannel = "tavrin_app_menu";

    TavrinAppMenuPlugin(embedder::WindowEngine& window, SystemLog log);
    static std::shared_ptr<TavrinAppMenuPlugin> registerWith(embedder::WindowEngine& window, SystemLog log);

    // Sends "openSettings" to the window's application. A reply with a value,
    // null or not-implemented (no handler installed yet) is ignored; an error
    // reply writes "Tavrin: failed to open /settings from menu: " and its
    // message ("unknown error" without one). Nothing happens once the window
    // is gone.
    void openSettings() const;
    bool hasChannel() const { return !window_.isNull(); }

private:
    QPointer<embedder::WindowEngine> window_;
    SystemLog log_;
};

}  // namespace host
