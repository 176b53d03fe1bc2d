// The classroom frame's header holder (every update emits, the engine's
// quality as the header reads it) and the one-time tips kept in the
// persisted-state store across restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"
#include "state/persisted_store.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomLayoutCubit;
using app::ClassroomLayoutCubitState;
using app::ClassroomLayoutNetworkQuality;
using app::ClassroomUiTipCubit;
using app::TrtcEngineNetworkQuality;

// ---- Layout header ------------------------------------------------------------

TEST(ClassroomLayoutNetworkQualityTest, TheEngineQualityMapsOntoTheHeaderScale) {
    // Seven engine values fold onto five header values: excellent and good both read as good, bad
    // and veryBad both as bad. The engine name is streamed into each check, so a failing row can
    // be told from the others.
    const std::pair<TrtcEngineNetworkQuality, ClassroomLayoutNetworkQuality> cases[] = {
        {TrtcEngineNetworkQuality::excellent, ClassroomLayoutNetworkQuality::good},
        {TrtcEngineNetworkQuality::good, ClassroomLayoutNetworkQuality::good},
        {TrtcEngineNetworkQuality::poor, ClassroomLayoutNetworkQuality::unstable},
        {TrtcEngineNetworkQuality::bad, ClassroomLayoutNetworkQuality::bad},
        {TrtcEngineNetworkQuality::veryBad, ClassroomLayoutNetworkQuality::bad},
        {TrtcEngineNetworkQuality::down, ClassroomLayoutNetworkQuality::down},
        {TrtcEngineNetworkQuality::unknown, ClassroomLayoutNetworkQuality::unknown},
    };
    for (const auto& [engine, header] : cases)
        EXPECT_EQ(app::classroomLayoutNetworkQualityOf(engine), header) << app::name(engine);
}

// These strings reach further than this test: the layout state's own text embeds them, as the
// observer line expected in the update test shows, so renaming one breaks both.
TEST(ClassroomLayoutNetworkQualityTest, TextFormsNameTheEnumerationAndTheValueInOrder) {
    std::vector<std::string> texts;
    for (auto q : {ClassroomLayoutNetworkQuality::good, ClassroomLayoutNetworkQuality::unstable,
                   ClassroomLayoutNetworkQuality::bad, ClassroomLayoutNetworkQuality::down,
                   ClassroomLayoutNetworkQuality::unknown})
        texts.push_back(app::toString(q));
    EXPECT_THAT(texts, testing::ElementsAre(
                           "ClassroomLayoutNetworkQuality.good", "ClassroomLayoutNetworkQuality.unstable",
                           "ClassroomLayoutNetworkQuality.bad", "ClassroomLayoutNetworkQuality.down",
                           "ClassroomLayoutNetworkQuality.unknown"));
}

// Three updaters are each called twice. Four of the calls change something and two only repeat a
// value, apart from the hidden flag's first call, which sets the false it already has.
TEST(ClassroomLayoutCubitTest, EveryUpdateEmitsEvenWhenNothingChangesAndKeepsTheOtherFields) {
    testsupport::RecordingObserver observer;
    ClassroomLayoutCubit cubit(&observer);
    EXPECT_EQ(cubit.state().networkQuality, std::nullopt);
    EXPECT_EQ(cubit.state().trainingStartTime, std::nullopt);
    EXPECT_FALSE(cubit.state().headerHiddenInPhone);

    std::vector<ClassroomLayoutCubitState> states;
    // Listening begins before the first update and does not deliver the current state, so
    // states[0] belongs to the first call and states[5] to the sixth.
    auto sub = cubit.listen([&](const ClassroomLayoutCubitState& s) { states.push_back(s); });
    cubit.updateHeaderNetworkQuality(ClassroomLayoutNetworkQuality::unstable);
    cubit.updateHeaderNetworkQuality(ClassroomLayoutNetworkQuality::unstable);
    cubit.updateHeaderTrainingStartTime(1'700'000'000'000);
    cubit.updateHeaderTrainingStartTime(1'700'000'000'000);
    cubit.updateHeaderHiddenInPhone(false);
    cubit.updateHeaderHiddenInPhone(true);

    // Six calls must give six states, repeats included. This is a fatal check because the lines
    // below index up to states[5]. Index 1 is the repeated quality, index 3 the repeated start
    // time, index 4 the flag set to false again and index 5 the flag set to true.
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[1].networkQuality, ClassroomLayoutNetworkQuality::unstable);
    EXPECT_EQ(states[1].trainingStartTime, std::nullopt);
    EXPECT_EQ(states[3].networkQuality, ClassroomLayoutNetworkQuality::unstable);
    EXPECT_EQ(states[3].trainingStartTime, 1'700'000'000'000);
    EXPECT_FALSE(states[4].headerHiddenInPhone);
    EXPECT_TRUE(states[5].headerHiddenInPhone);
    EXPECT_EQ(states[5].trainingStartTime, 1'700'000'000'000);
    ASSERT_EQ(observer.changes.size(), 6u);
    // An observer entry is the cubit's name, the old state, an arrow and the new state, with unset
    // fields written as null. The first entry therefore starts from the initial state.
    EXPECT_EQ(observer.changes[0],
              "ClassroomLayoutCubit: ClassroomLayoutCubitState(networkQuality: null, trainingStartTime: null, "
              "headerHiddenInPhone: false) -> ClassroomLayoutCubitState(networkQuality: "
              "ClassroomLayoutNetworkQuality.unstable, trainingStartTime: null, headerHiddenInPhone: false)");
}

// The lambda edits the fields themselves, so clearing one differs from leaving it alone:
// networkQuality goes from bad to null while the untouched start time of 5 is carried over.
// Passing null as a plain argument could not tell these two apart.
TEST(ClassroomLayoutCubitStateTest, CopyWithCanClearAField) {
    ClassroomLayoutCubitState s;
    s.networkQuality = ClassroomLayoutNetworkQuality::bad;
    s.trainingStartTime = 5;
    const auto cleared = state::copyWith(s, [](ClassroomLayoutCubitState& c) { c.networkQuality.reset(); });
    EXPECT_EQ(cleared.networkQuality, std::nullopt);
    EXPECT_EQ(cleared.trainingStartTime, 5);
}

// ---- One-time tips -------------------------------------------------------------

class ClassroomUiTipTest : public testing::Test {
protected:
    // Each test gets its own directory and so starts with no stored tips. A fatal failure here
    // keeps the test body from running on a store that never opened.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<state::PersistedStore>();
        testsupport::runTask(store->open(dir.path()));
    }
    // Closes the store (everything written reaches the file) and opens the
    // file again in a new store, as a restart of the application does.
    void restart() {
        // The flush is run to its end before the close, and the old store is destroyed when the
        // pointer is reassigned. A cubit built on the old pointer must be gone by then, which is
        // why the tests keep their cubits in inner blocks or loop bodies.
        testsupport::runTask(store->flush());
        store->close();
        store = std::make_unique<state::PersistedStore>();
        testsupport::runTask(store->open(dir.path()));
    }
    // Reads the raw text past the cubit, so a test can tell what was written from what the cubit
    // holds in memory. An absent key gives nullopt.
    std::optional<std::string> stored() const { return store->read(ClassroomUiTipCubit::kStorageKey); }

    // Declared before the store so that it is destroyed after it: the store lets go of its file
    // before the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<state::PersistedStore> store;
    testsupport::RecordingObserver observer;
};

TEST_F(ClassroomUiTipTest, EachMarkIsStoredAtOnceKeepsTheOtherTipAndSurvivesARestart) {
    {
        ClassroomUiTipCubit tips(store.get(), &observer);
        EXPECT_FALSE(tips.state().isScreenCardsViewHideTipped);
        EXPECT_FALSE(tips.state().isScreenCardViewToggleTipped);
        EXPECT_EQ(stored(), std::nullopt) << "nothing is written before a tip is seen";

        // The text is already in the store when the call returns, with no flush needed. Both flags
        // are written, not only the changed one.
        tips.markScreenCardViewToggleTipped();
        EXPECT_EQ(stored(), R"({"isScreenCardsViewHideTipped":false,"isScreenCardViewToggleTipped":true})");
    }
    restart();
    {
        ClassroomUiTipCubit tips(store.get(), &observer);
        EXPECT_FALSE(tips.state().isScreenCardsViewHideTipped);
        EXPECT_TRUE(tips.state().isScreenCardViewToggleTipped);
        // This cubit took the toggle mark from the file. Marking the other tip must write the two
        // together, or the restart below would lose the first.
        tips.markScreenCardsViewHideTipped();
        EXPECT_TRUE(tips.state().isScreenCardViewToggleTipped) << "kept";
    }
    restart();
    ClassroomUiTipCubit tips(store.get(), &observer);
    EXPECT_TRUE(tips.state().isScreenCardsViewHideTipped);
    EXPECT_TRUE(tips.state().isScreenCardViewToggleTipped);
    EXPECT_EQ(stored(), R"({"isScreenCardsViewHideTipped":true,"isScreenCardViewToggleTipped":true})");
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(ClassroomUiTipTest, AbsentKeysReadAsFalseAndAnUnreadableValueStartsOver) {
    struct Readable {
        const char* text;
        bool hideTipped;
        bool toggleTipped;
    };
    // The rows cover both keys missing, one key missing, an unrelated key beside a known one, and
    // a null flag, which counts as absent and so reads as false.
    const Readable readable[] = {
        {"{}", false, false},
        {R"({"isScreenCardsViewHideTipped":true})", true, false},
        {R"({"isScreenCardViewToggleTipped":true,"other":[1]})", false, true},
        {R"({"isScreenCardsViewHideTipped":null,"isScreenCardViewToggleTipped":true})", false, true},
    };
    for (const Readable& c : readable) {
        SCOPED_TRACE(c.text);
        // The value goes through a restart so that the cubit reads it from the file and not from
        // what the old store held in memory.
        store->write(ClassroomUiTipCubit::kStorageKey, c.text);
        restart();
        ClassroomUiTipCubit tips(store.get(), &observer);
        EXPECT_EQ(tips.state().isScreenCardsViewHideTipped, c.hideTipped);
        EXPECT_EQ(tips.state().isScreenCardViewToggleTipped, c.toggleTipped);
        // Loading does not write the value back in its full form: "{}" stays "{}", and the
        // unrelated "other" key is still there afterwards.
        EXPECT_EQ(stored(), c.text) << "a readable value is left as it is";
    }
    EXPECT_TRUE(observer.errors.empty());

    // One flag of the wrong type, two valid JSON values that are not objects, and a text that is
    // not JSON take the same path: both tips unseen and the stored value replaced during
    // construction.
    for (const char* text : {R"({"isScreenCardsViewHideTipped":"yes"})", "[true]", "true", "{not json"}) {
        SCOPED_TRACE(text);
        // A new observer for each text, so that the count below means one error for this value and
        // not a running total.
        testsupport::RecordingObserver errors;
        store->write(ClassroomUiTipCubit::kStorageKey, text);
        ClassroomUiTipCubit tips(store.get(), &errors);
        EXPECT_FALSE(tips.state().isScreenCardsViewHideTipped);
        EXPECT_FALSE(tips.state().isScreenCardViewToggleTipped);
        EXPECT_EQ(stored(), R"({"isScreenCardsViewHideTipped":false,"isScreenCardViewToggleTipped":false})");
        EXPECT_EQ(errors.errors.size(), 1u);
    }
}

TEST_F(ClassroomUiTipTest, AStoreThatIsNotOpenIsRefused) {
    EXPECT_THROW(ClassroomUiTipCubit{nullptr}, state::StorageNotFound);
    // The pointer is still valid here and only the store is closed, so the constructor has to
    // check more than null.
    store->close();
    EXPECT_THROW(ClassroomUiTipCubit{store.get()}, state::StorageNotFound);
}

}  // namespace
