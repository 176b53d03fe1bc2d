/*
 * Initialises the device holder of whichever scope is set, through an effect keyed on the scope
 * pointer. setScope stores the new scope, announces it and then asks for a refresh, so the effect
 * finds the new pointer.
 */
#include "feature/parts/settings/view/settings_device_starter.h"

#include <memory>

#include "feature/packages/devices/device_cubit.h"

namespace app {

SettingsDeviceStarter::SettingsDeviceStarter(QObject* parent) : ViewController(parent) {
    effect([this] { return scope_.data(); },
           [this] {
               const async::Context* context = services().context();
               // scope_ is a QPointer, so a scope deleted meanwhile reads as null and nothing is
               // started.
               const std::shared_ptr<DeviceCubit> holder = scope_ ? scope_->deviceCubit() : nullptr;
               if (!context || !holder) return;
               // The holder's own operation: it ends without touching the
               // holder once that is gone.
               async::spawn(*context, [&] { return holder->initialize(); });
           });
}

void SettingsDeviceStarter::setScope(SettingsScreenScope* scope) {
    if (scope == scope_) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

}  // namespace app
