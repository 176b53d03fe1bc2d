// The phone layout's upload-log page on the phone route of a real main
// window, its upload going to the local back end on loopback: the header's
// back leaves the page and abandons a running upload.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "feature/components/kit/responsive/responsive.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/settings/upload_log/upload_log_panel_controller.h"
#include "runtime/window_apps.h"
#include "testsupport/quick_items.h"
#include "testsupport/local_backend_window.h"

namespace {

using namespace std::chrono_literals;

// Drives the phone upload-log page by mouse clicks in a real window, against a local back end that
// takes orders over its control routes. The test starts the app on the settings route, opens the
// page from its tile, plants one log record and starts an upload which the back end has been told
// to stall. It then clicks back while that request is open and checks that nothing arrives. The
// stall has to be set before upload() and lifted only after the click, or the transfer could end
// first.
constexpr const char* kUploadPath = "/upload/logs/app-log.zip";

class SettingsPhoneUploadTest : public testsupport::LocalBackendWindowTest {
protected:
    void SetUp() override {
        LocalBackendWindowTest::SetUp();
        main.window->view().resize(390, 844);
        // The window's own lines stay out of its log store: the test puts in
        // the record the upload takes.
        main.runtime->logger().lineObserver().setStore({});
        app::ResponsiveResolver::setForced(main.window->qmlEngine(), app::ResponsiveSize::phone);
    }

    bool settleUntil(const std::function<bool()>& done) {
        // Each poll settles the app before it asks done(), so the predicate sees what that
        // settling brought about.
        return testsupport::waitUntil([&] {
            main.settle();
            return done();
        });
    }
    QQuickItem* item(const char* name) { return testsupport::findItem(main.window->rootItem(), name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        // The assertion returns from click() alone: a missing item is recorded as a failure and
        // the caller goes on.
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(&main.window->view(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        main.settle();
    }
};

TEST_F(SettingsPhoneUploadTest, BackOnTheUploadPageAbandonsTheRunningUpload) {
    {
        async::Context::Scope scope(main.runtime->async());
        main.runtime->router().router().go(router::Location::parse("/settings?userId=u-1"));
        app::runTavrinApp(*main.runtime, main.store);
    }
    ASSERT_TRUE(settleUntil([&] { return item("settingsPhoneTile-uploadLog") != nullptr; }));
    click("settingsPhoneTile-uploadLog");
    app::UploadLogPanelController* panel = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        QQuickItem* page = item("settingsUploadLogPanelForPhone");
        // Assigned anew on each poll, so a page that is gone leaves null behind and not an old
        // pointer.
        panel = page ? page->property("controller").value<app::UploadLogPanelController*>() : nullptr;
        return panel && panel->holder();
    }));
    EXPECT_EQ(item("settingsTitle")->property("text").toString(), "上传日志");

    // The record is one hour old: 3600 * 1,000,000 microseconds is more than 32 bits hold, hence
    // the LL.
    main.runtime->logStore().post("[info] | a line for support", main.runtime->clock().nowMicros() - 3600LL * 1'000'000);
    control("POST", "/__control/fault", {{"path", kUploadPath}, {"mode", "stall"}});
    panel->upload();
    // The request must have reached the back end first, or back would have no running upload to
    // abandon.
    ASSERT_TRUE(settleUntil([&] { return !control("GET", std::string("/__control/requests?path=") + kUploadPath).empty(); }));

    click("settingsBack");
    EXPECT_EQ(item("settingsUploadLogPanelForPhone"), nullptr);
    EXPECT_EQ(item("settingsTitle")->property("text").toString(), "设置");
    control("POST", "/__control/fault", {{"path", kUploadPath}, {"mode", "clear"}});
    // With the stall lifted, an upload that survived the click gets ten minutes to arrive, so an
    // empty list means abandoned and not merely slow.
    main.settle(10min);
    EXPECT_TRUE(control("GET", "/__control/uploads").empty()) << "the transfer was abandoned";
    bool toastShown = false;
    for (const app::ActiveToast& toast : main.runtime->toaster().toasts()) toastShown = toastShown || !toast.closing;
    EXPECT_FALSE(toastShown);
}

}  // namespace
