// The stock dialogs as each kind of window draws them, driven by the mouse on
// virtual time: a modal page on the main window's router (TavrinApp.qml) and
// an item of a child window's dialog host (ChildWindowFrame.qml) alike. How
// each button and a tap outside answer, when a confirmation's callback runs,
// what a navigation or the window closing answers, that nothing under an
// overlay hears the pointer, and the 220 ms fade. Then a real child window
// of the multi-window facility: video views from QML, its dialogs and its
// closing.
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlPropertyMap>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "testsupport/qml_item_window.h"
#include "embedder/window.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/kit/dialogs/notify_dialog.h"
#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/pages/root_page_controller.h"
#include "main.h"
#include "router/router.h"
#include "runtime/app_runtime.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using Answer = std::optional<bool>;

// Selects the host that DialogsWindow builds, so that one scenario can run against both. The tests
// open a dialog through confirm or notify, step the virtual clock past the fade, and read the
// answer from a shared Shown record that outlives the window. The last test does without this and
// starts a child window through the window registry.
enum class Where { mainRouter, childWindow };

const char* nameOf(Where where) { return where == Where::mainRouter ? "main window's router" : "child window"; }

// The screen under the dialogs: it counts the presses, wheel turns and
// hovers that reach it.
constexpr const char* kCountingPage = R"(
import QtQuick
Rectangle {
    id: counting
    objectName: "countingPage"
    property QtObject page: null
    property int reached: 0
    color: "#2f6fd0"
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: counting.reached++
        onWheel: counting.reached++
        onEntered: counting.reached++
    }
}
)";

using Shown = testsupport::detail::TaskOutcome<Answer>;

// A window of either kind with its dialog service: the main window's root
// view over a router whose pages are the counting page, or a child window's
// frame around it.
struct DialogsWindow : testsupport::QmlItemWindow {
    // Builds everything the QML refers to first and loads it last. A failure on the way returns
    // early with loaded still false, which is why each test asserts loaded before it touches the
    // page or a dialog.
    explicit DialogsWindow(Where where, AppLocale language = AppLocale::zhHans)
        : QmlItemWindow(QSize(800, 600)) {
        locale.setLocaleSync(language);
        dialogs.installOn(engine);
        if (!dir.isValid()) return;
        pageUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("CountingPage.qml")));
        QFile file(pageUrl.toLocalFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(kCountingPage) < 0) return;
        // Closing flushes the buffered text, so the QML engine reads the whole page when it opens
        // the file by its URL.
        file.close();
        if (where == Where::mainRouter) {
            // Both paths show the same page, so a test can navigate from / to /other without a
            // second QML file. The URL is captured by value, which keeps the builder independent
            // of this constructor's scope.
            const router::PageBuilder counting = [url = pageUrl](const router::RouteState&) {
                return router::PageContent{url, nullptr, router::BackNavigation::allowed};
            };
            router = std::make_unique<router::Router>(router::RouteTable({{"/", counting}, {"/other", counting}}),
                                                      counting);
            router->go(router::Location::parse("/"));
            // Done in this branch alone: here dialogs become pages of the router, while the child
            // window's frame shows them in its own host.
            dialogs.bindRouter(*router);
            app::RootPageController::install(engine, nullptr);
            appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(router.get()));
            appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
            appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
            // Has to come before load, because TavrinApp is given testApp while it is being
            // created. The context holds a plain pointer, so appObject must remain alive as long
            // as the QML uses it.
            engine.rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);
            loaded = load("import Velmora.App\nTavrinApp { app: testApp }");
        } else {
            // The counting page sits in a Loader inside the frame, so the lookup by objectName
            // finds it here just as it does under the router.
            loaded = load(QByteArray("import QtQuick\nimport Velmora.App\n"
                                     "ChildWindowFrame { fontFamily: \"Noto Sans CJK SC\"\n"
                                     "Loader { anchors.fill: parent; source: \"") +
                          pageUrl.toString().toUtf8() + "\" } }");
        }
    }
    // As the window's runtime does: open dialogs answer none first.
    ~DialogsWindow() {
        dialogs.closeAll();
        // The QML tree belongs to the base class, which is destroyed after this struct's own
        // members. Dropping it here keeps it from referring to the router, the dialog service or
        // appObject once they are gone.
        root.reset();
    }

    // Opens a dialog inside the window's context and lets it draw.
    template <typename Make>
    std::shared_ptr<Shown> open(Make make) {
        // Held jointly by the running task and the test, so the outcome can still be read after
        // the window has been destroyed.
        auto out = std::make_shared<Shown>();
        async::spawn(vw.ctx, [&] { return testsupport::detail::completeInto<Answer>(make(), out); });
        // Lets the dialog be drawn without moving the virtual clock, so it is still at the very
        // start of its fade when open returns.
        settle();
        return out;
    }
    std::shared_ptr<Shown> confirm(app::ConfirmDialogOptions options = {}) {
        // Fills in just the texts the caller left empty, so a test can pass options that carry
        // nothing but a callback.
        if (options.confirmText.isEmpty()) options.confirmText = QStringLiteral("Leave");
        if (options.title.isEmpty()) options.title = QStringLiteral("Leave the session?");
        return open([&] { return app::ConfirmDialog::show(dialogs, std::move(options)); });
    }
    std::shared_ptr<Shown> notify(app::NotifyDialogOptions options = {}) {
        // Unlike confirm, this replaces the title and button text whatever the caller set; the
        // callback is kept.
        options.title = QStringLiteral("The coach has left");
        options.buttonText = QStringLiteral("OK");
        return open([&] { return app::NotifyDialog::show(dialogs, std::move(options)); });
    }

    QQuickItem* page() const { return item("countingPage"); }
    // Reads through page() without a null check, so the window must have loaded first.
    int reached() const { return page()->property("reached").toInt(); }
    // Tests call this right before the pointer actions they measure, since opening a dialog or
    // moving the mouse earlier may already have counted a hover.
    void resetReached() { page()->setProperty("reached", 0); }
    // The dialog's route while it shows.
    QQuickItem* route() const { return shown("dialogRoute"); }

    // Deletes the page's file on destruction. Being declared first of these members, it goes last,
    // after the router that hands out the file's URL.
    QTemporaryDir dir;
    QUrl pageUrl;
    std::unique_ptr<router::Router> router;
    // Takes the context and locale of the base class, which are constructed earlier and destroyed
    // later than this member. It is declared after router, so it is also destroyed before the
    // router it may be bound to.
    app::DialogService dialogs{vw.ctx, locale};
    QQmlPropertyMap appObject;
    bool loaded = false;
};

// A point on the dimmed area, away from the box.
const QPoint kOutside(20, 20);

TEST(DialogsWindowTest, CancelAndATapOutsideAnswerFalseAndRunNothing) {
    struct Case {
        Where where;
        const char* how;
        AppLocale language;
        const char* cancel;
        const char* barrier;
    };
    // Four cases are enough to pair each host with each way of closing and with each language, and
    // each way of closing with each language.
    const Case cases[] = {
        {Where::mainRouter, "cancel", AppLocale::zhHans, "取消", "确认提示"},
        {Where::mainRouter, "outside", AppLocale::en, "Cancel", "Confirmation dialog"},
        {Where::childWindow, "cancel", AppLocale::en, "Cancel", "Confirmation dialog"},
        {Where::childWindow, "outside", AppLocale::zhHans, "取消", "确认提示"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.where)) + ", " + c.how);
        DialogsWindow w(c.where, c.language);
        ASSERT_TRUE(w.loaded);
        int runs = 0;
        app::ConfirmDialogOptions o;
        o.onConfirm = [&runs]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        };
        auto shown = w.confirm(std::move(o));
        w.advance(220ms);
        ASSERT_NE(w.route(), nullptr);
        EXPECT_EQ(w.item("confirmDialogCancelLabel")->property("text").toString(), QString::fromUtf8(c.cancel));
        QQuickItem* barrier = w.item("dialogBarrier");
        ASSERT_NE(barrier, nullptr);
        // Accessible is an attached property, which a plain property() call does not reach.
        // QQmlProperty resolves the name through the imports of the barrier's own QML context.
        EXPECT_EQ(QQmlProperty(barrier, QStringLiteral("Accessible.name"), qmlContext(barrier)).read().toString(),
                  QString::fromUtf8(c.barrier));

        if (std::string(c.how) == "cancel")
            w.click("confirmDialogCancel");
        else
            w.clickAt(kOutside);
        // Half of the 220 ms fade: the answer must not be there yet. The second 110 ms completes
        // the fade and brings it.
        w.advance(110ms);
        EXPECT_FALSE(shown->done) << "it answers once it has faded out";
        w.advance(110ms);
        ASSERT_TRUE(shown->done);
        ASSERT_FALSE(shown->error);
        // The answer is itself an optional, and an empty one does not equal false, so this tells a
        // refusal from a dialog that ended without an answer.
        EXPECT_EQ(*shown->result, false);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(w.route(), nullptr);
        w.resetReached();
        w.clickAt(kOutside);
        // At least one rather than exactly one, because the click may count as a hover entering
        // the page as well as a press.
        EXPECT_GE(w.reached(), 1) << "the screen hears the pointer again";
    }
}

TEST(DialogsWindowTest, ANotificationStaysOnATapOutsideAndItsButtonRunsTheCallbackOnceItHasGone) {
    for (Where where : {Where::mainRouter, Where::childWindow}) {
        SCOPED_TRACE(nameOf(where));
        DialogsWindow w(where);
        ASSERT_TRUE(w.loaded);
        int runs = 0;
        // Starts as true so that a callback that did not run, or ran while the dialog was still
        // showing, fails the check at the end.
        bool shownAtRun = true;
        app::NotifyDialogOptions o;
        o.onConfirm = [&]() -> QCoro::Task<void> {
            ++runs;
            shownAtRun = w.route() != nullptr;
            co_return;
        };
        auto shown = w.notify(std::move(o));
        w.advance(220ms);
        w.clickAt(kOutside);
        // More than twice the 220 ms fade, so a dialog that had wrongly begun to close would be
        // gone by now.
        w.advance(500ms);
        EXPECT_FALSE(shown->done);
        ASSERT_NE(w.route(), nullptr) << "a tap outside leaves a notification open";
        EXPECT_DOUBLE_EQ(w.route()->opacity(), 1.0);

        w.click("notifyDialogButton");
        w.advance(220ms);
        ASSERT_TRUE(shown->done);
        ASSERT_FALSE(shown->error);
        // The notification's single button answers true, the same value a confirmed dialog would
        // give.
        EXPECT_EQ(*shown->result, true);
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(shownAtRun) << "the callback starts after the dialog has gone";
    }
}

TEST(DialogsWindowTest, AFailingConfirmationCallbackFailsShowAfterTheDialogHasGone) {
    for (Where where : {Where::mainRouter, Where::childWindow}) {
        SCOPED_TRACE(nameOf(where));
        DialogsWindow w(where);
        ASSERT_TRUE(w.loaded);
        bool shownAtRun = true;
        app::ConfirmDialogOptions o;
        o.onConfirm = [&]() -> QCoro::Task<void> {
            shownAtRun = w.route() != nullptr;
            throw std::runtime_error("the leave failed");
            // Not reached, but it makes the lambda a coroutine. Without it the exception would
            // leave the call itself instead of being kept in the task until that is awaited.
            co_return;
        };
        auto shown = w.confirm(std::move(o));
        w.advance(220ms);
        w.click("confirmDialogConfirm");
        w.advance(220ms);
        ASSERT_TRUE(shown->done);
        // A failed callback still completes the outcome, with the exception in error in place of
        // an answer. Rethrowing it checks that the original type came through.
        ASSERT_TRUE(shown->error);
        EXPECT_THROW(std::rethrow_exception(shown->error), std::runtime_error);
        EXPECT_FALSE(shownAtRun);
        EXPECT_EQ(w.route(), nullptr);
    }
}

TEST(DialogsWindowTest, ANavigationOrTheWindowClosingAnswersNoneAndStartsNothing) {
    struct Case {
        Where where;
        const char* what;
        // Ends the dialog; may destroy the window.
        std::function<void(std::unique_ptr<DialogsWindow>&)> end;
    };
    const auto closeWindow = [](std::unique_ptr<DialogsWindow>& w) { w.reset(); };
    // The click has been accepted but just 110 of the 220 ms have passed, so the callback has not
    // started. Closing now must drop the confirmation: the answer is none and the callback does
    // not run.
    const auto confirmThenClose = [](std::unique_ptr<DialogsWindow>& w) {
        w->click("confirmDialogConfirm");
        w->advance(110ms);  // fading out
        w.reset();
    };
    // The outside pop passes true on purpose: the dialog must still answer none, since that value
    // did not come from its own button.
    const Case cases[] = {
        {Where::mainRouter, "the router goes elsewhere",
         [](auto& w) { w->router->go(router::Location::parse("/other")); }},
        {Where::mainRouter, "someone else pops it", [](auto& w) { w->router->pop(QVariant(true)); }},
        {Where::mainRouter, "the window closes", closeWindow},
        {Where::mainRouter, "the window closes while it fades out confirmed", confirmThenClose},
        {Where::childWindow, "the window closes", closeWindow},
        {Where::childWindow, "the window closes while it fades out confirmed", confirmThenClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.where)) + ", " + c.what);
        auto w = std::make_unique<DialogsWindow>(c.where);
        ASSERT_TRUE(w->loaded);
        // Shared with the callback by value, because the window and the dialog's task may be
        // destroyed before the count is read.
        auto runs = std::make_shared<int>(0);
        app::ConfirmDialogOptions o;
        o.onConfirm = [runs]() -> QCoro::Task<void> {
            ++*runs;
            co_return;
        };
        auto shown = w->confirm(std::move(o));
        w->advance(220ms);
        c.end(w);
        // With the window gone there is no clock left to advance, so in those cases the answer
        // must already be there when the destructor returns.
        if (w) w->advance(220ms);
        ASSERT_TRUE(shown->done);
        ASSERT_FALSE(shown->error);
        EXPECT_EQ(*shown->result, std::nullopt);
        EXPECT_EQ(*runs, 0);
        if (w) EXPECT_EQ(w->route(), nullptr);
    }
}

// Presses of every button, a hover and a wheel turn at points on the dimmed
// area and on the box's text, none of which closes a dialog.
void pointAtEverythingButTapOutside(DialogsWindow& w) {
    // Works for both kinds of dialog: the confirmation's view is looked up first, and if it is
    // absent the open dialog is taken to be a notification.
    const QPoint title = w.centreOf(w.item(w.item("confirmDialogView") ? "confirmDialogTitle" : "notifyDialogTitle"));
    for (const QPoint at : {kOutside, QPoint(400, 20), QPoint(780, 580), title}) {
        QTest::mouseMove(&w.quick, at);
        QTest::mouseClick(&w.quick, Qt::RightButton, {}, at);
        QTest::mouseClick(&w.quick, Qt::MiddleButton, {}, at);
        // A vertical delta of -120 is one notch of an ordinary wheel, counted in eighths of a
        // degree. sendEvent delivers it before returning, so its effect is complete before the
        // next point.
        QWheelEvent wheel(QPointF{at}, QPointF{at}, {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w.quick, &wheel);
    }
    // The left button is used on the title alone; on the dimmed area it would be the dismissing
    // tap, which the caller tests separately.
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, title);
}

TEST(DialogsWindowTest, NothingUnderAnOverlayHearsThePointerDismissibleOrNot) {
    for (Where where : {Where::mainRouter, Where::childWindow}) {
        for (bool dismissible : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(where)) + (dismissible ? ", confirmation" : ", notification"));
            DialogsWindow w(where);
            ASSERT_TRUE(w.loaded);
            // Puts the pointer over the page before the dialog opens, so the overlay appears
            // beneath a pointer the page is already following.
            QTest::mouseMove(&w.quick, QPoint(400, 300));
            auto shown = dismissible ? w.confirm() : w.notify();
            w.advance(220ms);
            // Discards the hover from the move above, so anything counted from here on has got
            // through the overlay.
            w.resetReached();
            pointAtEverythingButTapOutside(w);
            w.advance(220ms);
            EXPECT_EQ(w.reached(), 0);
            EXPECT_FALSE(shown->done) << "none of it closes the dialog";

            // The tap outside: taken by the barrier, which dismisses or not.
            w.clickAt(kOutside);
            w.settle();
            // Checked before the clock moves, while a dismissed confirmation is still fading out:
            // the tap that closes it must not reach the page as well.
            EXPECT_EQ(w.reached(), 0);
            w.advance(220ms);
            // After a full fade the confirmation has answered and the notification is still
            // waiting.
            EXPECT_EQ(shown->done, dismissible);
        }
    }
}

TEST(DialogsWindowTest, ADialogFadesInAndOutOver220Milliseconds) {
    for (Where where : {Where::mainRouter, Where::childWindow}) {
        SCOPED_TRACE(nameOf(where));
        DialogsWindow w(where);
        ASSERT_TRUE(w.loaded);
        auto shown = w.confirm();
        ASSERT_NE(w.route(), nullptr);
        // Exactly zero, because open draws the dialog without advancing the clock.
        EXPECT_DOUBLE_EQ(w.route()->opacity(), 0.0);
        w.advance(110ms);
        // Midway the opacity is only required to lie strictly between 0 and 1, which leaves the
        // easing curve free to change.
        EXPECT_GT(w.route()->opacity(), 0.0);
        EXPECT_LT(w.route()->opacity(), 1.0);
        w.advance(110ms);
        EXPECT_DOUBLE_EQ(w.route()->opacity(), 1.0);

        w.click("confirmDialogCancel");
        w.advance(110ms);
        // The route has to stay in place halfway through closing; removing it at the click would
        // skip the fade out.
        ASSERT_NE(w.route(), nullptr);
        EXPECT_GT(w.route()->opacity(), 0.0);
        EXPECT_LT(w.route()->opacity(), 1.0);
        w.advance(110ms);
        EXPECT_EQ(w.route(), nullptr);
        EXPECT_TRUE(shown->done);
    }
}

// A child window of the multi-window facility, started as the application
// starts every window: its QML makes video views, its frame shows its
// dialogs, and its closing answers an open one none.
TEST(DialogsChildWindowTest, AChildWindowMakesVideoViewsShowsDialogsAndItsClosingAnswersNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
    embedder::WindowRegistry registry;
    registry.setPluginRegistrant([&registry](embedder::WindowEngine& w) { registry.registerMultiWindowChannel(w); });
    // Window 0 gets a bare runtime so that it can act as the parent, while any other window runs
    // the application's real entry point. The options are captured by reference and have to
    // outlive the registry's use of them.
    registry.setEntry([&options](embedder::WindowEngine& w) {
        if (w.id() == 0) {
            w.setRuntime(std::make_shared<app::AppRuntime>(w, options));  // an opener that runs nothing
            return;
        }
        app::main(w, options);
    });
    // Comes before the child, whose launch arguments name window 0 as their parent.
    registry.createMainWindow();
    app::SettingsWindowLaunchArguments args;
    args.parentWindowId = "0";
    args.initialBounds = QRectF(120, 80, 640, 480);
    args.initialSettingsState = embedder::Value::object();
    embedder::WindowEngine& window = registry.createWindow(QString::fromStdString(args.encode()), true);
    const std::int64_t id = window.id();
    QQuickItem* content = window.view().contentItem();
    // This is a real window without the virtual clock of the tests above, so the test waits until
    // the frame's dialog host appears before using it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::findItem(content, "dialogHost") != nullptr; }));

    QQmlComponent video(&window.qmlEngine());
    // The QML is compiled from memory; the URL serves as its base address and as the name in error
    // messages, and no file is read from it.
    video.setData("import QtQuick\nimport Velmora.Media\nTrtcVideoView { width: 160; height: 90 }",
                  QUrl(QStringLiteral("qrc:/kit_dialogs_test/Video.qml")));
    std::unique_ptr<QObject> view(video.create());
    ASSERT_TRUE(view) << video.errorString().toStdString();
    EXPECT_TRUE(view->inherits("app::TrtcVideoView"));
    // The view was made by this window's QML engine, so it is released before the window is
    // destroyed further down.
    view.reset();

    app::AppRuntime* runtime = app::AppRuntime::of(window);
    ASSERT_NE(runtime, nullptr);
    auto runs = std::make_shared<int>(0);
    auto shown = std::make_shared<Shown>();
    async::spawn(runtime->async(), [&] {
        app::ConfirmDialogOptions o;
        o.title = QStringLiteral("Close?");
        o.confirmText = QStringLiteral("Close");
        o.onConfirm = [runs]() -> QCoro::Task<void> {
            ++*runs;
            co_return;
        };
        return testsupport::detail::completeInto<Answer>(app::ConfirmDialog::show(runtime->dialogs(), std::move(o)),
                                                         shown);
    });
    // Looked up straight after the spawn with no wait, so the dialog has to be created before show
    // first suspends.
    EXPECT_NE(testsupport::findItem(content, "confirmDialogView"), nullptr) << "drawn by the frame's host";
    EXPECT_FALSE(shown->done);

    // Once this returns, window, content and runtime refer to destroyed objects. The checks below
    // use the shared outcome and counter, which the test itself keeps alive.
    ASSERT_TRUE(testsupport::destroyAndWait(&window, [&] { registry.destroyWindow(id); }));
    ASSERT_TRUE(shown->done);
    ASSERT_FALSE(shown->error);
    EXPECT_EQ(*shown->result, std::nullopt);
    EXPECT_EQ(*runs, 0);
    // Closes the remaining main window while the registry is still alive.
    ASSERT_TRUE(testsupport::destroyAllWindows(registry));
}

}  // namespace
