// The main window and its training window end to end, in one process under
// a display: the test plays the classroom screen of the main window (it lays
// the main window out and opens the training window through the window's
// training window manager), the training window runs the application from
// its launch argument with a real web view on the local back end's fixture
// web app, and the two talk over the multi-window facility.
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
#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "embedder/window.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "feature/utils/desktop_window_geometry.h"
#include "main.h"
#include "runtime/app_runtime.h"
#include "testsupport/fixture_client.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"
#include "testsupport/paths.h"

namespace {

using Json = nlohmann::ordered_json;
using embedder::WindowEngine;

// The main window's player: it records what it is asked and answers with
// its own figures.
class FakePlayer : public app::TavrinAudioPlayer {
public:
    FakePlayer() : TavrinAudioPlayer(nullptr) {}
    QCoro::Task<std::pair<double, std::int64_t>> play(std::string url, double rate, double volume) override {
        plays.push_back(url);
        (void)rate;
        (void)volume;
        co_return std::make_pair(3.25, std::int64_t{41});
    }
    QCoro::Task<void> stop(std::int64_t) override { co_return; }
    QCoro::Task<std::int64_t> precache(std::vector<std::string> urls) override {
        co_return static_cast<std::int64_t>(urls.size());
    }
    QCoro::Task<void> dispose() override { co_return; }
    std::vector<std::string> plays;
};

// The id of the top-level X window with this title, as the X server lists
// it (xwininfo), in decimal; empty when there is none.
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
        options = testsupport::isolatedStartOptions(dir.path());
        options.makeScheduler = nullptr;  // the web engine runs on real time
        options.services.apiBaseUrl = fixture.origin();
        options.services.webAppOrigin = fixture.origin();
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
        player = std::make_shared<FakePlayer>();
        manager().setAudioPlayer(player);
        listener = std::make_shared<app::TrainingWindowManagerListener>();
        listener->onCaptureSourceChanged = [this](const std::optional<std::string>& id) { captureSources.push_back(id); };
        // A listener supplies every callback; these ones have nothing to do here.
        listener->onSyncState = [](const nlohmann::ordered_json&) {};
        listener->onWindowSizeChanged = [](QSizeF, QSizeF) -> QCoro::Task<void> { co_return; };
        listener->onToggleScreenShare = []() -> QCoro::Task<void> { co_return; };
        listener->onReportUserId = [](std::string) -> QCoro::Task<void> { co_return; };
        listener->onRequestUploadLog = [](std::string) -> QCoro::Task<bool> { co_return true; };
        manager().registerListener(listener);
    }
    void TearDown() override {
        ASSERT_TRUE(testsupport::destroyAllWindows(registry));
    }

    app::TrainingWindowManager& manager() { return rt->trainingWindowManager(); }
    template <typename F>
    auto inMain(F makeTask) {
        async::Context::Scope scope(rt->async());
        return testsupport::runTask(makeTask(), 30000);
    }
    WindowEngine* child() {
        for (std::int64_t id : registry.windowIds())
            if (id != mainId) return registry.find(id);
        return nullptr;
    }
    long mainLogged(const std::string& message) const {
        return std::count(mainLog.begin(), mainLog.end(), message);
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
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<app::TrainingWindowManagerListener> listener;
    std::vector<std::optional<std::string>> captureSources;
    std::vector<std::string> mainLog;
};

TEST_F(TrainingWindowEndToEndTest, TheCoachsTrainingWindowRunsBesideTheMainWindowAndEndsWithTheApp) {
    rt->localeSettings().setLocaleSync(app::AppLocale::zhHans);
    fixture.setScript({{"install", "onConfig"}});

    // The classroom lays the main window out as a column and opens the
    // training window in the room beside it.
    const QRectF trainingBounds = inMain([&] { return app::DesktopWindowGeometry::layoutClassroomWindows(*main, rt->logger()); });
    EXPECT_EQ(main->control().bounds().width(), app::DesktopWindowGeometry::kClassroomMainWindowWidth);
    inMain([&] { return manager().openWindow("order-e2e", trainingBounds, true, /*nativeAudio=*/true); });
    ASSERT_NE(child(), nullptr);
    WindowEngine& training = *child();

    // Set up: placed beside the main window, titled, shown; its capture
    // source is its X window, in decimal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !captureSources.empty(); }, 30000));
    ASSERT_TRUE(captureSources.back().has_value());
    EXPECT_EQ(training.control().title(), QStringLiteral("维莫拉 训练"));
    EXPECT_EQ(xWindowTitle(*captureSources.back()), QStringLiteral("维莫拉 训练"));
    EXPECT_TRUE(training.control().isVisible());
    const QRectF placed = training.control().bounds();
    EXPECT_GE(placed.left(), main->control().bounds().right() - 1);

    // The landing route of the web app, told it is inside the classroom and
    // sent to the session's course.
    const Json load = fixture.waitForEvent({{"kind", "load"}}, 30000);
    ASSERT_FALSE(load.is_null());
    EXPECT_EQ(load.value("route", ""), "#/pages/tavrinLanding/tavrinLanding?tavrinForceFullscreen=true");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto actions = fixture.requestActions();
        return std::find(actions.begin(), actions.end(), "gotoCoursePage") != actions.end();
    }, 30000));
    const auto actions = fixture.requestActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "setIsInsideClassroom"), actions.end());

    // Nobody shares a screen yet: the prompt lies over the page.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(training, "sharePrompt"); }));
    grab(training, QStringLiteral("share_prompt_zh.png"));

    // The main window's flags reach the page through the training window.
    inMain([&] { return manager().setClassroomFinishConfirmDialogEnabled(false); });
    ASSERT_FALSE(fixture.waitForEvent({{"kind", "request"},
                                       {"value", R"({"action":"setClassroomFinishConfirmDialogEnabled","data":{"enabled":false}})"}},
                                      15000)
                     .is_null());

    // The page asks for English and plays a sound through the main window.
    fixture.clearEvents();
    fixture.setScript({{"install", "onConfig"},
                       {"do", Json::array({Json{{"action", "updateLocale"}, {"data", {{"locale", "en"}}}},
                                           Json{{"action", "playAudio"},
                                                {"data", {{"url", "https://cdn.example/ding.mp3"}, {"volume", 0.5}}}}})}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageReply(0) && pageReply(1); }, 30000));
    EXPECT_EQ(rt->localeSettings().currentLocale(), app::AppLocale::en);
    EXPECT_EQ(app::AppRuntime::of(training)->localeSettings().currentLocale(), app::AppLocale::en);
    grab(training, QStringLiteral("share_prompt_en.png"));
    // The learner leaves and comes back: the dialog over the page, then gone.
    inMain([&] { return manager().notifyMemberLeftState(true); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(training, "memberLeftDialog"); }));
    grab(training, QStringLiteral("member_left_en.png"));
    inMain([&] { return manager().notifyMemberLeftState(false); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown(training, "memberLeftDialog"); }));
    // The main window's answer changes nothing more: one request reached it,
    // and it stays one once the windows' calls to each other have run out.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(mainLogged("Applying the app locale requested by the web app: en"), 1);
    EXPECT_EQ(player->plays, std::vector<std::string>{"https://cdn.example/ding.mp3"});
    const Json played = Json::parse(pageReply(1)->value("value", ""), nullptr, false);
    EXPECT_EQ(played["data"], (Json{{"success", true}, {"data", {{"id", 41}, {"duration", 3.25}}}})) << pageReply(1)->dump();

    // Somebody shares a screen: the prompt goes and the page fills the window.
    inMain([&] { return manager().notifyScreenShareState(true, true); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* prompt = testsupport::findItem(training.rootItem(), QStringLiteral("sharePrompt"));
        return prompt && !prompt->isVisible();
    }));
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

    // Closed by the main window: gone.
    QPointer<QObject> trainingEngine = &training;
    inMain([&] { return manager().closeWindow(); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return trainingEngine.isNull();
    }));

    // The application's exit leaves no window behind, within 5 s.
    {
        async::Context::Scope scope(rt->async());
        async::spawn(rt->async(), rt->exitManager().requestExit());
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return registry.windowIds().empty(); }, 5000));
    EXPECT_FALSE(exitStatus.has_value()) << "the orderly exit needed no forced quit";
}

}  // namespace
