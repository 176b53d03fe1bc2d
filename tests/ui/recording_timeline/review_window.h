/*
 * Builds a complete window in its constructor and then lets a test drive it by opening dialogs,
 * clicking and moving time. The constructor writes the page to a temporary file, routes to it, and
 * creates the root view last, once the services, dialogs and router it uses are in place. A test
 * checks loaded first, opens a dialog through open, and calls advance after each click so that
 * timers, events and drawing catch up. The dialogs, frames and context all run on the one virtual
 * clock in vw.
 */
#pragma once
// A main window's root view (its own engine, on virtual time) over a router
// whose page is a dark screen, with the window's dialogs: the review's
// dialogs as the main window draws them.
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
#include <memory>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/view_controller.h"
#include "feature/pages/root_page_controller.h"
#include "router/router.h"
#include "testsupport/outcome.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace reviewdialogs {

// What lies under the dialog.
constexpr const char* kScreen = R"(
import QtQuick
Rectangle { property QtObject page: null; color: "#FF05070C" }
)";

struct ReviewWindow {
    ReviewWindow(app::AppLocale language, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        locale.setLocaleSync(language);
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, app::ViewServices(vw.ctx, &frames, nullptr, nullptr));
        dialogs.installOn(engine);
        app::RootPageController::install(engine, nullptr);
        const QUrl screen = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Screen.qml")));
        QFile file(screen.toLocalFile());
        // A constructor cannot use ASSERT, so a failure here just returns: router and root stay
        // null and loaded stays false.
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(kScreen) < 0) return;
        file.close();
        // Captures the URL by value because the router calls the builder after this constructor's
        // locals have gone.
        const router::PageBuilder page = [screen](const router::RouteState&) {
            return router::PageContent{screen, nullptr, router::BackNavigation::allowed};
        };
        router = std::make_unique<router::Router>(router::RouteTable({{"/", page}}), page);
        router->go(router::Location::parse("/"));
        dialogs.bindRouter(*router);
        // Passes a plain pointer; the unique_ptr member remains the owner.
        appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(router.get()));
        appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
        appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
        // Must come before create(), which evaluates the binding to testApp.
        engine.rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);
        QQmlComponent component(&engine);
        component.setData("import Velmora.App\nTavrinApp { app: testApp }",
                          QUrl(QStringLiteral("qrc:/recording_timeline_test/Root.qml")));
        // Null when creation fails or the root object is not a QQuickItem.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        quick.resize(size);
        loaded = root && testsupport::showFilling(quick, *root);
    }
    ~ReviewWindow() {
        // Dialogs close while the view showing them still exists; the view then goes before the
        // engine and router it uses.
        dialogs.closeAll();
        root.reset();
    }

    // Runs show (which opens a dialog on `dialogs`) in the window's context
    // and lets the dialog's fade-in play.
    template <typename Show>
    std::shared_ptr<testsupport::Outcome<void>> open(Show show) {
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            // The scope covers only the call to show and has ended before time moves on.
            async::Context::Scope scope(vw.ctx);
            out = testsupport::watch(show());
        }
        advance(std::chrono::milliseconds(300));
        return out;
    }
    // Moves virtual time on and lets the window draw.
    void advance(std::chrono::milliseconds by) {
        // Timers fire first, then the events they posted are delivered, and only then is a frame
        // awaited, so it shows the result of both.
        vw.scheduler.advance(by);
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    // The item named `name` while it is visible.
    QQuickItem* shown(const char* name) const {
        QQuickItem* i = item(name);
        // isVisible() is also false when a parent is hidden, but it does not look at opacity.
        return i && i->isVisible() ? i : nullptr;
    }
    std::vector<QQuickItem*> items(const char* name) const {
        std::vector<QQuickItem*> out;
        testsupport::findItems(root.get(), QString::fromLatin1(name), out);
        return out;
    }
    void clickAt(QPointF at) { QTest::mouseClick(&quick, Qt::LeftButton, {}, at.toPoint()); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        // A failed ASSERT leaves only this function, so the calling test runs on without the
        // click.
        ASSERT_NE(target, nullptr) << name;
        clickAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
    }

    testsupport::VirtualWindow vw;
    testsupport::VirtualFrames frames{vw.scheduler};
    app::LocaleSettings locale;
    app::DialogService dialogs{vw.ctx, locale};
    QTemporaryDir dir;
    std::unique_ptr<router::Router> router;
    // Declared before the engine, so it outlives the context that points to it.
    QQmlPropertyMap appObject;
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
    bool loaded = false;
};

}  // namespace reviewdialogs
