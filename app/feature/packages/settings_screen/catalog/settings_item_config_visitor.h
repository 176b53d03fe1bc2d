#pragma once
// How a layout turns settings items into its controls: one operation per
// kind of item, each taking the item and giving the control for it; visit()
// picks the operation by the item's kind.
//
//     class Rows : public SettingsItemConfigVisitor<Row> { ... };
//     for (const auto& item : section.items) rows.push_back(visitor.visit(*item));
#include <stdexcept>

#include "feature/packages/settings_screen/catalog/settings_item_config.h"

namespace app {

template <typename Control>
class SettingsItemConfigVisitor {
public:
    virtual ~SettingsItemConfigVisitor() = default;

    virtual Control visitSwitch(const SettingsSwitchItemConfig& item) = 0;
    virtual Control visitRadioGroup(const SettingsRadioGroupItem& item) = 0;
    virtual Control visitNavigation(const SettingsNavigationItemConfig& item) = 0;

    Control visit(const SettingsItemConfig& item) {
        switch (item.kind()) {
            case SettingsItemKind::switchItem: return visitSwitch(static_cast<const SettingsSwitchItemConfig&>(item));
            case SettingsItemKind::radioGroup: return visitRadioGroup(static_cast<const SettingsRadioGroupItem&>(item));
            case SettingsItemKind::navigation:
                return visitNavigation(static_cast<const SettingsNavigationItemConfig&>(item));
        }
        throw std::logic_error("SettingsItemConfigVisitor: an item of no known kind");
    }
};

}  // namespace app
