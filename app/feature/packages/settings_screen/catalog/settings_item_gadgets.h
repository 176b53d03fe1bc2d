#pragma once
// The settings items and sections as QML reads them: plain values built from
// the catalog at every rebuild of its model (SettingsCatalogModel) by
// settingsItemGadget and settingsSectionGadget.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace app {

class SettingsItemConfig;
struct SettingsSectionConfig;

// One item of a section.
//     kind            "switch", "radioGroup" or "navigation"
//     key             the item's key ("isAcousticEchoCancellationEnabled", ...)
//     title           its title in the current language
//     description     its description; empty when it has none (hasDescription)
//     locked          the value is managed: the item offers no change
//     value           a switch's bool; a radio group's selected option's value
//                     (the enum member's name), null when none is selected;
//                     null for a navigation entry
//     options         a radio group's options in display order, each
//                     {value: name, label: text}; empty for other kinds
//     trailingText    a navigation entry's text at its end (empty: none)
struct SettingsItemGadget {
    Q_GADGET
    QML_VALUE_TYPE(settingsItem)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(bool hasDescription MEMBER hasDescription)
    Q_PROPERTY(bool locked MEMBER locked)
    Q_PROPERTY(QVariant value MEMBER value)
    Q_PROPERTY(QVariantList options MEMBER options)
    Q_PROPERTY(QString trailingText MEMBER trailingText)

public:
    QString kind;
    QString key;
    QString title;
    QString description;
    bool hasDescription = false;
    bool locked = false;
    QVariant value;
    QVariantList options;
    QString trailingText;

    bool operator==(const SettingsItemGadget&) const = default;
};

// One section with its items.
//     section   the section's name ("training", "device", "uploadLog")
//     title     its title in the current language
//     icon      its icon's name ("training", "device", "uploadLog")
//     items     its items (SettingsItemGadget values), in order
struct SettingsSectionGadget {
    Q_GADGET
    QML_VALUE_TYPE(settingsSection)
    Q_PROPERTY(QString section MEMBER section)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QVariantList items MEMBER items)

public:
    QString section;
    QString title;
    QString icon;
    QVariantList items;

    bool operator==(const SettingsSectionGadget&) const = default;
};

// The gadget of an item or of a section with its items.
SettingsItemGadget settingsItemGadget(const SettingsItemConfig& item);
SettingsSectionGadget settingsSectionGadget(const SettingsSectionConfig& section);

}  // namespace app
