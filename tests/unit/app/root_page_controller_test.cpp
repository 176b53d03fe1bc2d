// The root pages' controller: the window's start-up as its holder settles it,
// per engine, and the pages bound to it.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/pages/root_page_controller.h"
#include "runtime/window_apps.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"

namespace {

using app::RootPageController;
using app::WindowKind;
using testsupport::RecordingObserver;

// Reads through the Qt property system, the way a page's binding does. An undecided kind is the
// empty string. A property that did not exist would read as empty too, so only the checks for a
// decided kind prove the name right.
QString shownKind(RootPageController& c) { return c.startup()->property("kind").toString(); }
bool shownFinished(RootPageController& c) { return c.startup()->property("finished").toBool(); }

TEST(RootPageControllerTest, ShowsTheKindOnceDecidedAndTheEndOfTheStartup) {
    const std::pair<WindowKind, const char*> kinds[] = {
        {WindowKind::main, "main"},
        {WindowKind::training, "training"},
        {WindowKind::settings, "settings"},
        {WindowKind::refusedChild, "refusedChild"}};
    for (auto [kind, name] : kinds) {
        SCOPED_TRACE(name);
        // New for each kind, so the recorded changes belong to this round alone. It is declared
        // before the controller, which is given its address, and so is destroyed after it.
        RecordingObserver observer;
        RootPageController controller(&observer);
        EXPECT_EQ(shownKind(controller), "");
        EXPECT_FALSE(shownFinished(controller));

        controller.startupCubit().kindDecided(kind);
        EXPECT_EQ(shownKind(controller), name);
        EXPECT_FALSE(shownFinished(controller));

        controller.startupCubit().startupFinished();
        EXPECT_EQ(shownKind(controller), name);
        EXPECT_TRUE(shownFinished(controller));

        // The part of the printed state that both changes share; for main it is
        // "WindowStartupState(kind: main".
        const std::string decided = std::string("WindowStartupState(kind: ") + name;
        // Exactly two changes, one per call: deciding the kind leaves finished false, and
        // finishing keeps the kind.
        EXPECT_EQ(observer.changes,
                  (std::vector<std::string>{
                      "WindowStartupCubit: WindowStartupState(kind: none, finished: false) -> " + decided +
                          ", finished: false)",
                      "WindowStartupCubit: " + decided + ", finished: false) -> " + decided + ", finished: true)"}));
    }
}

// One window's engine and asynchronous context, without the rest of a runtime.
struct Window {
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    // Held by pointer so that a test can end the context while the engine and its controller live
    // on.
    std::unique_ptr<async::Context> context = std::make_unique<async::Context>(scheduler, microtasks);
    app::LocaleSettings locale;
    QQmlEngine engine;
    async::Completer<WindowKind> kind;
    std::vector<std::string> uncaught;

    Window() {
        // The pages are QML modules compiled into the resources; the engine finds them under this
        // path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        // The tests ask only whether anything arrived here, so a mark is kept instead of the
        // message.
        context->setUncaughtHandler([this](std::exception_ptr) { uncaught.push_back("uncaught"); });
    }
};

// A start-up holding the scope: decides the kind, then ends as told.
enum class Ending { returns, throws };
// The engine and the context are taken by reference and used or held across a suspension, so both
// must outlive the task.
QCoro::Task<void> startUp(QQmlEngine& engine, const async::Context& context, async::Completer<WindowKind> kind,
                          Ending ending) {
    // The scope lives in the coroutine's frame. It is destroyed when the body returns or when an
    // exception unwinds it, and that is where the end of the start-up is noticed.
    const auto scope = RootPageController::followStartup(engine, context, kind, nullptr);
    kind.complete(WindowKind::training);
    // Suspends between the decision and the end, which gives the caller a moment where the kind is
    // known and the start-up is still running.
    co_await context.microtasks().yieldOnce();
    if (ending == Ending::throws) throw std::runtime_error("start-up failed");
}

TEST(RootPageControllerTest, TheStartupIsFinishedOnlyWhenItReturns) {
    for (Ending ending : {Ending::returns, Ending::throws}) {
        SCOPED_TRACE(ending == Ending::returns ? "returns" : "throws");
        Window window;
        // A QCoro task starts running when it is called, so on return the body has already decided
        // the kind and waits at its yield.
        auto task = startUp(window.engine, *window.context, window.kind, ending);
        RootPageController* controller = RootPageController::of(window.engine);
        ASSERT_NE(controller, nullptr);
        // The kind is shown as soon as it is decided, before the start-up ends.
        EXPECT_EQ(shownKind(*controller), "training");
        EXPECT_FALSE(shownFinished(*controller));

        if (ending == Ending::returns) {
            testsupport::runTask(std::move(task));
        } else {
            EXPECT_THROW(testsupport::runTask(std::move(task)), std::runtime_error);
        }
        // An exception leaves finished at false and the kind as it was; only a normal return sets
        // it.
        EXPECT_EQ(shownFinished(*controller), ending == Ending::returns);
        EXPECT_EQ(shownKind(*controller), "training");
        // The failure reaches whoever runs the task and is not reported a second time as uncaught.
        EXPECT_TRUE(window.uncaught.empty());
    }
}

TEST(RootPageControllerTest, NothingIsShownOnceTheWindowsContextIsGone) {
    Window window;
    RootPageController* controller = nullptr;
    {
        const auto scope = RootPageController::followStartup(window.engine, *window.context, window.kind, nullptr);
        controller = RootPageController::of(window.engine);
        // The order matters: the context ends first, then the kind is decided, then the scope
        // closes. Neither of the later two may show on the controller.
        window.context.reset();
        window.kind.complete(WindowKind::settings);
    }
    // The controller belongs to the engine, not to the scope, so the pointer can still be read
    // after the block.
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(shownKind(*controller), "");
    EXPECT_FALSE(shownFinished(*controller));
}

TEST(RootPageControllerTest, ScopeOutlivingTheEnginesControllerTouchesNothing) {
    Window window;
    // An engine of its own, since the one inside Window could not be destroyed ahead of the
    // context and the scope.
    auto engine = std::make_unique<QQmlEngine>();
    {
        const auto scope = RootPageController::followStartup(*engine, *window.context, window.kind, nullptr);
        engine.reset();  // the controller goes with its engine
        // Both this completion and the closing of the scope come after the controller has gone;
        // the test expects them to pass without an error.
        window.kind.complete(WindowKind::main);
    }
    EXPECT_TRUE(window.uncaught.empty());
}

TEST(RootPageControllerTest, OneControllerPerEngine) {
    QQmlEngine first;
    QQmlEngine second;
    RootPageController* a = RootPageController::install(first, nullptr);
    // A second install on the same engine gives back the controller that is already there instead
    // of replacing it.
    EXPECT_EQ(RootPageController::install(first, nullptr), a);
    EXPECT_EQ(RootPageController::of(first), a);
    RootPageController* b = RootPageController::install(second, nullptr);
    EXPECT_NE(a, b);
    // A kind decided for one engine must not show in the other.
    a->startupCubit().kindDecided(WindowKind::settings);
    EXPECT_EQ(shownKind(*a), "settings");
    EXPECT_EQ(shownKind(*b), "");
}

TEST(RootPageControllerTest, EveryRootPageIsBoundToItsEnginesController) {
    app::registerWindowTypes();  // what each window's runtime registers for its pages
    for (const char* page : {"TavrinApp", "TrainingWindowRoot", "SettingsWindowRoot"}) {
        SCOPED_TRACE(page);
        Window window;
        // The window is passed as a parameter, not captured. The closure is a temporary that ends
        // with this statement, while the suspended coroutine runs on and keeps only its
        // parameters.
        auto task = [](Window& w) -> QCoro::Task<void> {
            const auto scope = RootPageController::followStartup(w.engine, *w.context, w.kind, nullptr);
            co_await w.context->microtasks().yieldOnce();
        }(window);

        QQmlComponent component(&window.engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/%1.qml").arg(page)));
        // The main window's root view also wants its controller; none here.
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // Declared after the window and the component, so the page is destroyed before the engine
        // it was made in.
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject*>(nullptr)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        EXPECT_EQ(root->property("windowKind").toString(), "");
        EXPECT_FALSE(root->property("startupFinished").toBool());

        window.kind.complete(WindowKind::settings);
        // No event loop is turned in between: the page's binding has to follow the completion at
        // once.
        EXPECT_EQ(root->property("windowKind").toString(), "settings");
        EXPECT_FALSE(root->property("startupFinished").toBool());

        // Runs the rest of the coroutine; its scope closes on the normal return, which sets the
        // finished property.
        testsupport::runTask(std::move(task));
        EXPECT_TRUE(root->property("startupFinished").toBool());
    }
}

TEST(RootPageControllerTest, APageInAnEngineWithoutAStartupShowsItUndecided) {
    app::LocaleSettings locale;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    app::TranslationProvider::install(engine, locale);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/TavrinApp.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject*>(nullptr)}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("windowKind").toString(), "");
    EXPECT_FALSE(root->property("startupFinished").toBool());
    // Nothing in this test installs a controller or follows a start-up, yet one is there after the
    // page has been created.
    EXPECT_NE(RootPageController::of(engine), nullptr);
}

}  // namespace
