// The settings catalog on a fake controller: the items' texts in both
// languages, their values and locks from the state, and their changes
// through the controller.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/packages/settings_screen/catalog/settings_catalog.h"
#include "feature/packages/settings_screen/catalog/settings_item_config_visitor.h"
#include "testsupport/settings_screen_fixture.h"

namespace {

using app::SettingsCubitState;
using app::TrtcDecoderStrategy;
using app::TrtcEncoderStrategy;
using app::TrtcNetworkQosPreference;
using settingstest::FakeSettingsController;

// An item as a layout sees it through the visitor.
struct Row {
    // Set by the visitor method that was called, so an item sent to the wrong method shows up as a
    // difference.
    std::string kind;
    std::string key;
    std::string title;
    // An item without a description stays apart from one whose description is empty; the virtual
    // background switch is such an item.
    std::optional<std::string> description;
    // value name = label, in display order
    std::vector<std::pair<std::string, std::string>> options;
    // Compares member by member, vectors in order, so options that are right but swapped count as
    // a difference.
    bool operator==(const Row&) const = default;
};

// Lets the test library print a row in words when a comparison fails. It has to stand in the
// namespace of Row to be found there.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    os << r.kind << " " << r.key << " \"" << r.title << "\" \"" << r.description.value_or("(none)") << "\"";
    for (const auto& [value, label] : r.options) os << " " << value << "=" << label;
    return os;
}

// Turns the catalog's items into plain rows that can be compared and printed. The inherited
// visit() leads to the method for the item's kind; switches and navigation items need just the
// shared part, and a radio group adds its options.
class RowOfItem final : public app::SettingsItemConfigVisitor<Row> {
public:
    Row visitSwitch(const app::SettingsSwitchItemConfig& item) override { return common(item, "switch"); }
    // namedOptions() gives each option's value as a name, so the row holds text such as
    // "preferHardware" and needs no enum type of its own.
    Row visitRadioGroup(const app::SettingsRadioGroupItem& item) override {
        Row row = common(item, "radioGroup");
        for (const auto& option : item.namedOptions())
            row.options.emplace_back(option.value.toStdString(), option.label.toStdString());
        return row;
    }
    Row visitNavigation(const app::SettingsNavigationItemConfig& item) override { return common(item, "navigation"); }

private:
    // Fills what the item kinds have in common. The options stay empty here, and visitRadioGroup()
    // appends them afterwards.
    static Row common(const app::SettingsItemConfig& item, std::string kind) {
        Row row{std::move(kind), item.key.toStdString(), item.title.toStdString(), std::nullopt, {}};
        // Copied only when present: reading an empty optional would be undefined.
        if (item.description) row.description = item.description->toStdString();
        return row;
    }
};

struct SectionRows {
    std::string section;
    std::string title;
    std::string icon;
    std::vector<Row> items;
    bool operator==(const SectionRows&) const = default;
};

// Puts each item on a line of its own, so two long sections can be compared by eye in a failure
// message.
std::ostream& operator<<(std::ostream& os, const SectionRows& s) {
    os << s.section << " \"" << s.title << "\" " << s.icon << " [";
    for (const Row& r : s.items) os << "\n  " << r;
    return os << "]";
}

// Copies all texts into strings of its own, so the rows stay valid after the sections they were
// read from are gone, and do not change with a later language switch.
std::vector<SectionRows> rowsOf(const std::vector<app::SettingsSectionConfig>& sections) {
    std::vector<SectionRows> out;
    RowOfItem visitor;
    for (const app::SettingsSectionConfig& section : sections) {
        SectionRows rows{std::string(section.section.name()), section.title.toStdString(), toString(section.icon), {}};
        for (const auto& item : section.items) rows.items.push_back(visitor.visit(*item));
        // The rows are moved and not copied; nothing reads them after this line.
        out.push_back(std::move(rows));
    }
    return out;
}

class SettingsCatalogTest : public testing::Test {
protected:
    // Makes a new catalog over the shared controller and locale on each call, so an item taken
    // from it reflects the state and language set just before.
    app::SettingsCatalog catalog() { return app::SettingsCatalog(controller, locale); }
    // The key of every locked item of the training section.
    std::vector<std::string> lockedKeys() {
        std::vector<std::string> out;
        const std::vector<app::SettingsSectionConfig> sections = app::buildSettingsSectionsForTablet(controller, locale);
        // Looks at the first section alone, which is the training one. In this list of sections
        // the other two have no items, so no lock can be missed there. The items are held by
        // pointer and the keys are copied out before the sections go.
        for (const auto& item : sections.front().items)
            if (item->locked) out.push_back(item->key.toStdString());
        return out;
    }

    // The test library builds a new fixture for each test, so states and dispatch counts start
    // afresh and no test sees another's changes.
    FakeSettingsController controller;
    app::LocaleSettings locale;
};

TEST_F(SettingsCatalogTest, TheSectionsListTheirItemsWithTheTextsOfTheCurrentLanguage) {
    const std::vector<SectionRows> english{
        {"training",
         "Training Settings",
         "SettingsSectionIcon.training",
         {
             {"switch", "isAcousticEchoCancellationEnabled", "Echo Cancellation",
              "Prevents sound from your speakers from being picked up by your microphone and echoed back to the "
              "other participant.",
              {}},
             {"switch", "isAcousticNoiseSuppressionEnabled", "AI Noise Suppression",
              "Reduces background noise so the other participant can hear you more clearly.", {}},
             {"switch", "isAcousticGainControlEnabled", "Automatic Volume Adjustment",
              "Automatically adjusts your microphone volume so the other participant can hear you clearly and "
              "consistently.",
              {}},
             {"switch", "isVirtualBackgroundEnabled", "Virtual Background", std::nullopt, {}},
             {"radioGroup", "encoderStrategy", "Encoding Mode",
              "If the other participant reports visual glitches or a black screen when viewing your camera or screen "
              "share, switch the encoding mode to Software.",
              {{"preferHardware", "Hardware"}, {"preferSoftware", "Software"}}},
             {"radioGroup", "decoderStrategy", "Decoding Mode",
              "If you experience visual glitches or a black screen during training, switch the decoding mode to "
              "Software.",
              {{"forceHardware", "Hardware"}, {"forceSoftware", "Software"}}},
             {"radioGroup", "networkQosPreference", "Network",
              "When the network is unstable, Clarity prioritizes image sharpness, while Smoothness prioritizes smooth "
              "playback.",
              {{"clear", "Clarity"}, {"smooth", "Smoothness"}}},
         }},
        {"device", "Device Settings", "SettingsSectionIcon.device", {}},
        {"uploadLog", "Upload Logs", "SettingsSectionIcon.uploadLog", {}},
    };
    const std::vector<SectionRows> chinese{
        {"training",
         "训练设置",
         "SettingsSectionIcon.training",
         {
             {"switch", "isAcousticEchoCancellationEnabled", "回音消除功能",
              "消除麦克风收录到的扬声器声音，防止对方听到自己说话的回音", {}},
             {"switch", "isAcousticNoiseSuppressionEnabled", "AI降噪功能",
              "降低您背景中的噪音，让对方更清晰地听到您的声音", {}},
             {"switch", "isAcousticGainControlEnabled", "音量自动调节",
              "自动调整麦克风的音量大小，让对方听到的声音更稳定清晰", {}},
             {"switch", "isVirtualBackgroundEnabled", "虚拟背景", std::nullopt, {}},
             {"radioGroup", "encoderStrategy", "编码模式",
              "如对方反馈您的摄像头画面、屏幕共享画面出现花屏、黑屏等问题，请尝试切换到“软件编码”",
              {{"preferHardware", "硬件编码"}, {"preferSoftware", "软件编码"}}},
             {"radioGroup", "decoderStrategy", "解码模式", "如您训练中出现花屏、黑屏等问题，请切换为“软件解码”",
              {{"forceHardware", "硬件解码"}, {"forceSoftware", "软件解码"}}},
             {"radioGroup", "networkQosPreference", "网络",
              "网络不稳定时，清晰度优先尽可能保证画面清晰，流畅度优先尽可能保证画面流畅",
              {{"clear", "清晰度优先"}, {"smooth", "流畅度优先"}}},
         }},
        {"device", "设备设置", "SettingsSectionIcon.device", {}},
        {"uploadLog", "上传日志", "SettingsSectionIcon.uploadLog", {}},
    };
    // Chinese comes first and again last: the third round shows that nothing of the English texts
    // remains after switching back. The expected lists are held by reference, which is fine
    // because they are declared above and outlive this array.
    const struct {
        app::AppLocale locale;
        const std::vector<SectionRows>& expected;
    } cases[] = {{app::AppLocale::zhHans, chinese}, {app::AppLocale::en, english}, {app::AppLocale::zhHans, chinese}};
    for (const auto& c : cases) {
        SCOPED_TRACE(app::toString(c.locale).toStdString());
        // Has to come before the sections are built, since their texts are taken in the language
        // of that moment.
        locale.setLocaleSync(c.locale);
        const std::vector<SectionRows> built = rowsOf(app::buildSettingsSectionsForTablet(controller, locale));
        // Checked with an assertion because the lines below index into the result. The item counts
        // follow on their own, so a missing item is reported briefly before the full comparison
        // prints everything.
        ASSERT_EQ(built.size(), 3u);
        EXPECT_EQ(built[0].items.size(), 7u);
        EXPECT_EQ(built[1].items.size(), 0u);
        EXPECT_EQ(built[2].items.size(), 0u);
        for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i], c.expected[i]);
    }
}

// One catalog across a language switch: its next item is in the new
// language.
TEST_F(SettingsCatalogTest, AfterALanguageSwitchTheNextItemIsInTheNewLanguage) {
    locale.setLocaleSync(app::AppLocale::zhHans);
    // Made while Chinese is current and kept across the switch. The language is therefore looked
    // up when an item is asked for, not when the catalog is made.
    const app::SettingsCatalog shared = catalog();
    EXPECT_EQ(shared.networkQosPreference().options.front().label, QStringLiteral("清晰度优先"));
    locale.setLocaleSync(app::AppLocale::en);
    const auto network = shared.networkQosPreference();
    EXPECT_EQ(network.title, QStringLiteral("Network"));
    EXPECT_EQ(network.options.front().label, QStringLiteral("Clarity"));
    EXPECT_EQ(shared.acousticEchoCancellation().title, QStringLiteral("Echo Cancellation"));
}

TEST_F(SettingsCatalogTest, TheDecoderShowsItsStrategyFoldedToTheTwoItOffers) {
    // The group offers only the two "force" values, so each "prefer" value is shown as the "force"
    // value of the same side, and an empty state shows hardware. The cases take the value from the
    // defaults, from the user's own settings and from the forces in turn, to show that the folding
    // does not depend on where the value came from.
    const struct {
        std::function<void(SettingsCubitState&)> set;
        const char* name;
        TrtcDecoderStrategy shown;
    } cases[] = {
        {[](SettingsCubitState&) {}, "nothing set", TrtcDecoderStrategy::forceHardware},
        {[](SettingsCubitState& s) { s.settingsDefaults.decoderStrategy = TrtcDecoderStrategy::preferHardware; },
         "default preferHardware", TrtcDecoderStrategy::forceHardware},
        {[](SettingsCubitState& s) { s.localSettings.decoderStrategy = TrtcDecoderStrategy::preferSoftware; },
         "local preferSoftware", TrtcDecoderStrategy::forceSoftware},
        {[](SettingsCubitState& s) { s.localSettings.decoderStrategy = TrtcDecoderStrategy::forceSoftware; },
         "local forceSoftware", TrtcDecoderStrategy::forceSoftware},
        {[](SettingsCubitState& s) {
             // The forced value wins first and is folded afterwards: software is stored locally,
             // preferHardware is forced, and forceHardware is what shows.
             s.localSettings.decoderStrategy = TrtcDecoderStrategy::forceSoftware;
             s.settingsForces.decoderStrategy = TrtcDecoderStrategy::preferHardware;
         },
         "forced preferHardware over local software", TrtcDecoderStrategy::forceHardware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsCubitState state;
        c.set(state);
        controller.setState(state);
        const auto decoder = catalog().decoderStrategy();
        EXPECT_EQ(decoder.value, std::optional<TrtcDecoderStrategy>(c.shown));
        // The name follows the folded value, not the stored one, so it always matches one of the
        // options in these cases.
        EXPECT_EQ(decoder.valueName(), QString::fromLatin1(c.shown.name()));
    }
    // A number that stands for no strategy gives an empty result and is not quietly counted as
    // hardware or software.
    EXPECT_EQ(app::SettingsCatalog::shownDecoderStrategy(static_cast<TrtcDecoderStrategy::Value>(9)), std::nullopt);
}

// "Hardware" shown for a default of preferHardware, chosen, stores the
// option's own value as the user's.
TEST_F(SettingsCatalogTest, ChoosingTheShownHardwareDecoderStoresForceHardware) {
    SettingsCubitState state;
    state.settingsDefaults.decoderStrategy = TrtcDecoderStrategy::preferHardware;
    controller.setState(state);
    locale.setLocaleSync(app::AppLocale::en);
    const auto decoder = catalog().decoderStrategy();
    ASSERT_EQ(decoder.options.front().label, QStringLiteral("Hardware"));
    // The shown value must equal the option's own value exactly; with the unfolded preferHardware
    // the two would differ.
    EXPECT_EQ(decoder.value, decoder.options.front().value);

    decoder.onChanged(decoder.options.front().value);
    // Picking the option that already shows is still a change: until now the value came from the
    // defaults, and the user had none stored.
    ASSERT_EQ(controller.dispatches, 1);
    EXPECT_EQ(controller.state().localSettings.decoderStrategy,
              std::optional<TrtcDecoderStrategy>(TrtcDecoderStrategy::forceHardware));
}

TEST_F(SettingsCatalogTest, TheEncoderAndTheNetworkShowTheEffectiveValue) {
    // Together the cases give the order in which a value is looked up: forced, then the user's
    // own, then the default, then for the network the feature flag, and at last preferHardware or
    // clear. Each case after the first two sets a higher layer against a lower one with the
    // opposite value, so taking the wrong layer changes the result.
    const struct {
        std::function<void(SettingsCubitState&)> set;
        const char* name;
        TrtcEncoderStrategy encoder;
        TrtcNetworkQosPreference network;
    } cases[] = {
        {[](SettingsCubitState&) {}, "nothing set", TrtcEncoderStrategy::preferHardware,
         TrtcNetworkQosPreference::clear},
        {[](SettingsCubitState& s) {
             // The two settings take their values from different layers here, which shows that
             // each one is resolved by itself.
             s.localSettings.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
             s.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;
         },
         "local software, flag smooth", TrtcEncoderStrategy::preferSoftware, TrtcNetworkQosPreference::smooth},
        {[](SettingsCubitState& s) {
             s.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;
             s.settingsDefaults.networkQosPreference = TrtcNetworkQosPreference::clear;
         },
         "default clear over flag smooth", TrtcEncoderStrategy::preferHardware, TrtcNetworkQosPreference::clear},
        {[](SettingsCubitState& s) {
             s.settingsDefaults.networkQosPreference = TrtcNetworkQosPreference::clear;
             s.localSettings.networkQosPreference = TrtcNetworkQosPreference::smooth;
         },
         "local smooth over default clear", TrtcEncoderStrategy::preferHardware, TrtcNetworkQosPreference::smooth},
        {[](SettingsCubitState& s) {
             s.localSettings.networkQosPreference = TrtcNetworkQosPreference::smooth;
             s.settingsForces.networkQosPreference = TrtcNetworkQosPreference::clear;
             s.settingsForces.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
         },
         "forced over local", TrtcEncoderStrategy::preferSoftware, TrtcNetworkQosPreference::clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsCubitState state;
        c.set(state);
        controller.setState(state);
        EXPECT_EQ(catalog().encoderStrategy().value, std::optional<TrtcEncoderStrategy>(c.encoder));
        EXPECT_EQ(catalog().networkQosPreference().value, std::optional<TrtcNetworkQosPreference>(c.network));
    }
}

TEST_F(SettingsCatalogTest, TheSwitchesShowTheEffectiveValues) {
    SettingsCubitState state;
    // Each switch tries another mix of layers: echo has only a user value, noise only a default,
    // gain a default of false under a user's true, and the background a user's true under a forced
    // false. The results are therefore false, false, true and false.
    state.localSettings.isAcousticEchoCancellationEnabled = false;
    state.settingsDefaults.isAcousticNoiseSuppressionEnabled = false;
    state.settingsDefaults.isAcousticGainControlEnabled = false;
    state.localSettings.isAcousticGainControlEnabled = true;
    state.localSettings.isVirtualBackgroundEnabled = true;
    state.settingsForces.isVirtualBackgroundEnabled = false;
    controller.setState(state);
    EXPECT_FALSE(catalog().acousticEchoCancellation().value);
    EXPECT_FALSE(catalog().acousticNoiseSuppression().value);
    EXPECT_TRUE(catalog().acousticGainControl().value);
    EXPECT_FALSE(catalog().virtualBackground().value);
}

TEST_F(SettingsCatalogTest, AForcedValueLocksItsItemOnly) {
    const struct {
        const char* key;
        // Works on a plain set of values, so the same function can fill the forces here and the
        // user's values and defaults at the end of the test.
        std::function<void(app::SettingsValues&)> force;
    } cases[] = {
        {"isAcousticEchoCancellationEnabled", [](app::SettingsValues& v) { v.isAcousticEchoCancellationEnabled = true; }},
        {"isAcousticNoiseSuppressionEnabled", [](app::SettingsValues& v) { v.isAcousticNoiseSuppressionEnabled = false; }},
        {"isAcousticGainControlEnabled", [](app::SettingsValues& v) { v.isAcousticGainControlEnabled = true; }},
        {"isVirtualBackgroundEnabled", [](app::SettingsValues& v) { v.isVirtualBackgroundEnabled = false; }},
        {"encoderStrategy", [](app::SettingsValues& v) { v.encoderStrategy = TrtcEncoderStrategy::preferSoftware; }},
        {"decoderStrategy", [](app::SettingsValues& v) { v.decoderStrategy = TrtcDecoderStrategy::forceSoftware; }},
        {"networkQosPreference", [](app::SettingsValues& v) { v.networkQosPreference = TrtcNetworkQosPreference::smooth; }},
    };
    EXPECT_EQ(lockedKeys(), std::vector<std::string>{}) << "nothing forced";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new state for each case keeps an earlier force from lingering; the result must be
        // exactly the one key. Some cases force false, so it is the presence of a forced value
        // that locks, not whether it is true.
        SettingsCubitState state;
        c.force(state.settingsForces);
        controller.setState(state);
        EXPECT_EQ(lockedKeys(), std::vector<std::string>{c.key});
    }
    // Local and default values lock nothing.
    SettingsCubitState state;
    // All the cases are piled into one state, in both layers at once, while the forces stay empty.
    // One check then covers every key.
    for (const auto& c : cases) {
        c.force(state.localSettings);
        c.force(state.settingsDefaults);
    }
    controller.setState(state);
    EXPECT_EQ(lockedKeys(), std::vector<std::string>{});
}

// A forced encoder: locked, showing the forced value; the other items still
// change.
TEST_F(SettingsCatalogTest, AForcedEncoderShowsTheForcedValueAndTheOthersStillChange) {
    SettingsCubitState state;
    // The user's value is the opposite of the forced one, so showing the wrong one of the two
    // would be noticed.
    state.localSettings.encoderStrategy = TrtcEncoderStrategy::preferHardware;
    state.settingsForces.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    controller.setState(state);
    const auto encoder = catalog().encoderStrategy();
    EXPECT_TRUE(encoder.locked);
    EXPECT_EQ(encoder.value, std::optional<TrtcEncoderStrategy>(TrtcEncoderStrategy::preferSoftware));

    // The encoder item was built before this change and is used after it. If its update put back
    // the state it was built from, the smooth network setting would be lost in the second state.
    catalog().networkQosPreference().onChanged(TrtcNetworkQosPreference::smooth);
    encoder.onChanged(TrtcEncoderStrategy::preferHardware);
    ASSERT_EQ(controller.states.size(), 2u);
    EXPECT_EQ(controller.states[0].networkQosPreference(), TrtcNetworkQosPreference::smooth);
    // Two states were recorded, so the encoder's update did go through a dispatch, and it is there
    // that the forced value keeps it from having an effect.
    EXPECT_EQ(controller.states[1], controller.states[0]) << "the forced encoder's update changes nothing";
}

// Each item's change stores the user's value of its own key.
TEST_F(SettingsCatalogTest, EachItemsChangeStoresItsOwnValue) {
    // Switches are changed through onChanged() with a value, groups through chooseByName() with
    // the name of an option, so both ways of changing an item are covered.
    const struct {
        const char* key;
        std::function<void(const app::SettingsCatalog&)> change;
        std::function<void(app::SettingsValues&)> expected;
    } cases[] = {
        {"isAcousticEchoCancellationEnabled", [](const auto& c) { c.acousticEchoCancellation().onChanged(false); },
         [](app::SettingsValues& v) { v.isAcousticEchoCancellationEnabled = false; }},
        {"isAcousticNoiseSuppressionEnabled", [](const auto& c) { c.acousticNoiseSuppression().onChanged(false); },
         [](app::SettingsValues& v) { v.isAcousticNoiseSuppressionEnabled = false; }},
        {"isAcousticGainControlEnabled", [](const auto& c) { c.acousticGainControl().onChanged(false); },
         [](app::SettingsValues& v) { v.isAcousticGainControlEnabled = false; }},
        {"isVirtualBackgroundEnabled", [](const auto& c) { c.virtualBackground().onChanged(true); },
         [](app::SettingsValues& v) { v.isVirtualBackgroundEnabled = true; }},
        {"encoderStrategy", [](const auto& c) { c.encoderStrategy().chooseByName("preferSoftware"); },
         [](app::SettingsValues& v) { v.encoderStrategy = TrtcEncoderStrategy::preferSoftware; }},
        {"decoderStrategy", [](const auto& c) { c.decoderStrategy().chooseByName("forceSoftware"); },
         [](app::SettingsValues& v) { v.decoderStrategy = TrtcDecoderStrategy::forceSoftware; }},
        {"networkQosPreference", [](const auto& c) { c.networkQosPreference().chooseByName("smooth"); },
         [](app::SettingsValues& v) { v.networkQosPreference = TrtcNetworkQosPreference::smooth; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Back to an empty state before each case, so the only stored value afterwards can be the
        // one this case wrote.
        controller.setState(SettingsCubitState{});
        c.change(catalog());
        app::SettingsValues expected;
        c.expected(expected);
        // Compares the whole set of values: a change that wrote the right field and also touched
        // another would fail here.
        EXPECT_EQ(controller.state().localSettings, expected);
    }
    // An option the group does not offer is no choice.
    const int before = controller.dispatches;
    // "preferSoftware" is a real strategy but not one of the two this group offers. "Smooth"
    // differs from the option's name "smooth" in case alone, so names have to match exactly. Both
    // calls return false and dispatch nothing.
    EXPECT_FALSE(catalog().decoderStrategy().chooseByName("preferSoftware"));
    EXPECT_FALSE(catalog().networkQosPreference().chooseByName("Smooth"));
    EXPECT_EQ(controller.dispatches, before);
}

// Items built from one state, changed one after the other: each change
// applies to the state its dispatch finds, so both land.
TEST_F(SettingsCatalogTest, TwoQuickChangesOfDifferentItemsBothLand) {
    const std::vector<app::SettingsSectionConfig> sections = app::buildSettingsSectionsForTablet(controller, locale);
    const auto& items = sections.front().items;
    // The casts are unchecked and rely on the order of the training section: position 0 is the
    // echo switch and position 6, the last, is the network group. The two key checks below catch a
    // changed order before the items are used.
    const auto& echo = static_cast<const app::SettingsSwitchItemConfig&>(*items[0]);
    const auto& network = static_cast<const app::SettingsRadioGroupItem&>(*items[6]);
    ASSERT_EQ(echo.key, QStringLiteral("isAcousticEchoCancellationEnabled"));
    ASSERT_EQ(network.key, QStringLiteral("networkQosPreference"));

    echo.onChanged(false);
    // This item was built while echo cancellation was still on. Writing back that older state
    // would undo the change on the line above; only the network value may be replaced.
    network.chooseByName("smooth");
    EXPECT_EQ(controller.dispatches, 2);
    // Read through the state's effective values and not the stored fields, so the check covers
    // what the rest of the app would get.
    EXPECT_FALSE(controller.state().isAcousticEchoCancellationEnabled());
    EXPECT_EQ(controller.state().networkQosPreference(), TrtcNetworkQosPreference::smooth);
}

}  // namespace
