// The finish confirmation and the member-left dialog in real windows: the
// compact switch of each, the button order, the body's floor of 12 px, the
// dialog without its close button, and screenshots of both at 520 and 400 px
// in both languages under <build>/screenshots/kit/.
#include <gtest/gtest.h>

#include <QFont>
#include <QSignalSpy>

#include "classroom_kit_window.h"
#include "testsupport/paths.h"

namespace {

using app::AppLocale;

// Creates each dialog from a short piece of QML in a ClassroomKitWindow of a chosen size and
// language, then reads sizes, fonts and positions on both sides of its layout switch. The tests
// first check that the root exists, let the window settle where drawn positions matter, and find
// items by name. Clicks go through the window, and signal spies on the root count what the dialog
// reports. The member-left tests share a helper that writes their QML.
TEST(ClassroomDialogsTest, TheFinishConfirmationStacksConfirmAboveCancelBelowABoxOf420) {
    for (const int width : {419, 420}) {
        SCOPED_TRACE(width);
        ClassroomKitWindow w(AppLocale::en, QSize(width, 500), QStringLiteral("ClassroomFinishConfirmDialogView {}"));
        ASSERT_TRUE(w.root);
        w.settle();
        // The box fills the window at these sizes, so the window width is the box width that
        // decides between the layouts.
        EXPECT_DOUBLE_EQ(w.item("finishConfirmBox")->width(), width);
        const QRectF confirm = w.sceneRect(w.item("finishConfirmConfirm"));
        const QRectF cancel = w.sceneRect(w.item("finishConfirmCancel"));
        EXPECT_DOUBLE_EQ(confirm.width(), cancel.width());
        if (width == 419) {
            EXPECT_TRUE(w.root->property("compact").toBool());
            EXPECT_DOUBLE_EQ(confirm.left(), cancel.left());
            EXPECT_LT(confirm.bottom(), cancel.top());
            // The stacked buttons have a fixed width, unlike those in the row, which share the
            // space.
            EXPECT_DOUBLE_EQ(confirm.width(), 170);
            EXPECT_EQ(w.item("finishConfirmTitle")->property("font").value<QFont>().pixelSize(), 16);
        } else {
            EXPECT_FALSE(w.root->property("compact").toBool());
            EXPECT_DOUBLE_EQ(confirm.top(), cancel.top());
            EXPECT_LT(cancel.right(), confirm.left());
            // Side by side, the two buttons share 340 px less a gap of 12, which gives 164 each.
            EXPECT_DOUBLE_EQ(confirm.width(), (340 - 12) / 2.0);
            EXPECT_EQ(w.item("finishConfirmTitle")->property("font").value<QFont>().pixelSize(), 20);
        }
        // The signals are looked up by name with SIGNAL() because the root is held as a plain item
        // type here. The spies must exist before the clicks, as they count only what is emitted
        // after they connect.
        QSignalSpy confirmed(w.root.get(), SIGNAL(confirmed()));
        QSignalSpy dismissed(w.root.get(), SIGNAL(dismissed()));
        // Cancel is clicked first, and the confirm click still counts afterwards: the view only
        // emits its signal and leaves closing to its owner.
        QTest::mouseClick(&w.window, Qt::LeftButton, {}, cancel.center().toPoint());
        QTest::mouseClick(&w.window, Qt::LeftButton, {}, confirm.center().toPoint());
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_EQ(confirmed.count(), 1);
    }
}

TEST(ClassroomDialogsTest, TheFinishConfirmationShowsTheVariantTexts) {
    ClassroomKitWindow w(AppLocale::zhHans, QSize(520, 500),
                         QStringLiteral("ClassroomFinishConfirmDialogView { variant: true }"));
    ASSERT_TRUE(w.root);
    // The wording is compared character by character, so a change to these translations has to be
    // made here too.
    EXPECT_EQ(w.item("finishConfirmTitle")->property("text").toString(), QStringLiteral("确认关闭知行坞？"));
    EXPECT_EQ(w.item("finishConfirmDescription")->property("text").toString(),
              QStringLiteral("关闭后，知行坞将关闭，所有成员将退出房间。"));
}

// Builds the QML for one member-left dialog. The texts are pasted into string literals as they
// are, so they must hold no double quotes, backslashes or line breaks. The single arg() call with
// three values fills all places in one pass, so a %1 inside a title stays as it is.
QString memberLeft(const QString& title, const QString& message, bool close) {
    return QStringLiteral("ClassroomMemberLeftDialog { title: \"%1\"; message: \"%2\"; showCloseButton: %3 }")
        .arg(title, message, close ? QStringLiteral("true") : QStringLiteral("false"));
}

// The switch depends on the title's width as well as the window's, so the test pairs a short title
// with a wide window and a long one with a narrow window, and then adds a long message to push the
// body down to its smallest size.
TEST(ClassroomDialogsTest, TheMemberLeftDialogGoesCompactForATooWideTitleAndKeepsItsBodyAtTwelveOrMore) {
    const QString title = QStringLiteral("User Has Left the Focus Practice Pod");
    const QString message = QStringLiteral("Please wait.");
    {
        ClassroomKitWindow w(AppLocale::en, QSize(900, 600), memberLeft(QStringLiteral("Left"), message, true));
        ASSERT_TRUE(w.root);
        // A missing key would also read as false; the true case in the next window shows that the
        // key is there.
        EXPECT_FALSE(w.root->property("layout").toMap().value("compact").toBool());
        EXPECT_EQ(w.item("memberLeftTitle")->property("font").value<QFont>().pixelSize(), 28);
        EXPECT_EQ(w.item("memberLeftDescription")->property("font").value<QFont>().pixelSize(), 18);
    }
    {
        // 400 wide: the box is 360, narrower than the title at 28 px plus 60.
        ClassroomKitWindow w(AppLocale::en, QSize(400, 600), memberLeft(title, message, true));
        ASSERT_TRUE(w.root);
        EXPECT_TRUE(w.root->property("layout").toMap().value("compact").toBool());
        EXPECT_EQ(w.item("memberLeftTitle")->property("font").value<QFont>().pixelSize(), 15);
        EXPECT_EQ(w.item("memberLeftClose")->width(), 120);
    }
    {
        // Thirteen characters repeated 20 times make 260, enough in this narrow window to bring
        // the body down to 12 px, where it stops shrinking.
        const QString longMessage = QString(message + QLatin1Char(' ')).repeated(20);
        ClassroomKitWindow w(AppLocale::en, QSize(400, 600), memberLeft(title, longMessage, true));
        ASSERT_TRUE(w.root);
        EXPECT_EQ(w.item("memberLeftDescription")->property("font").value<QFont>().pixelSize(), 12);
        EXPECT_EQ(w.item("memberLeftFooter")->property("font").value<QFont>().pixelSize(), 12);
    }
}

TEST(ClassroomDialogsTest, WithoutTheCloseFlagTheMemberLeftDialogEndsWithTheFooter) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        ClassroomKitWindow w(AppLocale::en, QSize(700, 600), memberLeft(QStringLiteral("Left"), QStringLiteral("Wait."), close));
        ASSERT_TRUE(w.root);
        w.settle();
        QQuickItem* column = w.item("memberLeftColumn");
        QQuickItem* footer = w.item("memberLeftFooter");
        QQuickItem* button = w.item("memberLeftClose");
        const qreal edgeGap = w.root->property("layout").toMap().value("edgeGap").toReal();
        // The button item exists in both cases and only its visibility changes, so it can be
        // looked up without the flag too.
        EXPECT_EQ(button->isVisible(), close);
        const qreal footerEnd = footer->y() + footer->height();
        if (close) {
            // The button starts 20 px below the footer, and the column ends one edgeGap below the
            // button. The gap is read from the dialog's own layout, so the check holds for
            // whatever value it chose.
            EXPECT_DOUBLE_EQ(button->y(), footerEnd + 20);
            EXPECT_DOUBLE_EQ(column->height(), button->y() + button->height() + edgeGap);
            QSignalSpy closed(w.root.get(), SIGNAL(closeRequested()));
            QTest::mouseClick(&w.window, Qt::LeftButton, {}, w.sceneRect(button).center().toPoint());
            EXPECT_EQ(closed.count(), 1);
        } else {
            // A hidden button takes no room: neither its height nor the 20 px above it remains,
            // and the edge gap follows the footer directly.
            EXPECT_DOUBLE_EQ(column->height(), footerEnd + edgeGap);
        }
    }
}

TEST(ClassroomDialogsTest, ScreenshotsOfBothDialogsAt520And400InBothLanguages) {
    // The texts are looked up by I18n.tr inside the QML, so the same string serves both languages
    // and follows the window's locale.
    const QString finish = QStringLiteral(
        "DialogOverlay { dismissible: true; barrierLabel: I18n.tr(\"classroom.finishConfirm.barrierLabel\");"
        " ClassroomFinishConfirmDialogView {} }");
    const QString left = QStringLiteral(
        "ClassroomMemberLeftScrim { ClassroomMemberLeftDialog { anchors.fill: parent;"
        " title: I18n.tr(\"classroom_ongoing.member.studentLeftTitle\");"
        " message: I18n.tr(\"classroom_ongoing.member.studentLeftDescription\"); showCloseButton: true } }");
    const std::pair<AppLocale, const char*> languages[] = {{AppLocale::zhHans, "zh"}, {AppLocale::en, "en"}};
    for (const auto& [language, tag] : languages) {
        // Two languages, two widths and two dialogs give eight pictures; the trace names the one
        // that failed.
        for (const int width : {520, 400}) {
            for (const auto& [name, qml] : {std::pair{"finish", finish}, std::pair{"member_left", left}}) {
                SCOPED_TRACE(std::string(name) + " " + tag + " " + std::to_string(width));
                ClassroomKitWindow w(language, QSize(width, 520), qml);
                ASSERT_TRUE(w.root);
                w.settle();
                // Name, width and language all go into the file name, as in
                // classroom_finish_520_zh.png, so no picture overwrites another.
                const QString path = testsupport::screenshotDir() +
                                     QStringLiteral("/kit/classroom_%1_%2_%3.png").arg(QLatin1String(name)).arg(width).arg(QLatin1String(tag));
                ASSERT_TRUE(testsupport::grabWindowPng(w.window, path));
                const QImage shot(path);
                ASSERT_EQ(shot.width(), width * shot.devicePixelRatio());
                // The picture is drawn: the centre is neither empty nor the plain window colour.
                EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0xFF05122E));
            }
        }
    }
}

}  // namespace
