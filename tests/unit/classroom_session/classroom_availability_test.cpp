// Until when a session may run, the consent storage on a real SQLite file of
// the persisted store, and the terms text the terms step shows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "feature/parts/classroom/classroom_availability.h"
#include "state/persisted_store.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomAuthorizationStorage;
using app::TavrinUserType;

// Only the role and the trial flag vary; the 45 minutes are the base of every expected number in
// the table, 2700 s.
app::ClassroomParams session(TavrinUserType role, bool trial) {
    app::ClassroomParams p;
    p.duration = 45;
    p.isTrial = trial;
    p.userType = role;
    p.userId = "u";
    return p;
}

// Each expected value is the 2700 s plus 300 s, with 3600 s more for a trial learner, consultant
// or guardian, plus the extra time. A trial learner with 600 s extra gets 2700 + 300 + 3600 + 600
// = 7200 s; a learner outside a trial with 120 s gets 3120 s.
TEST(ClassroomAvailabilityTest, TheLatestEndByRoleTrialAndExtraTime) {
    struct Case {
        const char* name;
        TavrinUserType role;
        bool trial;
        std::int64_t extraSeconds;
        std::int64_t availableSeconds;
    };
    const std::vector<Case> cases = {
        {"coach, no extra time", TavrinUserType::teacher, false, 0, 3000},
        {"trial learner with 600 s extra", TavrinUserType::student, true, 600, 7200},
        {"trial coach is not extended", TavrinUserType::teacher, true, 0, 3000},
        {"trial consultant", TavrinUserType::consultant, true, 0, 6600},
        {"trial guardian", TavrinUserType::guardian, true, 0, 6600},
        {"trial inspector is not extended", TavrinUserType::auditor, true, 0, 3000},
        {"learner outside a trial", TavrinUserType::student, false, 120, 3120},
    };
    // The start is in milliseconds, so the table's seconds are multiplied by 1000 before they are
    // added: 3000 s moves the end by 3,000,000.
    const std::int64_t start = 1'736'212'502'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto params = session(c.role, c.trial);
        // count() is in milliseconds as well; a change of the duration's unit would show here.
        EXPECT_EQ(app::getClassroomAvailableDuration(params, c.extraSeconds).count(), c.availableSeconds * 1000);
        EXPECT_EQ(app::getClassroomLatestAvailableEndTime(params, c.extraSeconds, start),
                  start + c.availableSeconds * 1000);
        EXPECT_EQ(app::getClassroomLatestAvailableEndTime(params, c.extraSeconds, std::nullopt), std::nullopt)
            << "no training start, no latest end";
    }
}

// Works on a real file in a temporary directory, so the tests can compare what the open store
// answers with what has reached the disk.
class ClassroomAuthorizationStorageTest : public ::testing::Test {
protected:
    // runTask finishes the open before the test body starts; the storage calls raise on a store
    // that is not open.
    void SetUp() override { testsupport::runTask(store.open(dir.path())); }

    // What a store opened afresh on the same file reads under key.
    std::optional<std::string> onDisk(const char* key) {
        // A second store has none of the first one's memory, so a value found here must have been
        // written to the file. The result is the raw stored JSON text, or nullopt when the key is
        // absent.
        state::PersistedStore other;
        testsupport::runTask(other.open(dir.path()));
        return other.read(key);
    }

    // Declared before the store, so it is destroyed after it and the directory is not removed
    // under an open database.
    QTemporaryDir dir;
    state::PersistedStore store;
};

TEST_F(ClassroomAuthorizationStorageTest, AcceptedUsersAndTheVersionReachTheFile) {
    EXPECT_FALSE(ClassroomAuthorizationStorage::hasAccepted(&store, "u1"));
    EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), std::nullopt);

    testsupport::runTask(ClassroomAuthorizationStorage::accept(&store, "u1"));
    testsupport::runTask(ClassroomAuthorizationStorage::accept(&store, "u2"));
    // Accepting twice must not add a second entry: the file keeps "u1" and "u2" once each, in the
    // order of their first acceptance.
    testsupport::runTask(ClassroomAuthorizationStorage::accept(&store, "u1"));
    testsupport::runTask(ClassroomAuthorizationStorage::writeVersion(&store, "2024-07"));
    EXPECT_TRUE(ClassroomAuthorizationStorage::hasAccepted(&store, "u1"));
    EXPECT_FALSE(ClassroomAuthorizationStorage::hasAccepted(&store, "u3"));
    EXPECT_EQ(onDisk(ClassroomAuthorizationStorage::kAcceptedUserIdsKey), R"(["u1","u2"])");
    EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), "2024-07");

    // Removes the accepted list as a whole: the key is absent afterwards, not an empty array. The
    // version has its own key and survives, stored as a JSON string with its quotes, which
    // readVersion takes off.
    testsupport::runTask(ClassroomAuthorizationStorage::resetAll(&store));
    EXPECT_FALSE(ClassroomAuthorizationStorage::hasAccepted(&store, "u1"));
    EXPECT_EQ(onDisk(ClassroomAuthorizationStorage::kAcceptedUserIdsKey), std::nullopt);
    EXPECT_EQ(onDisk(ClassroomAuthorizationStorage::kHtmlVersionKey), R"("2024-07")") << "the version stays";
}

// Whatever an older build or a damaged file left under the accepted list.
TEST_F(ClassroomAuthorizationStorageTest, AStoredListThatIsNoArrayOrHoldsOtherValues) {
    struct Case {
        const char* stored;
        bool hasU1;
        const char* afterAccept;  // the stored text after accept("u1")
    };
    // Anything but a JSON array counts as an empty list and is replaced on the next accept. In an
    // array only the strings count: [1, "u2"] loses the 1 when "u1" is added and becomes
    // ["u2","u1"]. If "u1" is already there, the text stays as it was, spaces and odd values
    // included.
    const std::vector<Case> cases = {
        {R"({"u1": true})", false, R"(["u1"])"},
        {R"("u1")", false, R"(["u1"])"},
        {R"(not json)", false, R"(["u1"])"},
        {R"([5, 7])", false, R"(["u1"])"},
        {R"(["u1", 5, null])", true, R"(["u1", 5, null])"},  // already there: nothing written
        {R"([1, "u2"])", false, R"(["u2","u1"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Writes the raw text past the storage class, which would not produce such values itself.
        // Each row overwrites the same key, so no cleanup is needed.
        store.write(ClassroomAuthorizationStorage::kAcceptedUserIdsKey, c.stored);
        EXPECT_EQ(ClassroomAuthorizationStorage::hasAccepted(&store, "u1"), c.hasU1);
        testsupport::runTask(ClassroomAuthorizationStorage::accept(&store, "u1"));
        EXPECT_EQ(store.read(ClassroomAuthorizationStorage::kAcceptedUserIdsKey), c.afterAccept);
        EXPECT_TRUE(ClassroomAuthorizationStorage::hasAccepted(&store, "u1"));
    }
    store.write(ClassroomAuthorizationStorage::kHtmlVersionKey, "7");
    EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), std::nullopt) << "a stored number is no version";
}

// Five operations are tried on three unusable stores, fifteen combinations in all, and each must
// raise the same exception. The null pointer is one of them, so an operation has to test the
// pointer before using it.
TEST_F(ClassroomAuthorizationStorageTest, EveryOperationRaisesWithoutAnOpenStore) {
    state::PersistedStore neverOpened;
    state::PersistedStore closed;
    testsupport::runTask(closed.open(dir.path()));
    closed.close();
    const std::vector<std::pair<const char*, state::PersistedStore*>> stores = {
        {"none", nullptr}, {"never opened", &neverOpened}, {"closed", &closed}};
    // The two reads throw directly. The other three are tasks, so they go through runTask, which
    // brings their exception out to EXPECT_THROW.
    const std::vector<std::pair<const char*, std::function<void(state::PersistedStore*)>>> operations = {
        {"accept", [](state::PersistedStore* s) { testsupport::runTask(ClassroomAuthorizationStorage::accept(s, "u1")); }},
        {"hasAccepted", [](state::PersistedStore* s) { ClassroomAuthorizationStorage::hasAccepted(s, "u1"); }},
        {"readVersion", [](state::PersistedStore* s) { ClassroomAuthorizationStorage::readVersion(s); }},
        {"writeVersion",
         [](state::PersistedStore* s) { testsupport::runTask(ClassroomAuthorizationStorage::writeVersion(s, "1")); }},
        {"resetAll", [](state::PersistedStore* s) { testsupport::runTask(ClassroomAuthorizationStorage::resetAll(s)); }},
    };
    for (const auto& [storeName, s] : stores)
        for (const auto& [operationName, operation] : operations)
            EXPECT_THROW(operation(s), state::StorageNotFound) << storeName << ": " << operationName;
}

// The built-in text is read once and then serves as the expected result for a missing, an empty
// and a whitespace-only configuration.
TEST(ClassroomTosContentTest, AConfiguredTextUnlessBlankElseTheBuiltInText) {
    app::LocaleSettings locale;
    locale.setLocaleSync(app::AppLocale::en);
    const std::string builtIn = app::classroomTosDefaultContent(locale);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(builtIn.rfind("To conduct training", 0), 0u);
    EXPECT_EQ(builtIn.back(), '\n');
    for (const char* heading : {"If you are an adult user", "If you are a minor user",
                                "If you are the parent or other guardian of a minor user", "Purpose of recording",
                                "Scope and content of recording", "Storage and retention", "Withdrawing authorization",
                                "Velmora Privacy Policy", "Focus Practice Pod"})
        EXPECT_NE(builtIn.find(heading), std::string::npos) << heading;

    EXPECT_EQ(app::resolveClassroomTosContent(std::nullopt, locale), builtIn);
    EXPECT_EQ(app::resolveClassroomTosContent(std::string(""), locale), builtIn);
    EXPECT_EQ(app::resolveClassroomTosContent(std::string(" \n\t \r\n"), locale), builtIn);
    // Whitespace decides only whether the text is blank; a text with content comes back unchanged,
    // with its leading space and final line break.
    EXPECT_EQ(app::resolveClassroomTosContent(std::string(" <p>Terms</p>\n"), locale), " <p>Terms</p>\n");

    locale.setLocaleSync(app::AppLocale::zhHans);
    // The same locale object is switched, so the fallback has to be chosen at each call and not
    // kept from the first language.
    const std::string zh = app::resolveClassroomTosContent(std::string("  "), locale);
    EXPECT_NE(zh, builtIn);
    for (const char* heading : {"若您是成年用户", "如您是未成年用户", "若您是未成年用户的父母或其他监护人", "录制目的",
                                "录制范围与内容", "存储与留存", "撤回授权", "《维莫拉隐私政策》", "AI知行坞"})
        EXPECT_NE(zh.find(heading), std::string::npos) << heading;
}

}  // namespace
