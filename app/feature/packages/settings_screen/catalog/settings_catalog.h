#pragma once
// The training options of every settings screen, one operation per option,
// each giving a fresh item built from the controller's state at the call and
// the texts of the current language:
//  - value: the state's effective value (the decoder's folded to the two
//    options it offers: prefer or force hardware → forceHardware, prefer or
//    force software → forceSoftware);
//  - locked: the forced settings hold a value for the option;
//  - change: dispatches to the controller a transformation that applies the
//    option's update to the state current at dispatch (not the state the
//    item was built from), so quick changes of several items all land.
// Nothing is cached: a language switch or a new state shows in the next
// item built.
//
// buildSettingsSectionsForTablet gives the sections of the tablet and desktop
// layouts: training (the seven options), device and upload logs (no items).
#include <optional>
#include <vector>

#include "feature/enums/trtc_settings_types.h"
#include "feature/packages/settings_screen/catalog/settings_item_config.h"

namespace app {

class LocaleSettings;
class SettingsCubitState;
class SettingsStateController;
struct SettingsValues;
struct Translations;

class SettingsCatalog {
public:
    // Both outlive the catalog and the change callbacks of its items.
    SettingsCatalog(SettingsStateController& controller, const LocaleSettings& locale);

    SettingsSwitchItemConfig acousticEchoCancellation() const;
    SettingsSwitchItemConfig acousticNoiseSuppression() const;
    SettingsSwitchItemConfig acousticGainControl() const;
    SettingsSwitchItemConfig virtualBackground() const;
    // Options: Hardware (preferHardware), Software (preferSoftware).
    SettingsRadioGroupItemConfig<TrtcEncoderStrategy> encoderStrategy() const;
    // Options: Hardware (forceHardware), Software (forceSoftware).
    SettingsRadioGroupItemConfig<TrtcDecoderStrategy> decoderStrategy() const;
    // Options: Clarity (clear), Smoothness (smooth).
    SettingsRadioGroupItemConfig<TrtcNetworkQosPreference> networkQosPreference() const;

    // The decoder option a strategy shows as selected; none for a value that
    // is no strategy.
    static std::optional<TrtcDecoderStrategy> shownDecoderStrategy(TrtcDecoderStrategy strategy);

private:
    // A switch showing the effective value, locked while `field` is forced.
    SettingsSwitchItemConfig switchOf(QString key, std::optional<bool> SettingsValues::*field, QString title,
                                      std::optional<QString> description, bool (SettingsCubitState::*value)() const,
                                      SettingsCubitState (SettingsCubitState::*update)(bool) const) const;
    const SettingsCubitState& state() const;
    const Translations& t() const;

    SettingsStateController* controller_;
    const LocaleSettings* locale_;
};

// Training (the seven options in order), device and upload logs, over one
// catalog on the controller.
std::vector<SettingsSectionConfig> buildSettingsSectionsForTablet(SettingsStateController& controller,
                                                                  const LocaleSettings& locale);

}  // namespace app
