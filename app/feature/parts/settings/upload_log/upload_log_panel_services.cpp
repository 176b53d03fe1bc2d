/*
 * Keeps one set of upload-log services per QML engine, in a child object that a dynamic property
 * of the engine points to. The first install makes that child, later ones replace its contents,
 * and of looks it up afresh at each call.
 */
#include "upload_log_panel_services.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <utility>

#include "feature/parts/settings/cubits/upload_log_cubit.h"

namespace app {

namespace {

constexpr const char* kEngineProperty = "velmoraUploadLogPanelServices";

// The services on their engine: the engine's child, gone with it.
class InstalledUploadLogServices final : public QObject {
public:
    InstalledUploadLogServices(UploadLogPanelServices services, QObject* engine)
        : QObject(engine), services(std::move(services)) {}
    UploadLogPanelServices services;
};

InstalledUploadLogServices* installedOn(QQmlEngine& engine) {
    // Without the property the variant is invalid and yields a null pointer, which the cast passes
    // on. The class has no Q_OBJECT, so qobject_cast could not be used here.
    return dynamic_cast<InstalledUploadLogServices*>(engine.property(kEngineProperty).value<QObject*>());
}

}  // namespace

void UploadLogPanelServices::install(QQmlEngine& engine, UploadLogPanelServices services) {
    if (InstalledUploadLogServices* installed = installedOn(engine)) {
        // Assigned in place, so a pointer handed out earlier by of stays valid and sees the new
        // services.
        installed->services = std::move(services);
        return;
    }
    engine.setProperty(kEngineProperty,
                       QVariant::fromValue<QObject*>(new InstalledUploadLogServices(std::move(services), &engine)));
}

const UploadLogPanelServices* UploadLogPanelServices::of(QQmlEngine& engine) {
    const InstalledUploadLogServices* installed = installedOn(engine);
    return installed ? &installed->services : nullptr;
}

}  // namespace app
