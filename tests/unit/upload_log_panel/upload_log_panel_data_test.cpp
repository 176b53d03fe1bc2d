// The panel's view data and its texts: range labels, the percentage, and
// what the panel takes of the holder's state.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <chrono>

#include "core/i18n/app_locale.h"
#include "feature/parts/settings/upload_log/upload_log_panel_data.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Durations are cut down to whole units before a label is chosen. So 47h is 1 day and gets the
// one-day label, while 48h is 2 days, which has none. A length without a label gives an empty
// string.
TEST(UploadLogPanelDataTest, RangeLabelsFollowWholeHoursThenWholeDays) {
    const app::Translations& en = app::buildSync(app::AppLocale::en);
    const app::Translations& zh = app::buildSync(app::AppLocale::zhHans);
    const struct {
        microseconds duration;
        const char* en;
        const char* zh;
    } cases[] = {
        {2h, "Last 2 Hours", "近2小时"},
        {24h, "Last 24 Hours", "近1天"},
        {72h, "Last 3 Days", "近3天"},
        {168h, "Last 7 Days", "近7天"},
        {5h, "", ""},
        // Whole units: the minutes past two hours and the hours past a day count for nothing.
        {2h + 59min, "Last 2 Hours", "近2小时"},
        {47h, "Last 24 Hours", "近1天"},
        {3h, "", ""},
        {48h, "", ""},
        {0h, "", ""},
    };
    for (const auto& c : cases) {
        // Two expectations share the loop, so a failure also prints the duration in microseconds
        // to show which case it was.
        SCOPED_TRACE(c.duration.count());
        EXPECT_EQ(app::uploadLogTimeRangeLabel(c.duration, en), QString::fromUtf8(c.en));
        EXPECT_EQ(app::uploadLogTimeRangeLabel(c.duration, zh), QString::fromUtf8(c.zh));
    }
}

// Selection is stricter than labelling: a label allows for leftover minutes or hours, but an
// option is selected only when the chosen duration equals its own to the microsecond.
TEST(UploadLogPanelDataTest, TheFourRangesInOrderWithOnlyAnExactLengthSelected) {
    const app::Translations& en = app::buildSync(app::AppLocale::en);
    // Collects the label of every selected option, so a second selected one would show up as an
    // extra entry and fail the comparison.
    const auto selectedOf = [&](microseconds chosen) {
        QStringList out;
        for (const QVariant& option : app::uploadLogTimeRangeOptions(chosen, en)) {
            const QVariantMap map = option.toMap();
            if (map.value("selected").toBool()) out << map.value("label").toString();
        }
        return out;
    };
    const QVariantList options = app::uploadLogTimeRangeOptions(72h, en);
    // Must stop the test on a mismatch, because the loop below indexes four entries.
    ASSERT_EQ(options.size(), 4);
    // The options carry seconds, not microseconds: 2h is 7200, and 72h is 72 × 3600 = 259200.
    const double seconds[] = {7200, 86400, 259200, 604800};
    const char* labels[] = {"Last 2 Hours", "Last 24 Hours", "Last 3 Days", "Last 7 Days"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options[i].toMap().value("seconds").toDouble(), seconds[i]);
        EXPECT_EQ(options[i].toMap().value("label").toString(), labels[i]);
    }
    EXPECT_EQ(selectedOf(72h), QStringList{"Last 3 Days"});
    EXPECT_EQ(selectedOf(2h), QStringList{"Last 2 Hours"});
    EXPECT_TRUE(selectedOf(5h).isEmpty());
    EXPECT_TRUE(selectedOf(72h + 1us).isEmpty()) << "only an exact length is selected";
}

// 0.125 and 0.375 are exact in binary, so they really are halves: 12.5 becomes 13, where rounding
// to even would give 12, and 37.5 becomes 38. Below a half the value goes down, so 0.994 still
// shows 99%.
TEST(UploadLogPanelDataTest, ThePercentageRoundsHalvesAwayFromZero) {
    const struct {
        double progress;
        const char* text;
    } cases[] = {
        {0.0, "0%"}, {0.18, "18%"}, {0.35, "35%"}, {0.125, "13%"}, {0.375, "38%"},
        {0.004, "0%"}, {0.994, "99%"}, {1.0, "100%"},
    };
    for (const auto& c : cases) {
        app::SettingsUploadLogPanelData data;
        data.progress = c.progress;
        EXPECT_EQ(data.percentText(), c.text) << c.progress;
    }
}

TEST(UploadLogPanelDataTest, ThePanelShowsTheHoldersStateWithItsStatusByName) {
    const QTimeZone zone("Asia/Shanghai");
    // Turns a wall-clock time in March 2025 in the given zone into microseconds since the epoch.
    // The 42 seconds are there to be dropped: 09:05:42 must show as 09:05.
    const auto at = [&](int day, int hour, int minute) {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute, 42), zone).toMSecsSinceEpoch() * 1000;
    };
    app::UploadLogState state;
    state.timeRange = 72h;
    // The same time of day three days apart, which agrees with the 72h range.
    state.rangeStart = at(4, 9, 5);
    state.rangeEnd = at(7, 9, 5);
    state.description = "音频 fails";
    state.progress = 0.35;
    state.uploadedLogName = "logs/a.zip";
    state.failureMessage = "shown by a toast";

    const struct {
        app::UploadLogStatus status;
        const char* name;
    } statuses[] = {{app::UploadLogStatus::editing, "editing"},
                    {app::UploadLogStatus::uploading, "uploading"},
                    {app::UploadLogStatus::success, "success"},
                    {app::UploadLogStatus::failure, "failure"}};
    // Only the status changes between rounds, so the other fields must map the same way whatever
    // the status is.
    for (const auto& s : statuses) {
        state.status = s.status;
        // The zone is passed in, so the expected texts don't depend on the time zone of the
        // machine running the test.
        const app::SettingsUploadLogPanelData data = app::mapUploadLogState(state, app::LocalTimeZone(zone));
        EXPECT_EQ(data.statusText(), s.name);
        EXPECT_EQ(data.timeRangeSeconds(), 259200.0);
        // The raw microseconds are kept next to the formatted text, seconds included.
        EXPECT_EQ(data.rangeStart, state.rangeStart);
        EXPECT_EQ(data.rangeEndText, "2025.03.07 09:05");
        EXPECT_EQ(data.rangeStartQString(), "2025.03.04 09:05");
        EXPECT_EQ(data.descriptionText(), QString::fromUtf8("音频 fails"));
        // Two Chinese characters, a space and five letters make 8 units; in UTF-8 the same text
        // takes 6 + 1 + 5 = 12 bytes.
        EXPECT_EQ(data.descriptionLength(), 8) << "UTF-16 code units, not bytes";
        EXPECT_EQ(data.percentText(), "35%");
        EXPECT_EQ(data.uploadedLogNameText(), "logs/a.zip");
    }
    // With no uploaded name, the panel gets an empty text.
    state.uploadedLogName.reset();
    EXPECT_EQ(app::mapUploadLogState(state, app::LocalTimeZone(zone)).uploadedLogNameText(), "");
}

}  // namespace
