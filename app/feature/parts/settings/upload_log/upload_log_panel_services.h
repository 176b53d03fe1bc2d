#pragma once
// What the upload-log panels of a window's QML use of their window, kept on
// the window's QML engine: a maker of upload-log holders on the window's log
// store, network and texts, and the window's locale. The window's runtime
// installs them (the main window and the settings window); a panel on an
// engine without them has no holder and shows an empty form.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QQmlEngine;

namespace app {

class LocaleSettings;
class UploadLogCubit;

struct UploadLogPanelServices {
    // A new holder for the given user (none: uploads carry no user id).
    std::function<std::unique_ptr<UploadLogCubit>(std::optional<std::string> userId)> makeHolder;
    const LocaleSettings* locale = nullptr;

    // Puts the services on the engine (replacing those put there before).
    static void install(QQmlEngine& engine, UploadLogPanelServices services);
    // The engine's services; null when none were put there.
    static const UploadLogPanelServices* of(QQmlEngine& engine);
};

}  // namespace app
