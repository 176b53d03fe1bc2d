// The settings values and state: copyWith, the effective values with their
// layers and built-in values, every update operation and its refusal, the
// device ids with "__default__", the restore operations and the three JSON
// forms with their tolerant readers and warnings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit_state.h"
#include "state/copy_with.h"
#include "settings_test_support.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::ClassroomDeviceType;
using app::SettingsCubitState;
using app::SettingsSection;
using app::SettingsValues;
using app::TavrinUserType;
using app::TrtcDecoderStrategy;
using app::TrtcEncoderStrategy;
using app::TrtcNetworkQosPreference;
using testing::ElementsAre;
using testing::IsEmpty;
using Json = json::Value;
using OptionalId = std::optional<std::string>;

// Every field present, none of them equal to a built-in value.
SettingsValues fullValues() {
    SettingsValues v;
    // True differs from the built-in value while the state has no role; for a teacher the built-in
    // value is true as well, so a test with that role has to tell the layers apart in another way.
    v.isVirtualBackgroundEnabled = true;
    // The three audio switches are present and false, because their built-in value is true: a
    // reader that took a present false for an absent value would answer true here and be caught.
    v.isAcousticEchoCancellationEnabled = false;
    v.isAcousticNoiseSuppressionEnabled = false;
    v.isAcousticGainControlEnabled = false;
    v.decoderStrategy = TrtcDecoderStrategy::preferSoftware;
    v.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    v.networkQosPreference = TrtcNetworkQosPreference::smooth;
    v.microphoneDeviceId = "mic-1";
    v.cameraDeviceId = "cam-1";
    v.speakerDeviceId = "spk-1";
    return v;
}

// Fixture for the tests that watch warnings; tests that don't read the log use plain TEST instead.
// GoogleTest builds a fresh fixture for each test, so records don't carry over from one test to
// the next.
class SettingsStateTest : public ::testing::Test {
protected:
    // The log takes its clock from the window's scheduler, so the window has to exist before the
    // log is built.
    SettingsStateTest() : log(window.scheduler.clock()) {}

    // Returns the messages in the order they were logged, so that a test can compare the whole
    // list at once. It also checks the level of each record on the way, which means a message
    // logged as an error or as info fails the test even when its text matches.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& r : log.records) {
            // EXPECT_EQ doesn't stop the function, so a record with a wrong level is still
            // collected and the caller's comparison shows the full list.
            EXPECT_EQ(r.level, app::LogLevel::warning) << r.message;
            out.push_back(r.message);
        }
        return out;
    }

    // Has to stay above log: members are constructed in declaration order, whatever the
    // initializer list says, and log reads window.scheduler in its constructor. Destruction runs
    // the other way round, so the log goes before the clock it was given.
    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
};

// The lookup never reports failure: a name that doesn't match exactly gives training, so a caller
// can't tell an unknown name from a real "training".
TEST(SettingsSectionTest, NamesAndTheExactNameLookupWithItsFallback) {
    EXPECT_EQ(SettingsSection(SettingsSection::training).name(), "training");
    EXPECT_EQ(SettingsSection(SettingsSection::device).name(), "device");
    EXPECT_EQ(SettingsSection(SettingsSection::uploadLog).name(), "uploadLog");
    // The last four rows are near misses: a different case, an underscore, a trailing space and
    // the empty text. A lookup that trimmed or ignored case would turn "device " into device and
    // fail here.
    const std::pair<const char*, SettingsSection> cases[] = {
        {"training", SettingsSection::training}, {"device", SettingsSection::device},
        {"uploadLog", SettingsSection::uploadLog}, {"UploadLog", SettingsSection::training},
        {"upload_log", SettingsSection::training}, {"device ", SettingsSection::training},
        {"", SettingsSection::training},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SettingsSection::fromName(name), expected) << name;
}

// Sends each value through name() and fromName() and expects it back, so a value that is added to
// values() without a matching name, or two values sharing a name, shows up without a new test
// line.
TEST(TrtcSettingsTypesTest, ValueNamesReadBackExactly) {
    for (auto v : TrtcDecoderStrategy::values()) EXPECT_EQ(TrtcDecoderStrategy::fromName(TrtcDecoderStrategy(v).name()), v);
    for (auto v : TrtcEncoderStrategy::values()) EXPECT_EQ(TrtcEncoderStrategy::fromName(TrtcEncoderStrategy(v).name()), v);
    for (auto v : TrtcNetworkQosPreference::values())
        EXPECT_EQ(TrtcNetworkQosPreference::fromName(TrtcNetworkQosPreference(v).name()), v);
    // The round trip alone would still pass if a value and its name were changed together. These
    // literals pin the spelling, which the JSON forms write out.
    EXPECT_EQ(TrtcDecoderStrategy(TrtcDecoderStrategy::forceHardware).name(), "forceHardware");
    EXPECT_EQ(TrtcEncoderStrategy(TrtcEncoderStrategy::preferHardware).name(), "preferHardware");
    EXPECT_EQ(TrtcNetworkQosPreference(TrtcNetworkQosPreference::clear).name(), "clear");
    // Unlike SettingsSection, these types answer an unreadable name with an absent value. That is
    // what lets the JSON reader drop the field with a warning and leave the choice to the next
    // layer.
    EXPECT_EQ(TrtcDecoderStrategy::fromName("ForceHardware"), std::nullopt);
    EXPECT_EQ(TrtcNetworkQosPreference::fromName("CLEAR"), std::nullopt);
    EXPECT_EQ(TrtcEncoderStrategy::fromName(""), std::nullopt);
}

// --- copyWith ---

TEST(SettingsValuesTest, CopyWithReplacesOnlyTheChangedFieldsAbsentIncluded) {
    // The source is const, so copyWith has to make its changes on a copy and return that; the same
    // source serves both calls below.
    const SettingsValues full = fullValues();
    EXPECT_EQ(state::copyWith(full, [](SettingsValues&) {}), full) << "no change keeps every value";

    // The expected value is built by plain assignment on a copy, independent of copyWith. Two
    // fields are reset and one is replaced, since "set to absent" has to be told apart from "not
    // mentioned".
    SettingsValues expected = full;
    expected.isAcousticEchoCancellationEnabled.reset();
    expected.decoderStrategy = TrtcDecoderStrategy::forceSoftware;
    expected.cameraDeviceId.reset();
    EXPECT_EQ(state::copyWith(full,
                              [](SettingsValues& v) {
                                  v.isAcousticEchoCancellationEnabled.reset();
                                  v.decoderStrategy = TrtcDecoderStrategy::forceSoftware;
                                  v.cameraDeviceId.reset();
                              }),
              expected);

    // isEmpty() asks whether a field is present, not whether it differs from a built-in value. The
    // later tests rely on it to show that a whole layer is untouched.
    EXPECT_TRUE(SettingsValues{}.isEmpty());
    EXPECT_FALSE(full.isEmpty());
    EXPECT_FALSE(state::copyWith(SettingsValues{}, [](SettingsValues& v) { v.speakerDeviceId = "spk"; }).isEmpty());
    EXPECT_FALSE(
        state::copyWith(SettingsValues{}, [](SettingsValues& v) { v.isAcousticGainControlEnabled = false; }).isEmpty())
        << "a present false is a value";
}

// The same contract for the whole state. The fields cover different kinds: an enum, optional
// values, a nested record and flag values, so a field that is missing from the copy or from the
// comparison is more likely to show.
TEST(SettingsCubitStateTest, CopyWithReplacesOnlyTheChangedFieldsAbsentIncluded) {
    SettingsCubitState s;
    s.selectedSection = SettingsSection::device;
    s.localLocale = app::AppLocale::en;
    s.userType = TavrinUserType::student;
    s.localSettings = fullValues();
    s.growthbookFeatureTrtcMainStreamFps = 24;
    s.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;
    EXPECT_EQ(state::copyWith(s, [](SettingsCubitState&) {}), s);

    SettingsCubitState expected = s;
    expected.userType.reset();
    expected.localLocale = app::AppLocale::zhHans;
    expected.growthbookFeatureTrtcMainStreamFps.reset();
    expected.settingsForces.cameraDeviceId = "cam-9";
    // The callback replaces the whole forces record, while expected sets a single field in it.
    // Both give the same result only because the forces start out empty; with another force in s,
    // the assignment would drop it.
    SettingsValues forces;
    forces.cameraDeviceId = "cam-9";
    EXPECT_EQ(state::copyWith(s,
                              [&](SettingsCubitState& c) {
                                  c.localLocale = app::AppLocale::zhHans;
                                  c.userType.reset();
                                  c.growthbookFeatureTrtcMainStreamFps.reset();
                                  c.settingsForces = forces;
                              }),
              expected);
}

// --- effective values ---

TEST(SettingsCubitStateTest, InitialStateHasEveryBuiltInValue) {
    // No layer, no flag and no role is set, so each getter below has to reach its last fallback. A
    // change to a built-in value has to be made here too.
    const SettingsCubitState s;
    EXPECT_EQ(s.selectedSection, SettingsSection::training);
    EXPECT_EQ(s.localLocale, std::nullopt);
    EXPECT_EQ(s.userType, std::nullopt);
    EXPECT_TRUE(s.localSettings.isEmpty());
    EXPECT_TRUE(s.settingsDefaults.isEmpty());
    EXPECT_TRUE(s.settingsForces.isEmpty());
    // False follows from the absent role; a teacher gets true from the same empty layers.
    EXPECT_FALSE(s.isVirtualBackgroundEnabled());
    EXPECT_TRUE(s.isAcousticEchoCancellationEnabled());
    EXPECT_TRUE(s.isAcousticNoiseSuppressionEnabled());
    EXPECT_TRUE(s.isAcousticGainControlEnabled());
    EXPECT_EQ(s.decoderStrategy(), TrtcDecoderStrategy::forceHardware);
    EXPECT_EQ(s.encoderStrategy(), TrtcEncoderStrategy::preferHardware);
    EXPECT_EQ(s.networkQosPreference(), TrtcNetworkQosPreference::clear);
    // An empty selection means that no device id is chosen for any of the three types, which is
    // also how a "__default__" id reads.
    EXPECT_EQ(s.deviceSelection(), app::DeviceSelection{});
    // The extra parentheses keep the preprocessor from splitting the braces at the comma and
    // seeing three macro arguments.
    EXPECT_EQ(s.mainStreamResolution(), (app::GrowthbookStreamResolution{480, 300}));
    EXPECT_EQ(s.subStreamResolutionMaximumPixels(), 921600);
    EXPECT_EQ(s.mainStreamFps(), 15);
    EXPECT_EQ(s.subStreamFps(), 10);
}

// The three layers of one switch: forced, local, default; the first present
// one wins, a present false included.
TEST(SettingsCubitStateTest, SwitchesTakeForcedThenLocalThenDefaultThenTrue) {
    // Pairs the optional field in a layer with the getter that combines the layers. The field
    // pointer works for all three layers because they share the type SettingsValues, so one table
    // covers each switch in each layer.
    struct Switch {
        const char* name;
        std::optional<bool> SettingsValues::*field;
        bool (SettingsCubitState::*effective)() const;
    };
    const Switch switches[] = {
        {"echo cancellation", &SettingsValues::isAcousticEchoCancellationEnabled,
         &SettingsCubitState::isAcousticEchoCancellationEnabled},
        {"noise suppression", &SettingsValues::isAcousticNoiseSuppressionEnabled,
         &SettingsCubitState::isAcousticNoiseSuppressionEnabled},
        {"gain control", &SettingsValues::isAcousticGainControlEnabled, &SettingsCubitState::isAcousticGainControlEnabled},
    };
    struct Layers {
        std::optional<bool> forced, local, byDefault;
        bool expected;
    };
    // Each row names the three layers from strongest to weakest. In {false, true, true, false} the
    // forced false has to win over two trues; in {nullopt, false, true, false} the local false has
    // to stop the search. Combining the layers by truth value instead of by presence would give
    // true in both.
    const Layers cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true},
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, std::nullopt, true, true},
        {std::nullopt, false, true, false},
        {std::nullopt, true, false, true},
        {false, true, true, false},
        {true, false, false, true},
        {false, std::nullopt, std::nullopt, false},
    };
    for (const auto& sw : switches) {
        for (const auto& c : cases) {
            SettingsCubitState s;
            // The dot binds tighter than the member-pointer operator, so this reads the field
            // pointer out of sw first and then applies it to the forces.
            s.settingsForces.*sw.field = c.forced;
            s.localSettings.*sw.field = c.local;
            s.settingsDefaults.*sw.field = c.byDefault;
            // Runs each row without a role and as a teacher, because the role decides the built-in
            // value of the virtual background; it must not leak into these three switches.
            for (auto role : {std::optional<TavrinUserType>{}, std::optional<TavrinUserType>{TavrinUserType::teacher}}) {
                s.userType = role;
                // The outer parentheses are needed: a call binds tighter than the member-pointer
                // operator, so without them the line would not compile.
                EXPECT_EQ((s.*sw.effective)(), c.expected)
                    << sw.name << " forced=" << testing::PrintToString(c.forced)
                    << " local=" << testing::PrintToString(c.local)
                    << " default=" << testing::PrintToString(c.byDefault);
            }
        }
    }
}

// Starts from the role's own value and then adds one layer at a time, so every role passes through
// the built-in rule, the default, the local choice and the force.
TEST(SettingsCubitStateTest, VirtualBackgroundIsBuiltInOnlyForACoach) {
    const std::pair<std::optional<TavrinUserType>, bool> roles[] = {
        {std::nullopt, false},
        {TavrinUserType::teacher, true},
        {TavrinUserType::student, false},
        {TavrinUserType::auditor, false},
        {TavrinUserType::guardian, false},
        {TavrinUserType::consultant, false},
    };
    for (const auto& [role, builtIn] : roles) {
        SettingsCubitState s;
        s.userType = role;
        EXPECT_EQ(s.isVirtualBackgroundEnabled(), builtIn) << testing::PrintToString(role.has_value());
        // Each layer holds the opposite of the one below, so each step has to flip the result. For
        // a teacher the answers run true, false with the default, true with the local choice and
        // false with the force; a layer that was ignored would leave the previous answer standing.
        s.settingsDefaults.isVirtualBackgroundEnabled = !builtIn;
        EXPECT_EQ(s.isVirtualBackgroundEnabled(), !builtIn) << "a default overrides the role rule";
        s.localSettings.isVirtualBackgroundEnabled = builtIn;
        EXPECT_EQ(s.isVirtualBackgroundEnabled(), builtIn);
        s.settingsForces.isVirtualBackgroundEnabled = !builtIn;
        EXPECT_EQ(s.isVirtualBackgroundEnabled(), !builtIn);
    }
}

// The layers are added from weakest to strongest and none is taken away, so each new answer proves
// that the added layer hides all those beneath it.
TEST(SettingsCubitStateTest, StrategiesTakeForcedThenLocalThenDefaultThenTheirBuiltIn) {
    SettingsCubitState s;
    s.settingsDefaults.decoderStrategy = TrtcDecoderStrategy::preferSoftware;
    s.settingsDefaults.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    EXPECT_EQ(s.decoderStrategy(), TrtcDecoderStrategy::preferSoftware);
    EXPECT_EQ(s.encoderStrategy(), TrtcEncoderStrategy::preferSoftware);
    s.localSettings.decoderStrategy = TrtcDecoderStrategy::forceSoftware;
    // This local value equals the built-in one, yet it has to win over the default preferSoftware.
    // Treating a choice that equals the built-in value as no choice would return preferSoftware.
    s.localSettings.encoderStrategy = TrtcEncoderStrategy::preferHardware;
    EXPECT_EQ(s.decoderStrategy(), TrtcDecoderStrategy::forceSoftware);
    EXPECT_EQ(s.encoderStrategy(), TrtcEncoderStrategy::preferHardware);
    s.settingsForces.decoderStrategy = TrtcDecoderStrategy::preferHardware;
    s.settingsForces.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    EXPECT_EQ(s.decoderStrategy(), TrtcDecoderStrategy::preferHardware);
    EXPECT_EQ(s.encoderStrategy(), TrtcEncoderStrategy::preferSoftware);
}

// This preference has one step more than the other strategies: forced, local, default, then the
// flag, and only then clear.
TEST(SettingsCubitStateTest, NetworkQosFallsBackToTheFlagBeforeClear) {
    using Q = TrtcNetworkQosPreference;
    struct Case {
        std::optional<Q> forced, local, byDefault, flag;
        Q expected;
    };
    // A present clear counts as a choice although it is also the last fallback: in {nullopt,
    // clear, nullopt, smooth, clear} the local clear has to keep the flag's smooth out. The second
    // row is the only one in which the flag decides the answer.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, Q::clear},
        {std::nullopt, std::nullopt, std::nullopt, Q::smooth, Q::smooth},
        {std::nullopt, Q::clear, std::nullopt, Q::smooth, Q::clear},
        {std::nullopt, std::nullopt, Q::clear, Q::smooth, Q::clear},
        {std::nullopt, std::nullopt, Q::smooth, Q::clear, Q::smooth},
        {Q::smooth, Q::clear, Q::clear, Q::clear, Q::smooth},
    };
    for (const auto& c : cases) {
        SettingsCubitState s;
        s.settingsForces.networkQosPreference = c.forced;
        s.localSettings.networkQosPreference = c.local;
        s.settingsDefaults.networkQosPreference = c.byDefault;
        s.growthbookFeatureTrtcNetworkQos = c.flag;
        EXPECT_EQ(s.networkQosPreference(), c.expected) << s;
    }
}

// The default id is turned into an absent value after the layer is chosen, not before. A layer
// that holds it therefore still hides the layers below.
TEST(SettingsCubitStateTest, DeviceIdsTakeTheFirstLayerAndReadDefaultAsAbsent) {
    const std::string def(app::kDefaultDeviceId);
    struct Case {
        OptionalId forced, local, byDefault, expected;
    };
    // In {def, "l", "d", nullopt} the forced layer is the first one present, so the search ends
    // there and the answer is absent. Skipping the default id during the search would wrongly give
    // "l".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "d", "d"},
        {std::nullopt, "l", "d", "l"},
        {"f", "l", "d", "f"},
        {def, "l", "d", std::nullopt},
        {std::nullopt, def, "d", std::nullopt},
        {std::nullopt, std::nullopt, def, std::nullopt},
    };
    // Ties one device type to its field in a layer, its own getter and its slot in the selection,
    // so that the ways of asking for one id can be checked against each other.
    struct Device {
        ClassroomDeviceType type;
        OptionalId SettingsValues::*field;
        OptionalId (SettingsCubitState::*effective)() const;
        OptionalId app::DeviceSelection::*selected;
    };
    const Device devices[] = {
        {ClassroomDeviceType::microphone, &SettingsValues::microphoneDeviceId, &SettingsCubitState::microphoneDeviceId,
         &app::DeviceSelection::microphone},
        {ClassroomDeviceType::camera, &SettingsValues::cameraDeviceId, &SettingsCubitState::cameraDeviceId,
         &app::DeviceSelection::camera},
        {ClassroomDeviceType::speaker, &SettingsValues::speakerDeviceId, &SettingsCubitState::speakerDeviceId,
         &app::DeviceSelection::speaker},
    };
    for (const auto& d : devices) {
        for (const auto& c : cases) {
            // The other two types hold ids of their own, so that a mixed-up
            // type shows.
            SettingsCubitState s;
            // Fills the local id of all three types, the tested one included. The tested type's
            // local value is overwritten two lines further down, so this loop has to come first;
            // after it, an absent local value in the table would be lost.
            for (const auto& other : devices) s.localSettings.*other.field = "other-" + std::string(classroomDeviceTypeName(other.type));
            s.settingsForces.*d.field = c.forced;
            s.localSettings.*d.field = c.local;
            s.settingsDefaults.*d.field = c.byDefault;
            const std::string trace = std::string(classroomDeviceTypeName(d.type)) + " " + testing::PrintToString(s);
            // The getter, the lookup by type and the combined selection have to agree, since
            // callers may use any of them.
            EXPECT_EQ((s.*d.effective)(), c.expected) << trace;
            EXPECT_EQ(s.deviceIdFor(d.type), c.expected) << trace;
            EXPECT_EQ(s.deviceSelection().*d.selected, c.expected) << trace;
            // Being forced depends on presence alone: a forced default id reads as absent but
            // still counts as forced, which is why this compares with c.forced and not with the
            // effective id.
            EXPECT_EQ(s.isDeviceForced(d.type), c.forced.has_value()) << trace;
            // The other two types have to keep their own local id and stay unforced, whatever the
            // tested type holds in its three layers.
            for (const auto& other : devices) {
                if (other.type == d.type) continue;
                EXPECT_EQ(s.deviceIdFor(other.type), "other-" + std::string(classroomDeviceTypeName(other.type))) << trace;
                EXPECT_FALSE(s.isDeviceForced(other.type)) << trace;
            }
        }
    }
}

// These four values have no forced, local or default layer: the flag is used when present, and the
// built-in value otherwise.
TEST(SettingsCubitStateTest, StreamProfileValuesComeFromTheFlags) {
    SettingsCubitState s;
    s.growthbookFeatureTrtcMainStreamResolution = app::GrowthbookStreamResolution{640, 360.5};
    s.growthbookFeatureTrtcSubStreamResolutionMaximumPixels = 2073600;
    // Zero is a present value. A fallback that tested the number for truth instead of presence
    // would return 15 here.
    s.growthbookFeatureTrtcMainStreamFps = 0;
    s.growthbookFeatureTrtcSubStreamFps = -3;
    EXPECT_EQ(s.mainStreamResolution(), (app::GrowthbookStreamResolution{640, 360.5}));
    EXPECT_EQ(s.subStreamResolutionMaximumPixels(), 2073600);
    EXPECT_EQ(s.mainStreamFps(), 0) << "no range is checked";
    EXPECT_EQ(s.subStreamFps(), -3);
}

TEST(SettingsCubitStateTest, AppLocaleIsTheStoredOneElseTheWindowsCurrentOne) {
    // A window without a locale set reads as zhHans, which gives the first expectation its value.
    app::LocaleSettings window;
    SettingsCubitState s;
    EXPECT_EQ(s.appLocale(window), app::AppLocale::zhHans);
    // The state keeps no copy of the window's locale: the same s answers en as soon as the window
    // changes, because the window is passed in on each call.
    window.setLocaleSync(app::AppLocale::en);
    EXPECT_EQ(s.appLocale(window), app::AppLocale::en);
    // The window is still at en, so zhHans can only come from the stored value.
    s.localLocale = app::AppLocale::zhHans;
    EXPECT_EQ(s.appLocale(window), app::AppLocale::zhHans);
}

// --- update operations ---

TEST(SettingsCubitStateTest, EachUpdateSetsItsLocalValueAndIsRefusedWhileItsKeyIsForced) {
    // One row for each update operation. The operations return a new state and take the old one as
    // const, so a refusal can be tested as plain equality of the two states.
    struct Update {
        const char* name;
        std::function<SettingsCubitState(const SettingsCubitState&)> apply;
        // The key's forced value (different from the update) and what the
        // local record looks like after the update.
        std::function<void(SettingsValues&)> force;
        // Applied to a copy of the local record from before the update, so a row names only the
        // field it changes and the rest has to stay equal.
        std::function<void(SettingsValues&)> expectLocal;
    };
    // In each row the forced value differs from the requested one. With equal values, an update
    // that ignored the force could go unnoticed in the effective value.
    const Update updates[] = {
        {"updateVirtualBackgroundEnabled", [](const auto& s) { return s.updateVirtualBackgroundEnabled(true); },
         [](auto& v) { v.isVirtualBackgroundEnabled = false; }, [](auto& v) { v.isVirtualBackgroundEnabled = true; }},
        {"updateEchoCancellationEnabled", [](const auto& s) { return s.updateEchoCancellationEnabled(false); },
         [](auto& v) { v.isAcousticEchoCancellationEnabled = true; },
         [](auto& v) { v.isAcousticEchoCancellationEnabled = false; }},
        {"updateAiNoiseReductionEnabled", [](const auto& s) { return s.updateAiNoiseReductionEnabled(false); },
         [](auto& v) { v.isAcousticNoiseSuppressionEnabled = true; },
         [](auto& v) { v.isAcousticNoiseSuppressionEnabled = false; }},
        {"updateAutomaticGainControlEnabled", [](const auto& s) { return s.updateAutomaticGainControlEnabled(false); },
         [](auto& v) { v.isAcousticGainControlEnabled = true; }, [](auto& v) { v.isAcousticGainControlEnabled = false; }},
        {"updateDecoderStrategy", [](const auto& s) { return s.updateDecoderStrategy(TrtcDecoderStrategy::forceSoftware); },
         [](auto& v) { v.decoderStrategy = TrtcDecoderStrategy::preferHardware; },
         [](auto& v) { v.decoderStrategy = TrtcDecoderStrategy::forceSoftware; }},
        {"updateEncoderStrategy", [](const auto& s) { return s.updateEncoderStrategy(TrtcEncoderStrategy::preferSoftware); },
         [](auto& v) { v.encoderStrategy = TrtcEncoderStrategy::preferHardware; },
         [](auto& v) { v.encoderStrategy = TrtcEncoderStrategy::preferSoftware; }},
        {"updateNetworkQosPreference",
         [](const auto& s) { return s.updateNetworkQosPreference(TrtcNetworkQosPreference::smooth); },
         [](auto& v) { v.networkQosPreference = TrtcNetworkQosPreference::clear; },
         [](auto& v) { v.networkQosPreference = TrtcNetworkQosPreference::smooth; }},
        {"copyWithDeviceId(microphone)",
         [](const auto& s) { return s.copyWithDeviceId(ClassroomDeviceType::microphone, "mic-2"); },
         [](auto& v) { v.microphoneDeviceId = "mic-forced"; }, [](auto& v) { v.microphoneDeviceId = "mic-2"; }},
        {"copyWithDeviceId(camera)", [](const auto& s) { return s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-2"); },
         [](auto& v) { v.cameraDeviceId = "cam-forced"; }, [](auto& v) { v.cameraDeviceId = "cam-2"; }},
        {"copyWithDeviceId(speaker)", [](const auto& s) { return s.copyWithDeviceId(ClassroomDeviceType::speaker, "spk-2"); },
         [](auto& v) { v.speakerDeviceId = "spk-forced"; }, [](auto& v) { v.speakerDeviceId = "spk-2"; }},
    };
    // Some other key forced and a default for everything: neither refuses.
    SettingsCubitState base;
    // Every key has a default, and some defaults equal the value being set:
    // updateEchoCancellationEnabled(false) meets a default of false and still has to store a local
    // false. An explicit choice is kept even when it changes nothing now, because the default may
    // change later.
    base.settingsDefaults = fullValues();
    // A local id that is already there shows both cases: copyWithDeviceId(camera) replaces "cam-1"
    // with "cam-2", and the other updates leave it alone.
    base.localSettings.cameraDeviceId = "cam-1";
    for (const auto& u : updates) {
        SettingsCubitState open = base;
        // A force on one key must not block the others. The virtual background serves as that
        // other key, so its own row has to take the force off again, or the update under test
        // would be refused.
        open.settingsForces.isVirtualBackgroundEnabled = true;
        if (std::string(u.name) == "updateVirtualBackgroundEnabled") open.settingsForces.isVirtualBackgroundEnabled.reset();
        // Taken before apply, so the expectation comes from the input and not from the result
        // under test.
        SettingsValues expectedLocal = open.localSettings;
        u.expectLocal(expectedLocal);
        const SettingsCubitState updated = u.apply(open);
        EXPECT_EQ(updated.localSettings, expectedLocal) << u.name;
        SettingsCubitState expected = open;
        expected.localSettings = expectedLocal;
        // Comparing the whole state also covers the section, the role, the defaults, the forces
        // and the flags, which an update must hand over unchanged.
        EXPECT_EQ(updated, expected) << u.name << ": only the local value changes";

        SettingsCubitState forced = open;
        u.force(forced.settingsForces);
        // The refusal is silent: the caller gets an equal state back and no error. Code that has
        // to explain the refusal must look at the forces itself.
        EXPECT_EQ(u.apply(forced), forced) << u.name << " is refused while forced";
    }
}

TEST(SettingsCubitStateTest, AForcedGainControlRefusesTheUpdateUntilTheForceGoes) {
    SettingsCubitState s;
    s.settingsForces.isAcousticGainControlEnabled = false;
    // Compares whole states, so storing the choice in the local record for later would fail as
    // well: while the key is forced, nothing is remembered.
    EXPECT_EQ(s.updateAutomaticGainControlEnabled(true), s);
    EXPECT_FALSE(s.updateAutomaticGainControlEnabled(true).isAcousticGainControlEnabled());

    // A local choice made before the force stays and applies once it goes.
    SettingsCubitState withChoice = SettingsCubitState{}.updateAutomaticGainControlEnabled(true);
    // The force is written straight into the state after the local choice. Arriving forces hide
    // local values but don't delete them.
    withChoice.settingsForces.isAcousticGainControlEnabled = false;
    EXPECT_FALSE(withChoice.isAcousticGainControlEnabled());
    // An empty record lifts all forces at once. The local true made before the force shows again,
    // without another update.
    withChoice.settingsForces = SettingsValues{};
    EXPECT_TRUE(withChoice.isAcousticGainControlEnabled());
    withChoice.settingsDefaults.isAcousticGainControlEnabled = false;
    EXPECT_TRUE(withChoice.isAcousticGainControlEnabled()) << "the local choice wins over a default";
}

// Choosing the default device clears the local id instead of storing the special id. The two
// differ once a default layer exists: a stored "__default__" would stop the search and read as
// absent, while a cleared id lets the default layer answer.
TEST(SettingsCubitStateTest, CopyWithDeviceIdStoresNoDefaultIdAndClearsOnAbsent) {
    const std::string def(app::kDefaultDeviceId);
    SettingsCubitState s;
    s.localSettings.cameraDeviceId = "cam-1";

    SettingsCubitState cleared = s.copyWithDeviceId(ClassroomDeviceType::camera, def);
    EXPECT_EQ(cleared.localSettings.cameraDeviceId, std::nullopt) << "\"__default__\" is stored as absent";
    EXPECT_EQ(cleared.cameraDeviceId(), std::nullopt);
    // Added after the clearing, so the same state goes from absent to "cam-default"; with
    // "__default__" still in the local record it would stay absent.
    cleared.settingsDefaults.cameraDeviceId = "cam-default";
    EXPECT_EQ(cleared.cameraDeviceId(), "cam-default") << "the default layer's id applies then";

    // Absent, the empty text and the default id all end in the same stored form, so readers of the
    // local record don't have to handle three spellings of "no choice".
    EXPECT_EQ(s.copyWithDeviceId(ClassroomDeviceType::camera, std::nullopt).localSettings.cameraDeviceId, std::nullopt);
    EXPECT_EQ(s.copyWithDeviceId(ClassroomDeviceType::camera, "").localSettings.cameraDeviceId, std::nullopt)
        << "device ids are never empty";
    EXPECT_EQ(s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-2").localSettings.cameraDeviceId, "cam-2");
    // Choosing the id that is already stored gives an equal state, so a comparison of old and new
    // shows no change.
    EXPECT_EQ(s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-1"), s);
}

TEST(SettingsCubitStateTest, AForcedSpeakerRefusesEveryIdAndAForcedDefaultIdReadsAsAbsent) {
    const std::string def(app::kDefaultDeviceId);
    // Both elements are spelled as std::string because a braced list in a range loop needs a
    // single element type. The second round uses the default id, which has to refuse updates like
    // any other forced id.
    for (const std::string& forcedId : {std::string("spk-forced"), def}) {
        SettingsCubitState s;
        s.localSettings.speakerDeviceId = "spk-1";
        s.settingsForces.speakerDeviceId = forcedId;
        EXPECT_TRUE(s.isDeviceForced(ClassroomDeviceType::speaker));
        // Clearing is refused as well as choosing: neither the default id nor an absent id may
        // remove the local "spk-1" while the speaker is forced.
        for (const OptionalId& id : {OptionalId("spk-2"), OptionalId(def), OptionalId()})
            EXPECT_EQ(s.copyWithDeviceId(ClassroomDeviceType::speaker, id), s)
                << "forced " << forcedId << ", chosen " << id.value_or("(absent)");
        EXPECT_NE(s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-2"), s) << "other types stay free";
    }
    // The local "spk-1" is present, but the forced default id is the first layer found and reads
    // as absent, so the local id must not shine through.
    SettingsCubitState s;
    s.localSettings.speakerDeviceId = "spk-1";
    s.settingsForces.speakerDeviceId = def;
    EXPECT_EQ(s.speakerDeviceId(), std::nullopt);
    EXPECT_EQ(s.deviceIdFor(ClassroomDeviceType::speaker), std::nullopt);
}

// The two restores split the local record: the training one clears the four switches and three
// strategies, the device one clears the three ids. Each only empties local fields, so the result
// is then decided by the remaining layers.
TEST(SettingsCubitStateTest, RestoresClearOneHalfOfTheLocalValuesAndNothingElse) {
    SettingsCubitState s;
    s.localSettings = fullValues();
    // Chosen to differ from the local values: echo cancellation is locally false and by default
    // true, the camera is "cam-1" locally and "cam-default" by default, so the answer shows which
    // layer was used.
    s.settingsDefaults.isAcousticEchoCancellationEnabled = true;
    s.settingsDefaults.cameraDeviceId = "cam-default";
    s.settingsForces.decoderStrategy = TrtcDecoderStrategy::forceHardware;
    s.settingsForces.speakerDeviceId = "spk-forced";
    s.userType = TavrinUserType::teacher;

    SettingsCubitState training = s;
    // Starts empty and puts back the three ids, so a training field that the restore forgets to
    // clear fails the comparison.
    training.localSettings = SettingsValues{};
    training.localSettings.microphoneDeviceId = "mic-1";
    training.localSettings.cameraDeviceId = "cam-1";
    training.localSettings.speakerDeviceId = "spk-1";
    EXPECT_EQ(s.restoreTrainingDefaults(), training);
    const SettingsCubitState restored = s.restoreTrainingDefaults();
    EXPECT_TRUE(restored.isAcousticEchoCancellationEnabled()) << "back to the default";
    EXPECT_EQ(restored.decoderStrategy(), TrtcDecoderStrategy::forceHardware) << "still forced";
    EXPECT_TRUE(restored.isVirtualBackgroundEnabled()) << "back to the built-in value of a coach";

    // Starts from the full state and takes the three ids out, the opposite way to the record
    // above, so a training value that is cleared by mistake shows.
    SettingsCubitState devices = s;
    devices.localSettings.microphoneDeviceId.reset();
    devices.localSettings.cameraDeviceId.reset();
    devices.localSettings.speakerDeviceId.reset();
    EXPECT_EQ(s.restoreDeviceDefaults(), devices);
    // After the restore the three types end in three different ways: the camera takes its default,
    // the speaker keeps its forced id, and the microphone, with no layer left, is absent.
    EXPECT_EQ(s.restoreDeviceDefaults().cameraDeviceId(), "cam-default");
    EXPECT_EQ(s.restoreDeviceDefaults().speakerDeviceId(), "spk-forced");
    EXPECT_EQ(s.restoreDeviceDefaults().microphoneDeviceId(), std::nullopt);

    // With nothing to clear, both operations give back the initial state.
    EXPECT_EQ(SettingsCubitState{}.restoreDeviceDefaults(), SettingsCubitState{});
    EXPECT_EQ(SettingsCubitState{}.restoreTrainingDefaults(), SettingsCubitState{});
}

TEST(SettingsCubitStateTest, SelectSectionChangesOnlyTheSection) {
    SettingsCubitState s;
    s.localSettings = fullValues();
    SettingsCubitState expected = s;
    expected.selectedSection = SettingsSection::uploadLog;
    EXPECT_EQ(s.selectSection(SettingsSection::uploadLog), expected);
    // Selecting the section that is already open is no special case and gives an equal state.
    EXPECT_EQ(expected.selectSection(SettingsSection::uploadLog), expected);
}

// --- SettingsValues JSON ---

TEST_F(SettingsStateTest, ValuesToJsonHoldsOnlyThePresentValuesInFieldOrder) {
    // An absent field leaves its key out altogether, so an empty record is an empty object and not
    // a list of nulls.
    EXPECT_EQ(SettingsValues{}.toJson().dump(), "{}");
    // Compared as text, so the order of the keys counts too. The present false values have to be
    // written, or the record would read back with the built-in true.
    EXPECT_EQ(fullValues().toJson().dump(),
              R"({"isVirtualBackgroundEnabled":true,"isAcousticEchoCancellationEnabled":false,)"
              R"("isAcousticNoiseSuppressionEnabled":false,"isAcousticGainControlEnabled":false,)"
              R"("decoderStrategy":"preferSoftware","encoderStrategy":"preferSoftware",)"
              R"("networkQosPreference":"smooth","microphoneDeviceId":"mic-1","cameraDeviceId":"cam-1",)"
              R"("speakerDeviceId":"spk-1"})");
    SettingsValues some;
    some.isAcousticGainControlEnabled = true;
    some.speakerDeviceId = "spk";
    EXPECT_EQ(some.toJson().dump(), R"({"isAcousticGainControlEnabled":true,"speakerDeviceId":"spk"})");
    // Writing and reading again has to give the same record without a warning; a field known to
    // only one of the two directions breaks this.
    EXPECT_EQ(SettingsValues::fromJson(fullValues().toJson(), &log.logger), fullValues());
    EXPECT_THAT(log.records, IsEmpty());
}

// A bad field costs only itself: the reader drops it, logs one warning and goes on with the
// others. If the input as a whole is no map, the result is an empty record with a single warning.
TEST_F(SettingsStateTest, ValuesFromJsonDropsWhatItCannotReadWithAWarningEach) {
    struct Case {
        const char* name;
        Json input;
        SettingsValues expected;
        std::vector<std::string> warnings;
    };
    SettingsValues decoderOnly;
    decoderOnly.decoderStrategy = TrtcDecoderStrategy::forceSoftware;
    SettingsValues gainAndCamera;
    gainAndCamera.isAcousticGainControlEnabled = false;
    gainAndCamera.cameraDeviceId = "__default__";
    // Null counts as absent and stays silent, for the whole value and for a single field, and so
    // do unknown keys. A warning is due only when a known key holds something unreadable. The text
    // in it is the bare value: FORCE_HARDWARE without quotes, a list as [1, a], and nothing after
    // the space for an empty id.
    const Case cases[] = {
        {"capital letters, an empty id and an unknown key",
         Json{{"decoderStrategy", "FORCE_HARDWARE"}, {"cameraDeviceId", ""}, {"theme", "dark"}},
         {},
         {"Ignoring invalid setting decoderStrategy: FORCE_HARDWARE", "Ignoring invalid setting cameraDeviceId: "}},
        {"null", nullptr, {}, {}},
        {"null values", Json{{"isVirtualBackgroundEnabled", nullptr}, {"speakerDeviceId", nullptr}}, {}, {}},
        {"the locale key of the persisted form", Json{{"locale", "en"}}, {}, {}},
        {"a list", Json::array({1, "a"}), {}, {"Ignoring settings because the value is not a map: [1, a]"}},
        {"a text", "on", {}, {"Ignoring settings because the value is not a map: on"}},
        {"a number", 12.0, {}, {"Ignoring settings because the value is not a map: 12.0"}},
        {"switches of other kinds",
         Json{{"isVirtualBackgroundEnabled", "true"}, {"isAcousticEchoCancellationEnabled", 1},
              {"isAcousticNoiseSuppressionEnabled", Json::object()}, {"isAcousticGainControlEnabled", false}},
         [] {
             // A record with one field set can't be written inline in the table, so a lambda
             // called on the spot builds it.
             SettingsValues v;
             v.isAcousticGainControlEnabled = false;
             return v;
         }(),
         {"Ignoring invalid setting isVirtualBackgroundEnabled: true",
          "Ignoring invalid setting isAcousticEchoCancellationEnabled: 1",
          "Ignoring invalid setting isAcousticNoiseSuppressionEnabled: {}"}},
        {"names of other kinds and values of other fields",
         Json{{"decoderStrategy", "forceSoftware"}, {"encoderStrategy", "forceSoftware"},
              {"networkQosPreference", Json::array({"clear"})}},
         decoderOnly,
         {"Ignoring invalid setting encoderStrategy: forceSoftware",
          "Ignoring invalid setting networkQosPreference: [clear]"}},
        {"device ids of other kinds; the default id is kept as read",
         Json{{"microphoneDeviceId", 7}, {"cameraDeviceId", "__default__"}, {"speakerDeviceId", false},
              {"isAcousticGainControlEnabled", false}},
         gainAndCamera,
         {"Ignoring invalid setting microphoneDeviceId: 7", "Ignoring invalid setting speakerDeviceId: false"}},
    };
    for (const auto& c : cases) {
        // The log is shared by all rows, so without this each row would also see the warnings of
        // the rows before it.
        log.records.clear();
        EXPECT_EQ(SettingsValues::fromJson(c.input, &log.logger), c.expected) << c.name;
        // Compares the complete list, so an extra warning, a missing one or a different order
        // fails. The row with the unknown key "theme" passes only if that key adds no third
        // message.
        EXPECT_EQ(warnings(), c.warnings) << c.name;
        // The logger may be null; reading has to give the same values then and simply say nothing.
        EXPECT_EQ(SettingsValues::fromJson(c.input, nullptr), c.expected) << c.name << " without a logger";
    }
}

// --- persisted form ---

TEST(SettingsPersistedFormTest, TheInitialStateWritesTheGoldenRecord) {
    // The record is compared as text, so renaming, adding or reordering a key fails here, as would
    // a changed way of writing absent values.
    EXPECT_EQ(SettingsCubitState{}.toPersistedJson().dump(), settingstest::goldenText("settings_persisted_initial.json"));
}

// Differs from SettingsValues::toJson() in two ways that must stay: absent values are written as
// null instead of being left out, and gain control comes before noise suppression.
TEST(SettingsPersistedFormTest, EveryKeyInItsOrderWithGainControlBeforeNoiseSuppressionAndNothingElse) {
    SettingsCubitState s;
    s.localLocale = app::AppLocale::en;
    s.localSettings.isAcousticNoiseSuppressionEnabled = false;
    s.localSettings.isAcousticGainControlEnabled = true;
    s.localSettings.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    s.localSettings.cameraDeviceId = "cam-1";
    // Nothing of these reaches the persisted form.
    s.selectedSection = SettingsSection::device;
    // Role, defaults, forces and flags are all set to visible values here. The defaults hold an id
    // and a strategy for keys that are locally absent, so writing effective values instead of
    // local ones would put "mic-1" or "preferSoftware" where null is expected.
    s.userType = TavrinUserType::teacher;
    s.settingsDefaults = fullValues();
    s.settingsForces.speakerDeviceId = "spk-forced";
    s.growthbookFeatureTrtcMainStreamFps = 30;
    s.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;
    EXPECT_EQ(s.toPersistedJson().dump(),
              R"({"locale":"en","isVirtualBackgroundEnabled":null,"isAcousticEchoCancellationEnabled":null,)"
              R"("isAcousticGainControlEnabled":true,"isAcousticNoiseSuppressionEnabled":false,)"
              R"("decoderStrategy":null,"encoderStrategy":"preferSoftware","networkQosPreference":null,)"
              R"("microphoneDeviceId":null,"cameraDeviceId":"cam-1","speakerDeviceId":null})");
    SettingsCubitState zh;
    zh.localLocale = app::AppLocale::zhHans;
    // The locale is written by its enumerator name, not as a language tag; the reader accepts
    // exactly this spelling and refuses "zh-Hans".
    EXPECT_EQ(zh.toPersistedJson().at("locale"), "zhHans");
}

// Only the locale and the local values come from the stored record. Section and role are
// arguments, because the persisted form holds neither of them.
TEST_F(SettingsStateTest, FromPersistedJsonReadsTheLocaleExactlyAndTakesSectionAndRoleAsGiven) {
    SettingsCubitState source;
    source.localLocale = app::AppLocale::en;
    source.localSettings = fullValues();
    // This default and the flag value below are set in the source and missing in expected: they
    // have to be lost on the way through the persisted form.
    source.settingsDefaults.cameraDeviceId = "cam-default";
    source.growthbookFeatureTrtcMainStreamFps = 30;
    const SettingsCubitState read = SettingsCubitState::fromPersistedJson(
        source.toPersistedJson(), SettingsSection::device, TavrinUserType::consultant, &log.logger);
    SettingsCubitState expected;
    expected.selectedSection = SettingsSection::device;
    expected.userType = TavrinUserType::consultant;
    expected.localLocale = app::AppLocale::en;
    expected.localSettings = fullValues();
    EXPECT_EQ(read, expected);
    EXPECT_THAT(log.records, IsEmpty());

    // Only the two exact names are read. Another case, a hyphen, a trailing space, a null or a
    // number all give an absent locale, which makes appLocale() fall back to the window's current
    // one.
    const std::pair<Json, std::optional<app::AppLocale>> locales[] = {
        {"en", app::AppLocale::en}, {"zhHans", app::AppLocale::zhHans}, {"EN", std::nullopt},
        {"zh-Hans", std::nullopt},  {"en ", std::nullopt},              {nullptr, std::nullopt},
        {1, std::nullopt},
    };
    for (const auto& [locale, expectedLocale] : locales) {
        const Json stored = {{"locale", locale}};
        EXPECT_EQ(SettingsCubitState::fromPersistedJson(stored, SettingsSection::training, std::nullopt, &log.logger)
                      .localLocale,
                  expectedLocale)
            << locale.dump();
    }
    // The same record is also read for its settings, where "locale" is not a field. It must not
    // count as a bad setting, nor may an unreadable locale be logged.
    EXPECT_THAT(log.records, IsEmpty()) << "the locale key is no setting to warn about";

    // An empty list is still not a map. The result is the initial state with one warning, so a
    // damaged record doesn't stop the start.
    const SettingsCubitState fromList =
        SettingsCubitState::fromPersistedJson(Json::array(), SettingsSection::training, std::nullopt, &log.logger);
    EXPECT_EQ(fromList, SettingsCubitState{});
    EXPECT_THAT(log.messages(), ElementsAre("Ignoring settings because the value is not a map: []"));
}

// --- sync form ---

SettingsCubitState fullSyncState() {
    // Built so that the layers contradict each other: gain control is true locally and forced
    // false, noise suppression true locally and false by default, the encoder preferHardware
    // locally and preferSoftware by default. Merging the layers before writing would lose one side
    // of each pair.
    SettingsCubitState s;
    s.selectedSection = SettingsSection::uploadLog;
    s.userType = TavrinUserType::guardian;
    s.localLocale = app::AppLocale::en;
    s.localSettings = fullValues();
    s.localSettings.isAcousticEchoCancellationEnabled = false;
    s.localSettings.isAcousticGainControlEnabled = true;
    s.localSettings.isAcousticNoiseSuppressionEnabled = true;
    s.localSettings.encoderStrategy = TrtcEncoderStrategy::preferHardware;
    s.settingsDefaults.isAcousticNoiseSuppressionEnabled = false;
    s.settingsDefaults.encoderStrategy = TrtcEncoderStrategy::preferSoftware;
    s.settingsDefaults.cameraDeviceId = "cam-default";
    s.settingsForces.isAcousticGainControlEnabled = false;
    // Kept literally in the layer. It has to survive the trip as "__default__", because an absent
    // force would let the local "spk-1" apply again and would unlock the speaker.
    s.settingsForces.speakerDeviceId = "__default__";
    return s;
}

// The sync form carries the section, the role, the locale and the three layers separately. Flag
// values stay behind, so the receiver works with the built-in stream values.
TEST_F(SettingsStateTest, SyncFormMatchesTheGoldenRecordAndReadsBackWithoutTheFlagValues) {
    SettingsCubitState s = fullSyncState();
    // All five flags get values that differ from the built-in ones or, for the network preference,
    // from clear, so a flag that slips into the form fails the comparison with the golden record.
    s.growthbookFeatureTrtcMainStreamResolution = app::GrowthbookStreamResolution{1280, 720};
    s.growthbookFeatureTrtcSubStreamResolutionMaximumPixels = 100;
    s.growthbookFeatureTrtcMainStreamFps = 30;
    s.growthbookFeatureTrtcSubStreamFps = 5;
    s.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;

    // The golden text is parsed and both sides are written with the same indent, so the layout of
    // the file doesn't matter, while keys, values and their order do.
    const Json golden = json::parse(settingstest::goldenText("settings_sync_form.json"));
    EXPECT_EQ(s.toSyncJson().dump(2), golden.dump(2)) << "keys and their order";

    const SettingsCubitState read = SettingsCubitState::fromSyncJson(s.toSyncJson(), &log.logger);
    // Compared with a state built anew without flags, not with s; equality with s would mean that
    // the flags had been sent.
    EXPECT_EQ(read, fullSyncState());
    EXPECT_EQ(read.mainStreamResolution(), (app::GrowthbookStreamResolution{480, 300}))
        << "whatever the flags say in the main window";
    EXPECT_EQ(read.subStreamResolutionMaximumPixels(), 921600);
    EXPECT_EQ(read.mainStreamFps(), 15);
    EXPECT_EQ(read.subStreamFps(), 10);
    // The flag was smooth as well, but it didn't travel. The answer comes from the local record,
    // where fullValues() put smooth.
    EXPECT_EQ(read.networkQosPreference(), TrtcNetworkQosPreference::smooth) << "the local choice";
    EXPECT_THAT(log.records, IsEmpty());

    // An absent role leaves its key out, in contrast to the nulls of the persisted form, and has
    // to read back as absent.
    SettingsCubitState noRole = fullSyncState();
    noRole.userType.reset();
    EXPECT_FALSE(noRole.toSyncJson().contains("userType")) << "left out without a role";
    EXPECT_EQ(SettingsCubitState::fromSyncJson(noRole.toSyncJson(), &log.logger), noRole);
}

TEST_F(SettingsStateTest, FromSyncJsonFallsBackToTrainingAndReadsRolesByExactName) {
    struct Case {
        Json section;  // null: the key is left out
        Json role;
        SettingsSection expectedSection;
        std::optional<TavrinUserType> expectedRole;
    };
    // Section and role are read independently and fail differently: an unknown section becomes
    // training, an unknown role becomes absent. In {"uploadLog", "coach"} the section is kept
    // although the role can't be read.
    const Case cases[] = {
        {nullptr, nullptr, SettingsSection::training, std::nullopt},
        {"uploadLog", "teacher", SettingsSection::uploadLog, TavrinUserType::teacher},
        {"device", "consultant", SettingsSection::device, TavrinUserType::consultant},
        {"audio", "TEACHER", SettingsSection::training, std::nullopt},
        {"Device", "Student", SettingsSection::training, std::nullopt},
        {2, 1, SettingsSection::training, std::nullopt},
        {"uploadLog", "coach", SettingsSection::uploadLog, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts as an empty object, so the first row, with both keys left out, is still a map and
        // reads as the initial section without a role.
        Json form = Json::object();
        if (!c.section.is_null()) form["selectedSection"] = c.section;
        if (!c.role.is_null()) form["userType"] = c.role;
        const SettingsCubitState s = SettingsCubitState::fromSyncJson(form, &log.logger);
        EXPECT_EQ(s.selectedSection, c.expectedSection) << form.dump();
        EXPECT_EQ(s.userType, c.expectedRole) << form.dump();
    }
    // Unreadable sections and roles are replaced silently; among the values in this form, the log
    // is used for the settings layers.
    EXPECT_THAT(log.records, IsEmpty());

    // One layer is no map at all and the other is a map with a bad field. Both end up empty, but
    // each with its own message, and a bad layer doesn't keep the next one from being read.
    const Json withBadLayers = {{"settingsDefaults", "none"}, {"settingsForces", {{"cameraDeviceId", ""}}}};
    const SettingsCubitState s = SettingsCubitState::fromSyncJson(withBadLayers, &log.logger);
    EXPECT_TRUE(s.settingsDefaults.isEmpty());
    EXPECT_TRUE(s.settingsForces.isEmpty());
    // No record was logged before this, so the list holds exactly these two, the defaults first
    // and the forces second.
    EXPECT_THAT(log.messages(), ElementsAre("Ignoring settings because the value is not a map: none",
                                            "Ignoring invalid setting cameraDeviceId: "));
}

}  // namespace
