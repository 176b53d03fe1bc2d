#pragma once
// A main window's root view (its own engine, on virtual time) over a router
// whose page is a dark screen, with the window's dialogs: the review's
// dialogs as the main window draws them.
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/pages/root_page_controller.h"
#include "router/router.h"
#include "testsupport/outcome.h"
#include "testsupport/qml_item_window.h"
#include "testsupport/quick_items.h"

namespace reviewdialogs {

// What lies under the dialog.
constexpr const char* kScreen = R"(
import QtQuick
Rectangle { property QtObject page: null; color: "#FF05070C" }
)";

struct RoutedDialogsWindow : testsupport::QmlItemWindow {
    RoutedDialogsWindow(app::AppLocale language, QSize size) : QmlItemWindow(size) {
        locale.setLocaleSync(language);
        dialogs.installOn(engine);
        app::RootPageController::install(engine, nullptr);
        const QUrl screen = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Screen.qml")));
        QFile file(screen.toLocalFile());
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(kScreen) < 0) return;
        file.close();
        const router::PageBuilder page = [screen](const router::RouteState&) {
            return router::PageContent{screen, nullptr, router::BackNavigation::allowed};
        };
        router = std::make_unique<router::Router>(router::RouteTable({{"/", page}}), page);
        router->go(router::Location::parse("/"));
        dialogs.bindRouter(*router);
        appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(router.get()));
        appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
        appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
        engine.rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);
        loaded = load("import Velmora.App\nTavrinApp { app: testApp }");
    }
    ~RoutedDialogsWindow() {
        dialogs.closeAll();
        root.reset();
    }

    // Runs show (which opens a dialog on `dialogs`) in the window's context
    // and lets the dialog's fade-in play.
    template <typename Show>
    std::shared_ptr<testsupport::Outcome<void>> open(Show show) {
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            async::Context::Scope scope(vw.ctx);
            out = testsupport::watch(show());
        }
        advance(std::chrono::milliseconds(300));
        return out;
    }
    std::vector<QQuickItem*> items(const char* name) const {
        std::vector<QQuickItem*> out;
        testsupport::findItems(root.get(), QString::fromLatin1(name), out);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<router::Router> router;
    app::DialogService dialogs{vw.ctx, locale};
    QQmlPropertyMap appObject;
    bool loaded = false;
};

}  // namespace reviewdialogs
