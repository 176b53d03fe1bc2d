#pragma once
// How the tablet layout groups a section's items: a run of consecutive
// switches shares one bordered box, every other item is a tile of its own.
//
//     settingsTabletItemGroups({"switch", "switch", "radioGroup", "switch"})
//         → {box 0..1}, {tile 2}, {box 3}
//
// QML reads the groups through the SettingsTabletLayout singleton:
//     SettingsTabletLayout.itemGroups(items)  → [{switchBox, first, count}]
// with items given as SettingsItemGadget values (or objects with a `kind`).
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace app {

struct SettingsTabletItemGroup {
    // A box of switches; else one tile.
    bool switchBox = false;
    // The group's items: [first, first + count) of the section's items.
    int first = 0;
    int count = 0;

    bool operator==(const SettingsTabletItemGroup&) const = default;
};

std::vector<SettingsTabletItemGroup> settingsTabletItemGroups(const std::vector<QString>& kinds);

class SettingsTabletLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SettingsTabletLayout(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantList itemGroups(const QVariantList& items) const;
};

}  // namespace app
