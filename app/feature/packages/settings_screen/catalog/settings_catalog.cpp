/*
 * Turns the current settings state and translated texts into item descriptions that a settings
 * screen can show and change. Each option method gathers its texts, its value and its update, and
 * hands them to switchOf or radioItem, which fill the item and wire its callback to the
 * controller. Reading goes through the state, while writing goes through dispatched updates, so an
 * item is a snapshot that does not follow later changes. buildSettingsSectionsForTablet gathers
 * the items into ordered sections.
 */
#include "feature/packages/settings_screen/catalog/settings_catalog.h"

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"

namespace app {

namespace {

// An update is a const member of the state that returns a changed copy, so the state it is called
// on stays as it was.
template <typename T>
using TypedUpdate = SettingsCubitState (SettingsCubitState::*)(T) const;

// The callback of an option: the update applied to the state current at
// dispatch.
template <typename T>
std::function<void(T)> dispatching(SettingsStateController& controller,
                                   SettingsCubitState (SettingsCubitState::*update)(T) const) {
    // The lambda keeps a reference to the controller and a copy of the member pointer, but nothing
    // of the catalog or the item. Say two switches were built from the same state: flipping one
    // and then the other runs the second update on a state that already holds the first change.
    return [&controller, update](T value) {
        controller.dispatch([update, value](const SettingsCubitState& current) { return (current.*update)(value); });
    };
}

// Fills a radio group from its parts. An empty value means that no option shows as selected.
// Callers name T explicitly because a plain strategy converts to std::optional<T> only when T is
// not being deduced from that argument.
template <typename T>
SettingsRadioGroupItemConfig<T> radioItem(SettingsStateController& controller, QString key, QString title,
                                          QString description, std::optional<T> value, bool locked,
                                          std::vector<SettingsOption<T>> options, TypedUpdate<T> update) {
    SettingsRadioGroupItemConfig<T> item;
    item.key = std::move(key);
    item.title = std::move(title);
    item.description = std::move(description);
    item.locked = locked;
    item.value = value;
    item.options = std::move(options);
    item.onChanged = dispatching<T>(controller, update);
    return item;
}

}  // namespace

std::string_view settingsSectionIconName(SettingsSectionIcon icon) {
    switch (icon) {
        case SettingsSectionIcon::training: return "training";
        case SettingsSectionIcon::device: return "device";
        case SettingsSectionIcon::uploadLog: return "uploadLog";
    }
    // Reached only by a value outside the enumeration, which is then shown as training. A new icon
    // needs its own case above, or it would silently take this name.
    return "training";
}

// Gives the qualified form, for example "SettingsSectionIcon.device".
std::string toString(SettingsSectionIcon icon) {
    return "SettingsSectionIcon." + std::string(settingsSectionIconName(icon));
}

SettingsCatalog::SettingsCatalog(SettingsStateController& controller, const LocaleSettings& locale)
    : controller_(&controller), locale_(&locale) {}

// Read through the controller at each call and not stored, so one catalog can serve several states
// in turn.
const SettingsCubitState& SettingsCatalog::state() const { return controller_->state(); }

const Translations& SettingsCatalog::t() const { return locale_->t(); }

SettingsSwitchItemConfig SettingsCatalog::acousticEchoCancellation() const {
    const auto& texts = t().settings.training.echoCancellation;
    // The key is what SettingsCatalogModel::changeItem searches for, and the first match wins, so
    // keys must be unique across all sections. The last two arguments read and change the same
    // option that the forced field locks.
    return switchOf(QStringLiteral("isAcousticEchoCancellationEnabled"), &SettingsValues::isAcousticEchoCancellationEnabled, texts.title(), texts.tip(),
                    &SettingsCubitState::isAcousticEchoCancellationEnabled,
                    &SettingsCubitState::updateEchoCancellationEnabled);
}

SettingsSwitchItemConfig SettingsCatalog::acousticNoiseSuppression() const {
    const auto& texts = t().settings.training.aiNoiseSuppression;
    return switchOf(QStringLiteral("isAcousticNoiseSuppressionEnabled"), &SettingsValues::isAcousticNoiseSuppressionEnabled, texts.title(), texts.tip(),
                    &SettingsCubitState::isAcousticNoiseSuppressionEnabled,
                    &SettingsCubitState::updateAiNoiseReductionEnabled);
}

SettingsSwitchItemConfig SettingsCatalog::acousticGainControl() const {
    const auto& texts = t().settings.training.automaticGainControl;
    return switchOf(QStringLiteral("isAcousticGainControlEnabled"), &SettingsValues::isAcousticGainControlEnabled, texts.title(), texts.tip(),
                    &SettingsCubitState::isAcousticGainControlEnabled,
                    &SettingsCubitState::updateAutomaticGainControlEnabled);
}

SettingsSwitchItemConfig SettingsCatalog::virtualBackground() const {
    // This switch has no explanatory tip, so its description is left empty.
    return switchOf(QStringLiteral("isVirtualBackgroundEnabled"), &SettingsValues::isVirtualBackgroundEnabled, t().settings.training.virtualBackground.title(),
                    std::nullopt, &SettingsCubitState::isVirtualBackgroundEnabled,
                    &SettingsCubitState::updateVirtualBackgroundEnabled);
}

// The three member pointers must name the same option. Their types are the same for every switch,
// so the compiler accepts a mixed-up set, which would show one setting and change another.
SettingsSwitchItemConfig SettingsCatalog::switchOf(QString key, std::optional<bool> SettingsValues::*field, QString title,
                                                   std::optional<QString> description,
                                                   bool (SettingsCubitState::*value)() const,
                                                   SettingsCubitState (SettingsCubitState::*update)(bool) const) const {
    SettingsSwitchItemConfig item;
    item.key = std::move(key);
    item.title = std::move(title);
    item.description = std::move(description);
    // What counts is whether a forced value exists, not what it is: an option forced to false is
    // locked just like one forced to true.
    item.locked = (state().settingsForces.*field).has_value();
    item.value = (state().*value)();
    item.onChanged = dispatching<bool>(*controller_, update);
    return item;
}

SettingsRadioGroupItemConfig<TrtcEncoderStrategy> SettingsCatalog::encoderStrategy() const {
    const auto& texts = t().settings.training.encoderStrategy;
    // Display order, not the order of the enumeration.
    std::vector<SettingsOption<TrtcEncoderStrategy>> options{
        {TrtcEncoderStrategy::preferHardware, texts.hardware()},
        {TrtcEncoderStrategy::preferSoftware, texts.software()},
    };
    // The encoder's value is passed on unfolded, unlike the decoder's, so a radio option shows as
    // selected only when the state holds exactly that strategy.
    return radioItem<TrtcEncoderStrategy>(*controller_, QStringLiteral("encoderStrategy"), texts.title(), texts.tip(),
                                          state().encoderStrategy(), state().settingsForces.encoderStrategy.has_value(),
                                          std::move(options), &SettingsCubitState::updateEncoderStrategy);
}

SettingsRadioGroupItemConfig<TrtcDecoderStrategy> SettingsCatalog::decoderStrategy() const {
    const auto& texts = t().settings.training.decoderStrategy;
    // The options carry the force strategies, so choosing one stores a force value even if the
    // state held a prefer value before.
    std::vector<SettingsOption<TrtcDecoderStrategy>> options{
        {TrtcDecoderStrategy::forceHardware, texts.hardware()},
        {TrtcDecoderStrategy::forceSoftware, texts.software()},
    };
    return radioItem<TrtcDecoderStrategy>(*controller_, QStringLiteral("decoderStrategy"), texts.title(), texts.tip(),
                                          shownDecoderStrategy(state().decoderStrategy()),
                                          state().settingsForces.decoderStrategy.has_value(), std::move(options),
                                          &SettingsCubitState::updateDecoderStrategy);
}

SettingsRadioGroupItemConfig<TrtcNetworkQosPreference> SettingsCatalog::networkQosPreference() const {
    const auto& texts = t().settings.training.network;
    // The order here is the order in which the options are listed, with clarity first.
    std::vector<SettingsOption<TrtcNetworkQosPreference>> options{
        {TrtcNetworkQosPreference::clear, texts.clear()},
        {TrtcNetworkQosPreference::smooth, texts.smooth()},
    };
    return radioItem<TrtcNetworkQosPreference>(
        *controller_, QStringLiteral("networkQosPreference"), texts.title(), texts.tip(),
        state().networkQosPreference(), state().settingsForces.networkQosPreference.has_value(), std::move(options),
        &SettingsCubitState::updateNetworkQosPreference);
}

// Each prefer strategy shares the result of its force counterpart: preferSoftware and
// forceSoftware both give forceSoftware. With no default branch, a compiler can warn when a new
// strategy has no case here.
std::optional<TrtcDecoderStrategy> SettingsCatalog::shownDecoderStrategy(TrtcDecoderStrategy strategy) {
    switch (strategy) {
        case TrtcDecoderStrategy::preferHardware:
        case TrtcDecoderStrategy::forceHardware: return TrtcDecoderStrategy::forceHardware;
        case TrtcDecoderStrategy::preferSoftware:
        case TrtcDecoderStrategy::forceSoftware: return TrtcDecoderStrategy::forceSoftware;
    }
    return std::nullopt;
}

std::vector<SettingsSectionConfig> buildSettingsSectionsForTablet(SettingsStateController& controller,
                                                                  const LocaleSettings& locale) {
    // The catalog may end with this function, because the callbacks in the returned items refer to
    // the controller and not to the catalog.
    const SettingsCatalog catalog(controller, locale);
    const Translations& t = locale.t();
    // Items differ in type, so each is moved into its own shared object and held by the common
    // base. The object keeps its concrete type, which lets a visitor tell switches from radio
    // groups later. Being const, it can be shared between copies of a section without one changing
    // another.
    const auto shared = [](auto item) -> std::shared_ptr<const SettingsItemConfig> {
        return std::make_shared<const decltype(item)>(std::move(item));
    };
    std::vector<SettingsSectionConfig> sections;
    // The order of the calls in the braces is the order of the items on the screen.
    sections.push_back({SettingsSection::training,
                        t.settings.sections.training(),
                        SettingsSectionIcon::training,
                        {shared(catalog.acousticEchoCancellation()), shared(catalog.acousticNoiseSuppression()),
                         shared(catalog.acousticGainControl()), shared(catalog.virtualBackground()),
                         shared(catalog.encoderStrategy()), shared(catalog.decoderStrategy()),
                         shared(catalog.networkQosPreference())}});
    // Device and upload log carry no items, so a search by item key finds nothing in them.
    sections.push_back({SettingsSection::device, t.settings.sections.device(), SettingsSectionIcon::device, {}});
    sections.push_back({SettingsSection::uploadLog, t.settings.uploadLog.title(), SettingsSectionIcon::uploadLog, {}});
    return sections;
}

}  // namespace app
