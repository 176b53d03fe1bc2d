#include "settings_window_view.h"

#include <utility>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "feature/packages/devices/device_cubit.h"

namespace app {

SettingsWindowView::SettingsWindowView(const Services& services, SettingsCubitState initial, ChangeCallback onChanged,
                                       std::optional<SettingsSection> initialSection,
                                       DeviceHolderCallback onDeviceHolder, QObject* parent)
    : QObject(parent), services_(services), local_(std::make_shared<Local>()), onChanged_(std::move(onChanged)) {
    local_->state = std::move(initial);
    // Opening on a section is where the view starts, not a change to report.
    if (initialSection) local_->state = local_->state.selectSection(*initialSection);

    const std::weak_ptr<Local> weak = local_;
    DeviceCubit::SelectionChanges selectionChanges = [weak](std::function<void(const DeviceSelection&)> listener) {
        const std::shared_ptr<Local> local = weak.lock();
        return local ? local->selections.listen(std::move(listener)) : async::Subscription();
    };
    DeviceCubit::SelectedIdLookup selectedId = [weak](ClassroomDeviceType type) -> std::optional<std::string> {
        const std::shared_ptr<Local> local = weak.lock();
        return local ? local->state.deviceIdFor(type) : std::nullopt;
    };
    auto holder = std::make_shared<DeviceCubit>(std::move(selectionChanges), std::move(selectedId), services_.devices,
                                                services_.observer, services_.deviceAdapter);
    deviceHolder_ = onDeviceHolder ? onDeviceHolder(holder) : holder;
}

SettingsWindowView::~SettingsWindowView() = default;

const SettingsCubitState& SettingsWindowView::state() const { return local_->state; }

void SettingsWindowView::dispatch(const Transformation& transformation) {
    SettingsCubitState next = transformation(local_->state);
    if (next == local_->state) return;
    const DeviceSelection before = local_->state.deviceSelection();
    local_->state = std::move(next);
    // Copies: a listener may dispatch again.
    const SettingsCubitState current = local_->state;
    if (current.deviceSelection() != before) local_->selections.publish(current.deviceSelection());
    Q_EMIT stateChanged();
    if (onChanged_) onChanged_(current);
}

QString SettingsWindowView::section() const {
    const std::string_view name = local_->state.selectedSection.name();
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QStringList SettingsWindowView::sections() const {
    QStringList out;
    for (SettingsSection::Value value : SettingsSection::values()) {
        const std::string_view name = SettingsSection(value).name();
        out.push_back(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    return out;
}

QString SettingsWindowView::language() const {
    if (local_->state.localLocale) return appLocaleName(*local_->state.localLocale);
    return services_.localeSettings ? appLocaleName(services_.localeSettings->currentLocale())
                                    : appLocaleName(AppLocaleUtils::baseLocale);
}

void SettingsWindowView::selectSection(const QString& name) {
    const SettingsSection section = SettingsSection::fromName(name.toStdString());
    dispatch([section](const SettingsCubitState& s) { return s.selectSection(section); });
}

void SettingsWindowView::selectLanguage(const QString& name) {
    const std::optional<AppLocale> locale = appLocaleFromName(name);
    if (!locale) return;
    if (services_.localeSettings) services_.localeSettings->setLocaleSync(*locale);
    dispatch([locale](const SettingsCubitState& s) {
        return state::copyWith(s, [&](SettingsCubitState& next) { next.localLocale = locale; });
    });
}

}  // namespace app
