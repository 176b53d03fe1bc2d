#pragma once
// A classroom scope over real holders on a virtual window, for the suites of
// the classroom screen's views:
//  - the window: virtual time, captured log, uncaught errors, frames on the
//    scheduler, a real toaster, a state observer, the window's dialogs (with
//    neither router nor host: every dialog answers none unless a suite binds
//    one), English texts;
//  - a real SQLite store in a temporary folder (closeStore(): none);
//  - a fake permission channel and a scripted app lifecycle;
//  - the real holders: the IM holder's API on a closed port, the media room
//    over the SDK stand-in, a room-event reporter whose batches are kept.
//
//     class MyTest : public classroomscreen::ScopeFixture {};
//     TEST_F(MyTest, ...) {
//         auto scope = makeScope(params(app::TavrinUserType::student));
//         scope->classroom().gotoStep(app::ClassroomStep::permission);
//         ...
//     }
//
// A scope's leave is recorded (`leaves`), or fails with `leaveError` when set
// (after `leaveWait`, when set).
// Remote-log events are kept (`tracked`); a feature-flag refresh is counted
// (`flagRefreshes`) and runs `flagRefresh` when set (else it ends at once).
// The windows' sizes are recorded by `geometry` (FakeWindowGeometry) and
// the display's wake lock by `wakeLock`; a scope's page counts as current
// unless a test sets its check (setPageCurrentCheck).
// The main window's training window is `trainingWindow` (FakeTrainingWindowPort)
// once a test sets `withTrainingWindow` (none by default, as in a child
// window); the size trackers it makes are `trackers` (FakeSizeTracker). The
// remote log's user ids are `remoteLogUserIds`, the auto-log's `logUserIds`,
// the uploads `uploads` ("force id"), each answering `uploadResult`.
// With `webAppOrigin` set, scopes made from then on make the coach's in-window
// web app as a real training view (TrainingView) of the page at that origin,
// in this window, always online, links to elsewhere dropped; `exitManager`,
// when set, is the window's and takes that pane's exit unloader.
// makeView(params) makes the classroom screen's own controller instead.
// tryEnterMediaRoom(scope, errorCode) enters the session's media room on the
// stand-in scripted to fail or not; serveBuiltInTerms() has the local back end
// at apiBaseUrl serve the built-in terms.
#include <gtest/gtest.h>

#include <QRectF>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "core/components/toast/toaster.h"
#include "core/i18n/locale_settings.h"
#include "core/utils/app_presence_watcher.h"
#include "core/utils/connectivity.h"
#include "core/utils/device_profile.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/packages/webview/training_view.h"
#include "feature/parts/classroom/classroom_window_geometry.h"
#include "feature/plugins/classroom_media_permissions.h"
#include "feature/plugins/wake_lock.h"
#include "feature/parts/classroom/screen/classroom_scope.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "feature/parts/classroom/setup/training_window_port.h"
#include "feature/utils/automation_registry.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "http/http_client.h"
#include "json/strict.h"
#include "state/persisted_store.h"
#include "testsupport/holder_window.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_frames.h"

namespace classroomscreen {

// The host's permission channel as a test scripts it: each name answers its
// status (default "denied"), a request answers `requestAnswer` (default
// the status), openSettings answers `settingsOpen` or throws `settingsError`.
// Every call is recorded as "status camera", "request microphone",
// "openSettings camera".
class FakeMediaPermissionChannel final : public app::MediaPermissionChannel {
public:
    QCoro::Task<std::string> status(std::string name) override {
        calls.push_back("status " + name);
        if (statusError) throw std::runtime_error(*statusError);
        co_return statusOf(name);
    }
    QCoro::Task<std::string> request(std::string name) override {
        calls.push_back("request " + name);
        auto answer = requestAnswers.find(name);
        if (answer != requestAnswers.end()) statuses[name] = answer->second;
        co_return statusOf(name);
    }
    QCoro::Task<bool> openSettings(std::string name) override {
        calls.push_back("openSettings " + name);
        if (settingsError) throw std::runtime_error(*settingsError);
        co_return settingsOpen;
    }

    std::string statusOf(const std::string& name) const {
        auto it = statuses.find(name);
        return it == statuses.end() ? std::string("denied") : it->second;
    }

    std::map<std::string, std::string> statuses;
    std::map<std::string, std::string> requestAnswers;
    std::optional<std::string> statusError;
    bool settingsOpen = true;
    std::optional<std::string> settingsError;
    std::vector<std::string> calls;
};

// The application lifecycle as a test sets it.
class ScriptedLifecycle final : public app::AppLifecycle {
public:
    std::optional<app::AppLifecycleState> state() const override { return state_; }
    async::Subscription observe(std::function<void(app::AppLifecycleState)> fn) override {
        return changes_.listen(std::move(fn));
    }
    void set(app::AppLifecycleState s) {
        state_ = s;
        changes_.publish(s);
    }
    std::size_t observers() const { return changes_.listenerCount(); }

private:
    std::optional<app::AppLifecycleState> state_ = app::AppLifecycleState::resumed;
    async::Broadcast<app::AppLifecycleState> changes_;
};

// A scope whose leave is the test's.
// The windows' sizes as calls: "layout", "minimum", "restore". The layout
// answers `layoutRect`, or fails with `layoutError`; `layoutWait`, when set,
// is awaited first.
class FakeWindowGeometry final : public app::ClassroomWindowGeometry {
public:
    QCoro::Task<QRectF> layoutClassroomWindows() override {
        calls.push_back("layout");
        if (layoutWait) {
            auto wait = layoutWait();
            co_await std::move(wait);
        }
        if (layoutError) throw std::runtime_error(*layoutError);
        co_return layoutRect;
    }
    QCoro::Task<void> setMainWindowMinimumSize() override {
        calls.push_back("minimum");
        co_return;
    }
    QCoro::Task<void> restoreMainWindowDefaultSize() override {
        calls.push_back("restore");
        co_return;
    }

    std::vector<std::string> calls;
    QRectF layoutRect{420, 0, 1440, 1080};
    std::optional<std::string> layoutError;
    std::function<QCoro::Task<void>()> layoutWait;
};

// "acquire" and "release", in order.
class FakeWakeLock final : public app::WakeLock {
public:
    void acquire() override { calls.push_back("acquire"); }
    void release() override { calls.push_back("release"); }
    std::vector<std::string> calls;
};

// The training window as calls: "open <bizId> <x,y,w,h> finish=<0|1> audio=<0|1>",
// "memberLeft <0|1>", "away <0|1>", "closed <0|1>", "share <active> <enabled>",
// "nativeAudio <0|1>", "finishConfirm <0|1>"; the player and listeners as they
// are now. An open fails with `openError` when set.
class FakeTrainingWindowPort final : public app::TrainingWindowPort {
public:
    QCoro::Task<void> openWindow(std::optional<std::string> bizId, QRectF bounds, bool finish, bool audio) override {
        calls.push_back("open " + bizId.value_or("none") + " " + rectText(bounds) + " finish=" + bit(finish) +
                        " audio=" + bit(audio));
        if (openError) throw std::runtime_error(*openError);
        co_return;
    }
    QCoro::Task<void> notifyMemberLeftState(bool left) override { return record("memberLeft " + bit(left)); }
    QCoro::Task<void> notifyStudentAwayState(bool away) override { return record("away " + bit(away)); }
    QCoro::Task<void> notifyClassroomClosed(bool closed) override { return record("closed " + bit(closed)); }
    QCoro::Task<void> notifyScreenShareState(bool active, bool enabled) override {
        return record("share " + bit(active) + " " + bit(enabled));
    }
    QCoro::Task<void> setNativeAudioEnabled(bool on) override { return record("nativeAudio " + bit(on)); }
    QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool on) override {
        return record("finishConfirm " + bit(on));
    }
    void setAudioPlayer(std::shared_ptr<app::TavrinAudioPlayer> p) override { player = std::move(p); }
    void registerListener(std::shared_ptr<app::TrainingWindowManagerListener> l) override {
        listeners.push_back(std::move(l));
    }
    void unregisterListener(const std::shared_ptr<app::TrainingWindowManagerListener>& l) override {
        std::erase(listeners, l);
    }

    // The calls that start with prefix, in order.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // The last call that starts with prefix; empty when none.
    std::string last(const std::string& prefix) const {
        const std::vector<std::string> all = callsOf(prefix);
        return all.empty() ? std::string() : all.back();
    }
    app::TrainingWindowManagerListener& listener() const {
        if (listeners.size() != 1) throw std::logic_error("not exactly one listener");
        return *listeners.front();
    }

    std::vector<std::string> calls;
    std::optional<std::string> openError;
    std::shared_ptr<app::TavrinAudioPlayer> player;
    std::vector<std::shared_ptr<app::TrainingWindowManagerListener>> listeners;

private:
    static std::string bit(bool b) { return b ? "1" : "0"; }
    static std::string rectText(const QRectF& r) {
        return std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + "," + std::to_string(int(r.width())) +
               "," + std::to_string(int(r.height()));
    }
    QCoro::Task<void> record(std::string call) {
        calls.push_back(std::move(call));
        co_return;
    }
};

// A size tracker as calls: "size <w>x<h> <pw>x<ph>", "beforeEnd", "dispose".
class FakeSizeTracker final : public app::TrainingWindowSizeTrackerPort {
public:
    void updateWindowSize(QSizeF logical, QSizeF physical) override {
        calls->push_back("size " + std::to_string(int(logical.width())) + "x" + std::to_string(int(logical.height())) +
                         " " + std::to_string(int(physical.width())) + "x" + std::to_string(int(physical.height())));
    }
    void recordBeforeEnd() override { calls->push_back("beforeEnd"); }
    void dispose() override { calls->push_back("dispose"); }

    // Shared with the fixture: the calls outlive the tracker.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
};

class TestClassroomScope final : public app::ClassroomScope {
public:
    using app::ClassroomScope::ClassroomScope;
    ~TestClassroomScope() override { unmount(); }

    QCoro::Task<void> leaveClassroom() override { return leave(leaveError); }

    using app::ClassroomScope::setParams;

    int leaves = 0;
    std::optional<std::string> leaveError;
    // Awaited before the leave ends (or fails), when set.
    std::function<QCoro::Task<void>()> leaveWait;

private:
    QCoro::Task<void> leave(std::optional<std::string> error) {
        ++leaves;
        if (leaveWait) {
            auto wait = leaveWait();
            co_await std::move(wait);
        }
        if (error) throw std::runtime_error(*error);
    }
};

class ScopeFixture : public holderwindow::HolderWindowTest {
protected:
    ScopeFixture() {
        testsupport::runTask(store.open(storeDir.path()));
        profiles = std::make_unique<app::DeviceProfileLoader>(log.logger, []() -> QCoro::Task<app::DeviceProfile> {
            co_return app::DeviceProfile::collected("Apple", "Mac14,2", "MacBook Air", "macOS 14.5");
        });
    }
    ~ScopeFixture() override {
        dialogs.closeAll();
        window.ctx.close();
    }

    // The coach-and-learner session (coach kMe, learner kPeer) as a member
    // of this role; a learner's user id is the learner's.
    static app::ClassroomParams params(app::TavrinUserType role, bool trial = false, std::string token = "t") {
        app::ClassroomParams p;
        p.token = std::move(token);
        p.appId = "app-1";
        p.bizId = "training-1001";
        p.duration = 30;
        p.isTrial = trial;
        p.teacherId = holderwindow::kMe;
        p.studentId = holderwindow::kPeer;
        p.userType = role;
        p.userId = role == app::TavrinUserType::student   ? holderwindow::kPeer
                   : role == app::TavrinUserType::teacher ? holderwindow::kMe
                                                          : std::string(role.name()) + "-1";
        p.userName = "Test user";
        return p;
    }

    app::ViewServices viewServices() { return app::ViewServices(window.ctx, &frames, &toaster, &observer); }

    app::ClassroomWindowServices windowServices() {
        app::ClassroomWindowServices s;
        s.view = viewServices();
        s.logger = &log.logger;
        s.locale = &locale;
        s.store = store.isOpen() ? &store : nullptr;
        s.api = apiServices();
        s.dialogs = &dialogs;
        s.mediaPermissions = channel;
        s.lifecycle = &lifecycle;
        s.flags = [this] { return flagClient; };
        s.serverNowMs = [this] { return window.scheduler.clock().nowMicros() / 1000; };
        s.settings = nullptr;
        s.track = [this](app::SlsLog event) { tracked.push_back(std::move(event)); };
        s.refreshFlags = [this] { return refreshFlags(); };
        s.geometry = geometry;
        s.wakeLock = wakeLock;
        if (withTrainingWindow) {
            s.trainingWindow = trainingWindow;
            s.makeTrainingWindowSizeTracker = [this](const app::ClassroomParams& p, std::optional<std::int64_t> start) {
                auto tracker = std::make_unique<FakeSizeTracker>();
                trackers.push_back({p.bizId, start, tracker->calls});
                return tracker;
            };
        }
        s.resize = {&window.ctx, &frames};
        s.setRemoteLogUserId = [this](std::string id) { remoteLogUserIds.push_back(std::move(id)); };
        s.uploadLogs = [this](bool force, std::string id) -> QCoro::Task<app::AutoLogUploadResult> {
            uploads.push_back(std::string(force ? "force " : "") + id);
            co_return uploadResult;
        };
        s.updateLogUserId = [this](std::string id) { logUserIds.push_back(std::move(id)); };
        s.automation = automation;
        s.exitManager = exitManager;
        s.webAppOrigin = webAppOrigin;
        if (!webAppOrigin.empty())
            s.makeTrainingView = [this](app::TrainingParams p) {
                return std::make_unique<app::TrainingView>(trainingViewServices(), std::move(p));
            };
        return s;
    }

    // What the coach's in-window web app is made with (see webAppOrigin).
    app::TrainingView::Services trainingViewServices() {
        if (!webAppConnectivity) {
            webAppConnectivity = std::make_shared<app::SystemConnectivity>();
            webAppConnectivity->inject({app::ConnectionKind::other});
        }
        app::TrainingView::Services s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.connectivity = webAppConnectivity;
        s.allowedOrigins = {webAppOrigin};
        s.openExternal = [](const QUrl&) {};
        return s;
    }

    app::ApiServices apiServices() {
        app::ApiServices api;
        api.scheduler = &window.scheduler;
        api.alive = window.ctx.alive();
        api.serverClock = std::make_shared<app::ServerClock>(window.scheduler.clock());
        api.logger = &log.logger;
        api.baseUrl = apiBaseUrl;
        return api;
    }

    app::ClassroomHolderServices holderServices() {
        app::ClassroomHolderServices h;
        h.reporter.context = &window.ctx;
        h.reporter.logger = &log.logger;
        h.reporter.post = [this](std::vector<app::TavrinApiPostEventInfo> batch) -> QCoro::Task<void> {
            reportedBatches.push_back(std::move(batch));
            co_return;
        };
        h.classroom.context = &window.ctx;
        h.classroom.logger = &log.logger;
        h.classroom.sls = sls.get();
        h.classroom.deviceProfiles = profiles.get();
        h.classroom.observer = &observer;
        h.im.context = &window.ctx;
        h.im.logger = &log.logger;
        h.im.sls = sls.get();
        h.im.api = apiServices();
        h.im.imOrigin = imOrigin;
        h.im.observer = &observer;
        h.presence.context = &window.ctx;
        h.presence.logger = &log.logger;
        h.presence.observer = &observer;
        h.presence.currentPresence = [] { return app::AppPresence::foreground; };
        h.presence.listenPresence = [](std::function<void(app::AppPresence)>) { return async::Subscription(); };
        h.presence.readNoticeEnabled = [] { return true; };
        h.presence.readSyncInterval = [] { return std::chrono::seconds(0); };
        h.trtc.context = &window.ctx;
        h.trtc.logger = &log.logger;
        h.trtc.warningToast = [this](const std::string& m) { mediaToasts.push_back(m); };
        h.trtc.observer = &observer;
        h.ongoing.context = &window.ctx;
        h.ongoing.logger = &log.logger;
        h.ongoing.observer = &observer;
        h.leave.context = &window.ctx;
        h.leave.logger = &log.logger;
        h.leave.router = leaveRouter;
        return h;
    }

    // A mounted scope of the session as this member.
    std::unique_ptr<TestClassroomScope> makeScope(app::ClassroomParams p) {
        async::Context::Scope scope(window.ctx);
        auto s = std::make_unique<TestClassroomScope>(std::move(p), windowServices(), holderServices());
        s->mount();
        return s;
    }

    // The classroom screen itself, mounted (its leave needs a router: set
    // `leaveRouter` first; a scope's navigator is that router too).
    std::unique_ptr<app::ClassroomViewController> makeView(app::ClassroomParams p,
                                                           app::SettingsCubit* settings = nullptr) {
        async::Context::Scope scope(window.ctx);
        app::ClassroomWindowServices w = windowServices();
        w.settings = settings;
        app::ClassroomHolderServices h = holderServices();
        h.leave.router = leaveRouter;
        auto v = std::make_unique<app::ClassroomViewController>(std::move(p), std::move(w), std::move(h));
        v->mount();
        return v;
    }

    // Connects the scope's IM holder to the service at imOrigin and waits
    // (on loopback) until its group is set up.
    void connectIm(app::ClassroomScope& s) {
        std::shared_ptr<testsupport::Outcome<void>> connected;
        {
            async::Context::Scope in(window.ctx);
            connected = testsupport::watch(s.im().connect(true));
        }
        ASSERT_TRUE(testsupport::settle(connected));
        ASSERT_EQ(connected->error, nullptr) << connected->errorMessage();
        ASSERT_TRUE(testsupport::waitUntil([&] { return s.im().state().isGroupInitialized; }));
    }

    // The scope's media holder initialised and in room-1 as userId, on the
    // SDK stand-in (remote users scripted before are there).
    void enterMediaRoom(app::ClassroomScope& s, const std::string& userId) {
        auto init = start(s.trtc().initialize());
        ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
        auto entry = start(s.trtc().enterRoom({.roomId = "room-1", .userId = userId, .userSig = "sig"}));
        window.scheduler.advance(std::chrono::seconds(1));
        ASSERT_TRUE(entry->done && !entry->error) << entry->errorMessage();
    }

    // An entry into the scope's media room through its holder, as the start
    // makes it, the SDK stand-in answering with errorCode (none: entered);
    // the entry's outcome, a second of virtual time later.
    std::shared_ptr<testsupport::Outcome<void>> tryEnterMediaRoom(app::ClassroomScope& s,
                                                                   std::optional<int> errorCode = std::nullopt) {
        trtc::test::EnterRoomScript script;
        if (errorCode) {
            script.errorCode = *errorCode;
            script.errorMessage = "enter failed";
            script.result = *errorCode;
        }
        trtc::test::scriptEnterRoom(script);
        auto init = start(s.trtc().initialize());
        window.scheduler.advance(std::chrono::milliseconds(10));
        if (!testsupport::settle(init)) return init;
        app::ClassroomTrtcEnterRoomOptions options;
        options.roomId = s.classroom().state().roomInfo ? s.classroom().state().roomInfo->roomId : "room-1";
        options.userId = s.params().userId;
        options.userSig = "sig-1";
        auto entry = start(s.trtc().enterRoom(options));
        window.scheduler.advance(std::chrono::seconds(1));
        testsupport::settle(entry);
        return entry;
    }

    // The local back end at apiBaseUrl answers the configuration with the
    // built-in classroom terms (a blank text), long enough to scroll in
    // either language.
    void serveBuiltInTerms() {
        http::HttpClient client(window.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.baseUrl = apiBaseUrl;
        r.path = "/__control/api-answer";
        const json::Value agreement{{"type", "CLASSROOM_AUTHORIZATION"}, {"version", "3"}, {"content", ""}};
        r.body = json::Value{
            {"path", "/customer/global/configuration"},
            {"body", json::Value{{"code", "0"},
                                 {"msg", "ok"},
                                 {"data", json::Value{{"agreements", json::Value::array({agreement})}}}}}};
        testsupport::runTask(client.fetch(r));
    }

    QCoro::Task<void> refreshFlags() {
        ++flagRefreshes;
        if (flagRefresh) co_await flagRefresh();
    }

    // Scopes made from now on have no store (as in a child window).
    void closeStore() { store.close(); }

    QTemporaryDir storeDir;
    state::PersistedStore store;
    testsupport::VirtualFrames frames{window.scheduler};
    app::Toaster toaster{window.ctx, frames};
    testsupport::RecordingObserver observer;
    app::LocaleSettings locale;
    app::DialogService dialogs{window.ctx, locale};
    std::shared_ptr<FakeMediaPermissionChannel> channel = std::make_shared<FakeMediaPermissionChannel>();
    ScriptedLifecycle lifecycle;
    flags::Client* flagClient = nullptr;
    std::string apiBaseUrl = "http://127.0.0.1:9";
    std::string imOrigin = "ws://127.0.0.1:9";
    router::Router* leaveRouter = nullptr;
    std::shared_ptr<FakeWindowGeometry> geometry = std::make_shared<FakeWindowGeometry>();
    std::shared_ptr<FakeWakeLock> wakeLock = std::make_shared<FakeWakeLock>();
    std::shared_ptr<app::AutomationRegistry> automation;  // null: none, as usual
    std::unique_ptr<app::DeviceProfileLoader> profiles;
    std::vector<std::vector<app::TavrinApiPostEventInfo>> reportedBatches;
    std::vector<std::string> mediaToasts;
    std::vector<app::SlsLog> tracked;
    int flagRefreshes = 0;
    std::function<QCoro::Task<void>()> flagRefresh;
    bool withTrainingWindow = false;
    std::shared_ptr<FakeTrainingWindowPort> trainingWindow = std::make_shared<FakeTrainingWindowPort>();
    // One per tracker made, in order: what it was made with and its calls.
    struct TrackerRecord {
        std::string bizId;
        std::optional<std::int64_t> trainingStartMs;
        std::shared_ptr<std::vector<std::string>> calls;
    };
    std::vector<TrackerRecord> trackers;
    std::vector<std::string> remoteLogUserIds;
    std::vector<std::string> logUserIds;
    std::vector<std::string> uploads;
    app::AutoLogUploadResult uploadResult = app::AutoLogUploadResult::uploaded;
    std::string webAppOrigin;  // empty: no web app in the coach's pane
    app::DesktopAppExitManager* exitManager = nullptr;
    std::shared_ptr<app::SystemConnectivity> webAppConnectivity;
};

}  // namespace classroomscreen
