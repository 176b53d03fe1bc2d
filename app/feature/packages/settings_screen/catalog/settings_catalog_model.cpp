/*
 * Presents the settings sections to QML as ready-made values and carries QML's changes back to the
 * controller. rebuild computes all exposed values at once and emits a single signal; it runs at
 * construction and again on state and language changes. Changes go the other way: changeItem and
 * selectSection dispatch to the controller and leave the stored values alone, which are refreshed
 * when the change comes back through the subscription.
 */
#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/settings_screen/catalog/settings_catalog.h"
#include "feature/packages/settings_screen/catalog/settings_item_config_visitor.h"

namespace app {

namespace {

// A value from QML for an item: a bool for a switch, an option's name for a
// radio group; anything else changes nothing.
class ChangeOfItem final : public SettingsItemConfigVisitor<void> {
public:
    // Only a reference is kept, so the visitor must not outlive the value. changeItem uses it as a
    // temporary within one expression.
    explicit ChangeOfItem(const QVariant& value) : value_(value) {}

    void visitSwitch(const SettingsSwitchItemConfig& item) override {
        // The type is tested exactly and not converted: the number 1 or the string "true" leaves a
        // switch as it is. The second test matters because calling an empty std::function throws.
        if (value_.typeId() == QMetaType::Bool && item.onChanged) item.onChanged(value_.toBool());
    }
    void visitRadioGroup(const SettingsRadioGroupItem& item) override {
        if (value_.typeId() == QMetaType::QString) item.chooseByName(value_.toString());
    }
    // A navigation item holds no value to change.
    void visitNavigation(const SettingsNavigationItemConfig&) override {}

private:
    const QVariant& value_;
};

}  // namespace

SettingsCatalogModel::SettingsCatalogModel(SettingsStateController& controller, Changes changes,
                                           const LocaleSettings& locale, QObject* parent)
    : QObject(parent), controller_(&controller), changes_(std::move(changes)), locale_(&locale) {
    // The first build comes before the subscriptions, so the properties are filled even when
    // changes_ is empty and no state change is ever reported.
    rebuild();
    if (changes_) stateChanges_ = changes_([this] { rebuild(); });
    localeChanges_ = locale_->getLocaleStream([this](AppLocale) { rebuild(); });
}

SettingsCatalogModel::~SettingsCatalogModel() = default;

void SettingsCatalogModel::rebuild() {
    const std::vector<SettingsSectionConfig> built = buildSettingsSectionsForTablet(*controller_, *locale_);
    const SettingsSection selected = controller_->state().selectedSection;
    QVariantList sections;
    std::optional<SettingsSectionGadget> shown;
    bool trainingLocked = false;
    for (const SettingsSectionConfig& section : built) {
        SettingsSectionGadget gadget = settingsSectionGadget(section);
        // The gadget is copied here because it is moved into the list below.
        if (!shown && section.section == selected) shown = gadget;
        if (section.section == SettingsSection::training)
            for (const auto& item : section.items) trainingLocked = trainingLocked || item->locked;
        sections.push_back(QVariant::fromValue(std::move(gadget)));
    }
    sections_ = std::move(sections);
    // Every section is listed: the selected one is always found.
    shownSection_ = shown ? *shown : sections_.value(0).value<SettingsSectionGadget>();
    selectedSection_ = shown ? shown->section : QString();
    trainingHasLockedItem_ = trainingLocked;
    // Emitted after all the members are set, so a handler reading several properties sees values
    // of the same build.
    Q_EMIT changed();
}

QVariantList SettingsCatalogModel::sections() const { return sections_; }

QString SettingsCatalogModel::selectedSection() const { return selectedSection_; }

SettingsSectionGadget SettingsCatalogModel::shownSection() const { return shownSection_; }

bool SettingsCatalogModel::trainingHasLockedItem() const { return trainingHasLockedItem_; }

void SettingsCatalogModel::changeItem(const QString& key, const QVariant& value) {
    // A fresh build: the item as the state is now.
    for (const SettingsSectionConfig& section : buildSettingsSectionsForTablet(*controller_, *locale_))
        for (const auto& item : section.items) {
            if (item->key != key) continue;
            // The lock is checked here too, so a value sent for a forced option is dropped
            // whatever the screen allowed.
            if (!item->locked) ChangeOfItem(value).visit(*item);
            return;
        }
}

void SettingsCatalogModel::selectSection(const QString& name) {
    const SettingsSection section = SettingsSection::fromName(name.toStdString());
    controller_->dispatch([section](const SettingsCubitState& s) { return s.selectSection(section); });
}

}  // namespace app
