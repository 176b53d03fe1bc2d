// The app-link test page: the received location under the texts of the
// window's language, which it follows at once; grabbed to PNG in both.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/paths.h"

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/AppLinkTestPage.qml"));

// The page in a window of its own, on a dark backdrop as the router draws it.
struct PageWindow {
    explicit PageWindow(const QString& location) {
        settings.setLocaleSync(app::AppLocale::zhHans);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, settings);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setColor(QColor(0x12, 0x14, 0x1a));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1280, 800);
        view->setInitialProperties({{QStringLiteral("location"), location}});
        view->setSource(kPage);
        view->show();
    }

    QQuickItem* item(const char* name) const {
        return view->rootObject() ? view->rootObject()->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
    }
    QString text(const char* name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    // Follows the window's language as it changes.
    void switchTo(app::AppLocale locale, const QString& expectedTitle) {
        settings.setLocaleSync(locale);
        testsupport::waitUntil([&] { return text("appLinkTestTitle") == expectedTitle; });
    }

    app::LocaleSettings settings;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

TEST(AppLinkTestPageTest, ShowsTheReceivedLocationUnderTextsThatFollowTheLanguage) {
    PageWindow page(QStringLiteral("/app-link-test?a=1#f"));
    ASSERT_EQ(page.view->status(), QQuickView::Ready) << page.view->errors().value(0).toString().toStdString();

    struct Texts {
        app::AppLocale locale;
        const char* title;
        const char* successTitle;
        const char* hint;
        const char* shot;
    };
    const Texts languages[] = {
        {app::AppLocale::zhHans, "App Link 测试", "链接跳转成功", "Vantle App 已接收到下面的链接：", "app_link_test_page_zh.png"},
        {app::AppLocale::en, "App Link Test", "Link opened successfully",
         "The Vantle app received the following link:", "app_link_test_page_en.png"},
        {app::AppLocale::zhHans, "App Link 测试", "链接跳转成功", "Vantle App 已接收到下面的链接：", nullptr},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.title);
        page.switchTo(l.locale, QString::fromUtf8(l.title));
        EXPECT_EQ(page.text("appLinkTestTitle"), QString::fromUtf8(l.title));
        EXPECT_EQ(page.text("appLinkTestSuccessTitle"), QString::fromUtf8(l.successTitle));
        EXPECT_EQ(page.text("appLinkTestReceivedLinkHint"), QString::fromUtf8(l.hint));
        EXPECT_EQ(page.text("appLinkTestLocation"), QStringLiteral("/app-link-test?a=1#f"));
        if (l.shot)
            EXPECT_TRUE(testsupport::grabWindowPng(
                *page.view, testsupport::screenshotDir() + QStringLiteral("/app_links/") + QLatin1String(l.shot)));
    }

    // One below the other in the body, each centred; the location can be
    // selected but not edited.
    const char* column[] = {"appLinkTestIcon", "appLinkTestSuccessTitle", "appLinkTestReceivedLinkHint",
                            "appLinkTestLocation"};
    qreal lastBottom = page.item("appLinkTestTitleBar")->height();
    for (const char* name : column) {
        SCOPED_TRACE(name);
        QQuickItem* i = page.item(name);
        ASSERT_NE(i, nullptr);
        const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        EXPECT_GE(box.top(), lastBottom);
        EXPECT_NEAR(box.center().x(), 640, 1);
        lastBottom = box.bottom();
    }
    QQuickItem* location = page.item("appLinkTestLocation");
    EXPECT_TRUE(location->property("readOnly").toBool());
    EXPECT_TRUE(location->property("selectByMouse").toBool());
}

TEST(AppLinkTestPageTest, TheCopyMenuCopiesTheSelectionElseTheWholeLocation) {
    PageWindow page(QStringLiteral("/app-link-test?a=1#f"));
    ASSERT_EQ(page.view->status(), QQuickView::Ready);
    QQuickItem* location = page.item("appLinkTestLocation");
    QObject* copy = page.view->rootObject()->findChild<QObject*>(QStringLiteral("appLinkTestCopy"));
    ASSERT_NE(location, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->property("text").toString(), QStringLiteral("复制"));

    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(copy, "triggered"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/app-link-test?a=1#f"));

    ASSERT_TRUE(QMetaObject::invokeMethod(location, "select", Q_ARG(int, 15), Q_ARG(int, 18)));
    ASSERT_TRUE(QMetaObject::invokeMethod(copy, "triggered"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a=1"));
    EXPECT_EQ(location->property("text").toString(), QStringLiteral("/app-link-test?a=1#f"));
}

TEST(AppLinkTestPageTest, ALongLocationWrapsInsideThePage) {
    const QString location = QStringLiteral("/app-link-test?") + QString(600, QLatin1Char('q'));
    PageWindow page(location);
    ASSERT_EQ(page.view->status(), QQuickView::Ready);
    QQuickItem* text = page.item("appLinkTestLocation");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), location);
    EXPECT_LE(text->width(), 1280 - 2 * 24);
    EXPECT_GT(text->property("lineCount").toInt(), 1);
}

}  // namespace
