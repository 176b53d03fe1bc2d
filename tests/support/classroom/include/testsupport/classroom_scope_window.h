#pragma once
// A real main window for the classroom's views, on the virtual window of a
// ScopeFixture: the root view (TavrinApp) over a router whose one page is
// the test's QML, under the window's dialogs and toasts, with the fixture's
// translations and view services. Time moves only when the test advances it.
// (Links testsupport_ui besides testsupport_classroom_scope.)
//
//     class MyWindowTest : public classroomscreen::ScopeWindowFixture {};
//     TEST_F(MyWindowTest, ...) {
//         auto scope = makeScope(params(app::TavrinUserType::teacher));
//         ASSERT_TRUE(showPage(app::AppLocale::en, kPage, QSize(960, 640), {{"testScope", scope.get()}}));
//         click(item("someButton"));
//         advance(220ms);
//     }
//
// The page is a root Item with `property QtObject page: null`; it reads the
// given context properties by name. With `forcedLayout` set before
// showPage, the window's views use that layout class (a phone's, a tablet's).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/i18n/app_locale.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/kit/responsive/responsive.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "feature/pages/root_page_controller.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace classroomscreen {

// A page with the classroom frame around `stepView` (the QML of the step's
// view, reading `testScope`), as the classroom screen puts them.
inline std::string framedStepPage(const std::string& stepView) {
    return "import QtQuick\nimport Velmora.App\nItem {\n    property QtObject page: null\n"
           "    ClassroomLayout {\n        anchors.fill: parent\n        scope: testScope\n"
           "        userId: testScope ? testScope.userId : \"\"\n" +
           stepView + "\n    }\n}\n";
}

class ScopeWindowFixture : public ScopeFixture {
protected:
    ~ScopeWindowFixture() override {
        dialogs.closeAll();
        root.reset();
    }

    // Shows `pageQml` as the window's one page in `language`, with
    // `properties` on the engine's root context; false (with the errors
    // reported) when it does not build.
    bool showPage(app::AppLocale language, const char* pageQml, QSize size,
                  const std::map<QString, QVariant>& properties) {
        locale.setLocaleSync(language);
        static const bool mediaTypes = [] {
            app::TrtcVideoView::registerQmlType("Velmora.Media");
            return true;
        }();
        (void)mediaTypes;
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(*engine, locale);
        if (forcedLayout) app::ResponsiveResolver::setForced(*engine, *forcedLayout);
        app::ViewServices::install(*engine, viewServices());
        app::RootPageController::install(*engine, nullptr);
        dialogs.installOn(*engine);
        toaster.installOn(*engine);
        if (!pageDir.isValid()) return false;
        const QString pagePath = pageDir.filePath(QStringLiteral("TestPage.qml"));
        QFile file(pagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(pageQml) < 0) return false;
        file.close();
        const router::PageBuilder page = [url = QUrl::fromLocalFile(pagePath)](const router::RouteState&) {
            return router::PageContent{url, nullptr, router::BackNavigation::refused};
        };
        pages = std::make_unique<router::Router>(router::RouteTable({{"/classroom", page}}), page);
        pages->go(router::Location::parse("/classroom"));
        dialogs.bindRouter(*pages);

        for (const auto& [name, value] : properties) engine->rootContext()->setContextProperty(name, value);
        appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(pages.get()));
        appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
        appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
        engine->rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);

        QQmlComponent component(engine.get());
        component.setData("import Velmora.App\nTavrinApp { app: testApp }",
                          QUrl(QStringLiteral("qrc:/classroom_window_test/Root.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        quick.resize(size);
        root->setParentItem(quick.contentItem());
        root->setSize(QSizeF(quick.width(), quick.height()));
        quick.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&quick));
        settle();
        return true;
    }

    QQuickItem* item(const QString& name) const { return testsupport::findItem(root.get(), name); }
    QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }
    QPoint centreOf(QQuickItem* it) const { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint(); }
    void click(QQuickItem* it) {
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(&quick, Qt::LeftButton, {}, centreOf(it));
        settle();
    }
    void clickAt(QPoint at) {
        QTest::mouseClick(&quick, Qt::LeftButton, {}, at);
        settle();
    }
    // Moves virtual time on and lets the window draw what it changed.
    void advance(std::chrono::milliseconds by) {
        window.scheduler.advance(by);
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }

    std::optional<app::ResponsiveSize> forcedLayout;
    QTemporaryDir pageDir;
    std::unique_ptr<router::Router> pages;
    QQmlPropertyMap appObject;
    std::unique_ptr<QQmlEngine> engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace classroomscreen
