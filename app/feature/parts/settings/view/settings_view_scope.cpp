/*
 * Connects a settings screen to its window's services from the completion of the QML item until
 * the window's context ends. Setters called before completion just store their values, and
 * componentComplete applies them once services_ is set. That pointer also serves as the sign that
 * the scope is live: without it no section is selected, no account is set and no device holder is
 * made.
 */
#include "feature/parts/settings/view/settings_view_scope.h"

#include <QQmlEngine>
#include <QtGlobal>

#include <string>
#include <utility>

#include "feature/cubits/settings_cubit.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/parts/settings/settings_screen_services.h"

namespace app {

SettingsViewScope::SettingsViewScope(QObject* parent) : SettingsScreenScope(parent) {}

SettingsViewScope::~SettingsViewScope() {
    closeDeviceCubit();
    // The hook captures this, so one left registered would call into a destroyed object. Zero
    // means there is none to remove: it was not registered, or it has already run.
    if (closeHook_) context_.removeOnClose(closeHook_);
}

void SettingsViewScope::setInitialSection(const QString& section) {
    if (section == initialSection_) return;
    initialSection_ = section;
    Q_EMIT initialSectionChanged();
    applyInitialSection();
}

void SettingsViewScope::setUserId(const QVariant& userId) {
    // Null and "" both convert to an empty string, so their nullness is compared as well;
    // otherwise a change between no user and an empty id would be missed.
    if (userId.isNull() == userId_.isNull() && userId.toString() == userId_.toString()) return;
    userId_ = userId.isNull() ? QVariant() : QVariant(userId.toString());
    Q_EMIT userIdChanged();
    if (services_) setAccount(accountOfUserId());
}

SettingsAccountScope SettingsViewScope::accountOfUserId() const {
    if (userId_.isNull()) return {};
    return SettingsAccountScope{userId_.toString().toStdString()};
}

void SettingsViewScope::componentComplete() {
    QQmlEngine* engine = qmlEngine(this);
    const SettingsScreenServices* services = engine ? SettingsScreenServices::of(*engine) : nullptr;
    if (!services || !services->settings || !services->locale || !services->devices.ctx) {
        qWarning("SettingsViewScope: the window has no settings services; the settings screen stays empty");
        return;
    }
    context_ = async::ContextRef::of(*services->devices.ctx);
    // Registered before services_ is stored, so that whenever the pointer is set there is a hook
    // to clear it when the context ends.
    closeHook_ = context_.onClose([this] { contextClosed(); });
    if (!closeHook_) return;  // the window is closing already
    services_ = services;
    SettingsCubit& settings = *services->settings;
    setAccount(accountOfUserId());
    setModel(std::make_unique<SettingsCatalogModel>(
        settings,
        [&settings](std::function<void()> listener) {
            return settings.listen([listener = std::move(listener)](const SettingsCubitState&) { listener(); });
        },
        *services->locale));
    // Applies the section QML set during creation, when the setter's own call returned early for
    // lack of services.
    applyInitialSection();
}

void SettingsViewScope::applyInitialSection() {
    if (!services_) return;
    const SettingsSection section = SettingsSection::fromName(initialSection_.toStdString());
    // Compares resolved sections, not names: going from "" to an unknown name gives training both
    // times and selects nothing, so a section chosen in the meantime stays. At the first call
    // applied_ is empty and differs from any section.
    if (applied_ == section) return;
    applied_ = section;
    SettingsCubit& settings = *services_->settings;
    if (settings.state().selectedSection != section) settings.selectSection(section);
}

std::shared_ptr<DeviceCubit> SettingsViewScope::deviceCubit() {
    if (closed_ || !services_) return nullptr;
    if (std::shared_ptr<DeviceCubit> holder = SettingsScreenScope::deviceCubit()) return holder;
    const SettingsScreenServices& services = *services_;
    // Stays in force until the function returns, so the holder is constructed inside the window's
    // context.
    async::Context::Scope inside(*services.devices.ctx);
    setDeviceCubit(std::make_shared<DeviceCubit>(
        deviceSelectionChangesOf(*services.settings), deviceIdLookupOf(*services.settings), services.devices,
        services.observer, services.deviceAdapter ? services.deviceAdapter() : nullptr));
    return SettingsScreenScope::deviceCubit();
}

void SettingsViewScope::closeDeviceCubit() {
    // Set before the holder is closed, so a call to deviceCubit during the closing gets null
    // instead of a new holder. It is set even if no holder was made, and is not reset.
    closed_ = true;
    SettingsScreenScope::closeDeviceCubit();
}

void SettingsViewScope::contextClosed() {
    // The hook is running now, so the destructor must not remove it again.
    closeHook_ = 0;
    closeDeviceCubit();
    services_ = nullptr;
    setModel(nullptr);
}

}  // namespace app
