/*
 * Keeps the phone settings' sections, title and open page in step with the scope. A new scope, a
 * change reported by the watch, the device settings switch and a page change all end in rebuild(),
 * which makes sections and title anew and announces only what differs. The sections carry actions
 * that lead back here: tapItem() finds a row and runs its action, which may open a page through
 * showPage() and so cause the next rebuild.
 */
#include "feature/parts/settings/phone/settings_phone_controller.h"

#include <memory>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"
#include "feature/parts/settings/phone/settings_phone_sections.h"

namespace app {

SettingsPhoneController::SettingsPhoneController(QObject* parent) : SettingsPhoneController(ViewServices(), parent) {}

SettingsPhoneController::SettingsPhoneController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The first holder the view sees is initialised, once per view.
    effect([this] { return watch_.holderGeneration(); },
           [this] {
               const std::shared_ptr<DeviceCubit> holder = watch_.holder();
               const async::Context* context = this->services().context();
               // Without a holder or context the flag stays unset, so a later run can still
               // initialise. Once set it is not reset, and a holder that replaces the first is not
               // initialised by this view.
               if (devicesInitialized_ || !holder || !context) return;
               devicesInitialized_ = true;
               // The holder's own operation: it ends without touching the
               // holder once that is gone.
               async::spawn(*context, [&] { return holder->initialize(); });
           });
}

// Unmounting in this destructor's body happens while watch_ and the other members, which the
// effect uses, still exist.
SettingsPhoneController::~SettingsPhoneController() { unmount(); }

void SettingsPhoneController::setScope(SettingsScreenScope* scope) {
    if (scope == watch_.scope()) return;
    watch_.setScope(scope);
    Q_EMIT scopeChanged();
    rebuild();
}

void SettingsPhoneController::setShowDeviceSettings(bool show) {
    if (show == showDeviceSettings_) return;
    showDeviceSettings_ = show;
    Q_EMIT showDeviceSettingsChanged();
    rebuild();
}

QString SettingsPhoneController::page() const {
    switch (page_) {
        case Page::list: return QStringLiteral("list");
        case Page::device: return QStringLiteral("device");
        case Page::uploadLog: return QStringLiteral("uploadLog");
    }
    // Only a value outside the enum gets here; the switch has no default, so compilers can warn
    // when a new page is not handled.
    return QStringLiteral("list");
}

QString SettingsPhoneController::deviceTypeName() const {
    if (!deviceType_) return {};
    const std::string_view name = classroomDeviceTypeName(*deviceType_);
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

std::vector<SettingsSectionConfig> SettingsPhoneController::buildSections() {
    const std::shared_ptr<DeviceCubit> holder = watch_.holder();
    SettingsScreenScope* scope = watch_.scope();
    SettingsCatalogModel* model = scope ? scope->model() : nullptr;
    // Without a scope or its model there is nothing to build from, and callers see an empty list.
    if (!model) return {};
    SettingsStateController& controller = model->controller();
    const LocaleSettings& locale = model->locale();
    // One snapshot serves the whole build, so all labels come from the same holder state. Without
    // a holder the initial state stands in.
    const DeviceCubitState devices = holder ? holder->state() : DeviceCubitState::initial();
    SettingsPhoneSectionActions actions;
    actions.openDevicePage = [this](ClassroomDeviceType type) { openDevicePage(type); };
    actions.openUploadLogPage = [this] { openUploadLogPage(); };
    // This action refers to locals of this function and is valid only until it returns, so it may
    // be called during the build but not kept in a section. The two page actions capture just this
    // view.
    actions.selectedDeviceLabel = [&](ClassroomDeviceType type) {
        return settingsPhoneSelectedDeviceLabel(devices.entryFor(type), controller.state().deviceIdFor(type),
                                                locale.t());
    };
    return buildSettingsSectionsForPhone(controller, locale, std::move(actions), showDeviceSettings_);
}

void SettingsPhoneController::rebuild() {
    QVariantList sections;
    bool locked = false;
    for (const SettingsSectionConfig& section : buildSections()) {
        for (const auto& item : section.items) locked = locked || item->locked;
        sections.push_back(QVariant::fromValue(settingsSectionGadget(section)));
    }
    // Both properties share sectionsChanged, so a change in either one emits it, and both are
    // stored before listeners read them.
    if (sections != sections_ || locked != hasLockedItem_) {
        sections_ = std::move(sections);
        hasLockedItem_ = locked;
        Q_EMIT sectionsChanged();
    }

    QString title;
    SettingsScreenScope* scope = watch_.scope();
    if (scope && scope->model()) {
        const Translations& t = scope->model()->locale().t();
        // The type can be read here without a check because showPage() gets Page::device only from
        // openDevicePage(), which passes a type along. A new way to open that page must do the
        // same.
        title = page_ == Page::uploadLog ? t.settings.uploadLog.title()
                : page_ == Page::device  ? settingsDeviceTypeDisplayName(*deviceType_, t)
                                         : t.settings.title();
    }
    if (title != title_) {
        title_ = std::move(title);
        Q_EMIT titleChanged();
    }
    refresh();
}

void SettingsPhoneController::showPage(Page page, std::optional<ClassroomDeviceType> type) {
    // The type is compared too, so going from the speaker page straight to the camera page counts
    // as a change.
    if (page == page_ && type == deviceType_) return;
    page_ = page;
    deviceType_ = type;
    // Page and type are both set by now, because page and deviceType share this signal and
    // listeners may read either. The rebuild afterwards brings the title in line.
    Q_EMIT pageChanged();
    rebuild();
}

void SettingsPhoneController::openDevicePage(ClassroomDeviceType type) { showPage(Page::device, type); }

void SettingsPhoneController::openUploadLogPage() { showPage(Page::uploadLog, std::nullopt); }

void SettingsPhoneController::changeItem(const QString& key, const QVariant& value) {
    SettingsScreenScope* scope = watch_.scope();
    if (scope && scope->model()) scope->model()->changeItem(key, value);
}

void SettingsPhoneController::tapItem(const QString& key) {
    // Building anew, rather than reading sections_, checks the lock against the current state. The
    // first item with the key decides, and later ones are not looked at.
    for (const SettingsSectionConfig& section : buildSections())
        for (const auto& item : section.items) {
            if (item->key != key) continue;
            if (item->kind() != SettingsItemKind::navigation || item->locked) return;
            // The cast relies on the kind check just above.
            const auto& row = static_cast<const SettingsNavigationItemConfig&>(*item);
            // The action may rebuild this view and replace sections_, but the row belongs to the
            // list built for this loop and lives until the loop is left.
            if (row.onTap) row.onTap();
            return;
        }
}

void SettingsPhoneController::back() {
    if (page_ != Page::list) {
        showPage(Page::list, std::nullopt);
        return;
    }
    Q_EMIT leaveRequested();
}

}  // namespace app
