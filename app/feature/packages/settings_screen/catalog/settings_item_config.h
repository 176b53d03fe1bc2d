#pragma once
// The items of the settings screens: plain values built afresh from the
// settings state at every build of a screen (SettingsCatalog) and discarded
// after it.
//
// Three kinds of item share a key, a title, an optional description and a
// lock (the value is forced: the item offers no change):
//  - SettingsSwitchItemConfig        a bool and its change callback;
//  - SettingsRadioGroupItemConfig<T> the selected T (or none), the options in
//                                    display order and the change callback;
//                                    SettingsRadioGroupItem is the same group
//                                    with its options by their names, for
//                                    renderers that do not know T;
//  - SettingsNavigationItemConfig    a trailing text and a tap callback.
// A callback changes settings through the screen's controller; it returns
// nothing and never waits. Renderers leave a locked item's callback unused.
// SettingsItemConfigVisitor (settings_item_config_visitor.h) turns items
// into controls by their kind.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/enums/settings_section.h"

namespace app {

// The menu icon of a section, in this order.
enum class SettingsSectionIcon { training, device, uploadLog };

// "training", "device", "uploadLog".
std::string_view settingsSectionIconName(SettingsSectionIcon icon);
// "SettingsSectionIcon.training", ...
std::string toString(SettingsSectionIcon icon);

enum class SettingsItemKind { switchItem, radioGroup, navigation };

class SettingsItemConfig {
public:
    virtual ~SettingsItemConfig() = default;
    virtual SettingsItemKind kind() const = 0;

    // For a training option, its key among the settings values.
    QString key;
    QString title;
    // Shown as the item's explanation.
    std::optional<QString> description;
    // The value is forced: the item offers no change.
    bool locked = false;

protected:
    SettingsItemConfig() = default;
    SettingsItemConfig(const SettingsItemConfig&) = default;
    SettingsItemConfig& operator=(const SettingsItemConfig&) = default;
};

class SettingsSwitchItemConfig final : public SettingsItemConfig {
public:
    SettingsItemKind kind() const override { return SettingsItemKind::switchItem; }

    bool value = false;
    std::function<void(bool)> onChanged;
};

template <typename T>
struct SettingsOption {
    T value;
    QString label;
};

// A radio group whatever its value type: its options by the names of their
// values.
class SettingsRadioGroupItem : public SettingsItemConfig {
public:
    SettingsItemKind kind() const override { return SettingsItemKind::radioGroup; }

    // The options in display order: the value's name and the label.
    virtual std::vector<SettingsOption<QString>> namedOptions() const = 0;
    // The selected value's name; none when no option is selected.
    virtual std::optional<QString> valueName() const = 0;
    // Calls the change callback with the option of that name; false, calling
    // nothing, when no option has that name or there is no callback.
    virtual bool chooseByName(const QString& name) const = 0;
};

// T is one of the settings' option types (a class enumeration with name()).
template <typename T>
class SettingsRadioGroupItemConfig final : public SettingsRadioGroupItem {
public:
    std::optional<T> value;
    std::vector<SettingsOption<T>> options;
    std::function<void(T)> onChanged;

    std::vector<SettingsOption<QString>> namedOptions() const override {
        std::vector<SettingsOption<QString>> out;
        out.reserve(options.size());
        for (const SettingsOption<T>& option : options) out.push_back({nameOf(option.value), option.label});
        return out;
    }
    std::optional<QString> valueName() const override {
        if (!value) return std::nullopt;
        return nameOf(*value);
    }
    bool chooseByName(const QString& name) const override {
        if (!onChanged) return false;
        for (const SettingsOption<T>& option : options)
            if (nameOf(option.value) == name) {
                onChanged(option.value);
                return true;
            }
        return false;
    }

private:
    static QString nameOf(T v) {
        const std::string_view name = v.name();
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
};

class SettingsNavigationItemConfig final : public SettingsItemConfig {
public:
    SettingsItemKind kind() const override { return SettingsItemKind::navigation; }

    std::optional<QString> trailingText;
    std::function<void()> onTap;
};

// One section of a settings screen with its items in display order (the
// device and upload-log sections have none: their content is a panel).
struct SettingsSectionConfig {
    SettingsSection section = SettingsSection::training;
    QString title;
    SettingsSectionIcon icon = SettingsSectionIcon::training;
    std::vector<std::shared_ptr<const SettingsItemConfig>> items;
};

}  // namespace app
