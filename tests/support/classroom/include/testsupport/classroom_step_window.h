#pragma once
// A classroom step's view in a real main window over the scope fixture: the
// root view (TavrinApp) over a router whose one page is the test's QML,
// under the window's dialogs and toasts, on the fixture's virtual time. For
// the suites that link testsupport_ui and Qt6::Test.
//
//     constexpr const char* kPage = R"(
//     import QtQuick
//     import Velmora.App
//     Item {
//         property QtObject page: null
//         ClassroomTosView { anchors.fill: parent; scope: testScope }
//     })";
//
//     class MyWindowTest : public classroomscreen::StepWindowFixture {};
//     TEST_F(MyWindowTest, ...) {
//         auto scope = makeScope(params(app::TavrinUserType::student));
//         ASSERT_TRUE(showStep(app::AppLocale::en, kPage,
//                              {{"testScope", QVariant::fromValue<QObject*>(scope.get())}}));
//         click(item("tosAgree"));
//     }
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
#include <QVariantMap>

#include <chrono>
#include <memory>

#include "core/i18n/app_locale.h"
#include "core/i18n/translation_provider.h"
#include "feature/pages/root_page_controller.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace classroomscreen {

class StepWindowFixture : public ScopeFixture {
protected:
    ~StepWindowFixture() override {
        dialogs.closeAll();
        root.reset();
    }

    // Shows the root view (960 × 640) in `language` with `pageQml` as its
    // page (an Item with `property QtObject page`); each entry of `context`
    // is a context property of the window's engine. False when it failed.
    bool showStep(app::AppLocale language, const char* pageQml, const QVariantMap& context) {
        locale.setLocaleSync(language);
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(*engine, locale);
        app::ViewServices::install(*engine, viewServices());
        app::RootPageController::install(*engine, nullptr);
        dialogs.installOn(*engine);
        toaster.installOn(*engine);
        if (!pageDir.isValid()) return false;
        const QString pagePath = pageDir.filePath(QStringLiteral("StepPage.qml"));
        QFile file(pagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(pageQml) < 0) return false;
        file.close();
        const router::PageBuilder stepPage = [url = QUrl::fromLocalFile(pagePath)](const router::RouteState&) {
            return router::PageContent{url, nullptr, router::BackNavigation::refused};
        };
        pages = std::make_unique<router::Router>(router::RouteTable({{"/classroom", stepPage}}), stepPage);
        pages->go(router::Location::parse("/classroom"));
        dialogs.bindRouter(*pages);

        for (auto it = context.begin(); it != context.end(); ++it) engine->rootContext()->setContextProperty(it.key(), it.value());
        appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(pages.get()));
        appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
        appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
        engine->rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);

        QQmlComponent component(engine.get());
        component.setData("import Velmora.App\nTavrinApp { app: testApp }", QUrl(QStringLiteral("qrc:/step_test/Root.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        quick.resize(960, 640);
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
        clickAt(centreOf(it));
    }
    void clickAt(QPoint at) {
        QTest::mouseClick(&quick, Qt::LeftButton, {}, at);
        settle();
    }
    void advance(std::chrono::milliseconds by) {
        window.scheduler.advance(by);
        settle();
    }
    // Runs what is posted and waits for the window's next frame.
    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }

    QTemporaryDir pageDir;
    std::unique_ptr<router::Router> pages;
    QQmlPropertyMap appObject;
    std::unique_ptr<QQmlEngine> engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace classroomscreen
