#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"

#include <utility>

namespace app {

SettingsCatalogModel::SettingsCatalogModel(SettingsStateController& controller, Changes changes,
                                           const LocaleSettings& locale, QObject* parent)
    : QObject(parent), controller_(&controller), changes_(std::move(changes)), locale_(&locale) {}

SettingsCatalogModel::~SettingsCatalogModel() = default;

QVariantList SettingsCatalogModel::sections() const { return {}; }

QString SettingsCatalogModel::selectedSection() const { return {}; }

SettingsSectionGadget SettingsCatalogModel::shownSection() const { return {}; }

bool SettingsCatalogModel::trainingHasLockedItem() const { return false; }

void SettingsCatalogModel::changeItem(const QString&, const QVariant&) {}

void SettingsCatalogModel::selectSection(const QString&) {}

}  // namespace app
