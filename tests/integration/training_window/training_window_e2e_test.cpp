// The main window and its training window end to end, in one process under
// a display: the coach's session runs in the main window (a classroom scope
// over the window's own services and holders: IM on the local back end with
// the learner as a second member, the media room on the SDK stand-in) and its
// training-window set-up opens the training window beside the main window and
// keeps it in step with the session. The training window runs the
// application from its launch argument with a real web view on the local back
// end's fixture web app; the two talk over the multi-window facility.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "core/growthbook/growthbook.h"
#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "embedder/window.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/parts/classroom/screen/classroom_scope.h"
#include "feature/parts/classroom/setup/training_window_setup_controller.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "feature/utils/desktop_window_geometry.h"
#include "main.h"
#include "runtime/app_runtime.h"
#include "runtime/classroom_services.h"
#include "testsupport/fixture_client.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"
#include "testsupport/paths.h"
#include "trtc_sdk/test_control.h"

namespace {

using Json = nlohmann::ordered_json;
using embedder::WindowEngine;

// The session's training order (its business id and IM room).
const std::string kOrder = "5151";
const QString kFlagsPath = QStringLiteral("/flags/api/features/sdk-local-dev");

// The coach's session as the classroom screen holds it; its leave is not
// part of this test.
class CoachScope final : public app::ClassroomScope {
public:
    using app::ClassroomScope::ClassroomScope;
    ~CoachScope() override { unmount(); }
};

// The title of the X window with this decimal id, as the server holds it.
// Asked by id: other suites on the same display may hold windows with the
// same title.
QString xWindowTitle(const std::string& decimalId) {
    bool ok = false;
    const qulonglong id = QString::fromStdString(decimalId).toULongLong(&ok, 10);
    if (!ok) return {};
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    if (!xwininfo.waitForFinished(10000)) return {};
    const QString info = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("^xwininfo: Window id: 0x[0-9a-f]+ \"(.*)\"$"),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(info);
    return match.hasMatch() ? match.captured(1) : QString();
}

class TrainingWindowEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(backend.listen(0));
        trtc::test::reset();
        options = testsupport::isolatedStartOptions(dir.path());
        options.makeScheduler = nullptr;  // the web engine runs on real time
        options.services.apiBaseUrl = fixture.origin();
        options.services.webAppOrigin = fixture.origin();
        options.services.imEndpoint = testsupport::loopback(backend.port(), "ws");
        options.services.flagsApiHost = fixture.origin() + "/flags";
        options.services.flagsClientKey = "sdk-local-dev";
        options.services.roomRelay.clear();  // the media room is the stand-in's, in this process
        options.exitProcess = [this](int status) { exitStatus = status; };
        registry.setPluginRegistrant([this](WindowEngine& w) { registry.registerMultiWindowChannel(w); });
        // The main window has its services without its own start-up (the
        // test is its classroom screen); every other window runs the
        // application from its launch argument.
        registry.setEntry([this](WindowEngine& w) {
            if (w.id() == mainId || mainId < 0) {
                w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
                return;
            }
            app::main(w, options);
        });
        main = &registry.createMainWindow();
        mainId = main->id();
        main->control().setBounds(QRectF(200, 150, 1000, 750));
        main->control().show();
        rt = app::AppRuntime::of(*main);
        rt->logger().addSink([this](const app::LogRecord& r) { mainLog.push_back(r.message); });
    }
    void TearDown() override {
        if (scope) endSession();
        ASSERT_TRUE(testsupport::destroyAllWindows(registry));
        learner.reset();
        trtc::test::reset();
    }

    template <typename F>
    auto inMain(F makeTask) {
        async::Context::Scope scope(rt->async());
        return testsupport::runTask(makeTask(), 30000);
    }

    // The coach's session in the main window, its IM connected with the
    // learner in the room and its media room entered with the learner there;
    // the flags are the coach's (the training app's audio plays through the
    // media room).
    void startSession() {
        inMain([&] {
            return rt->growthbook().addGrowthbookAttributes(
                Json{{"userId", imcubit::kCoach.userId}, {"userType", "teacher"}});
        });
        {
            async::Context::Scope in(rt->async());
            scope = std::make_unique<CoachScope>(imcubit::paramsOf(imcubit::kCoach, kOrder),
                                                 app::classroomWindowServices(*rt), app::classroomHolderServices(*rt));
            scope->mount();
            captureViews = scope->trtc().listen([this](const app::ClassroomTrtcCubitState& s) {
                const std::optional<std::string>& id = s.localUser.screenShareCaptureViewId;
                if (lastCaptureView && !id) ++captureViewDetaches;
                lastCaptureView = id;
            });
        }
        inMain([&] { return scope->im().connect(true); });
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().isGroupInitialized; }, 30000));
        learnerJoins();
        trtc::test::addRemoteUser(imcubit::kLearner.userId);
        inMain([&] { return scope->trtc().initialize(); });
        inMain([&] {
            return scope->trtc().enterRoom({.roomId = "room-" + kOrder, .userId = imcubit::kCoach.userId, .userSig = "sig"});
        });
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return scope->trtc().state().externalAudioMode == app::TrtcEngineExternalAudioMode::bgm; }, 30000));
    }
    void learnerJoins() {
        learner = imcubit::joinedClient(backend, imcubit::kLearner, kOrder);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().student().has_value(); }, 30000));
    }
    // The set-up of the coach's running session over the main window's pane
    // beside it, as the desktop frame mounts it.
    void mountSetup(QRectF paneRect) {
        async::Context::Scope in(rt->async());
        setup = std::make_unique<app::TrainingWindowSetupController>(rt->viewServices());
        setup->setScope(scope.get());
        setup->setPaneRect(paneRect);
        setup->mount();
    }
    // The classroom screen goes: the set-up, then the session's holders.
    void endSession() {
        async::Context::Scope in(rt->async());
        setup.reset();
        captureViews.cancel();
        scope.reset();
    }
    // What the window's manager tells its listeners of the capture source,
    // beside the set-up's listener.
    void watchCaptureSources() {
        captureWatch = std::make_shared<app::TrainingWindowManagerListener>();
        captureWatch->onCaptureSourceChanged = [this](const std::optional<std::string>& id) {
            captureSources.push_back(id);
        };
        captureWatch->onSyncState = [](const nlohmann::ordered_json&) {};
        captureWatch->onWindowSizeChanged = [](QSizeF, QSizeF) -> QCoro::Task<void> { co_return; };
        captureWatch->onToggleScreenShare = []() -> QCoro::Task<void> { co_return; };
        captureWatch->onReportUserId = [](std::string) -> QCoro::Task<void> { co_return; };
        captureWatch->onRequestUploadLog = [](std::string) -> QCoro::Task<bool> { co_return true; };
        manager().registerListener(captureWatch);
    }
    long noneCaptureSources() const {
        return std::count(captureSources.begin(), captureSources.end(), std::nullopt);
    }

    app::TrainingWindowManager& manager() { return rt->trainingWindowManager(); }
    WindowEngine* child() {
        for (std::int64_t id : registry.windowIds())
            if (id != mainId) return registry.find(id);
        return nullptr;
    }
    // Waits until the engine has gone, with its runtime.
    bool engineGone(QPointer<QObject> engine) {
        return testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return engine.isNull();
        });
    }
    std::optional<std::string> captureView() const { return scope->trtc().state().localUser.screenShareCaptureViewId; }
    long mainLogged(const std::string& message) const {
        return std::count(mainLog.begin(), mainLog.end(), message);
    }
    long backendRequests(const QString& path) {
        const QList<testsupport::Request> all = backend.server().requests();
        return std::count_if(all.begin(), all.end(), [&](const testsupport::Request& r) { return r.path == path; });
    }
    // Grabs the window under the screenshot folder once it has drawn.
    void grab(WindowEngine& window, const QString& name) {
        ASSERT_TRUE(testsupport::frameShown(window.view()));
        const QString path = testsupport::screenshotDir() + QStringLiteral("/training_window/") + name;
        ASSERT_TRUE(testsupport::grabWindowPng(window.view(), path));
    }
    bool shown(WindowEngine& window, const char* name) {
        QQuickItem* item = testsupport::findItem(window.rootItem(), QString::fromUtf8(name));
        return item && item->isVisible();
    }
    // The page's replies to its own requests, by the index of its "do" item.
    std::optional<Json> pageReply(int index) {
        for (const Json& e : fixture.eventsOf("reply"))
            if (e.value("index", -1) == index) return e;
        return std::nullopt;
    }

    QTemporaryDir dir;
    backend::Backend backend;
    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    app::StartOptions options;
    std::optional<int> exitStatus;
    embedder::WindowRegistry registry;
    std::int64_t mainId = -1;
    WindowEngine* main = nullptr;
    app::AppRuntime* rt = nullptr;
    std::unique_ptr<imcubit::Client> learner;
    std::unique_ptr<CoachScope> scope;
    std::unique_ptr<app::TrainingWindowSetupController> setup;
    // How often the media holder's share capture view went from an id to
    // none (its state is distinct: a second detach of none shows only in
    // the manager's calls, captureSources).
    state::Subscription captureViews;
    std::optional<std::string> lastCaptureView;
    int captureViewDetaches = 0;
    std::shared_ptr<app::TrainingWindowManagerListener> captureWatch;
    std::vector<std::optional<std::string>> captureSources;
    std::vector<std::string> mainLog;
};

TEST_F(TrainingWindowEndToEndTest, TheCoachsTrainingWindowRunsBesideTheMainWindowAndEndsWithTheApp) {
    rt->localeSettings().setLocaleSync(app::AppLocale::zhHans);
    fixture.setScript({{"install", "onConfig"}});
    ASSERT_NO_FATAL_FAILURE(startSession());

    // The classroom lays the main window out as a column; the set-up opens
    // the training window in the pane beside it.
    const QRectF trainingBounds = inMain([&] { return app::DesktopWindowGeometry::layoutClassroomWindows(*main, rt->logger()); });
    EXPECT_EQ(main->control().bounds().width(), app::DesktopWindowGeometry::kClassroomMainWindowWidth);
    mountSetup(trainingBounds);
    watchCaptureSources();
    ASSERT_TRUE(testsupport::waitUntil([&] { return child() != nullptr; }, 30000));
    WindowEngine& training = *child();

    // Set up: placed beside the main window, titled, shown; the media
    // holder's share captures its X window, in decimal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return captureView().has_value(); }, 30000));
    const std::string firstCaptureView = *captureView();
    EXPECT_EQ(training.control().title(), QStringLiteral("维莫拉 训练"));
    EXPECT_EQ(xWindowTitle(firstCaptureView), QStringLiteral("维莫拉 训练"));
    EXPECT_TRUE(training.control().isVisible());
    const QRectF placed = training.control().bounds();
    EXPECT_GE(placed.left(), main->control().bounds().right() - 1);

    // The landing route of the web app, told it is inside the classroom and
    // sent to the session's course; the session's finish confirmation is on.
    const Json load = fixture.waitForEvent({{"kind", "load"}}, 30000);
    ASSERT_FALSE(load.is_null());
    EXPECT_EQ(load.value("route", ""), "#/pages/tavrinLanding/tavrinLanding?tavrinForceFullscreen=true");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto actions = fixture.requestActions();
        return std::find(actions.begin(), actions.end(), "gotoCoursePage") != actions.end();
    }, 30000));
    const auto actions = fixture.requestActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "setIsInsideClassroom"), actions.end());
    EXPECT_FALSE(fixture.waitForEvent({{"kind", "request"},
                                       {"value", R"({"action":"setClassroomFinishConfirmDialogEnabled","data":{"enabled":true}})"}},
                                      15000)
                     .is_null());

    // The learner is there and nobody shares a screen yet: the prompt lies
    // over the page, no member-left dialog.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(training, "sharePrompt"); }));
    EXPECT_FALSE(shown(training, "memberLeftDialog"));
    grab(training, QStringLiteral("share_prompt_zh.png"));

    // The page asks for English and plays a sound through the main window:
    // the session's player fetches it from the back end and plays it into
    // the media room.
    fixture.clearEvents();
    const std::string sound = fixture.origin() + "/audio/ding.wav";
    fixture.setScript({{"install", "onConfig"},
                       {"do", Json::array({Json{{"action", "updateLocale"}, {"data", {{"locale", "en"}}}},
                                           Json{{"action", "playAudio"}, {"data", {{"url", sound}, {"volume", 0.5}}}}})}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageReply(0) && pageReply(1); }, 30000));
    EXPECT_EQ(rt->localeSettings().currentLocale(), app::AppLocale::en);
    EXPECT_EQ(app::AppRuntime::of(training)->localeSettings().currentLocale(), app::AppLocale::en);
    grab(training, QStringLiteral("share_prompt_en.png"));
    const Json played = Json::parse(pageReply(1)->value("value", ""), nullptr, false);
    EXPECT_EQ(played["data"].value("success", false), true) << pageReply(1)->dump();

    // The session's finish confirmation is turned off at the flag service;
    // the learner leaves and comes back: the flag reaches the page at the
    // next change of the session, the dialog lies over the page, then goes.
    backend.server().setFault(kFlagsPath,
                              testsupport::Fault::body(Json{{"status", 200},
                                                            {"features",
                                                             {{"tavrin-classroom-finish-confirm-dialog-enabled", {{"defaultValue", false}}},
                                                              {"tavrin-trtc-native-audio", {{"defaultValue", {{"macos", true}}}}}}}}
                                                           .dump()
                                                           .c_str()));
    inMain([&] { return rt->growthbook().refreshGrowthbookFromServer(); });
    learner->disconnect();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(training, "memberLeftDialog"); }, 30000));
    EXPECT_FALSE(shown(training, "sharePrompt"));
    ASSERT_FALSE(fixture.waitForEvent({{"kind", "request"},
                                       {"value", R"({"action":"setClassroomFinishConfirmDialogEnabled","data":{"enabled":false}})"}},
                                      15000)
                     .is_null());
    grab(training, QStringLiteral("member_left_en.png"));
    learner.reset();
    learnerJoins();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown(training, "memberLeftDialog"); }, 30000));
    // The main window's answers change nothing more: one locale request and
    // one sound reached it, and they stay one once the windows' calls to
    // each other have run out.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(mainLogged("Applying the app locale requested by the web app: en"), 1);
    EXPECT_EQ(backendRequests(QStringLiteral("/audio/ding.wav")), 1);
    EXPECT_EQ(trtc::test::callsNamed("TXAudioEffectManager.startPlayMusic").size(), 1u);

    // The learner shares a screen: the prompt goes and the page fills the window.
    trtc::test::setRemoteSubStream(imcubit::kLearner.userId, true);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* prompt = testsupport::findItem(training.rootItem(), QStringLiteral("sharePrompt"));
        return prompt && !prompt->isVisible();
    }, 30000));
    ASSERT_TRUE(testsupport::frameShown(training.view()));
    const QString path = testsupport::screenshotDir() + QStringLiteral("/training-window-e2e.png");
    ASSERT_TRUE(testsupport::grabWindowPng(training.view(), path));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    int fixtureColoured = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8) fixtureColoured += image.pixelColor(x, y) == QColor("#3A0CA3");
    const int samples = ((image.height() + 7) / 8) * ((image.width() + 7) / 8);
    EXPECT_GT(fixtureColoured, samples * 3 / 4) << fixtureColoured << " of " << samples;

    // The training window's engine is torn down without the close order:
    // the share's capture view is detached, once.
    EXPECT_EQ(captureViewDetaches, 0);
    QPointer<QObject> first = &training;
    registry.destroyWindow(training.id());
    ASSERT_TRUE(engineGone(first));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(captureView(), std::nullopt);
    EXPECT_EQ(captureViewDetaches, 1);
    EXPECT_EQ(noneCaptureSources(), 1);

    // A new layout opens a fresh window, whose capture view the share takes.
    {
        async::Context::Scope in(rt->async());
        setup->setLayoutRevision(QStringLiteral("1"));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return captureView().has_value(); }, 30000));
    EXPECT_NE(*captureView(), firstCaptureView);
    ASSERT_NE(child(), nullptr);

    // Closed by the main window (the session's leave): gone, its capture
    // view detached by the close alone.
    QPointer<QObject> reopened = child();
    inMain([&] { return manager().closeWindow(); });
    ASSERT_TRUE(engineGone(reopened));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(captureView(), std::nullopt);
    EXPECT_EQ(captureViewDetaches, 2);
    EXPECT_EQ(noneCaptureSources(), 2);
    EXPECT_EQ(mainLogged(app::TrainingWindowSetupController::kSyncFailed), 0);
    EXPECT_EQ(mainLogged(app::TrainingWindowSetupController::kNotifyFailed), 0);

    // The classroom screen goes; the application's exit leaves no window
    // behind, within 5 s.
    manager().unregisterListener(captureWatch);
    endSession();
    {
        async::Context::Scope scope(rt->async());
        async::spawn(rt->async(), rt->exitManager().requestExit());
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return registry.windowIds().empty(); }, 5000));
    EXPECT_FALSE(exitStatus.has_value()) << "the orderly exit needed no forced quit";
}

}  // namespace
