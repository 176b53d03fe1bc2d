// The classroom's small views in real windows: the inspect badge for every
// role with the microphone on and off, and the waiting view's feature row,
// which scrolls sideways in a narrow pane instead of wrapping.
#include <gtest/gtest.h>

#include "classroom_kit_window.h"
#include "testsupport/paths.h"

namespace {

using app::AppLocale;

TEST(ClassroomViewsTest, TheInspectBadgeShowsTheHeartOnlyForAGuardianAndWhetherTheMicrophoneIsOn) {
    for (const char* role : {"teacher", "student", "auditor", "guardian", "consultant"}) {
        for (const bool microphoneOn : {false, true}) {
            SCOPED_TRACE(std::string(role) + (microphoneOn ? " mic on" : " mic off"));
            // The badge is a child of a plain Item because the window stretches the root item to
            // its own size. As a child it keeps the size it gives itself, which the ratio check
            // below depends on.
            ClassroomKitWindow w(AppLocale::en, QSize(240, 60),
                                 QStringLiteral("Item { ClassroomInspectIndicator { objectName: \"badge\"; userType: \"%1\";"
                                                " microphoneOn: %2 } }")
                                     .arg(QLatin1String(role), microphoneOn ? QStringLiteral("true") : QStringLiteral("false")));
            ASSERT_TRUE(w.root);
            const bool guardian = std::string(role) == "guardian";
            EXPECT_EQ(w.item("inspectIndicatorHeart")->isVisible(), guardian);
            EXPECT_EQ(w.item("inspectIndicatorEye")->isVisible(), !guardian);
            EXPECT_EQ(w.item("inspectIndicatorLabel")->property("text").toString(),
                      microphoneOn ? QStringLiteral("Inspecting·Voice on") : QStringLiteral("Inspecting·Listening"));
            QQuickItem* badge = w.item("badge");
            // Height and width keep the ratio 23 to 105: a badge 210 wide would be 46 high.
            EXPECT_NEAR(badge->height(), badge->width() * 23 / 105, 1e-9);
        }
    }
    // Here the badge is the root and gets stretched to 240 by 60, which does not matter as just
    // its text is read.
    ClassroomKitWindow zh(AppLocale::zhHans, QSize(240, 60),
                          QStringLiteral("ClassroomInspectIndicator { userType: \"guardian\"; microphoneOn: true }"));
    ASSERT_TRUE(zh.root);
    EXPECT_EQ(zh.item("inspectIndicatorLabel")->property("text").toString(), QStringLiteral("巡检中·语音已开启"));
}

TEST(ClassroomViewsTest, TheFeatureRowScrollsSidewaysInANarrowPane) {
    ClassroomKitWindow wide(AppLocale::en, QSize(1800, 900), QStringLiteral("TeacherNotEnableScreenShareStateView {}"));
    ASSERT_TRUE(wide.root);
    wide.settle();
    QQuickItem* row = wide.item("featureRow");
    EXPECT_LE(row->property("contentWidth").toReal(), row->width());
    // Kept as a number, since row points to the narrow window's item further down.
    const qreal rowWidth = row->property("contentWidth").toReal();

    ClassroomKitWindow narrow(AppLocale::en, QSize(500, 900), QStringLiteral("TeacherNotEnableScreenShareStateView {}"));
    ASSERT_TRUE(narrow.root);
    narrow.settle();
    row = narrow.item("featureRow");
    // 500 - 80 - 2 - 24 leaves 394 units for the visible part of the row, however wide its content
    // is.
    EXPECT_DOUBLE_EQ(row->width(), 500 - 80 - 2 - 24);
    EXPECT_DOUBLE_EQ(row->property("contentWidth").toReal(), rowWidth) << "the row keeps its width: no wrapping";
    EXPECT_DOUBLE_EQ(row->property("contentHeight").toReal(), 50);
    // A drag to the left moves the row.
    const QPoint start = ClassroomKitWindow::sceneRect(row).center().toPoint();
    QTest::mousePress(&narrow.window, Qt::LeftButton, {}, start);
    // Twenty moves of 10 px instead of one jump, so that the drag passes the threshold on the way
    // and later moves still shift the content. Moving left makes contentX grow from 0.
    for (int dx = 10; dx <= 200; dx += 10) QTest::mouseMove(&narrow.window, start - QPoint(dx, 0));
    QTest::mouseRelease(&narrow.window, Qt::LeftButton, {}, start - QPoint(200, 0));
    EXPECT_GT(row->property("contentX").toReal(), 0);
}

}  // namespace

namespace {

TEST(ClassroomViewsTest, TheGalleryShowsEveryViewInBothLanguages) {
    const QString url = QUrl::fromLocalFile(testsupport::qtSourcePath("tests/ui/kit/GalleryClassroom.qml")).toString();
    for (const auto& [language, tag] : {std::pair{app::AppLocale::zhHans, "zh"}, std::pair{app::AppLocale::en, "en"}}) {
        ClassroomKitWindow w(language, QSize(1880, 2300), QStringLiteral("Loader { source: \"%1\" }").arg(url));
        ASSERT_TRUE(w.root);
        // A Loader is created even when its page fails to load, so a non-null root proves nothing
        // about the gallery. Its item property stays null in that case.
        QQuickItem* gallery = w.root->property("item").value<QQuickItem*>();
        ASSERT_TRUE(gallery);
        // A page that builds but lays out next to nothing fails here, before a picture is taken.
        EXPECT_GT(gallery->implicitHeight(), 1000);
        // A frame has to be shown first, so that the picture holds the laid out page.
        w.settle();
        ASSERT_TRUE(testsupport::grabWindowPng(
            w.window, testsupport::screenshotDir() + QStringLiteral("/kit/classroom_gallery_%1.png").arg(QLatin1String(tag))));
    }
}

}  // namespace
