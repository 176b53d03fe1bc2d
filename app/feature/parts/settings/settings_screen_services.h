#pragma once
// What the settings screens of a window's QML (the route's and the dialog's
// scopes) use of their window, kept on the window's QML engine: the window's
// settings holder and what a device holder needs. The main window's runtime
// installs them when it runs its root view; an engine without them has no
// settings screens (a scope finds none and shows nothing).
//
// Everything pointed to belongs to the window and is gone once the window's
// context has closed: a scope made by QML lets go of what it made from these
// by then (its context's close hook).
#include <functional>
#include <memory>

#include "feature/packages/devices/device_platform_adapter.h"
#include "trtc_codes/text_lookup.h"

class QQmlEngine;

namespace state {
class StateObserver;
}

namespace app {

class LocaleSettings;
class SettingsCubit;

struct SettingsScreenServices {
    SettingsCubit* settings = nullptr;
    // The device holders' services; `texts` keeps their text lookup.
    DeviceServices devices;
    std::shared_ptr<const TextLookup> texts;
    state::StateObserver* observer = nullptr;
    const LocaleSettings* locale = nullptr;
    // A device holder's adapter, one per holder; null: the desktop one.
    std::function<std::shared_ptr<DevicePlatformAdapter>()> deviceAdapter;

    // Puts the services on the engine (replacing those put there before).
    static void install(QQmlEngine& engine, SettingsScreenServices services);
    // The engine's services; null when none were put there.
    static const SettingsScreenServices* of(QQmlEngine& engine);
};

}  // namespace app
