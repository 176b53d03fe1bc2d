// Locales: their written forms, parsing of language tags, and the locale
// settings of a window with their change stream.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "i18n/locale_match.h"

namespace {

using app::AppLocale;
using app::AppLocaleUtils;

// Locale announcements wait for the event loop, and no loop runs inside a test, so this delivers
// them by hand. Without it the recorded events would stay empty however often the locale is set.
void deliverPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct ParseRow {
    const char* tag;
    AppLocale expected;
};

// Parsing does not fail for unknown input: whatever does not clearly choose English ends as
// zhHans. Both '-' and '_' separate parts, but the case of the language counts, so "en_GB" is
// English while "EN" falls back.
TEST(AppLocaleParse, TagsChooseTheLocaleOrFallBackToChinese) {
    const ParseRow rows[] = {
        {"en", AppLocale::en},
        {"en-US", AppLocale::en},
        {"en_GB", AppLocale::en},
        {"en-Latn", AppLocale::en},
        {"en-latn", AppLocale::en},
        {"en-Latn-US", AppLocale::en},
        {"en-001", AppLocale::en},
        {"en-[x]", AppLocale::en},
        {"zh", AppLocale::zhHans},
        {"zh-Hans", AppLocale::zhHans},
        {"zh_CN", AppLocale::zhHans},
        {"zh-Hant", AppLocale::zhHans},
        {"zh-hans", AppLocale::zhHans},
        {"zh-Hans-CN", AppLocale::zhHans},
        // Weak matches (best score 1) and tags the pattern does not accept.
        {"fr", AppLocale::zhHans},
        {"und", AppLocale::zhHans},
        {"EN", AppLocale::zhHans},
        {"En", AppLocale::zhHans},
        {"en-US-extra", AppLocale::zhHans},
        {"en-us", AppLocale::zhHans},
        {"en-", AppLocale::zhHans},
        {"engl", AppLocale::zhHans},
        {"e", AppLocale::zhHans},
        {" en", AppLocale::zhHans},
        {"en ", AppLocale::zhHans},
        {"[]", AppLocale::zhHans},
        {"", AppLocale::zhHans},
    };
    for (const ParseRow& row : rows) {
        EXPECT_EQ(AppLocaleUtils::parse(QString::fromUtf8(row.tag)), row.expected) << "'" << row.tag << "'";
    }
}

// Brackets are an error just when they enclose the language and the tag as a whole fits the
// pattern. In the table above "en-[x]" still reads as English and "[]" merely falls back.
TEST(AppLocaleParse, BracketedLanguageIsAnError) {
    for (const char* tag : {"[en]", "[en]-US", "[zh]_Hans", "[en]-[x]"}) {
        EXPECT_THROW(AppLocaleUtils::parse(QString::fromUtf8(tag)), i18n::LocaleParseError) << tag;
    }
    // A bracket that does not make the whole tag match is just no match.
    EXPECT_EQ(AppLocaleUtils::parse(u"[en]x"), AppLocale::zhHans);
}

// Checks the numbers behind the choice of locale. A shared language gives 4 and a shared script on
// top gives 8, while two bare languages gain 1 even if they differ: "en" against en is 5, "en-US"
// is 4 and "fr" is 1. That last 1 is the weak match which does not win in parse().
TEST(AppLocaleParse, ScoresFollowLanguageScriptAndCountry) {
    const i18n::LocaleParts zhHans{"zh", "Hans", ""};
    const i18n::LocaleParts en{"en", "", ""};
    struct Row {
        const char* tag;
        int zhScore;
        int enScore;
    };
    const Row rows[] = {
        {"zh-Hans", 8, 0}, {"zh", 4, 1}, {"en", 0, 5}, {"en-Latn", 0, 4}, {"en-US", 0, 4}, {"fr", 0, 1},
    };
    for (const Row& row : rows) {
        const auto parts = i18n::parseLanguageTag(QString::fromUtf8(row.tag));
        // Stops here when the tag did not parse, since `parts` is dereferenced below.
        ASSERT_TRUE(parts) << row.tag;
        EXPECT_EQ(i18n::matchScore(*parts, zhHans), row.zhScore) << row.tag;
        EXPECT_EQ(i18n::matchScore(*parts, en), row.enScore) << row.tag;
    }
}

TEST(AppLocaleForms, TagsNamesAndToolkitLocales) {
    EXPECT_EQ(app::languageTag(AppLocale::zhHans), "zh-Hans");
    EXPECT_EQ(app::languageTag(AppLocale::en), "en");
    EXPECT_EQ(app::appLocaleName(AppLocale::zhHans), "zhHans");
    EXPECT_EQ(app::appLocaleName(AppLocale::en), "en");
    EXPECT_EQ(app::toString(AppLocale::zhHans), "AppLocale.zhHans");
    // Round trips for each locale: tag, name and tree must all lead back to the value they came
    // from. A new locale in kAppLocales is covered without touching this loop.
    for (AppLocale l : app::kAppLocales) {
        EXPECT_EQ(AppLocaleUtils::parse(app::languageTag(l)), l);
        EXPECT_EQ(app::appLocaleFromName(app::appLocaleName(l)), l);
        EXPECT_EQ(app::localeOf(app::buildSync(l)), l);
    }
    // The two written forms are not interchangeable: the name is "zhHans", so the tag "zh-Hans" is
    // no name and gives an empty optional rather than the Chinese fallback of parse().
    EXPECT_FALSE(app::appLocaleFromName(u"zh-Hans").has_value());
    EXPECT_FALSE(app::appLocaleFromName(u"").has_value());

    const QList<QLocale> supported = AppLocaleUtils::supportedLocales();
    // ASSERT guards the indexed reads that follow.
    ASSERT_EQ(supported.size(), 2);
    EXPECT_EQ(supported[0].language(), QLocale::Chinese);
    EXPECT_EQ(supported[0].script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(supported[1].language(), QLocale::English);
}

// GoogleTest builds a new fixture for each test, so every test starts with settings whose locale
// was never set and with an empty event list.
class LocaleSettingsTest : public ::testing::Test {
protected:
    app::LocaleSettings settings;
    std::vector<AppLocale> events;
    // The caller has to keep the returned subscription in a variable: it ends when destroyed, so a
    // discarded result would record nothing.
    async::Subscription record() {
        return settings.getLocaleStream([this](AppLocale l) { events.push_back(l); });
    }
};

TEST_F(LocaleSettingsTest, AFreshWindowReadsAsChinese) {
    EXPECT_EQ(settings.currentLocale(), AppLocale::zhHans);
    // Compares addresses, not texts: the settings hand out the very tree that buildSync returns
    // and make no copy of their own.
    EXPECT_EQ(&settings.t(), &app::buildSync(AppLocale::zhHans));
    EXPECT_EQ(settings.t().common.cancel(), "取消");
    EXPECT_EQ(app::languageTag(settings.currentLocale()), "zh-Hans");
}

// A window that was never set reads as Chinese, yet setting Chinese explicitly still counts as a
// change. "Not set" and "set to zhHans" are therefore different states, though currentLocale()
// gives the same answer for both.
TEST_F(LocaleSettingsTest, FirstSetOfChineseIsAnnounced) {
    auto sub = record();
    EXPECT_EQ(settings.setLocaleSync(AppLocale::zhHans), AppLocale::zhHans);
    deliverPending();
    EXPECT_EQ(events, std::vector<AppLocale>{AppLocale::zhHans});
}

// Repeats the set once while the first change is still pending and once after its delivery;
// neither repeat may add an event.
TEST_F(LocaleSettingsTest, SettingTheSameLocaleAgainIsNoChange) {
    auto sub = record();
    settings.setLocaleSync(AppLocale::en);
    settings.setLocaleSync(AppLocale::en);
    deliverPending();
    settings.setLocaleSync(AppLocale::en);
    deliverPending();
    EXPECT_EQ(events, std::vector<AppLocale>{AppLocale::en});
}

TEST_F(LocaleSettingsTest, ChangeIsVisibleAtOnceAndAnnouncedAfterTheCallReturns) {
    auto sub = record();
    settings.setLocaleSync(AppLocale::en);
    EXPECT_EQ(settings.currentLocale(), AppLocale::en);
    EXPECT_EQ(settings.t().common.cancel(), "Cancel");
    // Nothing has arrived yet although the new locale can already be read, so a listener never
    // runs inside setLocaleSync itself.
    EXPECT_TRUE(events.empty());
    deliverPending();
    EXPECT_EQ(events, std::vector<AppLocale>{AppLocale::en});
}

TEST_F(LocaleSettingsTest, SwitchingBackAndForthAnnouncesEachChangeInOrderAndReusesTheTrees) {
    auto sub = record();
    // Index 0 holds the Chinese tree and index 1 the English one, for comparing addresses after
    // switching back.
    const app::Translations* trees[2] = {};
    settings.setLocaleSync(AppLocale::en);
    trees[1] = &settings.t();
    settings.setLocaleSync(AppLocale::zhHans);
    trees[0] = &settings.t();
    settings.setLocaleSync(AppLocale::en);
    deliverPending();
    // All three changes were pending together and still arrive one by one; they are not merged
    // into the last, although the first and last are equal.
    EXPECT_EQ(events, (std::vector<AppLocale>{AppLocale::en, AppLocale::zhHans, AppLocale::en}));
    EXPECT_EQ(&settings.t(), trees[1]);
    settings.setLocaleSync(AppLocale::zhHans);
    EXPECT_EQ(&settings.t(), trees[0]);
}

// Takes three ways of not being subscribed in turn: too late, cancelled, and destroyed. In each
// the change and the delivery are real, so an empty list shows that the subscription decided the
// outcome.
TEST_F(LocaleSettingsTest, ListenersOnlySeeChangesMadeWhileSubscribed) {
    settings.setLocaleSync(AppLocale::en);
    auto late = record();  // subscribed after the change, before its delivery
    deliverPending();
    EXPECT_TRUE(events.empty());

    settings.setLocaleSync(AppLocale::zhHans);
    late.cancel();  // cancelled while the change is pending
    deliverPending();
    EXPECT_TRUE(events.empty());

    {
        // Leaving the block destroys the subscription, which has the same effect as calling
        // cancel().
        auto scoped = record();
        settings.setLocaleSync(AppLocale::en);
    }  // dropped before delivery
    deliverPending();
    EXPECT_TRUE(events.empty());
}

// Sets the locale of one window and then checks the other from three sides: its current locale,
// its texts and its stream.
TEST_F(LocaleSettingsTest, WindowsKeepTheirOwnLocale) {
    app::LocaleSettings other;
    std::vector<AppLocale> otherEvents;
    auto sub = record();
    auto otherSub = other.getLocaleStream([&](AppLocale l) { otherEvents.push_back(l); });
    settings.setLocaleSync(AppLocale::en);
    deliverPending();
    EXPECT_EQ(other.currentLocale(), AppLocale::zhHans);
    EXPECT_EQ(other.t().common.cancel(), "取消");
    EXPECT_TRUE(otherEvents.empty());
    EXPECT_EQ(events, std::vector<AppLocale>{AppLocale::en});
}

// `events` and `sub` are declared outside the inner block so that they outlive the settings. The
// pending English change is dropped together with the settings, and cancelling a subscription
// whose source is gone must still work and leave it inactive.
TEST(LocaleSettingsLifetime, PendingChangesAndSubscriptionsOutliveTheSettingsSafely) {
    std::vector<AppLocale> events;
    async::Subscription sub;
    {
        app::LocaleSettings settings;
        sub = settings.getLocaleStream([&](AppLocale l) { events.push_back(l); });
        settings.setLocaleSync(AppLocale::en);
    }
    deliverPending();
    EXPECT_TRUE(events.empty());
    sub.cancel();
    EXPECT_FALSE(sub.isActive());
}

// The exception has to end within the delivery: it may neither escape from deliverPending() nor
// cost the second listener its event.
TEST(LocaleSettingsLifetime, AFailingListenerDoesNotStopTheOthers) {
    app::LocaleSettings settings;
    std::vector<AppLocale> events;
    auto failing = settings.getLocaleStream([](AppLocale) { throw std::runtime_error("listener failed"); });
    auto ok = settings.getLocaleStream([&](AppLocale l) { events.push_back(l); });
    settings.setLocaleSync(AppLocale::en);
    deliverPending();
    EXPECT_EQ(events, std::vector<AppLocale>{AppLocale::en});
}

}  // namespace
