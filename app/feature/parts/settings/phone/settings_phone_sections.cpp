/*
 * Builds the phone settings page as a list of section configs, taking a snapshot of the
 * controller's state and the current language at the time of the call. Titles, device labels and
 * lock flags are plain values in the result, so a change in any of them shows only after another
 * build. Taps go through the callbacks in the actions. The two selected-device helpers turn a
 * stored device id into an option and then into text, which a caller can use for those labels.
 */
#include "feature/parts/settings/phone/settings_phone_sections.h"

#include <memory>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_catalog.h"

namespace app {

namespace {

// Item is deduced as the concrete config type, so the object is moved whole into shared storage
// and only the pointer is converted to the base. Passing a base object here would slice off the
// derived fields.
template <typename Item>
std::shared_ptr<const SettingsItemConfig> shared(Item item) {
    return std::make_shared<const Item>(std::move(item));
}

}  // namespace

QString settingsDeviceTypeDisplayName(ClassroomDeviceType type, const Translations& t) {
    switch (type) {
        case ClassroomDeviceType::speaker: return t.settings.deviceTypes.speaker();
        case ClassroomDeviceType::microphone: return t.settings.deviceTypes.microphone();
        case ClassroomDeviceType::camera: return t.settings.deviceTypes.camera();
    }
    // Reached only by a value outside the three enumerators, which gives a null string. With no
    // default case, a compiler that checks switches can point out a newly added type.
    return {};
}

std::optional<DeviceOption> settingsPhoneSelectedOption(const DeviceEntryState& entry,
                                                        const std::optional<std::string>& deviceId) {
    // The resolver settles the fallback and the loop only looks up its answer. With options mic1
    // and mic2 and a stored id mic9, it yields mic1 and the loop returns that option. The result
    // is a copy, so it stays valid after the entry changes.
    const std::optional<std::string> id = DeviceCubit::resolveSelectedDeviceId(entry.options, deviceId);
    if (!id) return std::nullopt;
    for (const DeviceOption& option : entry.options)
        if (option.id == *id) return option;
    return std::nullopt;
}

QString settingsPhoneSelectedDeviceLabel(const DeviceEntryState& entry, const std::optional<std::string>& deviceId,
                                         const Translations& t) {
    const std::optional<DeviceOption> option = settingsPhoneSelectedOption(entry, deviceId);
    // The default text depends on there being no option at all; an option whose label is empty
    // still yields an empty string.
    return option ? QString::fromStdString(option->label) : t.settings.device.defaultDevice();
}

std::vector<SettingsSectionConfig> buildSettingsSectionsForPhone(SettingsStateController& controller,
                                                                 const LocaleSettings& locale,
                                                                 SettingsPhoneSectionActions actions,
                                                                 bool showDeviceSettings) {
    const SettingsCatalog catalog(controller, locale);
    const Translations& t = locale.t();
    std::vector<SettingsSectionConfig> sections;
    sections.push_back({SettingsSection::training,
                        t.settings.sections.training(),
                        SettingsSectionIcon::training,
                        {shared(catalog.acousticEchoCancellation()), shared(catalog.acousticNoiseSuppression()),
                         shared(catalog.acousticGainControl()), shared(catalog.virtualBackground()),
                         shared(catalog.networkQosPreference())}});

    if (showDeviceSettings) {
        SettingsSectionConfig device{SettingsSection::device, t.settings.sections.device(),
                                     SettingsSectionIcon::device, {}};
        const SettingsCubitState& state = controller.state();
        for (ClassroomDeviceType type : kClassroomDeviceTypes) {
            SettingsNavigationItemConfig row;
            row.key = QStringLiteral("phone_device_") + QString::fromLatin1(classroomDeviceTypeName(type).data());
            row.title = settingsDeviceTypeDisplayName(type, t);
            // Without a label callback the trailing text keeps its default. The callback runs
            // here, during the build, and is not kept by the row.
            if (actions.selectedDeviceLabel) row.trailingText = actions.selectedDeviceLabel(type);
            row.locked = state.isDeviceForced(type);
            // Each row copies the callback and its own type, because the actions and the loop
            // variable are gone when the tap comes. The inner check makes a tap without a callback
            // do nothing, where calling an empty std::function would throw.
            row.onTap = [open = actions.openDevicePage, type] {
                if (open) open(type);
            };
            device.items.push_back(shared(std::move(row)));
        }
        sections.push_back(std::move(device));
    }

    SettingsNavigationItemConfig upload;
    upload.key = QStringLiteral("uploadLog");
    upload.title = t.settings.uploadLog.title();
    // Moving is fine here because this is the last use of the actions, and just one row needs this
    // callback.
    upload.onTap = [open = std::move(actions.openUploadLogPage)] {
        if (open) open();
    };
    sections.push_back({SettingsSection::uploadLog,
                        t.settings.sections.other(),
                        SettingsSectionIcon::uploadLog,
                        {shared(catalog.encoderStrategy()), shared(catalog.decoderStrategy()), shared(std::move(upload))}});
    return sections;
}

}  // namespace app
