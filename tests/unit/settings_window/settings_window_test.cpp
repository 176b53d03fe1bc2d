// The settings window in a child window of the multi-window facility: the
// real start-up of a window with a settings launch argument, one process,
// the opener played by the test in the main window (its handler records what
// the settings window reports) and the host's window channel recorded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "embedder/window.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"
#include "feature/packages/settings_window/settings_window_app.h"
#include "feature/packages/settings_window/settings_window_child_screen.h"
#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/packages/settings_window/settings_window_view.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/plugins/tavrin_window_manager.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "main.h"
#include "runtime/app_runtime.h"
#include "testsupport/quick_items.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using embedder::MethodCall;
using embedder::Value;
using embedder::WindowEngine;
namespace m = app::training_window_methods;

// Serves both as the bounds put into the launch argument and as the bounds expected once the
// window has set itself up.
const QRectF kBounds{120, 80, 640, 480};

// The defaults make the plainest window: a snapshot without any setting, no section asked for, and
// the main window, whose id is 0, as the opener. The id travels as text, so a test can also pass
// one that is no number.
app::SettingsWindowLaunchArguments settingsArgument(Value snapshot = Value::object(),
                                                    std::optional<std::string> section = std::nullopt,
                                                    std::string parent = "0") {
    app::SettingsWindowLaunchArguments args;
    args.parentWindowId = std::move(parent);
    args.initialBounds = kBounds;
    args.initialSettingsState = std::move(snapshot);
    args.initialSection = std::move(section);
    return args;
}

// Counts the close events that reach a window.
class CloseEventCounter : public QObject {
public:
    int count = 0;

protected:
    // Only looks on. It is installed on the window's view and sees the events before the view
    // does.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) ++count;
        // The base class answers false, which lets the event go on to the window. Answering true
        // would swallow the close, and the window would never go.
        return QObject::eventFilter(watched, event);
    }
};

// Every window but the first runs the app's real entry, while window 0 is driven by the tests as
// the opener. What the windows do is collected by window id: calls on the host's window channel in
// hostCalls, log records in childLog. The opener's received reports are in syncs.
class SettingsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Keeps the app's files under the temporary directory, so that no test reads what another
        // has stored.
        options = testsupport::isolatedStartOptions(dir.path());
        // The registrant and the entry are both set before the main window is created, as they
        // apply to windows made from then on.
        registry.setPluginRegistrant([this](WindowEngine& w) {
            registry.registerMultiWindowChannel(w);
            embedder::MethodChannel(w.messenger(), app::TavrinWindowManager::kChannel)
                .setMethodCallHandler([this, id = w.id()](MethodCall call) -> QCoro::Task<Value> {
                    // The id is copied into the handler, so a call can still be filed under its
                    // window without touching the engine.
                    hostCalls[id].push_back(call.method);
                    co_return Value();
                });
        });
        registry.setEntry([this](WindowEngine& w) {
            if (w.id() == 0) {
                // The opener: a window of the app that runs nothing of its own.
                w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
                return;
            }
            // Runs the same start-up as the real program. The sink is added after this call
            // returns, so records logged inside it are not in childLog, but those of the later,
            // asynchronous steps are.
            app::main(w, options);
            app::AppRuntime::of(w)->logger().addSink(
                [this, id = w.id()](const app::LogRecord& r) { childLog[id].push_back(r); });
        });
        main = &registry.createMainWindow();
        mainRt = app::AppRuntime::of(*main);
    }
    // Every window is deleted with its runtime before the fixture goes.
    void TearDown() override {
        // Has to happen here and not in the destructors. Sinks and handlers write into members
        // declared after the registry, and those are destroyed before it, so a window living on
        // until then would write into containers that are gone.
        ASSERT_TRUE(testsupport::destroyAllWindows(registry));
    }

    // The opener's handler for the settings window's reports.
    void listenAsOpener() {
        // The registration is a task and needs the opener's async context to be the current one.
        async::Context::Scope scope(mainRt->async());
        app::DesktopWindowMethodDispatcher::Handlers handlers;
        // Keeps every report in the order of arrival and never clears the list. A test that opens
        // several windows has to count on from the earlier reports or clear it itself.
        handlers.emplace_back(m::kSettingsSyncSettingsState, [this](MethodCall call) -> QCoro::Task<Value> {
            syncs.push_back(call.arguments);
            co_return Value();
        });
        // Runs the registration to its end, so a window opened after this call finds the handler
        // from its first report on.
        testsupport::runTask(mainRt->methodDispatcher().registerHandlers(std::move(handlers)));
    }

    // Gives null for as long as the window has no runtime or no settings app, which is normal
    // during start-up. That makes it fit for polling.
    static app::SettingsWindowChildScreen* screenOf(WindowEngine& w) {
        app::AppRuntime* rt = app::AppRuntime::of(w);
        auto* a = rt ? qobject_cast<app::SettingsWindowApp*>(rt->childWindowApp()) : nullptr;
        return a ? &a->screen() : nullptr;
    }
    // Opens a settings window, hidden as its opener makes it.
    WindowEngine& open(const app::SettingsWindowLaunchArguments& args) {
        // The argument is passed in its encoded form, so each test also goes through the decoding
        // that the window does at start-up.
        return registry.createWindow(QString::fromStdString(args.encode()), true);
    }
    // Opens a settings window and waits until it has set itself up.
    app::SettingsWindowChildScreen& openSetUp(const app::SettingsWindowLaunchArguments& args,
                                              WindowEngine** window = nullptr) {
        WindowEngine& w = open(args);
        // Handed out before the wait, so that the caller has the window even if the set-up does
        // not finish.
        if (window) *window = &w;
        // The lookup is repeated in every try because the screen comes into being only some turns
        // after the window.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            app::SettingsWindowChildScreen* s = screenOf(w);
            return s && s->isSetUp();
        }));
        return *screenOf(w);
    }
    // A call of the opener to a window.
    Value callFromOpener(std::int64_t id, const std::string& method, Value argument = nullptr) {
        // Makes the opener's context current, since the call is a task of the opener. It is run
        // until the window has answered, and the answer is returned.
        async::Context::Scope scope(mainRt->async());
        return testsupport::runTask(mainRt->multiWindow().invokeMethod(id, method, std::move(argument)));
    }
    bool waitGone(std::int64_t id) {
        // Looks the id up in the registry instead of using the window, whose reference is no
        // longer valid once it has been deleted.
        return testsupport::waitUntil([&] { return registry.find(id) == nullptr; });
    }
    // Gives the error text of each record with exactly this message, so the size is the number of
    // times it was logged. A window that logged nothing gives an empty list; find is used because
    // a const map has no operator[].
    std::vector<std::string> logged(std::int64_t id, const std::string& message) const {
        std::vector<std::string> out;
        auto it = childLog.find(id);
        if (it == childLog.end()) return out;
        for (const auto& r : it->second)
            if (r.message == message) out.push_back(r.error);
        return out;
    }
    // Tests compare this with an empty list rather than checking its size, so that a failure
    // prints the errors themselves.
    std::vector<std::string> uncaught(std::int64_t id) const { return logged(id, "Uncaught app exception"); }
    static app::SettingsCatalogModel& modelOf(app::SettingsWindowChildScreen& screen) {
        return *screen.view().scope()->model();
    }
    // What the screen's QML does when the user changes an item.
    static void changeItem(app::SettingsWindowChildScreen& screen, const char* key, const QVariant& value) {
        // Called by name through the meta-object, the way QML reaches it, so a method that QML
        // cannot call fails here as well.
        ASSERT_TRUE(QMetaObject::invokeMethod(&modelOf(screen), "changeItem", Q_ARG(QString, QString::fromLatin1(key)),
                                              Q_ARG(QVariant, value)));
    }

    QTemporaryDir dir;
    app::StartOptions options;
    embedder::WindowRegistry registry;
    // Set to null by the test that destroys the opener. From then on mainRt must not be used
    // either.
    WindowEngine* main = nullptr;
    app::AppRuntime* mainRt = nullptr;
    std::vector<Value> syncs;
    std::map<std::int64_t, std::vector<std::string>> hostCalls;
    std::map<std::int64_t, std::vector<app::LogRecord>> childLog;
};

TEST_F(SettingsWindowTest, SetsItselfUpInOrderWithTheTitleOfItsSnapshotsLanguageSetOnce) {
    struct Case {
        const char* snapshot;
        const char* title;
        app::AppLocale otherLanguage;
        const char* otherTraining;  // the training section's title in it
    };
    // The first title follows the snapshot's "en", the second is what a snapshot without a
    // language gives. Each case then switches to the other language, so that a title following the
    // switch would be noticed.
    const Case cases[] = {
        {R"({"locale":"en"})", "维莫拉 Settings", app::AppLocale::zhHans, "训练设置"},
        {R"({})", "维莫拉 设置", app::AppLocale::en, "Training Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshot);
        WindowEngine& w = open(settingsArgument(Value::parse(c.snapshot)));
        embedder::WindowControl& control = w.control();
        // Waits by itself instead of through openSetUp, with the same condition.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            app::SettingsWindowChildScreen* s = screenOf(w);
            return s && s->isSetUp();
        }));
        EXPECT_EQ(control.title(), QString::fromUtf8(c.title));
        EXPECT_TRUE(control.isResizable());
        EXPECT_TRUE(control.isPreventClose());
        // The window was created hidden, so being visible now is the work of its own set-up.
        EXPECT_TRUE(control.isVisible());
        // Back at its bounds after the relayout step (which the offscreen
        // platform folds into one change).
        EXPECT_TRUE(testsupport::waitUntil([&] { return control.bounds() == kBounds; }));

        // Another language for the window later: the screen follows it, the
        // title stays.
        app::AppRuntime::of(w)->localeSettings().setLocaleSync(c.otherLanguage);
        // The model is the one the screen draws from, so waiting for its title shows that the
        // change of language has got through before the window's title is looked at again.
        app::SettingsCatalogModel& model = modelOf(*screenOf(w));
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return model.shownSection().title == QString::fromUtf8(c.otherTraining); }));
        // Checked only after the screen has changed over; looking earlier would pass without
        // giving the title a chance to change.
        EXPECT_EQ(control.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(uncaught(w.id()), std::vector<std::string>{});
    }
}

// The window opens on its section, draws the tablet layout over its view's
// scope without a back button, and reports the state it opened with once.
TEST_F(SettingsWindowTest, OpensOnTheArgumentsSectionElseOnTheSnapshotsAndReportsItOnce) {
    // Must come before any window is opened, or the report of the opening state would find no
    // handler.
    listenAsOpener();
    struct Case {
        std::optional<std::string> section;
        const char* shown;
        const char* label;  // in English
    };
    // The snapshot says "device" throughout. The argument wins over it, and an unknown name in the
    // argument leads to training, not back to the snapshot's section. Only an argument without a
    // section lets the snapshot decide.
    const Case cases[] = {
        {"uploadLog", "uploadLog", "Upload Logs"},
        {"device", "device", "Device Settings"},
        {"noSuchSection", "training", "Training Settings"},
        {std::nullopt, "device", "Device Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.value_or("(none)"));
        // Windows of earlier rounds stay open until the end of the test, so the list is emptied
        // before a new one reports.
        syncs.clear();
        WindowEngine* w = nullptr;
        auto& screen = openSetUp(
            settingsArgument(Value{{"selectedSection", "device"}, {"locale", "en"}},
                             c.section ? std::optional<std::string>(*c.section) : std::nullopt),
            &w);
        EXPECT_EQ(screen.view().section(), QString::fromLatin1(c.shown));
        EXPECT_EQ(std::string(screen.view().state().selectedSection.name()), c.shown);
        EXPECT_EQ(modelOf(screen).shownSection().title, QString::fromLatin1(c.label));
        QQuickItem* layout = testsupport::findItem(w->rootItem(), QStringLiteral("settingsViewForTablet"));
        ASSERT_NE(layout, nullptr);
        // The layout works on the scope of the window's view, not on one made for itself.
        EXPECT_EQ(layout->property("scope").value<QObject*>(), screen.view().scope());
        EXPECT_FALSE(layout->property("showBackButton").toBool());

        // The report arrives after the set-up, so it is waited for. Draining the events afterwards
        // gives a second, unwanted report time to show up before the count.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !syncs.empty(); }));
        ASSERT_TRUE(testsupport::drainEvents());
        ASSERT_EQ(syncs.size(), 1u);
        EXPECT_EQ(syncs[0]["selectedSection"], c.shown);
        // The report is the whole state and not just the section, so the opener can take it over
        // as it is.
        EXPECT_EQ(syncs[0], screen.view().state().toSyncJson());
    }
}

TEST_F(SettingsWindowTest, AnswersTheOpenersCalls) {
    WindowEngine* w = nullptr;
    openSetUp(settingsArgument(), &w);
    const std::int64_t id = w->id();
    // Also the answer to each refused rectangle below: the window must stay where the first case
    // put it.
    const QRectF moved{200, 150, 500, 400};

    struct Case {
        const char* name;
        Value argument;
        QRectF after;
    };
    // The order matters. The first case moves the window, the six after it must leave it there,
    // and the last one moves it again, which shows that refusals do not block later calls. Whole
    // numbers and reals are both taken.
    const Case boundsCases[] = {
        {"a rectangle", Value{{"x", 200}, {"y", 150}, {"width", 500}, {"height", 400}}, moved},
        {"a map without height", Value{{"x", 10}, {"y", 10}, {"width", 300}}, moved},
        {"no map", Value("300x200"), moved},
        {"nothing", Value(), moved},
        {"a wrapped rectangle", Value{{"bounds", {{"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}}}}, moved},
        {"no size", Value{{"x", 10}, {"y", 10}, {"width", 0}, {"height", 200}}, moved},
        {"out of every display", Value{{"x", 1e300}, {"y", 10}, {"width", 300}, {"height", 200}}, moved},
        {"reals", Value{{"x", 100.0}, {"y", 60.0}, {"width", 700.0}, {"height", 500.0}}, QRectF(100, 60, 700, 500)},
    };
    for (const Case& c : boundsCases) {
        SCOPED_TRACE(c.name);
        // The answer is empty whether the bounds were taken or not, so the opener learns nothing
        // from it about a refusal.
        EXPECT_EQ(callFromOpener(id, m::kSettingsSetBounds, c.argument), Value());
        EXPECT_EQ(w->control().bounds(), c.after);
    }
    // The text belongs to the case without a size: x 10, y 10, width 0, height 200. The argument
    // was readable as a rectangle but could not be used, and this is logged once.
    EXPECT_EQ(logged(id, "settings_window: the bounds Rect(10, 10, 0, 200) cannot be taken; the window stays where it is.")
                  .size(),
              1u);

    EXPECT_EQ(callFromOpener(id, m::kSettingsShouldShow), Value(true));
    // An unknown method gets an empty answer and no error, so the opener's call still completes.
    EXPECT_EQ(callFromOpener(id, "settings_window.no_such_call", Value{{"x", 1}}), Value());
    // Nothing has gone to the host's window channel so far. This makes the one entry below the
    // result of the next call alone.
    EXPECT_EQ(hostCalls[id], std::vector<std::string>{});
    EXPECT_EQ(callFromOpener(id, m::kSettingsShowInactive), Value());
    EXPECT_EQ(hostCalls[id], std::vector<std::string>{"showInactive"});
    EXPECT_EQ(uncaught(id), std::vector<std::string>{});

    // Closed by the opener: the device holder goes first, then the window.
    std::shared_ptr<app::DeviceCubit> holder = screenOf(*w)->deviceHolder();
    // Holding a share lets the test ask the holder after the window that used it is gone.
    ASSERT_NE(holder, nullptr);
    ASSERT_FALSE(holder->isClosed());
    callFromOpener(id, m::kSettingsClose);
    // True as soon as the opener's call has returned, whereas the window itself goes some turns
    // later and has to be waited for.
    EXPECT_TRUE(holder->isClosed());
    EXPECT_TRUE(waitGone(id));
}

// The screen's close is under way when the window system reports a second
// click on the close button: the second click does nothing.
TEST_F(SettingsWindowTest, AUserCloseIsHandledOnce) {
    WindowEngine* w = nullptr;
    auto& screen = openSetUp(settingsArgument(), &w);
    const std::int64_t id = w->id();
    std::shared_ptr<app::DeviceCubit> holder = screen.deviceHolder();
    ASSERT_NE(holder, nullptr);
    // Screen and view must share one holder. If they differed, closing the screen's would leave
    // the view's open.
    EXPECT_EQ(holder, screen.view().deviceHolder()) << "the screen keeps the holder the view made";
    CloseEventCounter closes;
    // Counts what reaches the window itself. The two signals below come before that, so two
    // requests and one close event is the expected result.
    w->view().installEventFilter(&closes);

    // Emitted twice with no turn of the event loop in between, so the second request arrives
    // before the window can be deleted.
    Q_EMIT w->control().closeRequested();
    Q_EMIT w->control().closeRequested();
    // Looked at without waiting: the holder is closed within the first request already.
    EXPECT_TRUE(holder->isClosed());
    EXPECT_EQ(closes.count, 1) << "the window was closed more than once";
    EXPECT_TRUE(waitGone(id));
    EXPECT_EQ(uncaught(id), std::vector<std::string>{});
}

TEST_F(SettingsWindowTest, TheCloseButtonClosesTheDeviceHolderAndTheWindow) {
    WindowEngine* w = nullptr;
    auto& screen = openSetUp(settingsArgument(), &w);
    const std::int64_t id = w->id();
    std::shared_ptr<app::DeviceCubit> holder = screen.deviceHolder();
    ASSERT_NE(holder, nullptr);
    // Takes the path of a real close through the window's view, where the test before it emits the
    // control's signal directly.
    w->view().close();
    // The window is still there at this point, so the screen may be read. After waitGone the
    // reference would no longer be valid.
    EXPECT_TRUE(screen.isClosing());
    EXPECT_TRUE(holder->isClosed());
    EXPECT_TRUE(waitGone(id));
    EXPECT_EQ(uncaught(id), std::vector<std::string>{});
}

TEST_F(SettingsWindowTest, EveryNewStateGoesToTheOpenerOnce) {
    listenAsOpener();
    WindowEngine* w = nullptr;
    auto& screen = openSetUp(settingsArgument(Value{{"locale", "zhHans"}}), &w);
    app::SettingsWindowView& view = screen.view();
    // Taken before any change, for comparison with the first report, which is sent on opening.
    const Value opening = view.state().toSyncJson();

    // Changed by the user in the window.
    changeItem(screen, "isAcousticEchoCancellationEnabled", false);
    EXPECT_FALSE(view.state().isAcousticEchoCancellationEnabled());
    const Value first = view.state().toSyncJson();
    // The same value again is no new state.
    changeItem(screen, "isAcousticEchoCancellationEnabled", false);
    // Selecting a section changes the same state as an item does, so it is reported in the same
    // way.
    view.selectSection(QStringLiteral("uploadLog"));
    const Value second = view.state().toSyncJson();

    // Waits for three reports and then drains the events, so that a fourth one, caused by the
    // repeated value, would be in the list before the comparison.
    ASSERT_TRUE(testsupport::waitUntil([&] { return syncs.size() >= 3; }));
    ASSERT_TRUE(testsupport::drainEvents());
    // Compares content and order at once. The repeated false left no entry between the first
    // change and the second.
    EXPECT_EQ(syncs, (std::vector<Value>{opening, first, second}));
    EXPECT_EQ(opening["locale"], "zhHans");
    EXPECT_EQ(first["isAcousticEchoCancellationEnabled"], false);
    EXPECT_EQ(second["selectedSection"], "uploadLog");
    EXPECT_EQ(uncaught(w->id()), std::vector<std::string>{});
}

// The opener without a handler, named by an id that is no number, or gone:
// the reports are dropped and the window goes on with its own state. Once
// the opener listens, the next change arrives, and only that one; a window
// opened while it listens reports the state it opened with before the opener
// goes.
TEST_F(SettingsWindowTest, ReportsThatDoNotArriveAreDropped) {
    struct Case {
        const char* name;
        std::string parent;
        bool openerGoes;
        const char* warning;
    };
    // The order of the cases matters, since syncs runs through all three. The first ends with the
    // opener listening and one report received. The second reports to nobody and adds none. The
    // third window then finds a listening opener and adds its opening state, which makes two.
    const Case cases[] = {
        {"an opener without a handler", "0", false, nullptr},
        {"an opener that names no window", "main", false,
         "settings_window: the opener's window id is not a number; changes are not reported."},
        {"a gone opener", "0", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowEngine* w = nullptr;
        auto& screen = openSetUp(settingsArgument(Value::object(), std::nullopt, c.parent), &w);
        const std::int64_t id = w->id();
        if (c.openerGoes) {
            // One report is left from the first case, and the second is this window's opening
            // state. It has to arrive before the opener is destroyed.
            ASSERT_TRUE(testsupport::waitUntil([&] { return syncs.size() == 2; })) << "the opening state";
            EXPECT_EQ(syncs[1]["selectedSection"], "training");
            // Becomes null by itself when the window object is deleted, which makes the end of the
            // opener visible without touching it.
            QPointer<QObject> opener = main;
            registry.destroyWindow(0);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                // Qt holds back deferred deletes in some nested event processing, so they are
                // asked for explicitly here.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return opener.isNull();
            }));
            // Keeps the rest of the round from calling through the opener's runtime, which went
            // with its window.
            main = nullptr;
        }
        // Two changes that nobody receives. The state in the window must take them on all the
        // same, as the lines below check.
        screen.view().selectSection(QStringLiteral("device"));
        changeItem(screen, "isAcousticEchoCancellationEnabled", false);
        // What the window started runs to its end (or its failure).
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_EQ(screen.view().section(), QStringLiteral("device"));
        EXPECT_FALSE(screen.view().state().isAcousticEchoCancellationEnabled());
        EXPECT_EQ(uncaught(id), std::vector<std::string>{});
        // Only the opener id that is no number is worth a warning, and it comes once although
        // several changes follow it. The other two cases drop their reports without one.
        EXPECT_EQ(logged(id, c.warning ? c.warning : "").size(), c.warning ? 1u : 0u);
        if (!main) continue;
        EXPECT_EQ(callFromOpener(id, m::kSettingsShouldShow), Value(true)) << "still answering";
        // True in the first case alone: later rounds already have reports in the list, and the
        // second case names another parent.
        if (syncs.empty() && c.parent == "0") {
            listenAsOpener();
            // The first change made while the opener listens. Exactly this one arrives, as the
            // earlier ones are not kept and sent later.
            screen.view().selectSection(QStringLiteral("uploadLog"));
            ASSERT_TRUE(testsupport::waitUntil([&] { return !syncs.empty(); }));
        }
    }
    // One report from the first case and one opening state from the third. Any dropped report that
    // came late would raise the count.
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0]["selectedSection"], "uploadLog");
    // The change of this item was never reported by itself, but each report carries the full
    // state, so the opener catches up with the next one.
    EXPECT_EQ(syncs[0]["isAcousticEchoCancellationEnabled"], false);
}

// A window destroyed after each turn of its start-up and set-up, a change of
// its settings made just before when it has its screen: it goes without an
// error and leaves no window behind.
TEST_F(SettingsWindowTest, AWindowDestroyedMidSetUpLeavesNothingBehind) {
    listenAsOpener();
    bool reachedTheEnd = false;
    // Every round opens a new window and gives it one turn of the event loop more than the round
    // before, from none up to 59. This puts the destruction at each step of the start-up in turn,
    // and the loop ends once a window had finished its set-up.
    for (int turns = 0; turns < 60 && !reachedTheEnd; ++turns) {
        SCOPED_TRACE(turns);
        WindowEngine& w = open(settingsArgument(Value{{"locale", "en"}}));
        // Copied now, since the window cannot be asked for its id after it has been destroyed.
        const std::int64_t id = w.id();
        for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
        app::SettingsWindowChildScreen* screen = screenOf(w);
        reachedTheEnd = screen && screen->isSetUp();
        // Makes a report to the listening opener that is still under way when the window goes.
        // Early rounds have no screen yet and skip this.
        if (screen) screen->view().selectSection(QStringLiteral("uploadLog"));
        ASSERT_TRUE(testsupport::destroyAndWait(&w, [&] { registry.destroyWindow(id); }));
        // Whatever the window had started must finish or fail before the log is looked at.
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_EQ(uncaught(id), std::vector<std::string>{});
        // Only the main window may remain. One left over would also be carried into the next
        // round.
        EXPECT_EQ(registry.windowIds(), std::vector<std::int64_t>{0});
    }
    // Without this, a set-up longer than the 59 turns would end the loop quietly, with its last
    // steps never tested.
    EXPECT_TRUE(reachedTheEnd) << "the set-up never ended";
}

TEST_F(SettingsWindowTest, TheManagersCloseForgetsTheWindowAndTakesOnlyItsOwnCloserOff) {
    app::DesktopAppExitManager& exits = mainRt->exitManager();
    // No window is opened through this manager, so the test covers closing when there is nothing
    // to close.
    app::SettingsWindowManager manager(exits);
    int other = 0;
    // Closers are registered under an address that stands for their owner. The local int serves as
    // such a key for some other part of the app; its value is not used.
    exits.registerChildWindowCloser(&other, []() -> QCoro::Task<void> { co_return; });
    // Registered under the manager's own address, in the place its closer would have.
    exits.registerChildWindowCloser(&manager, []() -> QCoro::Task<void> { co_return; });
    {
        async::Context::Scope scope(mainRt->async());
        testsupport::runTask(manager.closeWindow());
        // A second close finds the closer already gone and must neither fail nor take off another
        // one.
        testsupport::runTask(manager.closeWindow());
    }
    // Two closers were registered and one is left. Taking off the other owner's brings the count
    // to 0, which shows that the remaining one was not the manager's.
    EXPECT_EQ(exits.childWindowCloserCount(), 1u);
    exits.unregisterChildWindowCloser(&other);
    EXPECT_EQ(exits.childWindowCloserCount(), 0u);
    // With no window remembered, the manager is in the same state as one that has never opened
    // any.
    EXPECT_EQ(manager.settingsWindowId(), std::nullopt);
    EXPECT_EQ(registry.windowIds(), std::vector<std::int64_t>{0});
}

}  // namespace
