// The waiting room's pure readings of the IM holder's state: the status line
// and its Reconnect per connection state in both languages, the missing
// roles joined by each language's separator, and the user's own chip first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "feature/parts/classroom/prepare/prepare_view_controller.h"

namespace {

using app::AppLocale;
using app::ClassroomImCubitState;
using app::ClassroomImUser;
using app::ImConnectionStatus;
using app::TavrinUserType;

// The name is derived from the id, as in "name of coach-7", and the third field stays empty.
ClassroomImUser member(const std::string& id, TavrinUserType type) { return {id, "name of " + id, "", type}; }

const ClassroomImUser kCoach = member("coach-7", TavrinUserType::teacher);
const ClassroomImUser kLearner = member("learner-9", TavrinUserType::student);
const ClassroomImUser kInspector = member("auditor-1", TavrinUserType::auditor);

// Builds just the fields that these readings are tested with. The two flags default to no value,
// which is distinct from false: the session has not said yet whether training started or whether
// the user had entered before.
ClassroomImCubitState stateOf(ImConnectionStatus status, bool group, std::vector<ClassroomImUser> users,
                              std::optional<bool> started = std::nullopt,
                              std::optional<bool> enteredBefore = std::nullopt) {
    ClassroomImCubitState s;
    s.status = status;
    s.isGroupInitialized = group;
    s.users = std::move(users);
    s.state.isTrainingStarted = started;
    s.state.didEnterRoom = enteredBefore;
    return s;
}

class PrepareStatusTest : public testing::Test {
protected:
    // Switches the one shared locale and returns it, so the reference follows the latest call; two
    // languages cannot be held side by side. It is meant to be used directly as an argument, with
    // the result checked before the next switch.
    const app::LocaleSettings& in(AppLocale language) {
        locale.setLocaleSync(language);
        return locale;
    }
    app::LocaleSettings locale;
};

TEST_F(PrepareStatusTest, TheFirstMatchingRowGivesTheLineAndWhetherReconnectShowsInBothLanguages) {
    struct Case {
        const char* name;
        ClassroomImCubitState state;
        const char* en;
        const char* zh;
        bool reconnect;
    };
    // Several states would also fit a later row, which fixes the order of the rows. "disconnected"
    // has both members in and training started, yet the lost connection wins; "connected before
    // the group" ignores the same members because the group is not ready. With the learner alone,
    // having entered before is enough for the starting line although the coach is absent.
    // Reconnect shows only for disconnected and error.
    const Case cases[] = {
        {"disconnected", stateOf(ImConnectionStatus::disconnected, true, {kCoach, kLearner}, true),
         "The training engine connection has been lost", "训练引擎连接已断开", true},
        {"connecting", stateOf(ImConnectionStatus::connecting, false, {}), "Connecting to the training engine",
         "正在连接训练引擎", false},
        {"connected before the group", stateOf(ImConnectionStatus::connected, false, {kCoach, kLearner}, true),
         "The training engine is connected", "训练引擎已连接", false},
        {"both in, started", stateOf(ImConnectionStatus::connected, true, {kCoach, kLearner}, true),
         "Setup complete. Starting the training session automatically…", "准备完成，将自动进入训练...", false},
        {"both in, not started", stateOf(ImConnectionStatus::connected, true, {kLearner, kCoach}),
         "Ready. Training will start automatically once the coach begins…", "准备完成，陪练开始后将自动进入训练...",
         false},
        {"entered before, alone, started",
         stateOf(ImConnectionStatus::connected, true, {kLearner}, true, /*enteredBefore=*/true),
         "Setup complete. Starting the training session automatically…", "准备完成，将自动进入训练...", false},
        {"learner missing", stateOf(ImConnectionStatus::connected, true, {kCoach}, true),
         "The training engine is ready and waiting for the User…", "训练引擎已就绪，正在等待用户...", false},
        {"error", stateOf(ImConnectionStatus::error, true, {kCoach, kLearner}, true), "Unknown error", "未知错误", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::PrepareStatusRow en = app::prepareStatusRow(c.state, in(AppLocale::en));
        EXPECT_EQ(en.text, QString::fromUtf8(c.en));
        EXPECT_EQ(en.reconnect, c.reconnect);
        // The same state is read again after the switch, so the text must come from the locale
        // passed in, while the Reconnect flag must not depend on the language.
        const app::PrepareStatusRow zh = app::prepareStatusRow(c.state, in(AppLocale::zhHans));
        EXPECT_EQ(zh.text, QString::fromUtf8(c.zh));
        EXPECT_EQ(zh.reconnect, c.reconnect);
    }
}

// Only coach and learner are waited for.
TEST_F(PrepareStatusTest, TheMissingRolesAreNamedCoachFirstAndJoinedByTheLanguagesSeparator) {
    struct Case {
        const char* name;
        std::vector<ClassroomImUser> users;
        const char* en;
        const char* zh;
    };
    // The inspector never fills a gap: alone in the room it gives the same line as an empty room.
    // When both are missing the coach is named first, joined by ", " in English and by "、" in
    // Chinese; a single missing role has no separator.
    const Case cases[] = {
        {"an inspector alone", {kInspector}, "The training engine is ready and waiting for the Coach, User…",
         "训练引擎已就绪，正在等待陪练、用户..."},
        {"nobody yet", {}, "The training engine is ready and waiting for the Coach, User…",
         "训练引擎已就绪，正在等待陪练、用户..."},
        {"the learner in", {kInspector, kLearner}, "The training engine is ready and waiting for the Coach…",
         "训练引擎已就绪，正在等待陪练..."},
        {"the coach in", {kCoach, kInspector}, "The training engine is ready and waiting for the User…",
         "训练引擎已就绪，正在等待用户..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassroomImCubitState s = stateOf(ImConnectionStatus::connected, true, c.users);
        EXPECT_EQ(app::prepareStatusRow(s, in(AppLocale::en)).text, QString::fromUtf8(c.en));
        EXPECT_EQ(app::prepareStatusRow(s, in(AppLocale::zhHans)).text, QString::fromUtf8(c.zh));
    }
    // With both present the list of missing roles is an empty string, without a stray separator.
    const ClassroomImCubitState both = stateOf(ImConnectionStatus::connected, true, {kCoach, kLearner});
    EXPECT_EQ(app::missingMemberTypes(both, in(AppLocale::en)), QString());
}

TEST(PrepareMembersTest, TheUsersOwnEntryComesFirstAndTheRestKeepTheirArrivalOrder) {
    // Shares its id with kLearner but has another type, so the two entries can be told apart after
    // the reordering.
    const ClassroomImUser second = member("learner-9", TavrinUserType::guardian);  // the same id again
    struct Case {
        const char* name;
        std::vector<ClassroomImUser> users;
        const char* me;
        std::vector<std::string> shown;
    };
    // Wherever learner-9 stands, it moves to the front and the others close up in their old order:
    // coach-7, auditor-1, learner-9 becomes learner-9, coach-7, auditor-1. An absent user gets no
    // made-up entry, and an empty list stays empty.
    const Case cases[] = {
        {"joined last", {kCoach, kInspector, kLearner}, "learner-9", {"learner-9", "coach-7", "auditor-1"}},
        {"in the middle", {kCoach, kLearner, kInspector}, "learner-9", {"learner-9", "coach-7", "auditor-1"}},
        {"already first", {kLearner, kCoach, kInspector}, "learner-9", {"learner-9", "coach-7", "auditor-1"}},
        {"absent", {kCoach, kInspector}, "learner-9", {"coach-7", "auditor-1"}},
        {"nobody", {}, "learner-9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const ClassroomImUser& u : app::ownEntryFirst(c.users, c.me)) ids.push_back(u.id);
        EXPECT_EQ(ids, c.shown);
    }
    // Only the first entry with the id moves.
    const auto twice = app::ownEntryFirst({kCoach, kLearner, kInspector, second}, "learner-9");
    // The duplicate is kept, not merged, so all four entries remain; the ASSERT also guards the
    // indexing below.
    ASSERT_EQ(twice.size(), 4u);
    // The student entry, second on input, is now first, and the guardian with the same id is still
    // last. The types are compared because the ids are equal and would not show a swap.
    EXPECT_EQ(twice[0].type, TavrinUserType::student);
    EXPECT_EQ(twice[3].type, TavrinUserType::guardian);
}

}  // namespace
