// The leaving overlay over a stand-in classroom page on virtual time: nothing
// before 300 ms, then a dimmed layer over the whole page that no pointer gets
// through, with the white ring above the leaving text in the centre; gone
// again when removed. Screenshots in both languages under
// <build>/screenshots/classroom_leaving.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <memory>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/parts/classroom/classroom_leave.h"
#include "feature/parts/classroom/leaving_overlay_layer.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/paths.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using testsupport::findItem;

// A classroom page that counts the presses, wheel turns and hovers reaching it.
constexpr const char* kPageQml = R"(
import QtQuick
Rectangle {
    id: page
    property int reached: 0
    color: "#2f6fd0"
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: page.reached++
        onWheel: page.reached++
        onEntered: page.reached++
    }
    Text { x: 40; y: 40; text: "Classroom"; color: "white"; font.pixelSize: 28 }
    Rectangle { x: 40; y: 400; width: 280; height: 180; color: "#f2b134" }
}
)";

// One window with the page and the overlay's parts. Members are destroyed in reverse order, so the
// window, the engine and the virtual clock, declared first, outlive the page and the overlay that
// use them.
struct LeavingWindow {
    explicit LeavingWindow(AppLocale language) {
        // The language is set before any QML is created, so the first text drawn is already in it.
        locale.setLocaleSync(language);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        quick.resize(960, 640);
        QQmlComponent component(&engine);
        component.setData(kPageQml, QUrl(QStringLiteral("qrc:/classroom_leaving_test/Page.qml")));
        page.reset(qobject_cast<QQuickItem*>(component.create()));
        // A constructor cannot use ASSERT, so a page that fails to load is reported here and
        // leaves layer null; each test checks page before it goes on.
        EXPECT_TRUE(page) << component.errorString().toStdString();
        if (!page) return;
        // This sets the visual parent only: the window draws the page, but the unique_ptr still
        // owns it.
        page->setParentItem(quick.contentItem());
        page->setSize(QSizeF(quick.width(), quick.height()));
        quick.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&quick));
        layer = std::make_shared<app::QuickLeavingOverlayLayer>(page.get(), &engine);
    }
    // The overlay goes while the page under it still exists. The layer is released last, after the
    // page, because members are destroyed only once this body has run.
    ~LeavingWindow() {
        overlay.reset();
        page.reset();
    }

    // Creating the overlay starts its delay, so the tests count virtual time from this call.
    void startLeaving() { overlay = std::make_unique<app::LeavingOverlay>(vw.ctx, layer); }
    QQuickItem* item(const char* name) const { return findItem(page.get(), QString::fromLatin1(name)); }
    QRectF sceneRect(QQuickItem* it) const { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    int reached() const { return page->property("reached").toInt(); }
    // Moving the virtual clock draws nothing by itself. This waits for a real frame and then
    // handles queued events, so item lookups see the scene after the change.
    void settle() {
        EXPECT_TRUE(testsupport::frameShown(quick));
        QCoreApplication::processEvents();
    }
    // Presses of every button, a double click, a hover and a wheel turn at
    // each of a few points.
    void pointAtEverything() {
        // Two opposite corners, the exact centre of the 960 x 640 page, and a point on the yellow
        // rectangle, which spans x 40 to 320 and y 400 to 580.
        for (const QPoint at : {QPoint(10, 10), QPoint(480, 320), QPoint(100, 450), QPoint(950, 630)}) {
            QTest::mouseMove(&quick, at);
            QTest::mouseClick(&quick, Qt::LeftButton, {}, at);
            QTest::mouseClick(&quick, Qt::RightButton, {}, at);
            QTest::mouseClick(&quick, Qt::MiddleButton, {}, at);
            QTest::mouseDClick(&quick, Qt::LeftButton, {}, at);
            // An angle delta of -120 is one wheel notch, 15 degrees in eighths of a degree. There
            // is no pixel delta, as with a plain mouse wheel.
            QWheelEvent wheel(QPointF{at}, QPointF{at}, {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(&quick, &wheel);
        }
    }

    testsupport::VirtualWindow vw;
    app::LocaleSettings locale;
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> page;
    std::shared_ptr<app::QuickLeavingOverlayLayer> layer;
    std::unique_ptr<app::LeavingOverlay> overlay;
};

TEST(LeavingOverlayViewTest, AfterThreeHundredMillisecondsTheRingAndTextShowOverEverythingInBothLanguages) {
    const std::pair<AppLocale, const char*> languages[] = {{AppLocale::en, "en"}, {AppLocale::zhHans, "zh"}};
    for (const auto& [language, tag] : languages) {
        SCOPED_TRACE(tag);
        LeavingWindow w(language);
        ASSERT_TRUE(w.page);
        w.startLeaving();
        // 299 ms and then 1 ms more test the delay from both sides: an overlay due at 299 fails
        // the first checks, one due at 301 fails the second.
        w.vw.scheduler.advance(299ms);
        w.settle();
        EXPECT_EQ(w.item("leavingOverlay"), nullptr);
        EXPECT_FALSE(w.overlay->isShown());
        w.vw.scheduler.advance(1ms);
        w.settle();
        ASSERT_NE(w.item("leavingOverlay"), nullptr);
        EXPECT_TRUE(w.overlay->isShown());

        QQuickItem* overlay = w.item("leavingOverlay");
        EXPECT_EQ(w.sceneRect(overlay), QRectF(0, 0, 960, 640)) << "it covers the whole page";
        const QColor dim = overlay->property("color").value<QColor>();
        // The colour is rebuilt without its alpha, because QColor's comparison includes alpha and
        // the dim colour is translucent. Alpha is checked on its own with a tolerance: in 8 bits
        // 0.76 becomes 194/255, about 0.761.
        EXPECT_EQ(QColor(dim.red(), dim.green(), dim.blue()), QColor(6, 10, 18));
        EXPECT_NEAR(dim.alphaF(), 0.76, 0.005);

        QQuickItem* ring = w.item("leavingOverlayRing");
        QQuickItem* text = w.item("leavingOverlayText");
        ASSERT_TRUE(ring && text);
        EXPECT_EQ(ring->size(), QSizeF(24, 24));
        EXPECT_EQ(ring->property("strokeWidth").toReal(), 2.0);
        EXPECT_EQ(ring->property("strokeColor").value<QColor>(), QColor(Qt::white));
        EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
        EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 16);
        EXPECT_EQ(text->property("text").toString(),
                  language == AppLocale::en ? QStringLiteral("Leaving the Focus Practice Pod…")
                                            : QStringLiteral("正在离开知行坞…"));
        // A column, centred, the ring 20 px above the text.
        const QRectF ringRect = w.sceneRect(ring);
        const QRectF textRect = w.sceneRect(text);
        EXPECT_DOUBLE_EQ(textRect.top() - ringRect.bottom(), 20.0);
        EXPECT_NEAR(ringRect.center().x(), 480, 0.5);
        EXPECT_NEAR(textRect.center().x(), 480, 0.5);
        // The ring, the gap and the text are centred as one block, so neither item is at 320
        // itself. With a text 22 high the block is 24 + 20 + 22 = 66, from 287 to 353, and the
        // middle is 320.
        EXPECT_NEAR((ringRect.top() + textRect.bottom()) / 2, 320, 0.5);

        w.pointAtEverything();
        // The page counts presses, wheel turns and hover entries, so zero means that none of the
        // three got through at any of the points.
        EXPECT_EQ(w.reached(), 0) << "no pointer event reaches the page under the overlay";
        EXPECT_TRUE(w.overlay->isShown()) << "it cannot be dismissed";

        const QImage shot = w.quick.grabWindow();
        // The page's blue, dimmed, in a corner; white in the text's place.
        const QColor corner = shot.pixelColor(5, 5);
        // The page's blue of 208 under a 0.76 layer gives about 208 * 0.24 + 18 * 0.76 = 64, and
        // its red of 47 about 16. Without the dimming blue would stay at 208 and fail the limit of
        // 128.
        EXPECT_LT(corner.blue(), 0x80);
        EXPECT_GT(corner.blue(), corner.red());
        bool white = false;
        // Where the glyphs lie depends on the font and their edges are blended, so the whole text
        // box is searched and one bright pixel is enough.
        for (int y = int(textRect.top()); y < int(textRect.bottom()) && !white; ++y)
            for (int x = int(textRect.left()); x < int(textRect.right()) && !white; ++x)
                white = shot.pixelColor(x, y).lightness() > 230;
        EXPECT_TRUE(white) << "the text is drawn in white";
        EXPECT_TRUE(testsupport::grabWindowPng(
            w.quick, testsupport::screenshotDir() + QStringLiteral("/classroom_leaving/leaving_%1.png").arg(tag)));

        w.overlay->remove();
        w.settle();
        EXPECT_EQ(w.item("leavingOverlay"), nullptr);
        QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(480, 320));
        // The count was zero before the removal, so it comes from this click. At least one is
        // asked for, since a hover entry may count besides the press.
        EXPECT_GE(w.reached(), 1) << "the page hears the pointer again";
    }
}

TEST(LeavingOverlayViewTest, ALeaveThatEndsSoonerOrALayerThatHasGoneShowsNothing) {
    {
        LeavingWindow w(AppLocale::en);
        ASSERT_TRUE(w.page);
        w.startLeaving();
        w.vw.scheduler.advance(200ms);
        w.overlay->remove();
        // This runs well past the 300 ms mark, so a delay that survived the removal would have
        // fired by now.
        w.vw.scheduler.advance(1s);
        w.settle();
        EXPECT_EQ(w.item("leavingOverlay"), nullptr);
        EXPECT_FALSE(w.overlay->isShown());
    }
    {
        LeavingWindow w(AppLocale::en);
        ASSERT_TRUE(w.page);
        w.startLeaving();
        w.page.reset();  // the screen went before the overlay was due
        w.vw.scheduler.advance(1s);
        QCoreApplication::processEvents();
        w.overlay->remove();
        // The page was the window's only content. An empty list shows that the due overlay did not
        // attach itself to the window in place of the lost page.
        EXPECT_TRUE(w.quick.contentItem()->childItems().isEmpty());
    }
}

}  // namespace
