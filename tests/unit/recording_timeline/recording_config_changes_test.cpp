// The labels of configuration keys and values in both languages, what the
// changes dialog shows for a group of changes, and when it opens (dialogs on
// a router without views, on virtual time).
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_config_changes.h"
#include "router/router.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using app::RecordingConfigMarker;
using app::TavrinRoomEventConfigKey;
using Key = TavrinRoomEventConfigKey;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// 2026-03-18 09:05:00 in UTC+8.
constexpr std::int64_t kStart = 1'773'795'900'000;

// The label functions take their texts as an argument, so each check picks its language per call
// without touching a locale setting.
const app::Translations& en() { return app::buildSync(app::AppLocale::en); }
const app::Translations& zh() { return app::buildSync(app::AppLocale::zhHans); }

TEST(RecordingConfigLabels, EveryKeyHasItsNameInBothLanguages) {
    struct Case {
        Key key;
        const char* en;
        const char* zh;
    };
    const std::vector<Case> cases = {
        {Key::virtualBackground, "Virtual Background", "虚拟背景"},
        {Key::echoCancellation, "Echo Cancellation", "回声消除"},
        {Key::aiNoiseReduction, "AI Noise Reduction", "AI 降噪"},
        {Key::automaticGainControl, "Automatic Gain Control", "自动增益"},
        {Key::decoderStrategy, "Decoder Strategy", "解码策略"},
        {Key::encoderStrategy, "Encoder Strategy", "编码策略"},
        {Key::networkQosPreference, "Weak Network Strategy", "弱网策略"},
        {Key::microphoneDevice, "Microphone", "麦克风"},
        {Key::cameraDevice, "Camera", "摄像头"},
        {Key::speakerDevice, "Speaker", "扬声器"},
    };
    // Ties the table to the enumeration: a key added without a row fails here. Only the counts are
    // compared, so a row entered twice could hide a missing one.
    ASSERT_EQ(cases.size(), TavrinRoomEventConfigKey::values().size());
    for (const auto& c : cases) {
        EXPECT_EQ(app::formatRecordingConfigKeyLabel(c.key, en()), c.en);
        EXPECT_EQ(app::formatRecordingConfigKeyLabel(c.key, zh()), QString::fromUtf8(c.zh));
    }
}

// ON, OFF and DEFAULT are tried before the values of a single key, while clear and smooth are
// translated under keys other than the network one too. The strategy names depend on the key:
// preferHardware reads as decoding or encoding, and under networkQosPreference it stays
// untranslated.
TEST(RecordingConfigLabels, ValuesTakeTheFirstExactRuleThatMatchesOrStayAsReported) {
    struct Case {
        const char* value;
        Key key;
        const char* en;
        const char* zh;  // nullptr: as in English
    };
    const std::vector<Case> cases = {
        {"ON", Key::echoCancellation, "On", "开"},
        {"ON", Key::decoderStrategy, "On", "开"},  // before the key's own values
        {"OFF", Key::virtualBackground, "Off", "关"},
        {"DEFAULT", Key::speakerDevice, "System Default", "系统默认"},
        {"DEFAULT", Key::encoderStrategy, "System Default", "系统默认"},
        {"preferHardware", Key::decoderStrategy, "Prefer Hardware Decoding", "优先硬解"},
        {"preferSoftware", Key::decoderStrategy, "Prefer Software Decoding", "优先软解"},
        {"forceHardware", Key::decoderStrategy, "Force Hardware Decoding", "强制硬解"},
        {"forceSoftware", Key::decoderStrategy, "Force Software Decoding", "强制软解"},
        {"preferHardware", Key::encoderStrategy, "Prefer Hardware Encoding", "优先硬编"},
        {"preferSoftware", Key::encoderStrategy, "Prefer Software Encoding", "优先软编"},
        {"clear", Key::networkQosPreference, "Clarity First", "清晰优先"},
        {"clear", Key::decoderStrategy, "Clarity First", "清晰优先"},
        {"clear", Key::cameraDevice, "Clarity First", "清晰优先"},
        {"smooth", Key::networkQosPreference, "Smoothness First", "流畅优先"},
        {"smooth", Key::encoderStrategy, "Smoothness First", "流畅优先"},
        // The rest as reported: the encoder has no forced strategies, the
        // strategies belong to their keys, and case counts.
        {"forceHardware", Key::encoderStrategy, "forceHardware", nullptr},
        {"forceSoftware", Key::encoderStrategy, "forceSoftware", nullptr},
        {"preferHardware", Key::networkQosPreference, "preferHardware", nullptr},
        {"on", Key::echoCancellation, "on", nullptr},
        {"Off", Key::echoCancellation, "Off", nullptr},
        {"default", Key::microphoneDevice, "default", nullptr},
        {"ForceHardware", Key::decoderStrategy, "ForceHardware", nullptr},
        {"Clear", Key::networkQosPreference, "Clear", nullptr},
        {" ON", Key::echoCancellation, " ON", nullptr},
        {"quality", Key::encoderStrategy, "quality", nullptr},
        {"USB Microphone (2)", Key::microphoneDevice, "USB Microphone (2)", nullptr},
        {"罗技 C920", Key::cameraDevice, "罗技 C920", nullptr},
        {"", Key::speakerDevice, "", nullptr},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the same value occurs under several keys with different
        // expectations.
        SCOPED_TRACE(std::string(c.value) + " of " + std::string(TavrinRoomEventConfigKey(c.key).name()));
        EXPECT_EQ(app::formatRecordingConfigValueLabel(c.key, c.value, en()), QString::fromUtf8(c.en));
        // A value that no rule matches must read the same in both languages, so a null Chinese
        // text falls back to the English column.
        EXPECT_EQ(app::formatRecordingConfigValueLabel(c.key, c.value, zh()), QString::fromUtf8(c.zh ? c.zh : c.en));
    }
}

// The time is an offset from the start of the room, not a wall clock instant; the content builder
// adds it to kStart.
RecordingConfigMarker marker(milliseconds at, Key key, std::string from, std::string to) {
    return RecordingConfigMarker{at, key, std::move(from), std::move(to)};
}

// With the start at 09:05:00, 7.4 s gives 09:05:07 and 65.999 s gives 09:06:05: the parts of a
// second are dropped, not rounded. The span appears for the three changes but not for the single
// one, and an empty label takes its separator away with it.
TEST(RecordingConfigChangesContent, TheSubtitleJoinsTheRowLabelTheCountAndTheSpan) {
    const std::vector<RecordingConfigMarker> one = {marker(7s, Key::echoCancellation, "ON", "OFF")};
    const std::vector<RecordingConfigMarker> three = {
        marker(7'400ms, Key::decoderStrategy, "DEFAULT", "forceHardware"),
        marker(8s, Key::encoderStrategy, "preferSoftware", "forceHardware"),
        marker(65'999ms, Key::cameraDevice, "Built-in Camera", "DEFAULT"),
    };
    struct Case {
        // Points at one of the two lists above, which several cases share; both outlive the table.
        const std::vector<RecordingConfigMarker>* markers;
        QString label;
        bool english;
        const char* subtitle;
    };
    const std::vector<Case> cases = {
        {&one, "", true, "1 change(s) in total"},
        {&one, "Mia", true, "Mia · 1 change(s) in total"},
        {&one, "", false, "共 1 次变化"},
        {&three, "", true, "3 change(s) in total · 09:05:07 → 09:06:05"},
        {&three, "Coach Lin", true, "Coach Lin · 3 change(s) in total · 09:05:07 → 09:06:05"},
        {&three, "林", false, "林 · 共 3 次变化 · 09:05:07 → 09:06:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        const auto content = app::recordingConfigChangesContent(*c.markers, kStart, c.label, c.english ? en() : zh());
        EXPECT_EQ(content.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(content.rows.size(), c.markers->size());
    }

    // One row per change in the order given, each with its own clock time.
    const auto rows = app::recordingConfigChangesContent(three, kStart, "", en()).rows;
    // Stops the test here when rows are missing, because the checks below index up to rows[2].
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, "09:05:07");
    EXPECT_EQ(rows[0].key, "Decoder Strategy");
    EXPECT_EQ(rows[0].from, "System Default");
    EXPECT_EQ(rows[0].to, "Force Hardware Decoding");
    EXPECT_EQ(rows[1].time, "09:05:08");
    // The same reported value is translated in row 0 and left alone here: the encoder has no text
    // for a forced strategy.
    EXPECT_EQ(rows[1].to, "forceHardware");
    EXPECT_EQ(rows[2].time, "09:06:05");
    EXPECT_EQ(rows[2].key, "Camera");
    EXPECT_EQ(rows[2].from, "Built-in Camera");
    EXPECT_EQ(rows[2].to, "System Default");

    // The map form is what the dialog gets as its property. A misspelt key would yield an empty
    // value instead of an error, so the key names are checked here by reading through them.
    const QVariantMap variant = app::recordingConfigChangesContent(three, kStart, "", zh()).toVariant();
    const QVariantList listed = variant.value("rows").toList();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].toMap().value("key").toString(), QString::fromUtf8("解码策略"));
    EXPECT_EQ(listed[0].toMap().value("to").toString(), QString::fromUtf8("强制硬解"));
    EXPECT_EQ(listed[2].toMap().value("time").toString(), "09:06:05");
}

// Serves both as the page of "/" and as the router's second argument, so a location without a
// route would also give this page.
router::PageContent plainPage(const router::RouteState&) {
    return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
}

// Runs the real dialog service over a router and a virtual scheduler. The constructor puts a page
// in place and binds the router, show() opens a dialog and lets the work settle, and the
// destructor closes whatever a test left open.
class RecordingConfigChangesDialogTest : public testing::Test {
protected:
    RecordingConfigChangesDialogTest() {
        // The router has its first page before the dialogs are bound to it; a test that opens
        // nothing can then expect exactly one page.
        router.go(router::Location::parse("/"));
        dialogs.bindRouter(router);
        app::RecordingTimelineSource source;
        // The same start as in the content tests, so a marker at 5 s reads 09:05:05. The markers
        // used below lie within the one-minute room.
        source.roomStartTime = kStart;
        source.roomEndTime = kStart + 60'000;
        timeline = app::RecordingTimeline::fromResources(std::move(source));
    }
    ~RecordingConfigChangesDialogTest() override {
        // Closing may leave work on the scheduler. It is run off here, in the destructor's body,
        // while the members it could touch are still alive.
        dialogs.closeAll();
        vw.scheduler.runUntilIdle();
    }

    std::shared_ptr<testsupport::Outcome<void>> show(std::vector<RecordingConfigMarker> markers, QString label) {
        // Makes the window's context current for the call and for the run that follows; it ends
        // when show() returns.
        async::Context::Scope scope(vw.ctx);
        // The outcome is shared because it has to outlast this method: a test looks at it again
        // after closing the dialog.
        auto out = testsupport::watch(
            app::showRecordingConfigChangesDialog(dialogs, std::move(markers), std::move(label), timeline));
        // Runs what is ready, so that on return the dialog is open or the call has already
        // finished. Nothing waits for real time.
        vw.scheduler.runUntilIdle();
        return out;
    }

    // Declaration order matters from here on: dialogs is built from vw.ctx and locale, so both
    // must come first. Destruction goes the other way, and dialogs is gone before the router, the
    // locale and the window.
    testsupport::VirtualWindow vw;
    app::LocaleSettings locale;
    router::Router router{router::RouteTable({{"/", plainPage}}), plainPage};
    app::DialogService dialogs{vw.ctx, locale};
    app::RecordingTimeline timeline;
};

TEST_F(RecordingConfigChangesDialogTest, NoMarkersShowNothing) {
    const auto shown = show({}, "Mia");
    // With no markers the call completes by itself. A caller awaiting it must not hang on a dialog
    // that was never opened.
    EXPECT_TRUE(shown->done);
    EXPECT_TRUE(dialogs.openDialogs().empty());
    EXPECT_EQ(router.pages().size(), 1u);
}

TEST_F(RecordingConfigChangesDialogTest, MarkersOpenTheDialogInTheWindowsLanguageUntilItCloses) {
    // Set before the dialog opens, since its texts are built from the language at that moment and
    // not passed in by the caller.
    locale.setLocaleSync(app::AppLocale::en);
    const auto shown = show({marker(5s, Key::networkQosPreference, "smooth", "clear"),
                             marker(9s, Key::speakerDevice, "DEFAULT", "Desk Speaker")},
                            "");
    // The call stays pending for as long as the dialog is open, and finishes only after the close
    // below.
    EXPECT_FALSE(shown->done);
    const auto open = dialogs.openDialogs();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->component(), QUrl(app::kRecordingConfigChangesDialogPage));
    // All texts travel in one property, already formatted and translated, in the shape that
    // toVariant() gives.
    const QVariantMap content = open[0]->properties().value("changes").toMap();
    // 5 s and 9 s after 09:05:00. The label was empty, so the line begins with the count.
    EXPECT_EQ(content.value("subtitle").toString(), "2 change(s) in total · 09:05:05 → 09:05:09");
    const QVariantList rows = content.value("rows").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("from").toString(), "Smoothness First");
    EXPECT_EQ(rows[1].toMap().value("to").toString(), "Desk Speaker");

    open[0]->close(false);
    // Virtual time, so this costs nothing. It lets steps of closing that are due within a second
    // run before the result is read.
    vw.scheduler.advance(1s);
    vw.scheduler.runUntilIdle();
    EXPECT_TRUE(shown->done);
    // Closing with false is an ordinary end of the call, not a failure.
    EXPECT_EQ(shown->error, nullptr);
    EXPECT_TRUE(dialogs.openDialogs().empty());
}

}  // namespace
