// The toast overlay as the window draws it: above the pages, stacked at the
// top centre with the insets and the gap, the look of each type, the close
// button and the clicks a toast takes; and a screenshot of the four types
// over a page (tests/ui writes it under <build>/screenshots/toasts).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "core/components/toast/toast.h"
#include "core/components/toast/toast_stack.h"
#include "core/components/toast/toaster.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/libraries/window_frames/window_frames.h"
#include "feature/pages/root_page_controller.h"
#include "runtime/window_apps.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/paths.h"

namespace {

using testsupport::findItem;

using namespace std::chrono_literals;
using app::Toast;
using app::ToastType;

// A page with something under the toasts: a header, a dark pane in place of
// a video or web view, and a count of the clicks that reach it.
constexpr const char* kPageQml = R"(
import QtQuick
import Velmora.App
Rectangle {
    property int clicks: 0
    color: "#f6f7fb"
    MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }
    Rectangle { width: parent.width; height: 56; color: "#ffffff"
        Text { x: 24; anchors.verticalCenter: parent.verticalCenter; text: "Velmora"; font.pixelSize: 20; color: "#1f2330" } }
    Rectangle { x: 24; y: 80; width: parent.width - 48; height: parent.height - 104; radius: 12; color: "#2b3140"
        Text { anchors.centerIn: parent; text: "video"; color: "#8a93a6"; font.pixelSize: 18 } }
    ToastOverlay {}
}
)";

// One window: its QML engine and Qt Quick window, its toaster on the
// window's real frames, and virtual time for the toasts' own timers (they
// stay until the test moves time; the animation runs on Qt's clock).
struct Window {
    testsupport::VirtualWindow async;
    QQuickWindow quick;
    app::QuickWindowFrames frames{quick};
    app::Toaster toaster{async.ctx, frames};
    app::LocaleSettings locale;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> page;

    Window() {
        app::registerWindowTypes();  // what each window's runtime registers for its pages
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::RootPageController::install(engine, nullptr);
        app::TranslationProvider::install(engine, locale);
        toaster.installOn(engine);
        quick.resize(960, 600);
        quick.setColor(Qt::white);
    }
    ~Window() { page.reset(); }

    void load(const QUrl& url, const QByteArray& data = {}) {
        QQmlComponent component(&engine);
        if (data.isEmpty()) {
            component.loadUrl(url);
        } else {
            component.setData(data, url);
        }
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The main and training windows' root views also want their
        // application; none here.
        const bool wantsApp =
            url.fileName() == QStringLiteral("TavrinApp.qml") || url.fileName() == QStringLiteral("TrainingWindowRoot.qml");
        const QVariantMap initial = wantsApp
                                        ? QVariantMap{{QStringLiteral("app"), QVariant::fromValue<QObject*>(nullptr)}}
                                        : QVariantMap{};
        page.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(initial)));
        ASSERT_TRUE(page) << component.errorString().toStdString();
        page->setParentItem(quick.contentItem());
        page->setSize(QSizeF(quick.width(), quick.height()));
        quick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));
    }
    void loadTestPage() { load(QUrl(QStringLiteral("qrc:/toast_overlay_test/Page.qml")), kPageQml); }

    QQuickItem* toast(std::int64_t id) const {
        return findItem(page.get(), QStringLiteral("toast-%1").arg(id));
    }
    QQuickItem* look(std::int64_t id) const {
        QQuickItem* slot = toast(id);
        return findItem(slot, QStringLiteral("appToastView"));
    }
    // Waits until the toast has opened all the way and a frame has laid the
    // stack out since (a column places its items when the frame polishes it).
    bool opened(std::int64_t id) {
        const bool open = testsupport::waitUntil([&] {
            QQuickItem* t = toast(id);
            return t && t->property("progress").toDouble() == 1.0;
        });
        if (open) testsupport::runTask(app::nextFrame(frames), 5000);
        return open;
    }
    QRectF sceneRect(QQuickItem* item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
};

TEST(ToastOverlayTest, EveryRootPageDrawsTheWindowsToastsAboveItself) {
    for (const char* name : {"TavrinApp", "TrainingWindowRoot", "SettingsWindowRoot"}) {
        SCOPED_TRACE(name);
        Window w;
        w.load(QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/%1.qml").arg(name)));
        Toast::error(w.toaster, QStringLiteral("网络连接已断开"));
        ASSERT_TRUE(w.opened(0));
        auto* overlay = findItem(w.page.get(), QStringLiteral("toastOverlay"));
        ASSERT_NE(overlay, nullptr);
        // A child of the page drawn above every other: the highest z, and
        // after every sibling of the same z.
        ASSERT_EQ(overlay->parentItem(), w.page.get());
        const auto siblings = w.page->childItems();
        const auto at_ = siblings.indexOf(overlay);
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            if (i == at_) continue;
            EXPECT_TRUE(siblings[i]->z() < overlay->z() || (siblings[i]->z() == overlay->z() && i < at_)) << i;
        }
        const QRectF at = w.sceneRect(w.look(0));
        EXPECT_DOUBLE_EQ(at.top(), 72);
        EXPECT_NEAR(at.center().x(), 480, 0.5);

        // Dismissed: it closes, and once its time is up it is gone.
        Toast::dismiss(w.toaster, 0);
        EXPECT_TRUE(w.toast(0)->property("hiding").toBool());
        w.async.scheduler.advance(240ms);
        EXPECT_TRUE(testsupport::waitUntil([&] { return w.toast(0) == nullptr; }));
        EXPECT_EQ(w.toaster.entry(), nullptr);
    }
}

TEST(ToastOverlayTest, TheStackSitsAtTheTopCentreWithTheInsetsAndTheGap) {
    Window w;
    w.loadTestPage();
    Toast::info(w.toaster, QStringLiteral("first"));
    Toast::warning(w.toaster, QStringLiteral("second"));
    ASSERT_TRUE(w.opened(0) && w.opened(1));
    const QRectF first = w.sceneRect(w.look(0));
    const QRectF second = w.sceneRect(w.look(1));
    EXPECT_DOUBLE_EQ(first.top(), 72);
    EXPECT_DOUBLE_EQ(second.top(), first.bottom() + 6);  // the oldest on top, 6 below each
    EXPECT_NEAR(first.center().x(), 480, 0.5);
    EXPECT_NEAR(second.center().x(), 480, 0.5);

    // Moved beside a pane on the left: centred in what the insets leave.
    Toast::setInsets(w.toaster, app::ToastInsets{360, 24, 12, 0});
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.sceneRect(w.look(0)).top() == 24; }));
    EXPECT_NEAR(w.sceneRect(w.look(0)).center().x(), 360 + (960 - 360 - 12) / 2.0, 0.5);
    Toast::resetInsets(w.toaster);
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.sceneRect(w.look(0)).top() == 72; }));
}

TEST(ToastOverlayTest, EachToastKeepsItsPaddingSizeAndCloseButton) {
    struct Case {
        const char* what;
        ToastType type;
        QString message;
        bool closable;
        bool full;  // as wide as a toast may be
    };
    const Case cases[] = {
        {"a short success", ToastType::success, "OK", false, false},
        {"a short error", ToastType::error, "Failed", true, false},
        {"a long warning", ToastType::warning, QString(60, QChar(u'长')), true, true},
        {"a long info", ToastType::info, QString("words ").repeated(30), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        w.loadTestPage();
        Toast::show(w.toaster, c.message, c.type);
        ASSERT_TRUE(w.opened(0));
        QQuickItem* look = w.look(0);
        auto* label = findItem(look, QStringLiteral("toastMessage"));
        auto* close = findItem(look, QStringLiteral("toastClose"));
        ASSERT_TRUE(label && close);
        EXPECT_EQ(close->isVisible(), c.closable);
        EXPECT_LE(look->width(), 500);
        EXPECT_GE(look->height(), 28);
        if (c.full) {
            EXPECT_DOUBLE_EQ(look->width(), 500);
            EXPECT_GT(label->property("lineCount").toInt(), 1);
        } else {
            EXPECT_LT(look->width(), 500);
            EXPECT_EQ(label->property("lineCount").toInt(), 1);
        }
        // Inner spacing: 12 left, 8 above and below, 12 right (2 beside a close button).
        const QRectF box = w.sceneRect(look);
        const QRectF text = w.sceneRect(label);
        EXPECT_DOUBLE_EQ(text.left() - box.left(), 12 + 20 + 6);
        EXPECT_DOUBLE_EQ(box.right() - text.right(), c.closable ? 2 + 28 : 12);
        EXPECT_DOUBLE_EQ(box.height(), std::max(16 + std::max({20.0, text.height(), c.closable ? 28.0 : 0.0}), 28.0));
    }
}

TEST(ToastOverlayTest, AToastTakesTheClicksOverItsAreaAndItsCloseButtonClosesIt) {
    Window w;
    w.loadTestPage();
    Toast::error(w.toaster, QStringLiteral("Click me"));
    ASSERT_TRUE(w.opened(0));
    const QRectF box = w.sceneRect(w.look(0));

    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(int(box.left() + 20), int(box.center().y())));
    EXPECT_EQ(w.page->property("clicks").toInt(), 0);  // the toast took it
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(int(box.left() - 20), int(box.center().y())));
    EXPECT_EQ(w.page->property("clicks").toInt(), 1);  // beside it, the page gets it
    EXPECT_FALSE(w.toast(0)->property("hiding").toBool());

    const QRectF close = w.sceneRect(findItem(w.look(0), QStringLiteral("toastClose")));
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, close.center().toPoint());
    EXPECT_EQ(w.page->property("clicks").toInt(), 1);
    EXPECT_TRUE(w.toast(0)->property("hiding").toBool());
    EXPECT_TRUE(w.toaster.entry()->isHiding(0));
}

TEST(ToastOverlayTest, ScreenshotOfTheFourTypesOverAPage) {
    Window w;
    w.loadTestPage();
    Toast::success(w.toaster, QStringLiteral("设置已保存"));
    Toast::error(w.toaster, QStringLiteral("Connection lost. Check your network and try again."));
    Toast::warning(w.toaster, QStringLiteral("麦克风音量过低"));
    Toast::info(w.toaster, QStringLiteral("The coach has joined the session"));
    for (int id = 0; id < 4; ++id) ASSERT_TRUE(w.opened(id)) << id;

    const QString path = testsupport::screenshotDir() + QStringLiteral("/toasts/four_types.png");
    ASSERT_TRUE(testsupport::grabWindowPng(w.quick, path));
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    const qreal ratio = shot.width() / w.quick.width();
    // Each toast's own background, just inside its left edge.
    auto background = [&](int id) {
        const QRectF box = w.sceneRect(w.look(id));
        return shot.pixelColor(QPoint(int((box.left() + 5) * ratio), int(box.center().y() * ratio)));
    };
    EXPECT_EQ(background(0), QColor(0x79D8B8));
    EXPECT_EQ(background(1), QColor(0xD87B7E));
    EXPECT_EQ(background(2), QColor(0xFBBD62));
    const QColor info = background(3);  // dark blue, between the gradient's ends
    EXPECT_TRUE(info.blue() > info.red() && info.blue() >= 0x4E && info.blue() <= 0x71) << info.name().toStdString();
}

}  // namespace
