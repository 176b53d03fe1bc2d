#pragma once
// The sections of the phone settings layout and what its device rows show.
//
// buildSettingsSectionsForPhone gives, in order:
//  - training ("Training Settings"): echo cancellation, noise suppression,
//    gain control, virtual background and network preference;
//  - only with the device settings, device ("Device Settings"): one
//    navigation row per type (speaker, microphone, camera), keyed
//    "phone_device_<type>", titled with the type's name, its trailing text
//    the type's selected-device label, locked while the settings force a
//    device id for the type, its tap opening that type's page;
//  - uploadLog ("Other Settings"): encoder, decoder, then the "Upload Logs"
//    row (key "uploadLog", never locked, no trailing text) whose tap opens
//    the upload page.
// The items come from the settings catalog over the controller, so their
// values and changes are the catalog's.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "feature/enums/classroom_device_type.h"
#include "feature/packages/devices/device_types.h"
#include "feature/packages/settings_screen/catalog/settings_item_config.h"

namespace app {

class LocaleSettings;
class SettingsStateController;
struct Translations;

// "Speaker", "Microphone", "Camera" in the current language.
QString settingsDeviceTypeDisplayName(ClassroomDeviceType type, const Translations& t);

// The option a device page shows as selected: none without options, else the
// option with that id, else (no id, or one no longer listed) the first one.
std::optional<DeviceOption> settingsPhoneSelectedOption(const DeviceEntryState& entry,
                                                        const std::optional<std::string>& deviceId);

// The selected option's label, or "Default Device" when there is none.
QString settingsPhoneSelectedDeviceLabel(const DeviceEntryState& entry, const std::optional<std::string>& deviceId,
                                         const Translations& t);

struct SettingsPhoneSectionActions {
    std::function<void(ClassroomDeviceType)> openDevicePage;
    std::function<void()> openUploadLogPage;
    std::function<QString(ClassroomDeviceType)> selectedDeviceLabel;
};

// The controller and the locale settings outlive the items' callbacks.
std::vector<SettingsSectionConfig> buildSettingsSectionsForPhone(SettingsStateController& controller,
                                                                 const LocaleSettings& locale,
                                                                 SettingsPhoneSectionActions actions,
                                                                 bool showDeviceSettings);

}  // namespace app
