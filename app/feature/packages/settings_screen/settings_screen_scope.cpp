/*
 * Holds what one settings screen shares with its views and signals QML when the model or the
 * account is replaced; a new device holder is set without a signal.
 */
#include "feature/packages/settings_screen/settings_screen_scope.h"

#include <QQmlEngine>

#include <stdexcept>
#include <utility>

#include "feature/packages/devices/device_cubit.h"

namespace app {

SettingsScreenScope::SettingsScreenScope(QObject* parent) : QObject(parent) {}

SettingsScreenScope::~SettingsScreenScope() = default;

SettingsStateController& SettingsScreenScope::controller() const {
    if (!model_) throw std::logic_error("SettingsScreenScope: the screen has no settings model");
    return model_->controller();
}

QVariant SettingsScreenScope::accountUserIdValue() const {
    if (!account_.userId) return QVariant::fromValue(nullptr);
    return QString::fromStdString(*account_.userId);
}

std::shared_ptr<DeviceCubit> SettingsScreenScope::deviceCubit() { return deviceCubit_; }

void SettingsScreenScope::closeDeviceCubit() {
    // The member is emptied before close() runs, so a call made from within close() finds nothing
    // to close; the local pointer keeps the holder alive until then.
    if (const std::shared_ptr<DeviceCubit> holder = std::exchange(deviceCubit_, nullptr)) holder->close();
}

void SettingsScreenScope::setModel(std::unique_ptr<SettingsCatalogModel> model) {
    // The unique_ptr deletes the model, so the QML engine must not. A null model, which clears the
    // scope, skips this.
    if (model) QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    // A former model goes once QML has heard of the new one.
    const std::unique_ptr<SettingsCatalogModel> former = std::exchange(model_, std::move(model));
    Q_EMIT modelChanged();
}

void SettingsScreenScope::setAccount(SettingsAccountScope account) {
    // An equal account emits nothing, so QML bindings are not evaluated again.
    if (account == account_) return;
    account_ = std::move(account);
    Q_EMIT accountChanged();
}

void SettingsScreenScope::setDeviceCubit(std::shared_ptr<DeviceCubit> holder) { deviceCubit_ = std::move(holder); }

}  // namespace app
