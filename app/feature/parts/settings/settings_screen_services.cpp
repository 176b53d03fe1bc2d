/*
 * Keeps one copy of the services per QML engine, in a child object of the engine that is found
 * again through a dynamic property.
 */
#include "feature/parts/settings/settings_screen_services.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <utility>

namespace app {

namespace {

constexpr const char* kEngineProperty = "velmoraSettingsScreenServices";

// The services on their engine: the engine's child, gone with it.
class Installed final : public QObject {
public:
    Installed(SettingsScreenServices services, QObject* engine) : QObject(engine), services(std::move(services)) {}
    SettingsScreenServices services;
};

Installed* installedOn(QQmlEngine& engine) {
    // An unset property gives an invalid variant, hence a null pointer, and the cast passes that
    // null on.
    return dynamic_cast<Installed*>(engine.property(kEngineProperty).value<QObject*>());
}

}  // namespace

void SettingsScreenServices::install(QQmlEngine& engine, SettingsScreenServices services) {
    if (Installed* installed = installedOn(engine)) {
        // Replaced in place, so a pointer handed out by of() stays valid and sees the new
        // services.
        installed->services = std::move(services);
        return;
    }
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(new Installed(std::move(services), &engine)));
}

const SettingsScreenServices* SettingsScreenServices::of(QQmlEngine& engine) {
    const Installed* installed = installedOn(engine);
    return installed ? &installed->services : nullptr;
}

}  // namespace app
