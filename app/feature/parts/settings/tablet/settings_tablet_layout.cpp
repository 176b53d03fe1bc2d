/*
 * Reduces QML items to their kinds, groups those in one pass and hands the groups back as maps.
 * The groups cover all items in order without gaps, and an empty list gives no groups.
 */
#include "feature/parts/settings/tablet/settings_tablet_layout.h"

#include <QVariantMap>

#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"

namespace app {

namespace {

const QString kSwitch = QStringLiteral("switch");

QString kindOf(const QVariant& item) {
    if (item.canConvert<SettingsItemGadget>()) return item.value<SettingsItemGadget>().kind;
    // An item without a kind gives an empty string here, which is not a switch and so becomes a
    // tile.
    return item.toMap().value(QStringLiteral("kind")).toString();
}

}  // namespace

std::vector<SettingsTabletItemGroup> settingsTabletItemGroups(const std::vector<QString>& kinds) {
    std::vector<SettingsTabletItemGroup> groups;
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        const bool isSwitch = kinds[static_cast<std::size_t>(i)] == kSwitch;
        // Only the last group can grow. For radioGroup, switch, switch, the tile is {false, 0, 1},
        // the first switch opens {true, 1, 1}, and the second raises its count to 2.
        if (isSwitch && !groups.empty() && groups.back().switchBox) {
            ++groups.back().count;
        } else {
            groups.push_back(SettingsTabletItemGroup{isSwitch, i, 1});
        }
    }
    return groups;
}

QVariantList SettingsTabletLayout::itemGroups(const QVariantList& items) const {
    std::vector<QString> kinds;
    kinds.reserve(static_cast<std::size_t>(items.size()));
    for (const QVariant& item : items) kinds.push_back(kindOf(item));
    QVariantList out;
    for (const SettingsTabletItemGroup& group : settingsTabletItemGroups(kinds))
        out.push_back(QVariantMap{{QStringLiteral("switchBox"), group.switchBox},
                                  {QStringLiteral("first"), group.first},
                                  {QStringLiteral("count"), group.count}});
    return out;
}

}  // namespace app
