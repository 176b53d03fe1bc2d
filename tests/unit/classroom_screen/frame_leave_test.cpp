// Leave in the classroom header: it asks first, in the window's language,
// with a red Leave; Cancel, or the dialog going otherwise, leaves nothing;
// Leave leaves; a failing leave is logged and, while the frame is there,
// toasted, and the screen stays.
#include <gtest/gtest.h>

#include <QColor>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/i18n/app_locale.h"
#include "frame_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;
using app::ToastType;

class FrameLeaveTest : public classroomscreen::FrameFixture {};

// The frame is mounted once and the language changes afterwards, so the dialog's texts have to be
// looked up when leave() is called, not when the frame mounts.
TEST_F(FrameLeaveTest, LeaveAsksInTheWindowsLanguageWithARedLeaveAndReturnsOnceAsked) {
    const struct {
        AppLocale language;
        const char* title;
        const char* message;
        const char* confirm;
        const char* cancel;
    } cases[] = {
        {AppLocale::en, "Leave the Focus Practice Pod", "Are you sure you want to leave the Focus Practice Pod?", "Leave",
         "Cancel"},
        {AppLocale::zhHans, "离开知行坞", "您确认要离开知行坞吗？", "离开", "取消"},
    };
    auto scope = makeScope(params(TavrinUserType::teacher));
    auto frame = mountFrame(*scope);
    for (const auto& c : cases) {
        SCOPED_TRACE(app::languageTag(c.language).toStdString());
        locale.setLocaleSync(c.language);
        frame->leave();
        app::DialogSession* dialog = openDialog();
        // An assertion that ends the test, since the lines below dereference the dialog.
        ASSERT_NE(dialog, nullptr);
        const QVariantMap shown = dialog->properties();
        // The expected texts are UTF-8 literals, and the Chinese row would be garbled by a Latin-1
        // conversion.
        EXPECT_EQ(shown.value("title").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(shown.value("message").toString(), QString::fromUtf8(c.message));
        EXPECT_EQ(shown.value("confirmText").toString(), QString::fromUtf8(c.confirm));
        EXPECT_EQ(shown.value("cancelText").toString(), QString::fromUtf8(c.cancel));
        // The number is read as alpha, red, green, blue, so it stands for an opaque colour, and
        // the alpha takes part in the comparison.
        EXPECT_EQ(shown.value("confirmColor").value<QColor>(), QColor::fromRgba(0xFFC74C4C));
        // Also zero in the second round, because the first dialog was answered with false.
        EXPECT_EQ(scope->leaves, 0) << "the handler only asks";
        // Closed and run to the end here, so that the next language gets a dialog of its own from
        // openDialog().
        dialog->close(false);
        window.scheduler.runUntilIdle();
    }
}

TEST_F(FrameLeaveTest, EachAnswerLeavesOrNotAndAFailingLeaveIsLoggedAndToastedWhileTheFrameIsThere) {
    const std::string failure = "the media room did not stop";
    const QString failedText = QStringLiteral("Failed to leave the Focus Practice Pod. Please try again");
    const struct {
        const char* what;
        // Run on the open dialog. The second row ignores the session and moves the router away
        // instead, so the dialog goes without an answer and has to count as a refusal.
        std::function<void(app::DialogSession&)> answer;
        bool leaveFails;
        // The frame is destroyed between the question and the answer. The leave still has to run
        // and be logged then, so what waits for the answer must not rely on the frame being alive.
        bool frameGoesFirst;
        // Counts attempts, so a failing leave is 1 as well.
        int leaves;
        bool logged;
        bool toasted;
    } cases[] = {
        {"Cancel", [](app::DialogSession& d) { d.close(false); }, false, false, 0, false, false},
        {"the dialog removed otherwise",
         [this](app::DialogSession&) { router.go(router::Location::parse("/elsewhere")); }, false,
         false, 0, false, false},
        {"Leave", [](app::DialogSession& d) { d.close(true); }, false, false, 1, false, false},
        {"Leave, failing", [](app::DialogSession& d) { d.close(true); }, true, false, 1, true, true},
        {"Leave, failing once the frame went", [](app::DialogSession& d) { d.close(true); }, true,
         true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is shared by all rows, and a failure logged in an earlier one would be found
        // again below.
        log.records.clear();
        // toastsOf() counts closing toasts too, so the row is judged by the difference to this
        // number.
        const std::size_t toastsBefore = toastsOf(ToastType::error, failedText);
        auto scope = makeScope(params(TavrinUserType::teacher));
        // Set before leave() is called, so that the one attempt of this row meets it.
        if (c.leaveFails) scope->leaveError = failure;
        auto frame = mountFrame(*scope);
        frame->leave();
        app::DialogSession* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        if (c.frameGoesFirst) frame.reset();
        // The session pointer is used after the frame may have gone: the dialog belongs to the
        // window's dialogs, not to the frame.
        c.answer(*dialog);
        window.scheduler.runUntilIdle();

        EXPECT_TRUE(dialogs.openDialogs().empty());
        EXPECT_EQ(scope->leaves, c.leaves);
        std::vector<std::string> logged;
        // Keeps debug records that start with this prefix; rfind from position 0 matches at the
        // very beginning and nowhere else.
        for (const auto& r : log.records)
            if (r.level == app::LogLevel::debug && r.message.rfind("Failed to leave classroom: ", 0) == 0)
                logged.push_back(r.message);
        if (c.logged) {
            ASSERT_EQ(logged.size(), 1u);
            // The newline after the error text is part of the check: the reason has to end its
            // line, with anything further below it.
            EXPECT_NE(logged[0].find(failure + "\n"), std::string::npos) << logged[0];
        } else {
            EXPECT_TRUE(logged.empty());
        }
        EXPECT_EQ(toastsOf(ToastType::error, failedText) - toastsBefore, c.toasted ? 1u : 0u);
        // Null in the row where the frame went first, so there is nothing to ask.
        if (frame) EXPECT_TRUE(frame->isMounted()) << "the screen stays";
        // The row that went to /elsewhere would otherwise leave the next row starting on another
        // page.
        router.go(router::Location::parse("/"));
        // Its toasts time out: a later case's toast is a toast of its own.
        window.scheduler.advance(11s);
    }
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
