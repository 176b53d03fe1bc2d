/*
 * Turns catalog items and sections into the plain values QML reads. A section is converted item by
 * item: the visitor picks the conversion by the item's kind, and each conversion starts from the
 * fields the kinds share and then adds its own. Callbacks are not carried over, so a gadget can
 * show an item but not change it.
 */
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"

#include <QVariantMap>

#include "feature/packages/settings_screen/catalog/settings_item_config_visitor.h"

namespace app {

namespace {

QString latin1(std::string_view text) {
    // The view need not end in a null character, so its length goes along.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

class GadgetOfItem final : public SettingsItemConfigVisitor<SettingsItemGadget> {
public:
    SettingsItemGadget visitSwitch(const SettingsSwitchItemConfig& item) override {
        SettingsItemGadget out = common(item, QStringLiteral("switch"));
        out.value = item.value;
        return out;
    }
    SettingsItemGadget visitRadioGroup(const SettingsRadioGroupItem& item) override {
        SettingsItemGadget out = common(item, QStringLiteral("radioGroup"));
        const std::optional<QString> selected = item.valueName();
        // A null pointer in the variant reaches QML as null, where a default QVariant would be
        // undefined. A group with two options and none selected thus gives null, not an empty
        // name.
        out.value = selected ? QVariant(*selected) : QVariant::fromValue(nullptr);
        for (const SettingsOption<QString>& option : item.namedOptions())
            out.options.push_back(QVariantMap{{QStringLiteral("value"), option.value},
                                              {QStringLiteral("label"), option.label}});
        return out;
    }
    SettingsItemGadget visitNavigation(const SettingsNavigationItemConfig& item) override {
        SettingsItemGadget out = common(item, QStringLiteral("navigation"));
        out.value = QVariant::fromValue(nullptr);
        out.trailingText = item.trailingText.value_or(QString());
        return out;
    }

private:
    static SettingsItemGadget common(const SettingsItemConfig& item, QString kind) {
        SettingsItemGadget out;
        out.kind = std::move(kind);
        out.key = item.key;
        out.title = item.title;
        // QML gets an empty string both for a missing description and for an empty one;
        // hasDescription tells them apart.
        out.description = item.description.value_or(QString());
        out.hasDescription = item.description.has_value();
        out.locked = item.locked;
        return out;
    }
};

}  // namespace

SettingsItemGadget settingsItemGadget(const SettingsItemConfig& item) { return GadgetOfItem().visit(item); }

SettingsSectionGadget settingsSectionGadget(const SettingsSectionConfig& section) {
    SettingsSectionGadget out;
    out.section = latin1(section.section.name());
    out.title = section.title;
    out.icon = latin1(settingsSectionIconName(section.icon));
    for (const auto& item : section.items) out.items.push_back(QVariant::fromValue(settingsItemGadget(*item)));
    return out;
}

}  // namespace app
