/*
 * Gives a test one recording screen over an in-process back end, with virtual time and a router
 * whose three routes lead to the same stub page. The constructor puts the router on "/" before the
 * dialogs are bound to it, SetUp starts the back end, and a test shapes answers with control or
 * serveResources before open mounts the screen. From there settle, settleUntil and advance move
 * the work forward, and shown, toastsOf and openDialog read the outcome. The frames, toaster and
 * dialogs are built from w, so w has to stay declared ahead of them.
 */
#pragma once
// The review's screen controller over the local back end's recorded training
// ("rec-2001", served in the test's process on loopback) with scripted
// players on virtual time: the window's frames, toasts, dialogs (on a router
// without views, so a test answers a dialog itself) and English texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "core/components/toast/toaster.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "feature/parts/recording/view/recording_view_controller.h"
#include "http/http_client.h"
#include "router/router.h"
#include "testsupport/link_token.h"
#include "testsupport/recording_cubit_window.h"
#include "testsupport/recording_observer.h"
#include "testsupport/scripted_video_player.h"
#include "testsupport/virtual_frames.h"

namespace recordingview {

inline const QString kResourcesPath = QStringLiteral("/customer/training-room/vedio-resource");

class RecordingViewFixture : public testing::Test {
protected:
    RecordingViewFixture() {
        router.go(router::Location::parse("/"));
        dialogs.bindRouter(router);
    }
    // Teardown order matters: the dialogs close while the screen still exists, the screen then
    // goes inside the window's context scope, and settle runs what its end left queued while the
    // router and toaster are still alive. Left to member destruction, the screen would go outside
    // that scope.
    ~RecordingViewFixture() override {
        dialogs.closeAll();
        async::Context::Scope scope(w.ctx());
        screen.reset();
        settle();
    }
    // Port 0 lets the system pick a free port, so baseUrl is of use only after this. The ASSERT
    // keeps the test body from running when the back end could not listen.
    void SetUp() override { ASSERT_TRUE(backend.listen(0)); }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }
    // Parameters that do not parse are recorded as a test failure, and default ones are returned,
    // so the test goes on instead of reading an empty optional.
    app::RecordingParams params() {
        auto p = app::RecordingParams::tryParse("/recording?token=" + testsupport::recordedTrainingReviewToken(),
                                                w.log->logger);
        EXPECT_TRUE(p.has_value());
        return p.value_or(app::RecordingParams{});
    }
    // Scripted players, each settling where it is sent.
    app::RecordingControllerFactory factory() {
        // The player is named after the last part of the URL: one ending in "/a.mp4" makes a
        // player named "a.mp4". The players share one call log. The lambda holds this, so the
        // factory must not outlive the fixture.
        return [this](const QUrl& url) {
            auto player = std::make_shared<testsupport::ScriptedVideoPlayer>(url.fileName().toStdString(), calls);
            return std::make_shared<app::RecordingVideoPlayerController>(player, w.scheduler());
        };
    }
    app::ViewServices viewServices() { return app::ViewServices(w.ctx(), &frames, &toaster, &observer); }
    app::RecordingLeaveServices leaveServices() {
        return app::RecordingLeaveServices{&w.log->logger, &w.locale, &dialogs, &router};
    }
    // The review's screen, mounted: its load starts.
    app::RecordingViewController& open() {
        async::Context::Scope scope(w.ctx());
        // A second call builds the new controller before the old one is destroyed, and a reference
        // returned earlier then dangles.
        screen = std::make_unique<app::RecordingViewController>(viewServices(), params(),
                                                                w.services(baseUrl(), factory()), leaveServices());
        screen->mount();
        return *screen;
    }
    QObject& shown() const { return *screen->stateObject(); }

    // Runs the window's due work and the loopback I/O until `done`.
    bool settleUntil(const std::function<bool()>& done, int maxMs = 20000) {
        return testsupport::waitUntil(
            [&] {
                // Settling comes before the check, so done sees the state after the due work has
                // run.
                settle();
                return done();
            },
            maxMs);
    }
    void settle() { w.settleEvents(); }
    void advance(std::chrono::milliseconds by) { w.advanceAndSettle(by); }

    // A control request to the back end (its body fault shapes an answer).
    void control(const std::string& path, const nlohmann::ordered_json& body) {
        http::HttpClient client(w.scheduler());
        http::RequestOptions r;
        r.method = "POST";
        r.path = baseUrl() + path;
        r.body = body;
        async::Context::Scope scope(w.ctx());
        // The client is a local, so the request has to be over by the time runTask returns.
        testsupport::runTask(client.fetch(std::move(r)));
    }

    // The back end answers the resources request with these records.
    void serveResources(const nlohmann::ordered_json& records) {
        // The body is JSON inside JSON: the envelope around the records is dumped to a string
        // first and then carried as one text field of the control request.
        control("/__control/fault",
                nlohmann::ordered_json{{"path", kResourcesPath.toStdString()},
                                       {"mode", "body"},
                                       {"body", nlohmann::ordered_json{{"code", "0"}, {"msg", "ok"}, {"data", records}}.dump()}});
    }
    // Two of the training's records, neither carrying a room id.
    static nlohmann::ordered_json recordsWithoutRoomIds() {
        auto records = nlohmann::ordered_json::array();
        // The two records share one time span of 60'000 (1'700'000'060'000 minus
        // 1'700'000'000'000), so they overlap in full and differ only in id and file name.
        for (const char* id : {"a", "b"})
            records.push_back(nlohmann::ordered_json{{"id", id},
                                                     {"videoResource", std::string("http://media.test/") + id + ".mp4"},
                                                     {"trainingOrderId", "rec-2001"},
                                                     {"extra",
                                                      {{"userId", "learner-rec"},
                                                       {"trackType", "audioVideo"},
                                                       {"mediaId", "main"},
                                                       {"startTimeStamp", 1'700'000'000'000},
                                                       {"endTimeStamp", 1'700'000'060'000}}}});
        return records;
    }

    std::size_t toastsOf(app::ToastType type, const QString& message) const {
        std::size_t n = 0;
        for (const auto& t : toaster.toasts())
            if (t.item.type == type && t.item.message == message) ++n;
        return n;
    }
    // The last entry of the open dialogs, or null when there is none, so a test has to check it
    // before use.
    app::DialogSession* openDialog() const {
        const auto open = dialogs.openDialogs();
        return open.empty() ? nullptr : open.back();
    }

    static router::PageContent plainPage(const router::RouteState&) {
        return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
    }

    backend::Backend backend;
    testsupport::RecordingCubitWindow w;
    std::shared_ptr<testsupport::PlayerCallLog> calls = std::make_shared<testsupport::PlayerCallLog>();
    testsupport::VirtualFrames frames{w.scheduler()};
    app::Toaster toaster{w.ctx(), frames};
    testsupport::RecordingObserver observer;
    app::DialogService dialogs{w.ctx(), w.locale};
    router::Router router{router::RouteTable({{"/", plainPage}, {"/recording", plainPage}, {"/elsewhere", plainPage}}),
                          plainPage};
    // Null until open is called, so shown may be used only after that.
    std::unique_ptr<app::RecordingViewController> screen;
};

}  // namespace recordingview
