// The training window's screen in a real child window of the multi-window
// facility. The main window is played by the test: its handler records
// every call of the training window and answers as the test scripts. The
// web app's host view is a recording stand-in, so the parameters and
// callbacks the screen gives it are read and called directly. The child
// runs on virtual time; its display ratio is the test's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/components/toast/toaster.h"
#include "embedder/window.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/packages/training_window/training_window_app.h"
#include "feature/packages/training_window/training_window_child_screen.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "runtime/app_runtime.h"
#include "runtime/window_apps.h"
#include "testsupport/error_text.h"
#include "testsupport/fake_web_view_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/quick_items.h"
#include "testsupport/real_time_window.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using embedder::MethodCall;
using embedder::Value;
using embedder::WindowEngine;
using namespace std::chrono_literals;
namespace m = app::training_window_methods;

// Given to the child as the web app's origin in its start options. The expected page address is
// built from the same constant.
constexpr const char* kOrigin = "https://web.velmora.test";

// What the screen gave its host view, kept after the screen is gone.
struct HostRecord {
    // One element per set of parameters, from the creation of a host as well as from each update,
    // so the size counts the rebuilds. Tests that open several windows keep adding to the same
    // list, so they compare with an earlier size.
    std::vector<app::TrainingParams> builds;
    bool disposed = false;
    // Needs at least one build, as back() of an empty vector is undefined. Use it after the screen
    // has created its host.
    const app::TrainingParams& last() const { return builds.back(); }
};

class RecordingHost final : public app::TrainingWindowHost {
public:
    RecordingHost(std::shared_ptr<HostRecord> record, app::TrainingParams params) : record_(std::move(record)) {
        record_->builds.push_back(std::move(params));
    }
    // An update is appended rather than replacing the last one, which lets a test tell "rebuilt
    // with the same values" from "not rebuilt".
    void update(app::TrainingParams params) override { record_->builds.push_back(std::move(params)); }
    void dispose() override { record_->disposed = true; }
    // The screen gets no view to place, so what tests find in the window is what the screen draws
    // itself.
    QObject* view() override { return nullptr; }

private:
    std::shared_ptr<HostRecord> record_;
};

// The training window's scheduler: the test's virtual time, which the
// test keeps, so that advancing it may end the window (and its runtime).
class SharedVirtualScheduler final : public async::Scheduler {
public:
    explicit SharedVirtualScheduler(std::shared_ptr<async::VirtualScheduler> time) : time_(std::move(time)) {}
    const async::Clock& clock() const override { return time_->clock(); }
    // Passes timers on to the shared time, so a delay in the child window passes when the test
    // advances that time.
    async::TimerId callAfter(async::Micros delay, std::function<void()> fn) override {
        return time_->callAfter(delay, std::move(fn));
    }
    void cancel(async::TimerId id) override { time_->cancel(id); }

private:
    // Shared with the fixture. The window's runtime owns this wrapper, and a timer may end the
    // window in the middle of an advance. The virtual time itself must survive that.
    std::shared_ptr<async::VirtualScheduler> time_;
};

class TrainingWindowChildScreenTest : public testing::Test {
protected:
    // The registrant and the entry are set before the main window is created, because creating a
    // window is what runs them. Options that the child reads later are prepared here as well.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        options = testsupport::isolatedStartOptions(dir.path());
        options.services.webAppOrigin = kOrigin;
        // Runs once for each child window. It replaces childTime, so advancing drives the child
        // opened last. The virtual time starts at the present wall time instead of zero.
        options.makeScheduler = [this] {
            childTime = std::make_shared<async::VirtualScheduler>(testsupport::wallMicros());
            return std::make_unique<SharedVirtualScheduler>(childTime);
        };
        registry.setPluginRegistrant([this](WindowEngine& w) { registry.registerMultiWindowChannel(w); });
        registry.setEntry([this](WindowEngine& w) {
            // Window 0 is the main window, whose part the test plays. Other ids are children and
            // get the real runtime.
            if (w.id() == 0) {
                enterParent(w);
                return;
            }
            enterChild(w);
        });
        parentWindow = &registry.createMainWindow();
    }
    void TearDown() override {
        // Turns errors that escaped a task into failures of the test that was running, with their
        // text.
        for (const std::string& e : uncaught) ADD_FAILURE() << "escaped the training window: " << e;
        // Guarded pointers become null when the engine is deleted, so they can be watched after
        // the registry has forgotten the window.
        std::vector<QPointer<QObject>> engines;
        for (std::int64_t id : registry.windowIds()) {
            engines.emplace_back(registry.find(id));
            registry.destroyWindow(id);
        }
        // Windows that a test closed itself are no longer in the registry's list, so they are
        // added here and waited for too.
        for (QPointer<QObject>& gone : closedEngines) engines.push_back(gone);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Objects handed to deleteLater are not reliably deleted by just processing events
            // outside a running loop, so those deletions are sent explicitly. Waiting for all
            // engines keeps callbacks that hold the fixture from running after it is gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::all_of(engines.begin(), engines.end(), [](const auto& e) { return e.isNull(); });
        }));
    }

    void enterParent(WindowEngine& w) {
        w.setRuntime(std::make_shared<testsupport::RealTimeWindow>());
        // Makes the main window's context the current one while its handler is installed.
        async::Context::Scope scope(w.runtime<testsupport::RealTimeWindow>()->ctx);
        embedder::MultiWindowClient(w.messenger()).setMethodHandler([this](MethodCall call) -> QCoro::Task<Value> {
            // Recorded before the answer is looked up, so a call is in the list even when its
            // script throws.
            received.push_back(call);
            auto script = replies.find(call.method);
            // A method without a script gets a null reply. Tests that do not care about an answer
            // need no entry.
            if (script == replies.end()) co_return Value();
            // An exception thrown by the script leaves this coroutine and reaches the calling
            // window as a failed call, which the audio test makes use of.
            co_return script->second(call.arguments);
        });
    }
    void enterChild(WindowEngine& w) {
        auto rt = std::make_shared<app::AppRuntime>(w, options);
        // The runtime is attached to the window first, because the helpers find it again through
        // the window.
        w.setRuntime(rt);
        rt->logger().addSink([this](const app::LogRecord& r) { log.push_back(r); });
        rt->async().setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
        // The arguments go through their real encoding: open() encodes them and this reads them
        // back.
        const auto args = app::TrainingWindowLaunchArguments::tryParse(w.launchArgument().toStdString());
        ASSERT_TRUE(args);
        // As the start-up does before it runs the training window.
        rt->localeSettings().setLocaleSync(app::AppLocaleUtils::parse(QString::fromStdString(args->locale)));
        app::TrainingWindowApp::Options appOptions;
        // The lambda copies the shared pointer, so the record stays readable after the screen and
        // its host are gone.
        appOptions.makeHost = [record = host](app::TrainingParams params) {
            return std::make_unique<RecordingHost>(record, std::move(params));
        };
        // Read from the fixture at each query, so a test changes the display ratio by assigning to
        // the member. The change has no effect until the screen asks again.
        appOptions.devicePixelRatio = [this] { return ratio; };
        // The task holds a plain pointer to the runtime it runs in. An owning one would let the
        // runtime keep itself alive through its own task.
        async::spawn(rt->async(), [rt = rt.get(), args = *args, appOptions] {
            return app::runTrainingWindowApp(*rt, args, appOptions);
        });
    }

    // The starting point of the tests: 800×900 at (400, 60) with main ratio 1. Together with the
    // child's ratio of 1 this gives scale 1, so the window ends up at exactly these bounds.
    app::TrainingWindowLaunchArguments launchArguments() const {
        app::TrainingWindowLaunchArguments a;
        a.parentWindowId = "0";
        a.bizId = "order-42";
        a.initialBounds = QRectF(400, 60, 800, 900);
        a.locale = "en";
        a.mainDpr = 1.0;
        return a;
    }
    // Creates the training window; with waitSetUp, until it reported its id.
    void open(const app::TrainingWindowLaunchArguments& a, bool waitSetUp = true) {
        // Created hidden. It is the set-up that makes it visible, which the first test checks.
        child = &registry.createWindow(QString::fromStdString(a.encode()), /*hidden=*/true);
        childId = child->id();
        // The reported id marks the end of the wait. It is looked for among all recorded calls, so
        // a test that opens a second window has to clear them first, or the old id would end the
        // wait too soon.
        if (waitSetUp) ASSERT_TRUE(testsupport::waitUntil([&] { return capturedId().has_value(); }));
    }
    void open() { open(launchArguments()); }

    // Valid while the child exists. Once the window has been destroyed, the pointer behind this
    // must not be used.
    app::AppRuntime& rt() const { return *app::AppRuntime::of(*child); }
    // The cast relies on the entry having started the training app in this window. The screen
    // exists once that app has created it.
    app::TrainingWindowChildScreen& screen() const {
        return *static_cast<app::TrainingWindowApp*>(rt().childWindowApp())->screen();
    }
    embedder::WindowControl& control() const { return child->control(); }
    // Fires the due timers and then lets the calls they made reach the other window, so a test can
    // check the result right after it.
    void advance(async::Micros d) {
        childTime->advance(d);
        flush();
    }
    // Lets the calls in flight between the windows arrive.
    static void flush() {
        // A fixed number of rounds, enough for checks that something did not arrive. Where a
        // message has to come, the tests wait for it instead.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // A call of the main window to the training window.
    Value toChild(const std::string& method, Value argument = nullptr) {
        // Waits for the child's reply first. The flush afterwards is for calls that the child made
        // in turn.
        Value reply = testsupport::runTask(registry.invokeOnWindow(childId, method, std::move(argument)));
        flush();
        return reply;
    }
    // Runs a task of the training window to its end.
    template <typename F>
    auto inChild(F makeTask) {
        // The page's callbacks start tasks, so the child's context has to be current when they are
        // called.
        async::Context::Scope scope(rt().async());
        return testsupport::runTask(makeTask());
    }
    template <typename F>
    auto watchInChild(F makeTask) {
        // Starts the task and returns its outcome at once. It is for tasks that cannot end before
        // the test has answered a dialog, or that are expected to fail.
        async::Context::Scope scope(rt().async());
        return testsupport::watch(makeTask());
    }

    // The pointers lead into the list of recorded calls and may dangle once another call is
    // recorded. Fetch them anew after letting the windows run.
    std::vector<const MethodCall*> calls(const std::string& method) const {
        std::vector<const MethodCall*> out;
        for (const auto& c : received)
            if (c.method == method) out.push_back(&c);
        return out;
    }
    // Takes the first report that carries a text. The null report at the end of a window does not
    // count as an id.
    std::optional<std::string> capturedId() const {
        for (const auto& c : received)
            if (c.method == m::kCaptureSourceChanged && c.arguments.is_string()) return c.arguments.get<std::string>();
        return std::nullopt;
    }
    std::vector<std::string> logLines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& r : log)
            if (r.message.rfind(prefix, 0) == 0) out.push_back(r.message);
        return out;
    }
    // Gives the first record with exactly this text, or null. Tests that repeat an action clear
    // the log beforehand, or they would find the record of an earlier round.
    const app::LogRecord* logged(const std::string& message) const {
        for (const auto& r : log)
            if (r.message == message) return &r;
        return nullptr;
    }
    // Returns copies and leaves out toasts that are already closing, so a dismissed toast
    // disappears from this list without any time passing.
    std::vector<app::ActiveToast> toasts() const {
        std::vector<app::ActiveToast> out;
        for (const auto& t : rt().toaster().toasts())
            if (!t.closing) out.push_back(t);
        return out;
    }
    bool childGone() {
        return testsupport::waitUntil([&] { return registry.find(childId) == nullptr; });
    }

    QTemporaryDir dir;
    app::StartOptions options;
    embedder::WindowRegistry registry;
    WindowEngine* parentWindow = nullptr;
    WindowEngine* child = nullptr;
    std::int64_t childId = -1;
    // Replaced when another child starts. Advancing it after its window has gone is harmless to
    // the fixture, which shares its ownership.
    std::shared_ptr<async::VirtualScheduler> childTime;  // the last child window's
    // A test that closes a window adds its engine before the close, since the plain pointer is of
    // no use afterwards.
    std::vector<QPointer<QObject>> closedEngines;
    double ratio = 1;
    std::shared_ptr<HostRecord> host = std::make_shared<HostRecord>();
    std::vector<MethodCall> received;
    // Keyed by method name. A script gets the call's arguments and returns the reply, or throws to
    // make the call fail.
    std::map<std::string, std::function<Value(const Value&)>> replies;
    std::vector<app::LogRecord> log;
    // What escaped the training window's tasks.
    std::vector<std::string> uncaught;
};

// ---- set-up ----

TEST_F(TrainingWindowChildScreenTest, SetsTheWindowUpAndReportsItsNativeIdThenItsSize) {
    open();
    EXPECT_EQ(*capturedId(), std::to_string(control().nativeId()));
    EXPECT_EQ(control().title().toStdString(), "维莫拉 Training");
    EXPECT_TRUE(control().isVisible());
    EXPECT_TRUE(control().isPreventClose());
    EXPECT_EQ(control().bounds(), QRectF(400, 60, 800, 900));
    // One size report, after the id.
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kNotifyWindowSizeChanged).size() == 1; }));
    // With a display ratio of 1 the physical size equals the logical one.
    EXPECT_EQ(calls(m::kNotifyWindowSizeChanged)[0]->arguments.dump(),
              R"({"logicalSize":{"width":800.0,"height":900.0},"physicalSize":{"width":800.0,"height":900.0}})");
    EXPECT_EQ(logLines("training_window.set_bounds: ").size(), 1u);
    EXPECT_EQ(logLines("training_window.resize: "),
              std::vector<std::string>{"training_window.resize: logical=800×900 dpr=1 physical=800×900"});
    // The window's size limits are those of its size.
    EXPECT_EQ(child->view().minimumSize(), QSize(360, 320));
    EXPECT_EQ(child->view().maximumSize(), QSize(2250, 2000));

    const app::TrainingParams& p = host->builds.front();
    EXPECT_EQ(p.url, std::string(kOrigin) + "/#/pages/tavrinLanding/tavrinLanding?tavrinForceFullscreen=true");
    EXPECT_EQ(p.courseOrderId, "order-42");
    EXPECT_EQ(p.locale, app::AppLocale::en);
    EXPECT_FALSE(p.injectDummyAudioContext);
    // Here and below a callback counts as given when its function object is not empty.
    EXPECT_TRUE(p.classroomFinishConfirmDialogEnabled);
    // Native audio is off: the page learns that it is not supported.
    EXPECT_FALSE(p.onPlayAudio || p.onStopAudio || p.onPrecacheAudio);
    for (bool given : {bool(p.onReady), bool(p.onLoadStop), bool(p.onTrainingClosed), bool(p.onExtraDurationChanged),
                       bool(p.onConfirmFinishTraining), bool(p.onReportUserId), bool(p.onRequestUploadLog),
                       bool(p.onWebViewCreated), bool(p.onSdkDisposed)})
        EXPECT_TRUE(given);
    for (bool notGiven : {bool(p.onGotoDevice), bool(p.onGotoSettings), bool(p.onGotoClassroom), bool(p.onWebError),
                          bool(p.onOpenUploadLog)})
        EXPECT_FALSE(notGiven);
}

TEST_F(TrainingWindowChildScreenTest, TitleIsTheProductNameAndTrainingInTheLaunchLocaleAndIsSetOnce) {
    struct Case {
        const char* locale;
        const char* title;
    };
    for (const Case& c : {Case{"en", "维莫拉 Training"}, Case{"zh-Hans", "维莫拉 训练"}}) {
        SCOPED_TRACE(c.locale);
        // Without this, the id reported by the window of the previous locale would count as that
        // of the new one.
        received.clear();
        auto a = launchArguments();
        a.locale = c.locale;
        open(a);
        EXPECT_EQ(control().title().toStdString(), c.title);
        // Switches to the other language after the set-up. The title must still be the one of the
        // launch locale.
        toChild(m::kSetLocale, Value{{"locale", std::string(c.locale) == "en" ? "zh-Hans" : "en"}});
        EXPECT_EQ(control().title().toStdString(), c.title);
        // The helpers know one child at a time, so this one goes before the next round replaces
        // it.
        registry.destroyWindow(childId);
    }
}

TEST_F(TrainingWindowChildScreenTest, SetBoundsDuringSetUpPlacesTheWindowAgain) {
    // Does not wait for the set-up, because the call has to arrive in the middle of it.
    open(launchArguments(), /*waitSetUp=*/false);
    // As soon as the handler is there, before the id is reported.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rt().methodDispatcher().hasHandler(m::kSetBounds); }));
    toChild(m::kSetBounds, Value{{"bounds", {{"x", 500}, {"y", 80}, {"width", 700}, {"height", 880}}}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return capturedId().has_value(); }));
    EXPECT_EQ(control().bounds(), QRectF(500, 80, 700, 880));
    // One placement from the launch bounds and one from the call. The later one decides where the
    // window ends up.
    EXPECT_EQ(logLines("training_window.set_bounds: ").size(), 2u);
}

TEST_F(TrainingWindowChildScreenTest, AWindowDestroyedMidSetUpEndsQuietly) {
    // Before its handler is installed, and right after; nothing may escape
    // its tasks (checked at the end of every test).
    for (bool afterHandler : {false, true}) {
        SCOPED_TRACE(afterHandler ? "after the handler" : "before the handler");
        received.clear();
        open(launchArguments(), /*waitSetUp=*/false);
        if (afterHandler)
            ASSERT_TRUE(testsupport::waitUntil([&] { return rt().methodDispatcher().hasHandler(m::kClose); }));
        // Stored while the engine still exists. The guarded pointer then tells when it has really
        // been deleted.
        closedEngines.emplace_back(child);
        registry.destroyWindow(childId);
        ASSERT_TRUE(testsupport::waitUntil([&] { return closedEngines.back().isNull(); }));
        flush();
        // A window gone before its set-up reported no id afterwards.
        if (!afterHandler) EXPECT_FALSE(capturedId());
    }
}

// ---- placement, size reports, display changes ----

TEST_F(TrainingWindowChildScreenTest, SetBoundsPlacesTheWindowOnlyWithARectangleAndReportsItsSize) {
    open();
    // Lets the report of the set-up arrive first, so that it cannot be taken for the answer to one
    // of the calls below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kNotifyWindowSizeChanged).size() == 1; }));
    const Value rect{{"x", 100}, {"y", 40}, {"width", 500}, {"height", 700}};
    struct Case {
        const char* name;
        Value argument;
        std::optional<QRectF> placed;  // none: nothing happens
    };
    const Case cases[] = {
        {"no argument", Value(), std::nullopt},
        {"no bounds", Value{{"mainDpr", 1}}, std::nullopt},
        {"bounds without a height", Value{{"bounds", {{"x", 1}, {"y", 2}, {"width", 500}}}}, std::nullopt},
        {"bounds that are no map", Value{{"bounds", "100,40,500,700"}}, std::nullopt},
        {"main ratio 2 over own ratio 1", Value{{"bounds", rect}, {"mainDpr", 2}}, QRectF(200, 80, 1000, 1400)},
        {"no main ratio", Value{{"bounds", rect}}, QRectF(100, 40, 500, 700)},
        {"a main ratio that is no number", Value{{"bounds", rect}, {"mainDpr", "2"}}, QRectF(100, 40, 500, 700)},
    };
    // The rectangle is scaled by main ratio over own ratio: 2 over 1 turns (100, 40, 500, 700)
    // into (200, 80, 1000, 1400). The rounds share one window and their order matters, as the two
    // cases after it show that the ratio 2 is not remembered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF before = control().bounds();
        const std::size_t placements = logLines("training_window.set_bounds: ").size();
        const std::size_t reports = calls(m::kNotifyWindowSizeChanged).size();
        // The call replies null whether or not it moved the window, so the main window cannot tell
        // from the reply.
        EXPECT_TRUE(toChild(m::kSetBounds, c.argument).is_null());
        if (!c.placed) {
            EXPECT_EQ(control().bounds(), before);
            EXPECT_EQ(logLines("training_window.set_bounds: ").size(), placements);
            continue;
        }
        EXPECT_EQ(control().bounds(), *c.placed);
        EXPECT_EQ(logLines("training_window.set_bounds: ").size(), placements + 1);
        // The report runs at once, not 200 ms later.
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kNotifyWindowSizeChanged).size() > reports; }));
        EXPECT_EQ(calls(m::kNotifyWindowSizeChanged).back()->arguments["logicalSize"],
                  app::trainingWindowSizeToJson(c.placed->size()));
    }
}


TEST_F(TrainingWindowChildScreenTest, TwoResizesOneHundredMillisecondsApartGiveOneReportTwoHundredAfterTheSecond) {
    open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kNotifyWindowSizeChanged).size() == 1; }));
    control().setBounds(QRectF(400, 60, 700, 900));
    // The first resize is at 0 and the second at 100. A report counted from the first would come
    // at 200, while the one expected here comes at 300.
    advance(100ms);
    control().setBounds(QRectF(400, 60, 600, 900));
    // Now at 299, which is 1 ms short of the delay after the second resize and well past the one
    // after the first.
    advance(199ms);
    EXPECT_EQ(calls(m::kNotifyWindowSizeChanged).size(), 1u);
    advance(1ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kNotifyWindowSizeChanged).size() == 2; }));
    // The report carries the size at the moment it is sent, 600 wide. The 700 in between is not
    // reported at all.
    EXPECT_EQ(calls(m::kNotifyWindowSizeChanged)[1]->arguments["logicalSize"].dump(),
              R"({"width":600.0,"height":900.0})");
    EXPECT_EQ(logLines("training_window.resize: ").back(),
              "training_window.resize: logical=600×900 dpr=1 physical=600×900");
    // Leaves time for a leftover timer of the first resize to show itself.
    advance(1s);
    EXPECT_EQ(calls(m::kNotifyWindowSizeChanged).size(), 2u);
}

TEST_F(TrainingWindowChildScreenTest, ADisplayChangePlacesTheWindowAgainUnlessItWasMovedByHand) {
    struct Case {
        const char* name;
        double newRatio;
        bool movedByHand;
        bool placedAgain;
    };
    const Case cases[] = {
        {"below the threshold", 1.0005, false, false},
        {"a real change", 1.5, false, true},
        {"a real change after a move by hand", 1.5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round may have left the ratio at 1.5, and the new window has to start at 1
        // for the change to be one.
        ratio = 1;
        received.clear();
        open();
        // A change of the bounds that the screen did not make itself counts as a move by hand.
        if (c.movedByHand) control().setBounds(QRectF(10, 20, 800, 900));
        flush();
        EXPECT_EQ(screen().state().userMoved, c.movedByHand);
        const std::size_t placements = logLines("training_window.set_bounds: ").size();
        ratio = c.newRatio;
        // The signal is emitted directly, and its effect is checked without waiting, so the screen
        // has to handle it within the emission.
        Q_EMIT control().displayMetricsChanged();
        EXPECT_EQ(logLines("training_window.set_bounds: ").size(), placements + (c.placedAgain ? 1 : 0));
        if (c.placedAgain) {
            // Main ratio 1 over own ratio 1.5.
            EXPECT_NE(logLines("training_window.set_bounds: ").back().find("childDpr=1.5 scale=0.666666666667"),
                      std::string::npos);
        }
        // A move by hand still takes the new ratio: the same ratio again does nothing.
        if (c.movedByHand || c.placedAgain) {
            // The ratio is remembered even when the window stays where the user put it. The 1.0005
            // of the first case is left out, as a change below the threshold is not examined here.
            EXPECT_DOUBLE_EQ(screen().state().lastOwnRatio, c.newRatio);
            const std::size_t now = logLines("training_window.set_bounds: ").size();
            Q_EMIT control().displayMetricsChanged();
            EXPECT_EQ(logLines("training_window.set_bounds: ").size(), now);
        }
        registry.destroyWindow(childId);
    }
}

// ---- inbound calls ----

TEST_F(TrainingWindowChildScreenTest, BooleansAreTrueOnlyWhenExactlyTrue) {
    open();
    using State = app::TrainingWindowChildScreenState;
    struct Flag {
        const char* method;
        const char* key;
        // A pointer to the member, so one loop can read a different flag of the screen's state for
        // each row.
        bool State::*field;
    };
    const Flag flags[] = {
        {m::kMemberLeftState, "userLeft", &State::userLeft},
        {m::kStudentAwayState, "studentAway", &State::studentAway},
        {m::kClassroomClosed, "closed", &State::classroomClosed},
        {m::kNativeAudioEnabled, "enabled", &State::nativeAudioEnabled},
        {m::kClassroomFinishConfirmDialogEnabled, "enabled", &State::classroomFinishConfirmDialogEnabled},
        {m::kScreenShareState, "screenShareActive", &State::screenShareActive},
        {m::kScreenShareState, "screenShareEnabled", &State::screenShareEnabled},
    };
    struct Reading {
        const char* name;
        std::function<Value(const char* key)> argument;
        bool becomesFalse;  // for screen_share_state: a non-map call is ignored
        // Marks arguments that are no map. The screen share call drops such an argument whole and
        // its flags keep their values, whereas the other calls read it as false.
        bool screenShareIgnores;
    };
    const Reading readings[] = {
        {"the number 1", [](const char* k) { return Value{{k, 1}}; }, true, false},
        {"the text true", [](const char* k) { return Value{{k, "true"}}; }, true, false},
        {"missing key", [](const char*) { return Value::object(); }, true, false},
        {"no argument", [](const char*) { return Value(); }, true, true},
        {"a list", [](const char* k) { return Value::array({Value{{k, true}}}); }, true, true},
    };
    for (const Flag& f : flags) {
        for (const Reading& r : readings) {
            SCOPED_TRACE(std::string(f.method) + "." + f.key + " with " + r.name);
            // Set to true first, so that a flag which becomes false has visibly been changed by
            // the reading under test.
            toChild(f.method, Value{{f.key, true}});
            ASSERT_TRUE(screen().state().*f.field);
            toChild(f.method, r.argument(f.key));
            const bool ignored = std::string(f.method) == m::kScreenShareState && r.screenShareIgnores;
            // The flag was true, so it is still true exactly when the call was ignored. A list
            // sent as the screen share state leaves it true, and the same list sent as the
            // member-left state makes it false.
            EXPECT_EQ(screen().state().*f.field, ignored);
        }
    }
    EXPECT_EQ(toChild(m::kShouldShow), Value(true));
    // Every other call replies nothing, an unknown one included.
    EXPECT_TRUE(toChild(m::kSetLocale, Value{{"locale", "en"}}).is_null());
    EXPECT_TRUE(toChild("training_window.bogus", Value{{"x", 1}}).is_null());
}

TEST_F(TrainingWindowChildScreenTest, FlagsRebuildTheHostViewWithTheAudioCallbacksOnlyWhileNativeAudioIsOn) {
    open();
    const std::size_t builds = host->builds.size();
    toChild(m::kNativeAudioEnabled, Value{{"enabled", true}});
    // One change gives one rebuild. The three audio callbacks appear together, which is how the
    // page learns that it may use them.
    ASSERT_EQ(host->builds.size(), builds + 1);
    EXPECT_TRUE(host->last().onPlayAudio && host->last().onStopAudio && host->last().onPrecacheAudio);
    toChild(m::kNativeAudioEnabled, Value{{"enabled", true}});  // no change: no rebuild
    EXPECT_EQ(host->builds.size(), builds + 1);
    toChild(m::kClassroomFinishConfirmDialogEnabled, Value{{"enabled", false}});
    // The flag reaches the host through new parameters, so the last build has to show it.
    EXPECT_FALSE(host->last().classroomFinishConfirmDialogEnabled);
    toChild(m::kNativeAudioEnabled, Value{{"enabled", false}});
    EXPECT_FALSE(host->last().onPlayAudio || host->last().onStopAudio || host->last().onPrecacheAudio);
}

TEST_F(TrainingWindowChildScreenTest, ShowToastTakesItsTypeByNameAndNeedsAMessage) {
    open();
    struct Case {
        const char* name;
        Value argument;
        // None means that the call must not show a toast at all.
        std::optional<app::ToastType> shown;
    };
    const Case cases[] = {
        {"error", Value{{"message", "m"}, {"type", "error"}}, app::ToastType::error},
        {"warning", Value{{"message", "m"}, {"type", "warning"}}, app::ToastType::warning},
        {"success", Value{{"message", "m"}, {"type", "success"}}, app::ToastType::success},
        {"a name of no type", Value{{"message", "m"}, {"type", "bogus"}}, app::ToastType::info},
        {"no type", Value{{"message", "m"}}, app::ToastType::info},
        {"a type that is no text", Value{{"message", "m"}, {"type", 3}}, app::ToastType::info},
        {"an empty message", Value{{"message", ""}, {"type", "error"}}, std::nullopt},
        {"a message that is no text", Value{{"message", 5}}, std::nullopt},
        {"no argument", Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the toasts of the previous round. The loop runs over a copy, so dismissing does
        // not disturb it, and no time has to pass because closing toasts are not listed.
        for (const auto& t : toasts()) rt().toaster().dismiss(t.id);
        toChild(m::kShowToast, c.argument);
        const auto shown = toasts();
        if (!c.shown) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        // A missing, unknown or mistyped type does not suppress the toast; it falls back to info.
        // A message that is empty or no text does suppress it.
        EXPECT_EQ(shown[0].item.type, *c.shown);
        EXPECT_EQ(shown[0].item.message, "m");
    }
}

TEST_F(TrainingWindowChildScreenTest, MutedToastShowsATextMessageAsAFiveSecondError) {
    open();
    // An empty map, a null message and a number all count as no message.
    for (const Value& nothing : {Value(), Value{{"message", 5}}, Value{{"message", nullptr}}, Value::object()}) {
        toChild(m::kMutedToast, nothing);
        EXPECT_TRUE(toasts().empty()) << nothing.dump();
    }
    toChild(m::kMutedToast, Value{{"message", "Your microphone is muted."}});
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].item.type, app::ToastType::error);
    EXPECT_EQ(shown[0].item.message, "Your microphone is muted.");
    // Five seconds instead of the 10 s that an error gets by default.
    EXPECT_EQ(shown[0].duration, async::Micros(5s));
}

TEST_F(TrainingWindowChildScreenTest, TheAwayNoticeFollowsAwayMemberLeftAndClosed) {
    open();
    const QString away = "The user has switched away from the Focus Practice Pod. Please remind them to return.";
    // Counts the toasts that are surely the away notice: the same text, a warning, and no
    // duration. A message with the same words but a time of its own would not be counted.
    auto awayToasts = [&] {
        int n = 0;
        for (const auto& t : toasts()) n += t.item.message == away && !t.duration && t.item.type == app::ToastType::warning;
        return n;
    };
    toChild(m::kMemberLeftState, Value{{"userLeft", true}});
    EXPECT_TRUE(screen().memberLeftShown());
    EXPECT_FALSE(screen().sharePromptShown());
    toChild(m::kStudentAwayState, Value{{"studentAway", true}});
    // While the member has left, being away is recorded but gives no notice, since the dialog
    // already covers the case.
    EXPECT_EQ(awayToasts(), 0);
    EXPECT_TRUE(logged("training_window: the student away state is true (previous: false, userLeft: true, "
                       "classroomClosed: false)."));
    toChild(m::kMemberLeftState, Value{{"userLeft", false}});
    EXPECT_FALSE(screen().memberLeftShown());
    // The user is still marked as away when the member comes back, so the notice that was held
    // back appears now, without a new away call.
    EXPECT_EQ(awayToasts(), 1);

    // Back from away: dismissed, and the success toast.
    toChild(m::kStudentAwayState, Value{{"studentAway", false}});
    // The notice may still be playing its closing here. The list leaves it out, so what remains is
    // the success toast alone.
    EXPECT_EQ(awayToasts(), 0);
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].item.type, app::ToastType::success);
    EXPECT_EQ(shown[0].item.message, "The user has returned to the Focus Practice Pod.");

    // Away again, then the session ends: dismissed, and the prompt hidden.
    toChild(m::kStudentAwayState, Value{{"studentAway", true}});
    EXPECT_EQ(awayToasts(), 1);
    // Being away does not hide the share prompt. The end of the session below does.
    EXPECT_TRUE(screen().sharePromptShown());
    toChild(m::kClassroomClosed, Value{{"closed", true}});
    EXPECT_EQ(awayToasts(), 0);
    EXPECT_FALSE(screen().sharePromptShown());
    // The stored id has to go together with the toast, or a later dismissal would refer to one
    // that no longer exists.
    EXPECT_FALSE(screen().state().awayToastId);
}

TEST_F(TrainingWindowChildScreenTest, TheMemberLeftDialogClosesInThisWindowOnly) {
    open();
    toChild(m::kMemberLeftState, Value{{"userLeft", true}});
    ASSERT_TRUE(screen().memberLeftShown());
    const std::size_t builds = host->builds.size();
    screen().closeMemberLeft();
    // Closing the dialog by hand brings the share prompt back and rebuilds the host once, just as
    // if the member had returned.
    EXPECT_FALSE(screen().memberLeftShown());
    EXPECT_TRUE(screen().sharePromptShown());
    EXPECT_EQ(host->builds.size(), builds + 1);
    flush();
    // The main window is not told, so its own view of who has left stays as it was.
    EXPECT_TRUE(calls(m::kMemberLeftState).empty());
}

TEST_F(TrainingWindowChildScreenTest, TheSharePromptShowsWhileNobodySharesAndItsButtonAsksTheMainWindow) {
    open();
    EXPECT_TRUE(screen().sharePromptShown());
    EXPECT_FALSE(screen().screenShareEnabled());
    toChild(m::kScreenShareState, Value{{"screenShareActive", false}, {"screenShareEnabled", true}});
    // The prompt depends on whether somebody is sharing. The enabled flag is passed on separately
    // and does not hide it.
    EXPECT_TRUE(screen().sharePromptShown());
    EXPECT_TRUE(screen().screenShareEnabled());
    screen().toggleScreenShare();
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kToggleScreenShare).size() == 1; }));
    // The request carries no arguments. The screen does not change its own state either, but waits
    // for the main window to send the new one.
    EXPECT_TRUE(calls(m::kToggleScreenShare)[0]->arguments.is_null());
    toChild(m::kScreenShareState, Value{{"screenShareActive", true}, {"screenShareEnabled", true}});
    EXPECT_FALSE(screen().sharePromptShown());
}

TEST_F(TrainingWindowChildScreenTest, TheOverlaysShowTheirTextsOverTheWebAppAndNothingWhileClosing) {
    open();
    QQuickItem* root = child->rootItem();
    ASSERT_NE(root, nullptr);
    // An item that does not exist counts as not shown, so this covers overlays that are created on
    // demand as well as ones that are hidden.
    auto shown = [&](const char* name) {
        QQuickItem* item = testsupport::findItem(root, QString::fromUtf8(name));
        return item && item->isVisible();
    };
    auto textOf = [&](const char* name) {
        QQuickItem* item = testsupport::findItem(root, QString::fromUtf8(name));
        // The marker makes a failed comparison say that the item was missing, as opposed to having
        // an empty text.
        return item ? item->property("text").toString().toStdString() : std::string("<none>");
    };
    EXPECT_TRUE(shown("sharePrompt"));
    EXPECT_EQ(textOf("sharePromptText"),
              "For the best training experience, please click the button below to share your screen before starting "
              "the session.");
    EXPECT_FALSE(shown("memberLeftDialog"));
    toChild(m::kMemberLeftState, Value{{"userLeft", true}});
    EXPECT_TRUE(shown("memberLeftDialog"));
    // Both overlays could apply at this point, and the dialog takes precedence over the prompt.
    EXPECT_FALSE(shown("sharePrompt"));
    EXPECT_EQ(textOf("memberLeftTitle"), "User Has Left the Focus Practice Pod");
    EXPECT_EQ(textOf("memberLeftDescription"),
              "The training is not over yet. Please stay on this page and wait for the user to reconnect.");

    // The callback ends when the dialog is answered, so it is watched here and the dialog is
    // examined while it is open.
    auto confirm = watchInChild([&] { return host->last().onConfirmFinishTraining("order-42", false); });
    EXPECT_TRUE(shown("finishConfirmDialog"));
    EXPECT_EQ(textOf("finishConfirmTitle"), "Close the Focus Practice Pod?");
    screen().finishConfirm()->dismiss();
    advance(220ms);  // the dialog's closing fade
    // The answer is complete once the fade has run on virtual time, which is why the advance has
    // to come first.
    ASSERT_TRUE(testsupport::settle(confirm));
    EXPECT_FALSE(shown("finishConfirmDialog"));

    closedEngines.emplace_back(child);
    auto close = testsupport::watch(registry.invokeOnWindow(childId, m::kClose, nullptr));
    flush();
    // The flush may already have taken the close to its end. The items can be looked up only if
    // the window is still there.
    if (registry.find(childId)) {
        EXPECT_FALSE(shown("memberLeftDialog"));
        EXPECT_FALSE(shown("sharePrompt"));
    }
}

// ---- locale ----

TEST_F(TrainingWindowChildScreenTest, LocaleFromTheMainWindowRebuildsAndFromThePageIsRelayedOnce) {
    open();
    toChild(m::kSetLocale, Value{{"locale", "zh-Hans"}});
    EXPECT_EQ(rt().localeSettings().currentLocale(), app::AppLocale::zhHans);
    EXPECT_EQ(host->last().locale, app::AppLocale::zhHans);
    // An empty text, a number and a missing argument leave the locale as it is.
    for (const Value& ignored : {Value{{"locale", ""}}, Value{{"locale", 3}}, Value()}) toChild(m::kSetLocale, ignored);
    EXPECT_EQ(rt().localeSettings().currentLocale(), app::AppLocale::zhHans);
    // A locale that came from the main window is not sent back to it. Otherwise the two windows
    // would keep answering each other.
    EXPECT_TRUE(calls(m::kUpdateLocale).empty());

    // The page asks for English: applied here, then told to the main window.
    ASSERT_TRUE(rt().localeSync().handleLocale(app::AppLocale::en));
    EXPECT_EQ(rt().localeSettings().currentLocale(), app::AppLocale::en);
    EXPECT_EQ(host->last().locale, app::AppLocale::en);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kUpdateLocale).size() == 1; }));
    EXPECT_EQ(calls(m::kUpdateLocale)[0]->arguments.dump(), R"({"locale":"en"})");
    // The main window's answer changes nothing more and sends nothing.
    const std::size_t builds = host->builds.size();
    toChild(m::kSetLocale, Value{{"locale", "en"}});
    // The locale is already English, so the echo from the main window rebuilds nothing.
    EXPECT_EQ(host->builds.size(), builds);
    EXPECT_EQ(calls(m::kUpdateLocale).size(), 1u);
}

// ---- the page's callbacks ----

// The page's SDK object over a stand-in page, brought up in the training
// window; the page answers every call.
struct StandInPage {
    // The page is declared before the SDK object, so it exists when the object is built over it
    // and outlives it at destruction.
    StandInPage(app::AppRuntime& rt) : sdk(rt.async(), rt.logger(), page) {
        // The answer is queued before the initialisation starts, as that already asks the page.
        page.answers.push_back(std::optional<nlohmann::ordered_json>(true));
        async::Context::Scope scope(rt.async());
        init = testsupport::watch(sdk.initialize());
    }
    // The actions sent to the page, in order.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& e : page.evaluations) {
            // The call is a JSON text inside a script string, so its quotes carry a backslash.
            // From \"action\":\"gotoCoursePage\" this takes what lies between the key and the next
            // escaped quote, which is gotoCoursePage. Scripts without the key are skipped.
            const std::string key = "\\\"action\\\":\\\"";
            const auto at = e.body.find(key);
            if (at == std::string::npos) continue;
            const auto from = at + key.size();
            out.push_back(e.body.substr(from, e.body.find("\\\"", from) - from));
        }
        return out;
    }
    testsupport::FakeWebViewController page;
    app::TavrinSdk sdk;
    std::shared_ptr<testsupport::Outcome<void>> init;
};

TEST_F(TrainingWindowChildScreenTest, OnReadyBindsTheSdkAndOpensTheCourseAndLoadStopTellsThePageAgain) {
    open();
    // A copy, since a rebuild adds to the list and could move the element that a reference points
    // to.
    const app::TrainingParams p = host->last();
    auto page = std::make_unique<StandInPage>(rt());
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->init->done; }));
    ASSERT_FALSE(page->init->error) << page->init->errorMessage();
    // The answers are queued in the order in which the calls are expected: two after the page is
    // ready and one after the later load.
    for (const char* action : {"setIsInsideClassroom", "gotoCoursePage", "setIsInsideClassroom"})
        page->page.answers.push_back(
            std::optional<nlohmann::ordered_json>(std::string(R"({"action":")") + action + R"(","data":{}})"));
    // The initialisation has already run scripts of its own, so the calls are counted from here.
    const std::size_t before = page->page.evaluations.size();
    {
        async::Context::Scope scope(rt().async());
        p.onReady(page->sdk);
    }
    EXPECT_TRUE(rt().localeSync().isBound(page->sdk));
    ASSERT_TRUE(testsupport::waitUntil([&] { return logged("Opening the training course page."); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->page.evaluations.size() == before + 2; }));
    const auto sent = page->actions();
    // Guards the iterators below, which step back two places from the end.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"setIsInsideClassroom", "gotoCoursePage"}));
    EXPECT_NE(page->page.evaluations.back().body.find("order-42"), std::string::npos);

    // A second controller that is not the page of the SDK object. The call after the load must
    // still go through the bound object, so it shows up at the first page.
    testsupport::FakeWebViewController other;
    {
        async::Context::Scope scope(rt().async());
        p.onLoadStop(other, "https://web.velmora.test/#/x");
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->page.evaluations.size() == before + 3; }));
    EXPECT_EQ(page->actions().back(), "setIsInsideClassroom");

    // The object goes: unbound, and a later load tells nobody.
    p.onSdkDisposed(page->sdk);
    EXPECT_FALSE(rt().localeSync().isBound(page->sdk));
    {
        async::Context::Scope scope(rt().async());
        p.onLoadStop(other, "https://web.velmora.test/#/y");
    }
    flush();
    // With the object gone the load finds nobody to tell. No answer was queued for such a call
    // either.
    EXPECT_EQ(page->page.evaluations.size(), before + 3);
}


TEST_F(TrainingWindowChildScreenTest, ClosedAndExtraDurationAreSyncedToTheMainWindow) {
    open();
    const app::TrainingParams p = host->last();
    // Each callback runs to its end before the next one starts, which fixes the order of the two
    // messages. Each message carries just the field that changed.
    inChild([&] { return p.onTrainingClosed("order-42"); });
    inChild([&] { return p.onExtraDurationChanged("order-42", 300); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls(m::kSyncState).size() == 2; }));
    EXPECT_EQ(calls(m::kSyncState)[0]->arguments.dump(), R"({"isTrainingClosed":true})");
    EXPECT_EQ(calls(m::kSyncState)[1]->arguments.dump(), R"({"extraDuration":300})");
}

TEST_F(TrainingWindowChildScreenTest, TheFinishConfirmationAnswersTrueOnlyWhenConfirmed) {
    open();
    const app::TrainingParams p = host->last();
    struct Case {
        const char* name;
        bool variant;
        std::function<void(app::ClassroomFinishConfirmDialog&)> answer;
        bool result;
    };
    const Case cases[] = {
        {"confirmed", false, [](auto& d) { d.confirm(); }, true},
        {"cancelled", true, [](auto& d) { d.dismiss(); }, false},
        {"dropped", false, [](auto& d) { d.drop(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is up as soon as the callback has been started, so it can be answered right
        // away.
        auto out = watchInChild([&] { return p.onConfirmFinishTraining("order-42", c.variant); });
        app::ClassroomFinishConfirmDialog& dialog = *screen().finishConfirm();
        ASSERT_TRUE(dialog.shown());
        EXPECT_EQ(dialog.variant(), c.variant);
        c.answer(dialog);
        advance(220ms);  // the dialog's closing fade
        ASSERT_TRUE(testsupport::settle(out));
        // Dropping the dialog without an answer counts as a refusal, the same as dismissing it.
        EXPECT_EQ(out->value, c.result);
        EXPECT_FALSE(dialog.shown());
    }
    // A second request replaces the first, which answers false; one dialog is left.
    auto first = watchInChild([&] { return p.onConfirmFinishTraining("order-42", false); });
    // The variant tells the two requests apart: false belongs to the first and true to the second.
    // The dialog left open reports true, so it is the second one's.
    auto second = watchInChild([&] { return p.onConfirmFinishTraining("order-42", true); });
    advance(220ms);
    ASSERT_TRUE(testsupport::settle(first));
    // The replaced request must get its answer, or the page would wait for it forever.
    EXPECT_EQ(first->value, false);
    EXPECT_EQ(rt().dialogs().openDialogs().size(), 1u);
    EXPECT_TRUE(screen().finishConfirm()->variant());
    screen().finishConfirm()->confirm();
    advance(220ms);
    ASSERT_TRUE(testsupport::settle(second));
    EXPECT_EQ(second->value, true);
}

TEST_F(TrainingWindowChildScreenTest, ReportedUserIdAndUploadRequestsGoToTheMainWindow) {
    open();
    const app::TrainingParams p = host->last();
    struct Case {
        const char* name;
        std::function<Value(const Value&)> reply;  // null: the main window is gone
        // The text that the page gets. It is the main window's own text if the reply has one, and
        // a fixed one otherwise, also when there is no reply.
        std::optional<std::string> reportError;    // none: reported
        bool uploaded;
    };
    const Case cases[] = {
        {"success", [](const Value&) { return Value{{"success", true}}; }, std::nullopt, true},
        {"refused with a text", [](const Value&) { return Value{{"success", false}, {"error", "userId is required."}}; },
         "userId is required.", false},
        {"refused without a text", [](const Value&) { return Value{{"success", false}}; }, "Failed to report userId.",
         false},
        {"no reply", [](const Value&) { return Value(); }, "Failed to report userId.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Both calls get the same reply, to show how differently they treat a refusal: the user id
        // throws, and the upload returns false.
        replies[m::kReportUserId] = c.reply;
        replies[m::kRequestUploadLog] = c.reply;
        auto report = watchInChild([&] { return p.onReportUserId("u-1"); });
        ASSERT_TRUE(testsupport::settle(report));
        if (c.reportError) {
            ASSERT_TRUE(report->errorAs<app::TavrinSdkException>());
            EXPECT_EQ(report->errorAs<app::TavrinSdkException>()->error(), *c.reportError);
            ASSERT_TRUE(logged("Failed to forward the reported userId to the main window."));
            EXPECT_EQ(logged("Failed to forward the reported userId to the main window.")->level, app::LogLevel::error);
        } else {
            EXPECT_FALSE(report->error) << report->errorMessage();
        }
        auto upload = watchInChild([&] { return p.onRequestUploadLog("u-1"); });
        ASSERT_TRUE(testsupport::settle(upload));
        EXPECT_EQ(upload->value, c.uploaded);
        EXPECT_EQ(calls(m::kReportUserId).back()->arguments.dump(), R"({"userId":"u-1"})");
        EXPECT_EQ(calls(m::kRequestUploadLog).back()->arguments.dump(), R"({"userId":"u-1"})");
    }
}

TEST_F(TrainingWindowChildScreenTest, AudioIsRelayedToTheMainWindowWithItsFailureTexts) {
    auto a = launchArguments();
    // Switched on through the launch arguments, so the audio callbacks are there from the first
    // build without a call from the main window.
    a.nativeAudioEnabled = true;
    open(a);
    const app::TrainingParams p = host->last();
    ASSERT_TRUE(p.onPlayAudio);
    const std::string failed = "Failed to request audio play from the main window.";
    struct Case {
        const char* name;
        std::function<Value(const Value&)> reply;
        std::optional<std::string> error;  // none: played
        // A warning is logged when the call itself went wrong, by a null reply or a failing
        // handler. A proper refusal fails to the page without one.
        bool warned;
        double duration;
        std::int64_t id;
    };
    const Case cases[] = {
        {"played", [](const Value&) { return Value{{"success", true}, {"data", {{"duration", 1.5}, {"id", 7}}}}; },
         std::nullopt, false, 1.5, 7},
        {"defaults", [](const Value&) { return Value{{"success", true}}; }, std::nullopt, false, 2, 0},
        {"data no map", [](const Value&) { return Value{{"success", true}, {"data", 3}}; }, std::nullopt, false, 2, 0},
        {"mistyped fields", [](const Value&) { return Value{{"success", true}, {"data", {{"duration", "1"}, {"id", 1.5}}}}; },
         std::nullopt, false, 2, 0},
        {"null reply", [](const Value&) { return Value(); }, failed, true, 0, 0},
        {"refused without error", [](const Value&) { return Value{{"success", false}}; }, failed, false, 0, 0},
        {"refused with error",
         [](const Value&) { return Value{{"success", false}, {"error", "Audio url is empty."}}; }, "Audio url is empty.",
         false, 0, 0},
        {"the main window's handler failed", [](const Value&) -> Value { throw std::runtime_error("player broke"); },
         failed, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The warning of an earlier round would otherwise be found again.
        log.clear();
        replies[m::kAudioPlay] = c.reply;
        auto out = watchInChild([&] { return p.onPlayAudio("https://a/x.mp3", 0.5, 1.25); });
        ASSERT_TRUE(testsupport::settle(out));
        EXPECT_EQ(calls(m::kAudioPlay).back()->arguments.dump(),
                  R"({"url":"https://a/x.mp3","volume":0.5,"playbackRate":1.25})");
        const auto* warning = logged("training_window.audio_play failed");
        EXPECT_EQ(warning != nullptr, c.warned);
        if (warning) EXPECT_EQ(warning->level, app::LogLevel::warning);
        if (c.error) {
            ASSERT_TRUE(out->errorAs<app::TavrinSdkException>()) << out->errorMessage();
            EXPECT_EQ(out->errorAs<app::TavrinSdkException>()->error(), *c.error);
            continue;
        }
        ASSERT_TRUE(out->value);
        // A missing or mistyped field falls back on its own default, a duration of 2 and the id 0.
        // The text "1" is no duration and 1.5 is no id, yet the playback still counts as
        // successful.
        EXPECT_EQ(out->value->duration, c.duration);
        EXPECT_EQ(out->value->id, c.id);
    }

    replies[m::kAudioStop] = [](const Value&) { return Value{{"success", true}}; };
    replies[m::kAudioPrecache] = [](const Value&) { return Value{{"success", true}, {"data", {{"cached", 2}}}}; };
    inChild([&] { return p.onStopAudio(9); });
    EXPECT_EQ(calls(m::kAudioStop).back()->arguments.dump(), R"({"id":9})");
    // The number comes from the "cached" field of the reply. A successful reply without data
    // counts as 0, as the next precache call shows.
    EXPECT_EQ(inChild([&] { return p.onPrecacheAudio({"u1", "u2"}); }), 2);
    EXPECT_EQ(calls(m::kAudioPrecache).back()->arguments.dump(), R"({"urls":["u1","u2"]})");
    replies[m::kAudioPrecache] = [](const Value&) { return Value{{"success", true}}; };
    EXPECT_EQ(inChild([&] { return p.onPrecacheAudio({"u1"}); }), 0);
    // A null reply is a failure for stopping too, with a text that names the action.
    replies[m::kAudioStop] = [](const Value&) { return Value(); };
    auto stop = watchInChild([&] { return p.onStopAudio(9); });
    ASSERT_TRUE(testsupport::settle(stop));
    ASSERT_TRUE(stop->errorAs<app::TavrinSdkException>());
    EXPECT_EQ(stop->errorAs<app::TavrinSdkException>()->error(), "Failed to request audio stop from the main window.");
}

// ---- faults ----

TEST_F(TrainingWindowChildScreenTest, TheMainWindowGoneWhileTheChildRuns) {
    auto a = launchArguments();
    a.nativeAudioEnabled = true;
    open(a);
    const app::TrainingParams p = host->last();
    // Destroys the main window while the child keeps its parameters. From here on calls to the
    // main window have no receiver.
    registry.destroyWindow(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return registry.find(0) == nullptr; }));
    log.clear();

    // Quiet sends are dropped.
    inChild([&] { return p.onTrainingClosed("order-42"); });
    screen().toggleScreenShare();
    // Resizes the window so that a size report falls due after the 200 ms below. It is sent
    // without anyone waiting for its result, so a failure could surface only as an uncaught error.
    control().setBounds(QRectF(400, 60, 700, 900));
    advance(200ms);
    flush();
    // Audio and the user id fail to the page; the upload answers false.
    auto play = watchInChild([&] { return p.onPlayAudio("https://a/x.mp3", 1, 1); });
    ASSERT_TRUE(testsupport::settle(play));
    ASSERT_TRUE(play->errorAs<app::TavrinSdkException>());
    EXPECT_EQ(play->errorAs<app::TavrinSdkException>()->error(), "Failed to request audio play from the main window.");
    // Unlike a null reply, a main window that is gone leaves no warning, although the page gets
    // the same error text.
    EXPECT_FALSE(logged("training_window.audio_play failed"));
    auto report = watchInChild([&] { return p.onReportUserId("u-1"); });
    ASSERT_TRUE(testsupport::settle(report));
    EXPECT_TRUE(report->error);
    EXPECT_TRUE(logged("Failed to forward the reported userId to the main window."));
    auto upload = watchInChild([&] { return p.onRequestUploadLog("u-1"); });
    ASSERT_TRUE(testsupport::settle(upload));
    EXPECT_EQ(upload->value, false);
    // Nothing reached the window's uncaught-error path, and the window runs on.
    EXPECT_TRUE(uncaught.empty()) << uncaught.front();
    EXPECT_NE(registry.find(childId), nullptr);
}

// ---- closing ----

TEST_F(TrainingWindowChildScreenTest, AUserCloseIsRefusedUntilTheMainWindowClosesTheWindow) {
    open();
    control().close();
    flush();
    // The close was refused and the screen has not begun to close. It is up to the main window to
    // end this window.
    EXPECT_NE(registry.find(childId), nullptr);
    EXPECT_FALSE(screen().closing());

    closedEngines.emplace_back(child);
    // The set-up has already sent one such report, so the closing one is counted on top of it.
    const std::size_t capturesBefore = calls(m::kCaptureSourceChanged).size();
    auto first = testsupport::watch(registry.invokeOnWindow(childId, m::kClose, nullptr));
    // A second close while the first is under way. It must not lead to a second end of the window,
    // which the single report at the end confirms.
    auto second = testsupport::watch(registry.invokeOnWindow(childId, m::kClose, nullptr));
    flush();
    // The host is disposed before the window goes, while the closing still waits for a frame.
    EXPECT_TRUE(host->disposed);
    // The frame wait is bounded: a window that draws none closes all the same.
    if (registry.find(childId)) advance(100ms);
    ASSERT_TRUE(childGone());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closedEngines.back().isNull(); }));
    flush();
    // Its end: "no capture source" goes to the main window.
    const auto captures = calls(m::kCaptureSourceChanged);
    // Exactly one more report in spite of two close calls. Its null argument tells the main window
    // that there is nothing left to capture.
    ASSERT_EQ(captures.size(), capturesBefore + 1);
    EXPECT_TRUE(captures.back()->arguments.is_null());
}

TEST_F(TrainingWindowChildScreenTest, AHiddenWindowAskedToCloseClosesAfterAtMostOneHundredMilliseconds) {
    open();
    // A hidden window cannot be relied on to draw the frame that the closing waits for, so the
    // time limit has to end the wait.
    control().hide();
    flush();
    closedEngines.emplace_back(child);
    auto close = testsupport::watch(registry.invokeOnWindow(childId, m::kClose, nullptr));
    flush();
    EXPECT_TRUE(screen().closing());
    // The training view is already gone while the window itself still exists.
    EXPECT_EQ(screen().training(), nullptr);
    // 1 ms before the limit the window must still be there. The next step reaches 100 ms and lets
    // it go.
    advance(99ms);
    EXPECT_NE(registry.find(childId), nullptr);
    advance(1ms);
    ASSERT_TRUE(childGone());
}

}  // namespace
