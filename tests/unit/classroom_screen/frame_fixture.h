#pragma once
// The classroom frame's controllers over a scope of the scope fixture: the
// header's (clock, network quality, Leave) made and mounted in C++, and the
// dialogs of the window on a router without views, so that a test answers
// the leave dialog itself (openDialog()->close(...)); English texts.
#include <memory>

#include <QUrl>

#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/screen/frame/classroom_layout_controller.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"

namespace classroomscreen {

class FrameFixture : public ScopeFixture {
protected:
    FrameFixture() {
        locale.setLocaleSync(app::AppLocale::en);
        router.go(router::Location::parse("/"));
        dialogs.bindRouter(router);
    }
    ~FrameFixture() override { dialogs.closeAll(); }

    // The frame of `scope`, mounted.
    std::unique_ptr<app::ClassroomLayoutController> mountFrame(app::ClassroomFrameScope& scope) {
        async::Context::Scope s(window.ctx);
        auto frame = std::make_unique<app::ClassroomLayoutController>(viewServices());
        frame->setScope(&scope);
        frame->mount();
        return frame;
    }
    // The dialog open now (the newest), or null.
    app::DialogSession* openDialog() const {
        const auto open = dialogs.openDialogs();
        return open.empty() ? nullptr : open.back();
    }
    // The server's time now in the fixture (the window's virtual wall clock).
    std::int64_t nowMs() const { return window.scheduler.clock().nowMicros() / 1000; }
    // The window's toasts of this type and message, closing ones too.
    std::size_t toastsOf(app::ToastType type, const QString& message) const {
        std::size_t n = 0;
        for (const auto& t : toaster.toasts())
            if (t.item.type == type && t.item.message == message) ++n;
        return n;
    }

    static router::PageContent plainPage(const router::RouteState&) {
        return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
    }
    router::Router router{router::RouteTable({{"/", plainPage}, {"/elsewhere", plainPage}}), plainPage};
};

}  // namespace classroomscreen
