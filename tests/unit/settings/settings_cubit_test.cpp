// The settings holder over a real persisted-state store in a temporary
// directory and the window's flags against a loopback flag service: restoring
// and writing back, what is announced and what is written, the flag listener
// with its refreshes, the locale handler and close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "settings_test_support.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/flag_service.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::ClassroomDeviceType;
using app::SettingsCubit;
using app::SettingsCubitState;
using app::SettingsSection;
using app::TavrinUserType;
using app::TrtcNetworkQosPreference;
using Json = testsupport::FlagService::Json;
using testing::ElementsAre;
using testing::IsEmpty;

// The text in front of the rejected value in the resolution error; tests append the value as the
// log prints it.
constexpr const char* kResolutionError =
    "Failed to parse GrowthBook feature tavrin-trtc-main-stream-resolution value: ";

// Runs real holders against a shared store, flag client and locale objects. Members are
// initialised in declaration order whatever the constructor lists, so window and service must stay
// above log and growthbook, which are built from them.
class SettingsCubitTest : public ::testing::Test {
protected:
    // The log takes its clock from the window's scheduler, and flagSettings() reads the service's
    // address, so both must already exist here.
    SettingsCubitTest() : log(window.scheduler.clock()), growthbook(window.ctx, log.logger, flagSettings()) {}

    // Opening the store belongs here and not in the constructor, because a fatal ASSERT cannot be
    // used in a constructor. Every test therefore starts with an open store in its own directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
    }

    app::GrowthbookSettings flagSettings() const {
        app::GrowthbookSettings s;
        s.apiHost = service.apiHost();
        s.clientKey = testsupport::FlagService::kClientKey;
        return s;
    }
    // The flag client with the service's current payload, before a holder
    // exists.
    void flagsReady() { testsupport::runTask(growthbook.initializeGrowthbook()); }
    // The service's payload replaced, then a refresh that fetches it.
    void refreshWith(Json features) {
        // The payload has to be swapped before the refresh starts, otherwise the client would
        // fetch the previous one. The whole set is replaced, so a flag left out of features is
        // absent afterwards.
        service.features = std::move(features);
        testsupport::runTask(growthbook.refreshGrowthbookFromServer());
    }
    // Each call builds another holder over the same store, flag client and locale objects. Calling
    // it again after a close stands in for a new run of the program.
    std::unique_ptr<SettingsCubit> make() {
        return std::make_unique<SettingsCubit>(&store, growthbook, localeSettings, log.logger, localeSync, &observer);
    }
    // Keeps every state the holder announces.
    void record(SettingsCubit& cubit) {
        // Kept in the fixture so that the subscription lasts beyond this function.
        subscription = cubit.listen([this](const SettingsCubitState& s) { heard.push_back(s); });
    }
    // Reads the store directly and not through a holder, so a test sees what was really written.
    std::optional<std::string> stored() const { return store.read(SettingsCubit::kStorageKey); }
    std::vector<std::string> errorMessages() const { return log.messagesAt(app::LogLevel::error); }

    testsupport::VirtualWindow window;
    testsupport::FlagService service;
    testsupport::CapturedLog log;
    app::Growthbook growthbook;
    app::LocaleSettings localeSettings;
    app::AppLocaleSync localeSync{window.ctx, log.logger, localeSettings};
    QTemporaryDir dir;
    state::PersistedStore store;
    testsupport::RecordingObserver observer;
    std::vector<SettingsCubitState> heard;
    // Declared after heard, so it is destroyed before the vector its callback appends to.
    state::Subscription subscription;
};

// Wraps a value as a flag definition: feature(12.9) becomes {"defaultValue":12.9}. A braced list
// of key and value pairs becomes a JSON object.
Json feature(Json value) { return Json{{"defaultValue", std::move(value)}}; }

// --- creation and persistence ---

TEST_F(SettingsCubitTest, AFreshStoreReceivesTheGoldenInitialForm) {
    // The flag client is initialised first, so the absent fields come from an empty payload and
    // not from a client that has not loaded yet.
    flagsReady();
    auto cubit = make();
    EXPECT_EQ(cubit->state(), SettingsCubitState{}) << "no flag is served: every flag field stays absent";
    // No operation has run, so this text was written by creating the holder.
    EXPECT_EQ(stored(), settingstest::goldenText("settings_persisted_initial.json"));
    EXPECT_THAT(observer.errors, IsEmpty());
}

TEST_F(SettingsCubitTest, AStoredFormIsRestoredAndWrittenBackInFull) {
    // The form is deliberately partial: it lacks the other settings and carries theme, a key the
    // holder does not know.
    store.write(SettingsCubit::kStorageKey,
                R"({"cameraDeviceId":"cam-1","locale":"en","isAcousticGainControlEnabled":false,"theme":"dark"})");
    auto cubit = make();

    // Only the three recognised keys differ from a default state; whatever the stored form leaves
    // out must keep its initial value.
    SettingsCubitState expected;
    expected.localLocale = app::AppLocale::en;
    expected.localSettings.cameraDeviceId = "cam-1";
    expected.localSettings.isAcousticGainControlEnabled = false;
    EXPECT_EQ(cubit->state(), expected);
    EXPECT_EQ(cubit->state().appLocale(localeSettings), app::AppLocale::en)
        << "the window still shows Simplified Chinese; the stored locale is English";
    EXPECT_EQ(stored(), expected.toPersistedJson().dump()) << "every key, in order, the unknown key gone";
}

TEST_F(SettingsCubitTest, WithoutAStoredLocaleTheAppLocaleFollowsTheWindow) {
    // Writes a complete form whose locale is unset, so the restore path runs and still yields no
    // locale.
    store.write(SettingsCubit::kStorageKey, SettingsCubitState{}.toPersistedJson().dump());
    auto cubit = make();
    EXPECT_EQ(cubit->state().localLocale, std::nullopt);
    EXPECT_EQ(cubit->state().appLocale(localeSettings), app::AppLocale::zhHans);
    // The holder is not touched here. appLocale() receives the settings as an argument, so with no
    // local choice the same state gives the new answer at the next call.
    localeSettings.setLocaleSync(app::AppLocale::en);
    EXPECT_EQ(cubit->state().appLocale(localeSettings), app::AppLocale::en);
}

TEST_F(SettingsCubitTest, AnUnreadableStoredFormLeavesTheInitialStateWhichIsWrittenBack) {
    const std::string initial = settingstest::goldenText("settings_persisted_initial.json");
    // Covers text that is not JSON, the empty text, and valid JSON whose top level is not an
    // object. Each round overwrites what the previous holder wrote back, so a pass cannot come
    // from an earlier repair.
    for (const char* text : {"{not json", "", "[]", "12", "\"en\"", "null"}) {
        store.write(SettingsCubit::kStorageKey, text);
        auto cubit = make();
        EXPECT_EQ(cubit->state(), SettingsCubitState{}) << text;
        EXPECT_EQ(stored(), initial) << text;
    }
}

// The section and role live only as long as the holder. The microphone is changed as well to prove
// that the first holder did write its state and the second did read it.
TEST_F(SettingsCubitTest, SectionAndRoleAreNeverRestored) {
    auto first = make();
    first->selectSection(SettingsSection::device);
    first->updateUserType(TavrinUserType::teacher);
    first->selectDevice(ClassroomDeviceType::microphone, "mic-1");
    first->close();

    auto second = make();
    EXPECT_EQ(second->state().selectedSection, SettingsSection::training);
    EXPECT_EQ(second->state().userType, std::nullopt);
    EXPECT_EQ(second->state().microphoneDeviceId(), "mic-1");
}

// --- operations ---

TEST_F(SettingsCubitTest, OperationsEmitAndWriteTheirResult) {
    auto cubit = make();
    record(*cubit);

    // Three ways to change the state: a device choice, a function from the current state to the
    // next, and a section change. Each must announce exactly once.
    cubit->selectDevice(ClassroomDeviceType::camera, "cam-1");
    cubit->dispatch([](const SettingsCubitState& s) { return s.updateDecoderStrategy(app::TrtcDecoderStrategy::forceSoftware); });
    cubit->selectSection(SettingsSection::uploadLog);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard.back(), cubit->state());
    EXPECT_EQ(cubit->state().cameraDeviceId(), "cam-1");
    EXPECT_EQ(cubit->state().selectedSection, SettingsSection::uploadLog);
    // The section change is not part of the stored form, yet the store must still match the
    // current state after it.
    EXPECT_EQ(stored(), cubit->state().toPersistedJson().dump());
    EXPECT_THAT(*stored(), testing::HasSubstr(R"("decoderStrategy":"forceSoftware")"));

    // The default device id is not kept as an id: choosing it clears the local value, which is
    // stored as null.
    cubit->selectDevice(ClassroomDeviceType::camera, std::string(app::kDefaultDeviceId));
    EXPECT_EQ(cubit->state().localSettings.cameraDeviceId, std::nullopt);
    EXPECT_THAT(*stored(), testing::HasSubstr(R"("cameraDeviceId":null)"));
    cubit->selectDevice(ClassroomDeviceType::microphone, "mic-1");
    // A real id is set first, so that the absent value has something to clear.
    cubit->selectDevice(ClassroomDeviceType::microphone, std::nullopt);
    EXPECT_EQ(cubit->state().localSettings.microphoneDeviceId, std::nullopt) << "absent clears the local choice";

    heard.clear();
    // Both steps produce a state equal to the current one: the section is already uploadLog, and
    // the function returns its input.
    cubit->selectSection(SettingsSection::uploadLog);
    cubit->dispatch([](const SettingsCubitState& s) { return s; });
    EXPECT_THAT(heard, IsEmpty()) << "an equal state is not announced";
}

// The repeated student role gives an equal state and so no second announcement. The role also
// decides the virtual background: off for a student, on for a teacher.
TEST_F(SettingsCubitTest, TheSameRoleTwiceEmitsOnce) {
    auto cubit = make();
    record(*cubit);
    cubit->updateUserType(TavrinUserType::student);
    cubit->updateUserType(TavrinUserType::student);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].userType, TavrinUserType::student);
    EXPECT_FALSE(cubit->state().isVirtualBackgroundEnabled());
    cubit->updateUserType(TavrinUserType::teacher);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_TRUE(cubit->state().isVirtualBackgroundEnabled());
}

// --- flags ---

TEST_F(SettingsCubitTest, AForcedKeyRefusesItsUpdatesWithoutAnEmissionOrAWrite) {
    // Two kinds of force: a plain false, and the default device id. The second still counts as
    // forced, although speakerDeviceId() reports it as absent.
    service.features = Json{{"tavrin-settings-force", feature({{"isAcousticGainControlEnabled", false},
                                                               {"speakerDeviceId", "__default__"}})}};
    // Must come before make(), because the test expects the force to be in the state as soon as
    // the holder exists.
    flagsReady();
    auto cubit = make();
    ASSERT_EQ(cubit->state().settingsForces.isAcousticGainControlEnabled, false) << "applied at creation";
    record(*cubit);
    // Later compared with this count and not with zero, so changes the observer recorded earlier
    // do not matter.
    const std::size_t changes = observer.changes.size();
    // Any write at all would replace this text.
    store.write(SettingsCubit::kStorageKey, "untouched");

    cubit->dispatch([](const SettingsCubitState& s) { return s.updateAutomaticGainControlEnabled(true); });
    cubit->selectDevice(ClassroomDeviceType::speaker, "spk-1");
    // Clearing a forced device is refused just like choosing another one.
    cubit->selectDevice(ClassroomDeviceType::speaker, std::nullopt);

    EXPECT_THAT(heard, IsEmpty());
    EXPECT_EQ(observer.changes.size(), changes);
    EXPECT_EQ(stored(), "untouched");
    EXPECT_FALSE(cubit->state().isAcousticGainControlEnabled());
    EXPECT_EQ(cubit->state().speakerDeviceId(), std::nullopt);

    // The counter-check: a key outside the force still emits and writes, so the silence above is
    // due to the force and not to a holder that has stopped working.
    cubit->dispatch([](const SettingsCubitState& s) { return s.updateEchoCancellationEnabled(false); });
    EXPECT_EQ(heard.size(), 1u) << "keys that are not forced still change";
    EXPECT_NE(stored(), "untouched");
}

TEST_F(SettingsCubitTest, ARefreshThatForcesAndOneThatStopsForcingLeaveTheLocalChoiceStored) {
    flagsReady();
    auto cubit = make();
    // The local choices are the opposite of what the refresh will force: false against true, cam-1
    // against cam-forced. Each getter then shows which layer won.
    cubit->dispatch([](const SettingsCubitState& s) { return s.updateAutomaticGainControlEnabled(false); });
    cubit->selectDevice(ClassroomDeviceType::camera, "cam-1");
    // A copy of the stored text, taken before any force, as the reference for both later
    // comparisons.
    const std::string storedChoice = *stored();
    record(*cubit);

    refreshWith(Json{{"tavrin-settings-force", feature({{"isAcousticGainControlEnabled", true},
                                                         {"cameraDeviceId", "cam-forced"}})}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(cubit->state().isAcousticGainControlEnabled()) << "the force acts at once";
    EXPECT_EQ(cubit->state().cameraDeviceId(), "cam-forced");
    EXPECT_TRUE(cubit->state().isDeviceForced(ClassroomDeviceType::camera));
    EXPECT_EQ(stored(), storedChoice) << "the local values stay as stored";

    // The local value is still false, so letting this update through would change the stored text
    // as well as emit.
    cubit->dispatch([](const SettingsCubitState& s) { return s.updateAutomaticGainControlEnabled(true); });
    EXPECT_EQ(heard.size(), 1u) << "refused while forced";

    // An empty payload removes the force. The local values were never overwritten, so false and
    // cam-1 show through again.
    refreshWith(Json::object());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(cubit->state().isAcousticGainControlEnabled()) << "the local choice applies again";
    EXPECT_EQ(cubit->state().cameraDeviceId(), "cam-1");
    EXPECT_FALSE(cubit->state().isDeviceForced(ClassroomDeviceType::camera));
    EXPECT_EQ(stored(), storedChoice) << "no write of the local values";
}

// One refresh must lead to one announcement with every field already replaced, so a listener never
// sees a mix of old and new flags.
TEST_F(SettingsCubitTest, ARefreshReplacesAllSevenFlagFieldsInOneEmission) {
    flagsReady();
    auto cubit = make();
    record(*cubit);
    // Drops the lines logged while the holder was created, so the usage list below covers just
    // this refresh.
    log.records.clear();

    // The values also show the number rules: 2073600.9 becomes 2073600 and 12.9 becomes 12, while
    // the resolution keeps its fractional height of 360.5.
    refreshWith(Json{
        {"tavrin-trtc-main-stream-resolution", feature({{"width", 640}, {"height", 360.5}})},
        {"tavrin-trtc-sub-stream-resolution-maximum-pixels", feature(2073600.9)},
        {"tavrin-trtc-main-stream-fps", feature(12.9)},
        {"tavrin-trtc-sub-stream-fps", feature(20)},
        {"tavrin-trtc-network-qos", feature("smooth")},
        {"tavrin-settings-default", feature({{"isAcousticNoiseSuppressionEnabled", false}})},
        {"tavrin-settings-force", feature({{"decoderStrategy", "preferSoftware"}})},
    });
    ASSERT_EQ(heard.size(), 1u);
    // Starts from a default state and compares the whole of it, so a refresh that touched a local
    // value would fail too.
    SettingsCubitState expected;
    expected.growthbookFeatureTrtcMainStreamResolution = app::GrowthbookStreamResolution{640, 360.5};
    expected.growthbookFeatureTrtcSubStreamResolutionMaximumPixels = 2073600;
    expected.growthbookFeatureTrtcMainStreamFps = 12;
    expected.growthbookFeatureTrtcSubStreamFps = 20;
    expected.growthbookFeatureTrtcNetworkQos = TrtcNetworkQosPreference::smooth;
    expected.settingsDefaults.isAcousticNoiseSuppressionEnabled = false;
    expected.settingsForces.decoderStrategy = app::TrtcDecoderStrategy::preferSoftware;
    EXPECT_EQ(heard[0], expected);
    EXPECT_FALSE(cubit->state().isAcousticNoiseSuppressionEnabled()) << "a default of false applies";
    EXPECT_EQ(cubit->state().networkQosPreference(), TrtcNetworkQosPreference::smooth);
    EXPECT_THAT(errorMessages(), IsEmpty());

    // Each flag is read once per run, in this order.
    std::vector<std::string> usage;
    // The prefix "GrowthBook feature usage: {" is 27 characters long, so the flag's key starts at
    // index 27 and runs up to the next colon. The order of the matches is the order in which the
    // flags were read.
    for (const auto& m : log.messages())
        if (m.rfind("GrowthBook feature usage: {", 0) == 0) usage.push_back(m.substr(27, m.find(':', 27) - 27));
    EXPECT_THAT(usage, ElementsAre("tavrin-trtc-main-stream-resolution", "tavrin-trtc-sub-stream-resolution-maximum-pixels",
                                   "tavrin-trtc-main-stream-fps", "tavrin-trtc-sub-stream-fps", "tavrin-trtc-network-qos",
                                   "tavrin-settings-default", "tavrin-settings-force"));

    // The other direction: seven fields are set, and one refresh without flags must clear them
    // together.
    heard.clear();
    refreshWith(Json::object());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], SettingsCubitState{}) << "absent flags clear every field";
}

// An object with a missing or non-numeric side gives no resolution and no error. Anything that is
// not an object, a missing flag included, gives no resolution and one error naming the value.
TEST_F(SettingsCubitTest, TheResolutionNeedsBothNumbersAndLogsOnlyWhatCannotBeReadByKey) {
    flagsReady();
    auto cubit = make();
    struct Case {
        Json features;
        std::optional<app::GrowthbookStreamResolution> expected;
        std::vector<std::string> errors;
    };
    // The expected texts follow the log's own form, not that of dump(): the array has a space
    // after its comma, the string has no quotes, and a missing flag reads as null.
    const Case cases[] = {
        {{{"tavrin-trtc-main-stream-resolution", feature({{"width", 640}})}}, std::nullopt, {}},
        {{{"tavrin-trtc-main-stream-resolution", feature({{"width", 640}, {"height", "360"}})}}, std::nullopt, {}},
        {{{"tavrin-trtc-main-stream-resolution", feature({{"width", 1280}, {"height", 720}})}},
         app::GrowthbookStreamResolution{1280, 720},
         {}},
        {Json::object(), std::nullopt, {std::string(kResolutionError) + "null"}},
        {{{"tavrin-trtc-main-stream-resolution", feature(Json::array({640, 360}))}},
         std::nullopt,
         {std::string(kResolutionError) + "[640, 360]"}},
        {{{"tavrin-trtc-main-stream-resolution", feature("640x360")}}, std::nullopt, {std::string(kResolutionError) + "640x360"}},
        {{{"tavrin-trtc-main-stream-resolution", feature(640)}}, std::nullopt, {std::string(kResolutionError) + "640"}},
    };
    // One holder goes through all the cases in order, so the missing flag right after 1280 by 720
    // also shows that an earlier resolution is not kept.
    for (const auto& c : cases) {
        log.records.clear();
        refreshWith(c.features);
        EXPECT_EQ(cubit->state().growthbookFeatureTrtcMainStreamResolution, c.expected) << c.features.dump();
        EXPECT_EQ(errorMessages(), c.errors) << c.features.dump();
        // The reason is carried in the record's error field, apart from the message compared
        // above.
        for (const auto& r : log.records)
            if (r.level == app::LogLevel::error) EXPECT_THAT(r.error, testing::HasSubstr("expected a JSON object"));
    }

    // The resolution is already absent here, so neither refresh changes the state. The error does
    // not depend on a change and is logged both times.
    log.records.clear();
    refreshWith(Json::object());
    refreshWith(Json::object());
    EXPECT_EQ(errorMessages(), (std::vector<std::string>{std::string(kResolutionError) + "null",
                                                         std::string(kResolutionError) + "null"}))
        << "a missing flag is logged at each refresh";
}

TEST_F(SettingsCubitTest, WholeNumberFlagsAreCutTowardZeroAndAnythingElseIsAbsent) {
    flagsReady();
    auto cubit = make();
    // The limits are those of a signed 64-bit integer, about 9.22e18 either way: -9.2e18 fits,
    // while 9.3e18 and the largest unsigned value do not. The largest signed value must come back
    // exactly, which a detour through double would not allow. Numeric text and true do not count
    // as numbers.
    const std::pair<Json, std::optional<std::int64_t>> cases[] = {
        {12.9, 12},
        {-3.7, -3},
        {0, 0},
        {-40, -40},
        {9223372036854775807LL, 9223372036854775807LL},
        {-9.2e18, -9200000000000000000LL},
        {Json(18446744073709551615ULL), std::nullopt},
        {9.3e18, std::nullopt},
        {-9.3e18, std::nullopt},
        {1e300, std::nullopt},
        {"15", std::nullopt},
        {true, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        // The same value goes to all three whole-number flags, which must follow one rule.
        refreshWith(Json{{"tavrin-trtc-sub-stream-resolution-maximum-pixels", feature(value)},
                         {"tavrin-trtc-main-stream-fps", feature(value)},
                         {"tavrin-trtc-sub-stream-fps", feature(value)}});
        const SettingsCubitState& s = cubit->state();
        EXPECT_EQ(s.growthbookFeatureTrtcSubStreamResolutionMaximumPixels, expected) << value.dump();
        EXPECT_EQ(s.growthbookFeatureTrtcMainStreamFps, expected) << value.dump();
        EXPECT_EQ(s.growthbookFeatureTrtcSubStreamFps, expected) << value.dump();
    }
    // Only the main frame rate is served this time, so 12 comes from the flag, while the sub
    // stream falls back to 10.
    refreshWith(Json{{"tavrin-trtc-main-stream-fps", feature(12.9)}});
    EXPECT_EQ(cubit->state().mainStreamFps(), 12);
    EXPECT_EQ(cubit->state().subStreamFps(), 10) << "absent: the built-in value";
}

TEST_F(SettingsCubitTest, TheNetworkFlagTakesExactlyClearOrSmoothAndTheLayersTheirRecords) {
    flagsReady();
    auto cubit = make();
    // The match is exact: a capital letter, a trailing space or a number makes the flag absent.
    // "Smooth" follows a valid smooth, so the earlier preference must also be dropped and not
    // kept.
    const std::pair<Json, std::optional<TrtcNetworkQosPreference>> qos[] = {
        {"clear", TrtcNetworkQosPreference::clear}, {"smooth", TrtcNetworkQosPreference::smooth},
        {"Smooth", std::nullopt}, {"smooth ", std::nullopt}, {1, std::nullopt},
    };
    for (const auto& [value, expected] : qos) {
        refreshWith(Json{{"tavrin-trtc-network-qos", feature(value)}});
        EXPECT_EQ(cubit->state().growthbookFeatureTrtcNetworkQos, expected) << value.dump();
    }

    log.records.clear();
    // Two degrees of rejection. The default layer is an array, so it is ignored as a whole; in the
    // force layer only the empty camera id is dropped, and the speaker beside it still applies.
    refreshWith(Json{{"tavrin-settings-default", feature(Json::array({"a"}))},
                     {"tavrin-settings-force", feature({{"cameraDeviceId", ""}, {"speakerDeviceId", "spk-9"}})}});
    EXPECT_TRUE(cubit->state().settingsDefaults.isEmpty());
    EXPECT_EQ(cubit->state().settingsForces.speakerDeviceId, "spk-9");
    EXPECT_EQ(cubit->state().settingsForces.cameraDeviceId, std::nullopt);
    std::vector<std::string> warnings;
    for (const auto& r : log.records)
        if (r.level == app::LogLevel::warning) warnings.push_back(r.message);
    // The default layer's warning comes first because that flag is read before the force flag.
    EXPECT_THAT(warnings, ElementsAre("Ignoring settings because the value is not a map: [a]",
                                      "Ignoring invalid setting cameraDeviceId: "));
}

TEST_F(SettingsCubitTest, WithoutAFlagClientTheFlagFieldsStayAbsent) {
    // Declared before the holder, which is given this client, so that the client is destroyed
    // after it.
    app::Growthbook none(window.ctx, log.logger, app::GrowthbookSettings{"", ""});
    SettingsCubit cubit(&store, none, localeSettings, log.logger, localeSync, &observer);
    testsupport::runTask(none.initializeGrowthbook());
    EXPECT_EQ(cubit.state(), SettingsCubitState{});
    // Initialising this client sends nothing to the fixture's service.
    EXPECT_EQ(service.requestCount(), 0);
    // With a working client a missing resolution is logged as an error; here the log must stay
    // free of it.
    EXPECT_THAT(errorMessages(), IsEmpty());
}

// --- locale ---

TEST_F(SettingsCubitTest, ALocaleFromTheWebAppBecomesTheWindowsFirstThenIsStored) {
    auto cubit = make();
    // Samples the window's locale at the moment of the announcement. A single en proves both that
    // the window was switched before listeners were told and that they were told once.
    std::vector<app::AppLocale> windowLocaleWhenHeard;
    // A listener of its own in place of record(), which keeps states but not the window's locale
    // at that time.
    auto sub = cubit->listen([&](const SettingsCubitState&) { windowLocaleWhenHeard.push_back(localeSettings.currentLocale()); });

    EXPECT_TRUE(localeSync.handleLocale(app::AppLocale::en));

    EXPECT_EQ(localeSettings.currentLocale(), app::AppLocale::en);
    EXPECT_THAT(windowLocaleWhenHeard, ElementsAre(app::AppLocale::en));
    EXPECT_EQ(cubit->state().localLocale, app::AppLocale::en);
    EXPECT_EQ(json::parse(*stored()).at("locale"), "en");

    // Closing first leaves the store as the only way for the locale to reach the next holder.
    cubit->close();
    auto next = make();
    EXPECT_EQ(next->state().localLocale, app::AppLocale::en) << "kept across runs";
}

// Closing must cut every way in: the locale handler, the flag refresh and the holder's own
// operations. The second half checks that closing one holder does not cut off another.
TEST_F(SettingsCubitTest, AfterCloseNothingReachesTheHolderAndALaterHoldersHandlerStays) {
    flagsReady();
    auto first = make();
    record(*first);
    first->close();

    EXPECT_FALSE(localeSync.handleLocale(app::AppLocale::en)) << "the handler went with close";
    // With no handler in place, the window's locale does not move either.
    EXPECT_EQ(localeSettings.currentLocale(), app::AppLocale::zhHans);
    // The service keeps this payload and the client has now fetched it, which is why a holder
    // created later starts with 30.
    refreshWith(Json{{"tavrin-trtc-main-stream-fps", feature(30)}});
    first->selectSection(SettingsSection::device);
    EXPECT_THAT(heard, IsEmpty());
    // Still the null written at creation, so the unhandled en did not reach the store.
    EXPECT_EQ(json::parse(*stored()).at("locale"), nullptr);

    // Two holders: the later registration replaces the earlier one, and
    // closing the earlier one leaves it in place.
    auto second = make();
    auto third = make();
    // The handler in place now belongs to third, so this close must not remove it.
    second->close();
    EXPECT_TRUE(localeSync.handleLocale(app::AppLocale::en));
    EXPECT_EQ(third->state().localLocale, app::AppLocale::en);
    // The state stays readable after close, and it shows that the locale went to third alone.
    EXPECT_EQ(second->state().localLocale, std::nullopt);
    EXPECT_EQ(third->state().mainStreamFps(), 30);
    // Destroyed without a call to close(). As second is closed already, no handler is left for the
    // next locale.
    third.reset();
    EXPECT_FALSE(localeSync.handleLocale(app::AppLocale::zhHans)) << "destroying a holder closes it";
}

}  // namespace
