/*
 * Runs the settings screen on a private copy of the settings state. A change enters through
 * dispatch(), replaces the copy, and then goes out three ways: the Qt signal for QML and the
 * catalog, the selection channel for the device holder, and the callback for the window. The copy
 * lives in a shared Local, which the device holder reaches only through weak pointers. The scope
 * listens to the view and so has to go before it.
 */
#include "settings_window_view.h"

#include <QQmlEngine>

#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"

namespace app {

namespace {

// The scope of the window's screen: the catalog over the view, the view's
// device holder, no user.
class SettingsWindowScope final : public SettingsScreenScope {
public:
    SettingsWindowScope(SettingsWindowView& view, const LocaleSettings& locale, std::shared_ptr<DeviceCubit> holder) {
        // Adapts the Qt signal to the subscription the catalog model expects; ending the
        // subscription disconnects exactly this one connection.
        SettingsCatalogModel::Changes changes = [&view](std::function<void()> listener) {
            const QMetaObject::Connection connection =
                QObject::connect(&view, &SettingsWindowView::stateChanged, [listener = std::move(listener)] {
                    listener();
                });
            return async::Subscription([connection] { QObject::disconnect(connection); });
        };
        setModel(std::make_unique<SettingsCatalogModel>(view, std::move(changes), locale));
        setDeviceCubit(std::move(holder));
    }

    // The window's shell closes the holder on its own: a closed one is none.
    std::shared_ptr<DeviceCubit> deviceCubit() override {
        // Checked on each call, so a holder closed after construction reads as null from then on.
        std::shared_ptr<DeviceCubit> holder = SettingsScreenScope::deviceCubit();
        return holder && !holder->isClosed() ? holder : nullptr;
    }
};

}  // namespace

SettingsWindowView::SettingsWindowView(const Services& services, SettingsCubitState initial, ChangeCallback onChanged,
                                       std::optional<SettingsSection> initialSection,
                                       DeviceHolderCallback onDeviceHolder, QObject* parent)
    : QObject(parent), services_(services), local_(std::make_shared<Local>()), onChanged_(std::move(onChanged)) {
    if (!services_.localeSettings) throw std::invalid_argument("SettingsWindowView needs the window's locale settings");
    local_->state = std::move(initial);
    // Opening on a section is where the view starts, not a change.
    if (initialSection) local_->state = local_->state.selectSection(*initialSection);

    // Weak, because the device holder can outlive the view. Once the copy has gone, listening
    // yields an empty subscription and an id lookup yields none.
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
    // With a callback its result is taken as it is, even when it is another holder or null.
    deviceHolder_ = onDeviceHolder ? onDeviceHolder(holder) : holder;

    scope_ = std::make_unique<SettingsWindowScope>(*this, *services_.localeSettings, deviceHolder_);
    QQmlEngine::setObjectOwnership(scope_.get(), QQmlEngine::CppOwnership);
}

SettingsWindowView::~SettingsWindowView() {
    // The scope's model is connected to this view and refers to it, so it goes while the view is
    // still whole; the selection channel closes after it.
    scope_.reset();
    local_->selections.close();
}

const SettingsCubitState& SettingsWindowView::state() const { return local_->state; }

void SettingsWindowView::dispatch(const Transformation& transformation) {
    SettingsCubitState next = transformation(local_->state);
    // Stops here on an equal state, so selecting the section that is already selected reaches
    // neither QML, the device holder nor the window.
    if (next == local_->state) return;
    local_->state = std::move(next);
    // A copy: a listener may dispatch again.
    const SettingsCubitState current = local_->state;
    Q_EMIT stateChanged();
    // The copy was replaced before this, so a listener that looks up a device id while handling
    // the selection reads the new state, not the former one.
    local_->selections.publish(current.deviceSelection());
    if (onChanged_) onChanged_(current);
}

void SettingsWindowView::attached() {
    if (initialStateReported_) return;
    // Set before the callback runs, so a callback that leads back here does not report twice.
    initialStateReported_ = true;
    const SettingsCubitState current = local_->state;
    if (onChanged_) onChanged_(current);
}

async::Subscription SettingsWindowView::listenToDeviceSelections(
    std::function<void(const DeviceSelection&)> listener) {
    return local_->selections.listen(std::move(listener));
}

SettingsScreenScope* SettingsWindowView::scope() const { return scope_.get(); }

QString SettingsWindowView::section() const {
    const std::string_view name = local_->state.selectedSection.name();
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void SettingsWindowView::selectSection(const QString& name) {
    const SettingsSection section = SettingsSection::fromName(name.toStdString());
    dispatch([section](const SettingsCubitState& s) { return s.selectSection(section); });
}

}  // namespace app
