// The timer layer in a real main window on virtual time: a learner's start
// toast, the warning dialog closed with its button, and the overrun dialog
// whose button leaves the classroom; pictures of both dialogs in both
// languages.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/i18n/app_locale.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;

// The view is given neither size nor anchors here, and the test expects it to keep a size of 0 by
// 0 while its toast and dialogs still appear. The name testScope is supplied by open().
constexpr const char* kTimerPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomOngoingTimerView {
            scope: testScope
        }
    }
}
)";

class TimerWindowTest : public classroomscreen::ScopeWindowFixture, public testing::WithParamInterface<AppLocale> {
protected:
    // The order matters: the dialogs close first, then the page goes, and only then the scope that
    // the page's bindings point to. Left to the language, scope would be destroyed first, as a
    // member of the derived class, while the fixture's page was still alive.
    ~TimerWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    // The learner's 30-minute session whose latest end (with 5 minutes of
    // grace) is `left` away.
    bool open(AppLocale language, std::chrono::seconds left) {
        scope = makeScope(params(TavrinUserType::student));
        app::ClassroomRoomInfo info;
        info.roomId = "room-1";
        // In milliseconds. With 200 s left this is now + 200,000 - 2,100,000, so the session
        // started 1,900 s ago.
        info.startTime = scope->serverNowMs() + left.count() * 1000 - (30 * 60 + 300) * 1000;
        // Set before the page is shown, so the view finds a running session as soon as it is
        // created.
        scope->classroom().setRoomInfo(info);
        return showPage(language, kTimerPage, QSize(800, 600),
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}) &&
               item("classroomOngoingTimerView") != nullptr;
    }
    // A missing item yields a text naming it, so the comparison fails readably instead of
    // dereferencing null.
    QString textOf(const char* name) const {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/ongoing-timer-" + what +
                                                     "-" + (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    std::unique_ptr<TestClassroomScope> scope;
};

// One continuous timeline: the warning must be closed before the overrun is due, as each step
// expects exactly one open dialog.
TEST_P(TimerWindowTest, TheWarningClosesWithItsButtonAndTheOverrunsButtonLeaves) {
    const AppLocale language = GetParam();
    const bool en = language == AppLocale::en;
    ASSERT_TRUE(open(language, 200s));
    EXPECT_EQ(item("classroomOngoingTimerView")->width(), 0.0);
    EXPECT_EQ(item("classroomOngoingTimerView")->height(), 0.0);
    // This must stop the test when it fails, since back() on an empty list is undefined.
    ASSERT_FALSE(toaster.toasts().empty());
    // 31 min 40 s into the 30 minutes (the grace makes the 200 s).
    EXPECT_EQ(toaster.toasts().back().item.message.toStdString(),
              en ? "Training has been in progress for 31 minutes, with 0 minutes remaining this session"
                 : "训练已开始 31 分钟，本次剩余训练时长 0 分钟");

    advance(1s);
    advance(220ms);
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    EXPECT_EQ(textOf("notifyDialogTitle"), en ? QStringLiteral("Session Ending Soon") : QStringLiteral("训练即将超时"));
    EXPECT_EQ(textOf("notifyDialogButton"), en ? QStringLiteral("OK") : QStringLiteral("知道了"));
    // Taken before the click, which closes the dialog.
    ASSERT_TRUE(picture("warning", language));
    click(item("notifyDialogButton"));
    advance(300ms);
    EXPECT_TRUE(dialogs.openDialogs().empty());
    // The warning's button only closes its dialog; leaving is kept for the overrun's button.
    EXPECT_EQ(scope->leaves, 0);

    // The steps so far took 1.52 s, so 199 s more reaches 200.52 s, just past the 200 s that were
    // left.
    advance(199s);
    advance(220ms);
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    EXPECT_EQ(textOf("notifyDialogTitle"), en ? QStringLiteral("Session Timed Out") : QStringLiteral("训练已超时"));
    EXPECT_EQ(textOf("notifyDialogButton"),
              en ? QStringLiteral("Leave the Focus Practice Pod") : QStringLiteral("离开知行坞"));
    ASSERT_TRUE(picture("overrun", language));
    click(item("notifyDialogButton"));
    advance(300ms);
    // The count is exact, so a click that left the classroom twice would fail as well.
    EXPECT_EQ(scope->leaves, 1);
    EXPECT_TRUE(dialogs.openDialogs().empty());
    EXPECT_EQ(tracked.size(), 1u);
    EXPECT_TRUE(uncaught.empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, TimerWindowTest, testing::Values(AppLocale::en, AppLocale::zhHans),
                         [](const auto& info) { return std::string(info.param == AppLocale::en ? "en" : "zh"); });

}  // namespace
