// The training window manager of a main window against child windows of the
// multi-window facility: the manager creates them through the real
// registry, and each child runs a script of the test that records the calls
// it gets and can lack its handler, hold a call, fail one or go away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "embedder/window.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/parts/classroom/classroom_leave.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/setup/training_window_port.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "runtime/app_runtime.h"
#include "testsupport/outcome.h"
#include "testsupport/real_time_window.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using embedder::MethodCall;
using embedder::Value;
using embedder::WindowEngine;
using app::TrainingWindowManager;
using app::TrainingWindowManagerListener;
namespace m = app::training_window_methods;

// What one child window does with the calls it gets.
struct ChildScript {
    // When false, the child has its runtime but answers no call until a test runs installHandler
    // for it, which stands for a window that is still setting up.
    bool installHandler = true;
    std::set<std::string> failing;  // these calls throw in the child
    std::string goneOn;             // the child destroys itself when this call arrives
    std::string heldOn;             // this call waits for `release`
    async::Completer<void> release;
};

// The record of one child, held by shared pointer in the fixture, so a test can still read which
// calls arrived after the window itself is destroyed.
struct Child {
    std::int64_t id = 0;
    QString launchArgument;
    std::vector<MethodCall> calls;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.method);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c.method == name;
        return n;
    }
    // Searches from the newest call backwards. The pointer leads into calls, so it holds only
    // until the next call is recorded or the list is cleared; null means that no such call came.
    const MethodCall* last(const std::string& name) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == name) return &*it;
        return nullptr;
    }
};

// A player that records what it is asked and answers as the test says.
class RecordingPlayer : public app::TavrinAudioPlayer {
public:
    RecordingPlayer() : TavrinAudioPlayer(nullptr) {}
    // The request is recorded before the url is checked, so a refused play is listed too. The
    // answer is the pair of duration and id: 1.5 and 7 turn up in the reply as {"id": 7,
    // "duration": 1.5}.
    QCoro::Task<std::pair<double, std::int64_t>> play(std::string url, double rate, double volume) override {
        plays.push_back({url, rate, volume});
        if (url.empty()) throw std::invalid_argument("Audio url is empty.");
        co_return std::make_pair(1.5, std::int64_t{7});
    }
    QCoro::Task<void> stop(std::int64_t id) override {
        stops.push_back(id);
        co_return;
    }
    // Answers with the number of urls it was handed, as if each had been cached. The list has been
    // through the manager by then, so precached shows what its filtering left.
    QCoro::Task<std::int64_t> precache(std::vector<std::string> urls) override {
        precached.push_back(urls);
        co_return static_cast<std::int64_t>(urls.size());
    }
    QCoro::Task<void> dispose() override { co_return; }

    struct Play {
        std::string url;
        double rate, volume;
    };
    std::vector<Play> plays;
    std::vector<std::int64_t> stops;
    std::vector<std::vector<std::string>> precached;
};

// A listener that records its calls under a name.
struct Recorder {
    std::vector<std::string> events;
    // All listeners of one recorder append to the same events list, each entry starting with its
    // own name. That makes the order between listeners testable, as well as the number of calls.
    std::shared_ptr<TrainingWindowManagerListener> listener(const std::string& who, bool uploadResult = true,
                                                            bool failUpload = false) {
        auto l = std::make_shared<TrainingWindowManagerListener>();
        // The state goes through ClassroomImState and back before it is recorded, so badly typed
        // keys vanish from the event text: an extraDuration of "x" leaves no trace in it.
        l->onSyncState = [this, who](const nlohmann::ordered_json& state) {
            events.push_back(who + ".sync " + app::ClassroomImState::fromJson(state).toJson().dump());
        };
        // Only the widths are noted, cut to whole numbers, with the logical one first: 640 by 400
        // at twice the pixels gives "640/1280".
        l->onWindowSizeChanged = [this, who](QSizeF logical, QSizeF physical) -> QCoro::Task<void> {
            events.push_back(who + ".size " + std::to_string(int(logical.width())) + "/" +
                             std::to_string(int(physical.width())));
            co_return;
        };
        l->onCaptureSourceChanged = [this, who](const std::optional<std::string>& id) {
            events.push_back(who + ".capture " + id.value_or("none"));
        };
        l->onToggleScreenShare = [this, who]() -> QCoro::Task<void> {
            events.push_back(who + ".toggle");
            co_return;
        };
        l->onReportUserId = [this, who](std::string id) -> QCoro::Task<void> {
            events.push_back(who + ".report " + id);
            co_return;
        };
        // The event is recorded before the failure is thrown, so a failing upload still shows that
        // the listener was asked. The exception leaves through the task and reaches whoever awaits
        // it.
        l->onRequestUploadLog = [this, who, uploadResult, failUpload](std::string id) -> QCoro::Task<bool> {
            events.push_back(who + ".upload " + id);
            if (failUpload) throw std::runtime_error("upload broke");
            co_return uploadResult;
        };
        return l;
    }
};

class TrainingWindowManagerTest : public testing::Test {
protected:
    // The order matters: the registrant and the entry must be in place before the main window is
    // created, because creation runs the entry that gives the window its runtime, and the lines
    // after it read that runtime.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        options = testsupport::isolatedStartOptions(dir.path());
        options.makeScheduler = nullptr;
        // The exit hook only notes the status, so an application exit requested by a test does not
        // end the test process.
        options.exitProcess = [this](int status) { exitStatus = status; };
        registry.setPluginRegistrant([this](WindowEngine& w) { registry.registerMultiWindowChannel(w); });
        // Runs for each window the registry makes. Id 0 is the main window and gets the real
        // application runtime; the others are training windows and get a scripted child in place
        // of the application.
        registry.setEntry([this](WindowEngine& w) {
            if (w.id() == 0) {
                w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
                return;
            }
            enterChild(w);
        });
        main = &registry.createMainWindow();
        mainId = main->id();
        rt = app::AppRuntime::of(*main);
        rt->logger().addSink([this](const app::LogRecord& r) { log.push_back(r); });
        manager = &rt->trainingWindowManager();
    }
    // Every window is deleted with its runtime before the next test: what a
    // window still had in flight (its log sink into this fixture) goes too.
    void TearDown() override {
        ASSERT_TRUE(testsupport::destroyAllWindows(registry));
    }

    // Takes over nextScript and resets it, so a prepared script applies to one child only and the
    // next one behaves normally. The script is then kept under the window id, where a test can
    // still change it while the child is open.
    void enterChild(WindowEngine& w) {
        auto child = std::make_shared<Child>();
        child->id = w.id();
        child->launchArgument = w.launchArgument();
        children.push_back(child);
        ChildScript script = nextScript;
        nextScript = ChildScript{};
        scripts[w.id()] = script;
        // The runtime has to be set before the handler is installed, as installHandler enters the
        // async context that belongs to it.
        w.setRuntime(std::make_shared<testsupport::RealTimeWindow>());
        if (!script.installHandler) return;
        installHandler(w);
    }
    // Separate from enterChild so that a test can give a child its handler late. Later calls of
    // the child then go through the same scripted path as in a child that had it from the start.
    void installHandler(WindowEngine& w) {
        std::int64_t id = w.id();
        async::Context::Scope scope(w.runtime<testsupport::RealTimeWindow>()->ctx);
        embedder::MultiWindowClient(w.messenger()).setMethodHandler([this, id](MethodCall call) -> QCoro::Task<Value> {
            std::shared_ptr<Child> child = childById(id);
            // The script is copied when the call arrives. Edits made while a call is held do not
            // touch that call, but they do apply to the next one. The release still gets through,
            // because copies of a completer are relied on to share one state.
            ChildScript script = scripts[id];
            // Recorded before the hold, so a count of 1 tells a test that the call has arrived and
            // is now waiting, which is what the tests with heldOn wait for.
            child->calls.push_back(call);
            if (call.method == script.heldOn) {
                auto held = script.release.future();
                co_await std::move(held);
            }
            // Comes after the hold and before the failure. A close call ends the child whatever
            // its script says, just as a real training window goes on the close order; goneOn does
            // the same for a call of the test's choice.
            if (call.method == script.goneOn || call.method == m::kClose) registry.destroyWindow(id);
            if (script.failing.count(call.method)) throw std::runtime_error("child failed " + call.method);
            co_return call.method == m::kShouldShow ? Value(true) : Value();
        });
    }
    // Looks among all children ever made, including those already destroyed, since records are
    // never removed from the list.
    std::shared_ptr<Child> childById(std::int64_t id) {
        for (auto& c : children)
            if (c->id == id) return c;
        return nullptr;
    }

    // Runs a task of the main window to its end.
    template <typename F>
    auto inMain(F makeTask) {
        async::Context::Scope scope(rt->async());
        return testsupport::runTask(makeTask());
    }
    template <typename F>
    auto watchInMain(F makeTask) {
        async::Context::Scope scope(rt->async());
        return testsupport::watch(makeTask());
    }
    void open(const std::string& bizId, QRectF bounds, bool finishConfirm = true, bool nativeAudio = false) {
        inMain([&] { return manager->openWindow(bizId, bounds, finishConfirm, nativeAudio); });
    }
    // A call of the training window to the main window.
    Value fromChild(const std::string& method, Value argument = nullptr) {
        return testsupport::runTask(registry.invokeOnWindow(main->id(), method, std::move(argument)));
    }
    // Lists the windows that exist now, while the children list holds each one ever made.
    // Comparing the two tells a kept window from a replaced one.
    std::vector<std::int64_t> childIds() const {
        std::vector<std::int64_t> ids;
        for (std::int64_t id : registry.windowIds())
            if (id != mainId) ids.push_back(id);
        return ids;
    }
    // The main window's engine (with its runtime) has been deleted.
    bool waitMainGone() {
        QPointer<QObject> engine = main;
        // A deferred deletion is normally carried out only when control returns to the event loop,
        // so it is forced on each round. The QPointer turns null once the engine is really
        // deleted; it must be taken while the engine still exists, as main is a plain pointer that
        // does not notice.
        return testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return engine.isNull();
        });
    }
    bool logged(const std::string& message) const {
        for (const auto& r : log)
            if (r.message == message) return true;
        return false;
    }
    // For lines that go on with values which vary. Searching backwards from position 0 can match
    // only at the very start, so this is a prefix test.
    bool loggedStarting(const std::string& prefix) const {
        for (const auto& r : log)
            if (r.message.rfind(prefix, 0) == 0) return true;
        return false;
    }

    QTemporaryDir dir;
    app::StartOptions options;
    std::optional<int> exitStatus;
    // Members are destroyed in reverse order, so log, children and scripts go before the registry.
    // TearDown therefore deletes the windows while those still exist, because the windows'
    // callbacks write into them.
    embedder::WindowRegistry registry;
    WindowEngine* main = nullptr;
    std::int64_t mainId = -1;  // also once the main window is gone
    app::AppRuntime* rt = nullptr;
    TrainingWindowManager* manager = nullptr;
    std::vector<app::LogRecord> log;
    // Grows by one for each training window created, in order of creation, so its size counts the
    // windows ever made during the test.
    std::vector<std::shared_ptr<Child>> children;
    std::map<std::int64_t, ChildScript> scripts;
    // Must be filled in before the open that creates the child; for a child that already exists,
    // change its entry in scripts instead.
    ChildScript nextScript;
    const QRectF first{100, 50, 640, 400};
    const QRectF second{300, 60, 500, 300};
};

// The order in which the cached state is sent again after a capture source report. The locale
// comes last, and a state that was never notified is left out, so the full list appears only once
// the closed state is known as well.
const std::vector<std::string> kRepush = {
    m::kMemberLeftState, m::kStudentAwayState, m::kScreenShareState, m::kClassroomClosed,
    m::kNativeAudioEnabled, m::kClassroomFinishConfirmDialogEnabled, m::kSetLocale,
};

// The second open starts while the first is still in flight and joins it. Bounds come from the
// call that created the window, and the two flags from the latest call, which is why the flags are
// the opposite of each other in the two calls.
TEST_F(TrainingWindowManagerTest, OverlappingOpensMakeOneWindowAtTheFirstBoundsWithTheSecondsFlagsLater) {
    auto a = watchInMain([&] { return manager->openWindow("order-1", first, true, false); });
    auto b = watchInMain([&] { return manager->openWindow("order-2", second, false, true); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return a->done && b->done; }));
    EXPECT_FALSE(a->error) << a->errorMessage();
    EXPECT_FALSE(b->error) << b->errorMessage();

    // One window in the registry and one ever made: the second check rules out that another was
    // created and destroyed on the way.
    ASSERT_EQ(childIds().size(), 1u);
    ASSERT_EQ(children.size(), 1u);
    const auto args = app::TrainingWindowLaunchArguments::tryParse(children[0]->launchArgument.toStdString());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->initialBounds, first);
    EXPECT_EQ(args->parentWindowId, std::to_string(main->id()));
    EXPECT_EQ(args->mainDpr, main->control().devicePixelRatio());
    EXPECT_EQ(children[0]->count(m::kSetBounds), 0) << "the second open joined the first";
    EXPECT_EQ(manager->trainingWindowId(), children[0]->id);
    EXPECT_TRUE(manager->handlersRegistered());
    EXPECT_EQ(rt->exitManager().childWindowCloserCount(), 1u);

    // The child's start-up ends with its capture source: the flags it gets
    // are the second call's.
    fromChild(m::kCaptureSourceChanged, "2097164");
    const auto* audio = children[0]->last(m::kNativeAudioEnabled);
    const auto* finish = children[0]->last(m::kClassroomFinishConfirmDialogEnabled);
    ASSERT_TRUE(audio && finish);
    EXPECT_EQ(audio->arguments, (Value{{"enabled", true}}));
    EXPECT_EQ(finish->arguments, (Value{{"enabled", false}}));
}

// A report does two things in turn: the listeners get the source, then the cached state is pushed.
// State notified before any window exists is kept for that push, so nothing is lost when the
// session is ahead of its window.
TEST_F(TrainingWindowManagerTest, ACaptureSourceReportIsFollowedByTheCachedStateInOrder) {
    Recorder recorder;
    manager->registerListener(recorder.listener("L"));
    // Fixes the locale, so that the last push has a known value, "en", whatever the machine's own
    // language is.
    rt->localeSettings().setLocaleSync(app::AppLocale::en);
    // Known before the window exists: kept and pushed on its report.
    inMain([&] { return manager->notifyMemberLeftState(true); });
    inMain([&] { return manager->notifyStudentAwayState(false); });
    inMain([&] { return manager->notifyScreenShareState(true, false); });
    open("order-1", first, true, false);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children[0]->calls.empty()) << "pushes without a window are dropped";

    EXPECT_EQ(fromChild(m::kCaptureSourceChanged, "2097164"), Value());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 2097164"}));
    // The closed state is missing because nobody has notified it yet: an unknown state is not sent
    // as false.
    const std::vector<std::string> withoutClosed = {
        m::kMemberLeftState, m::kStudentAwayState, m::kScreenShareState, m::kNativeAudioEnabled,
        m::kClassroomFinishConfirmDialogEnabled, m::kSetLocale};
    EXPECT_EQ(children[0]->names(), withoutClosed);
    const std::vector<Value> arguments = {
        {{"userLeft", true}}, {{"studentAway", false}}, {{"screenShareActive", true}, {"screenShareEnabled", false}},
        {{"enabled", false}}, {{"enabled", true}},      {{"locale", "en"}}};
    for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(children[0]->calls[i].arguments, arguments[i]);

    // With the session closed known too, and the report of none: the
    // listeners get none and the pushes are still tried.
    inMain([&] { return manager->notifyClassroomClosed(true); });
    // Notifying the closed state has just sent a push of its own, so the list is emptied to leave
    // only what the next report brings.
    children[0]->calls.clear();
    recorder.events.clear();
    fromChild(m::kCaptureSourceChanged, nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture none"}));
    EXPECT_EQ(children[0]->names(), kRepush);
}

TEST_F(TrainingWindowManagerTest, InboundCallsReachTheListenersInRegistrationOrder) {
    Recorder recorder;
    manager->registerListener(recorder.listener("A"));
    manager->registerListener(recorder.listener("B"));
    open("order-1", first);

    // The wrongly typed duration shows that one bad key does not stop the rest of the map from
    // reaching the listeners.
    fromChild(m::kSyncState, Value{{"isTrainingClosed", true}, {"extraDuration", "x"}});
    fromChild(m::kSyncState, Value::array());  // not a map: nobody hears of it
    fromChild(m::kToggleScreenShare);
    fromChild(m::kNotifyWindowSizeChanged,
              Value{{"logicalSize", {{"width", 640}, {"height", 400}}},
                    {"physicalSize", {{"width", 1280.0}, {"height", 800.0}}}});
    // Without a physical size the report is dropped whole, so it adds nothing to the six events
    // expected below.
    fromChild(m::kNotifyWindowSizeChanged, Value{{"logicalSize", {{"width", 640}, {"height", 400}}}});
    // Toggle and size callbacks are tasks and may run after the reply has come back, hence the
    // wait. Six is two listeners times the three valid calls; the exact comparison that follows
    // also shows that nothing extra was recorded.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.events.size() >= 6; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{R"(A.sync {"isTrainingClosed":true})",
                                                         R"(B.sync {"isTrainingClosed":true})", "A.toggle", "B.toggle",
                                                         "A.size 640/1280", "B.size 640/1280"}));
    // An unknown method is answered with an empty value and does not raise an error in the calling
    // window.
    EXPECT_EQ(fromChild("training_window.no_such_call"), Value());
}

// The table fixes the order of the checks as well as the replies: a missing player is reported
// even when the argument is bad, while a bad argument or user id is reported before a missing
// listener would be.
TEST_F(TrainingWindowManagerTest, AudioAndFirstListenerRequestsReplyWithTheirResultMaps) {
    open("order-1", first);
    Recorder recorder;
    std::shared_ptr<RecordingPlayer> player;
    struct Case {
        const char* what;
        bool withPlayer;
        int listeners;  // the first answers uploads with false
        std::string method;
        Value argument;
        Value reply;
    };
    const std::vector<Case> cases = {
        {"no player, before the argument", false, 0, m::kAudioPlay, nullptr, m::failureReply(m::kAudioUnavailable)},
        {"no player, precache", false, 0, m::kAudioPrecache, Value{{"urls", {"a"}}},
         m::failureReply(m::kAudioUnavailable)},
        {"play, not a map", true, 0, m::kAudioPlay, "a", m::failureReply(m::kInvalidAudioPlay)},
        {"stop, not a map", true, 0, m::kAudioStop, 3, m::failureReply(m::kInvalidAudioStop)},
        {"precache, not a map", true, 0, m::kAudioPrecache, Value::array(), m::failureReply(m::kInvalidAudioPrecache)},
        {"play", true, 0, m::kAudioPlay, Value{{"url", "https://h/a.mp3"}, {"playbackRate", 2}},
         m::successReply(Value{{"id", 7}, {"duration", 1.5}})},
        {"play without url", true, 0, m::kAudioPlay, Value::object(), m::failureReply("Audio url is empty.")},
        {"play with a text volume", true, 0, m::kAudioPlay, Value{{"url", "u"}, {"volume", "loud"}},
         m::failureReply("\"volume\" must be a number.")},
        {"stop", true, 0, m::kAudioStop, Value{{"id", 3}}, m::successReply()},
        {"precache", true, 0, m::kAudioPrecache, Value{{"urls", {"a", "", "a", 3}}},
         m::successReply(Value{{"total", 1}, {"cached", 1}})},
        {"report, not a map", false, 1, m::kReportUserId, "u", m::failureReply(m::kInvalidReportUserId)},
        {"upload, not a map", false, 1, m::kRequestUploadLog, nullptr, m::failureReply(m::kInvalidRequestUploadLog)},
        {"spaces only", false, 1, m::kReportUserId, Value{{"userId", "   "}}, m::failureReply(m::kUserIdRequired)},
        {"not a text", false, 1, m::kRequestUploadLog, Value{{"userId", 5}}, m::failureReply(m::kUserIdRequired)},
        {"report, no listener", false, 0, m::kReportUserId, Value{{"userId", "u1"}},
         m::failureReply(m::kReportUserIdUnsupported)},
        {"upload, no listener", false, 0, m::kRequestUploadLog, Value{{"userId", "u1"}},
         m::failureReply(m::kRequestUploadLogUnsupported)},
        {"report, two listeners", false, 2, m::kReportUserId, Value{{"userId", " u1 "}}, m::successReply()},
        {"upload, two listeners", false, 2, m::kRequestUploadLog, Value{{"userId", "u1"}}, Value{{"success", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh player or none at all. Passing null takes the previous row's
        // player away again, so the rows do not depend on each other.
        player = c.withPlayer ? std::make_shared<RecordingPlayer>() : nullptr;
        manager->setAudioPlayer(player);
        std::vector<std::shared_ptr<TrainingWindowManagerListener>> listeners;
        for (int i = 0; i < c.listeners; ++i) {
            listeners.push_back(recorder.listener(i == 0 ? "first" : "second", /*uploadResult=*/false));
            manager->registerListener(listeners.back());
        }
        recorder.events.clear();
        EXPECT_EQ(fromChild(c.method, c.argument), c.reply);
        // Only the first listener may be asked, since there is room for one reply. The expected
        // "u1" also shows that the spaces around " u1 " were trimmed before the call.
        if (c.listeners == 2)
            EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                           c.method == m::kReportUserId ? "first.report u1" : "first.upload u1"}));
        // Registrations outlast a call, so without this the rows that expect no listener would
        // find those of an earlier row.
        for (const auto& l : listeners) manager->unregisterListener(l);
    }
    // What the last player of each kind was asked.
    manager->setAudioPlayer(player = std::make_shared<RecordingPlayer>());
    // Only the url is given, so the rate and the volume checked below are the defaults.
    fromChild(m::kAudioPlay, Value{{"url", "u"}});
    // The empty text, the repeated "a" and the number 3 are dropped and the order is kept, which
    // leaves "a" and "b".
    fromChild(m::kAudioPrecache, Value{{"urls", {"a", "", "a", 3, "b"}}});
    // A fractional id is accepted and loses its fraction: 4.9 stops player id 4.
    fromChild(m::kAudioStop, Value{{"id", 4.9}});
    ASSERT_EQ(player->plays.size(), 1u);
    EXPECT_EQ(player->plays[0].volume, 1.0);
    EXPECT_EQ(player->plays[0].rate, 1.0);
    EXPECT_EQ(player->precached, (std::vector<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_EQ(player->stops, (std::vector<std::int64_t>{4}));
}

// The exception of a listener must not break the call: its text becomes the reply's failure
// message, and the log gets a line of its own.
TEST_F(TrainingWindowManagerTest, AFailingListenerRequestIsLoggedAndRepliedWithItsText) {
    Recorder recorder;
    manager->registerListener(recorder.listener("first", true, /*failUpload=*/true));
    open("order-1", first);
    EXPECT_EQ(fromChild(m::kRequestUploadLog, Value{{"userId", "u"}}), m::failureReply("upload broke"));
    EXPECT_TRUE(logged("Failed to upload logs from the training window."));
}

// Closing has to undo all that opening set up, or the next session would inherit handlers, flags
// or state. The first half checks the emptied manager, the second that a new open puts everything
// back exactly once.
TEST_F(TrainingWindowManagerTest, CloseForgetsTheSessionAndAReopenRegistersEverythingAgain) {
    Recorder recorder;
    manager->registerListener(recorder.listener("L"));
    // Both flags are the opposite of what the manager holds after a close, so the checks below can
    // tell a reset from a value that was never touched.
    open("order-1", first, false, true);
    inMain([&] { return manager->notifyStudentAwayState(true); });
    manager->setAudioPlayer(std::make_shared<RecordingPlayer>());
    const auto firstChild = children.at(0);

    inMain([&] { return manager->closeWindow(); });
    // One none is sent although this child never reported a source: an ordered close tells the
    // listeners in any case.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture none"}));
    EXPECT_EQ(firstChild->names().back(), m::kClose);
    // The window list is polled, because the child may still be on its way out when the close call
    // returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return childIds().empty(); }));
    EXPECT_EQ(rt->exitManager().childWindowCloserCount(), 0u);
    EXPECT_EQ(rt->methodDispatcher().handlerCount(), 0u);
    EXPECT_FALSE(manager->handlersRegistered());
    EXPECT_EQ(manager->bizId(), std::nullopt);
    EXPECT_EQ(manager->trainingWindowId(), std::nullopt);
    EXPECT_EQ(manager->audioPlayer(), nullptr);
    EXPECT_FALSE(manager->nativeAudioEnabled());
    EXPECT_TRUE(manager->classroomFinishConfirmDialogEnabled());
    // With the handlers gone, the main window is no longer a peer that can be called, so even a
    // well formed call fails.
    EXPECT_THROW(fromChild(m::kSyncState, Value::object()), embedder::MissingPeerException);
    // A second close has nothing to do.
    inMain([&] { return manager->closeWindow(); });

    open("order-2", second);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(rt->exitManager().childWindowCloserCount(), 1u);
    // Back at ten, neither short nor doubled: the reopen registers the whole set that the close
    // had removed.
    EXPECT_EQ(rt->methodDispatcher().handlerCount(), 10u);
    recorder.events.clear();
    fromChild(m::kCaptureSourceChanged, "42");
    // The listener was registered before the first open and still hears the second window, so
    // listeners outlive the session while its state does not.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 42"}));
    EXPECT_EQ(children[1]->count(m::kStudentAwayState), 0) << "the old session's state went with the close";
}

// The request of the child changes the application's locale, and that change is what pushes the
// locale back. Starting from zhHans makes "en" a real change.
TEST_F(TrainingWindowManagerTest, ALocaleAskedForByTheTrainingWindowComesBackOnce) {
    rt->localeSettings().setLocaleSync(app::AppLocale::zhHans);
    open("order-1", first);
    fromChild(m::kUpdateLocale, Value{{"locale", "en"}});
    EXPECT_EQ(rt->localeSettings().currentLocale(), app::AppLocale::en);
    // The push is not part of the reply to the request, so it may arrive later and has to be
    // waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return children[0]->count(m::kSetLocale) > 0; }));
    // One more round trip lets anything else queued arrive.
    fromChild(m::kUpdateLocale, Value{{"locale", ""}});
    EXPECT_EQ(children[0]->count(m::kSetLocale), 1);
    EXPECT_EQ(children[0]->last(m::kSetLocale)->arguments, (Value{{"locale", "en"}}));
}

// A missing and an empty business id are treated alike. The refusal comes before anything is
// registered or created, and the call ends normally with a log line in place of an exception.
TEST_F(TrainingWindowManagerTest, AnOpenWithoutABusinessIdIsRefused) {
    for (const std::optional<std::string>& bizId : {std::optional<std::string>(), std::optional<std::string>("")}) {
        inMain([&] { return manager->openWindow(bizId, first, true, false); });
    }
    EXPECT_TRUE(childIds().empty());
    EXPECT_FALSE(manager->handlersRegistered());
    EXPECT_TRUE(logged("training_window: open refused, the session has no business id."));
}

// No second window is made: the open turns into a bounds call to the existing child. The main
// window's pixel ratio goes along, because the child needs it to convert the bounds to its own
// scale.
TEST_F(TrainingWindowManagerTest, AnOpenOfAnOpenWindowMovesIt) {
    open("order-1", first);
    open("order-1", second);
    ASSERT_EQ(children.size(), 1u);
    const auto* move = children[0]->last(m::kSetBounds);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->arguments, (Value{{"bounds", app::trainingWindowRectToJson(second)},
                                      {"mainDpr", main->control().devicePixelRatio()}}));
    EXPECT_TRUE(loggedStarting("training_window.sync: bounds="));
}

// A move can fail to arrive for two reasons, and the window list tells them apart. A child still
// listed is only not ready, so replacing it would leave two windows; a child no longer listed will
// never answer and must be replaced.
TEST_F(TrainingWindowManagerTest, AMoveThatDidNotArriveReplacesOnlyAChildGoneFromTheWindowList) {
    // Still setting up (no handler yet): kept, and moved once it reports in.
    nextScript.installHandler = false;
    open("order-1", first);
    open("order-1", second);
    ASSERT_EQ(childIds().size(), 1u);
    ASSERT_EQ(children.size(), 1u);
    // From here on the child can take calls. Its report is what makes the manager deliver the move
    // it had kept, after the cached state.
    installHandler(*registry.find(children[0]->id));
    fromChild(m::kCaptureSourceChanged, "7");
    ASSERT_FALSE(children[0]->calls.empty());
    EXPECT_EQ(children[0]->names().back(), m::kSetBounds) << "after the re-push";
    EXPECT_EQ(children[0]->calls.back().arguments["bounds"], app::trainingWindowRectToJson(second));

    // Gone without a close: a new window at the requested bounds.
    registry.destroyWindow(children[0]->id);
    open("order-1", first);
    ASSERT_EQ(children.size(), 2u);
    // Exactly the new window is listed, so the lost one left nothing behind that would be counted
    // as open.
    EXPECT_EQ(childIds(), (std::vector<std::int64_t>{children[1]->id}));
    EXPECT_EQ(manager->trainingWindowId(), children[1]->id);
    const auto args = app::TrainingWindowLaunchArguments::tryParse(children[1]->launchArgument.toStdString());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->initialBounds, first);
}

// A close resets the session when it ends. An open that arrives during that close must not have
// its own id and flags wiped by the reset, nor start with those of the old session.
TEST_F(TrainingWindowManagerTest, AnOpenThatWaitedForACloseKeepsItsOwnSession) {
    open("order-1", first, true, false);
    scripts[children[0]->id].heldOn = m::kClose;
    auto closing = watchInMain([&] { return manager->closeWindow(); });
    // Makes sure that the close order has reached the child and is held there before the second
    // open starts; otherwise the two calls might not overlap.
    ASSERT_TRUE(testsupport::waitUntil([&] { return children[0]->count(m::kClose) == 1; }));
    auto opening = watchInMain([&] { return manager->openWindow("order-2", second, false, true); });
    // The child now goes on with the close and destroys itself, after which the waiting open can
    // create its window.
    scripts[children[0]->id].release.complete();
    ASSERT_TRUE(testsupport::waitUntil([&] { return closing->done && opening->done; }));
    EXPECT_FALSE(opening->error) << opening->errorMessage();
    ASSERT_EQ(children.size(), 2u);
    const auto args = app::TrainingWindowLaunchArguments::tryParse(children[1]->launchArgument.toStdString());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->bizId, "order-2");
    EXPECT_FALSE(args->classroomFinishConfirmDialogEnabled);
    EXPECT_TRUE(args->nativeAudioEnabled);
    EXPECT_EQ(manager->bizId(), "order-2");
    // The old closer was removed and one new closer added. If the close had run its clean-up after
    // the open, this would be 0.
    EXPECT_EQ(rt->exitManager().childWindowCloserCount(), 1u);
}

// A push and a toast treat failure differently: a push hands the child's exception to its caller,
// whereas a toast logs it and returns false. With no window at hand, neither of them throws.
TEST_F(TrainingWindowManagerTest, PushesAndToastsFollowTheChildsFate) {
    // No window: nothing sent, no toast.
    EXPECT_FALSE(inMain([&] { return manager->notifyToast("weak network"); }));
    // The script is for a child that does not exist yet. Opening still works with a failing bounds
    // call, because a new window gets its bounds as a launch argument and not through that call.
    nextScript.failing = {m::kStudentAwayState, m::kShowToast, m::kSetBounds};
    open("order-1", first);
    EXPECT_THROW(inMain([&] { return manager->notifyStudentAwayState(true); }), embedder::PlatformException);
    EXPECT_FALSE(inMain([&] { return manager->notifyToast("weak network"); }));
    EXPECT_TRUE(logged("training_window: the toast could not be shown."));
    EXPECT_THROW(open("order-1", second), embedder::PlatformException) << "a failed move fails the open";
    EXPECT_EQ(childIds().size(), 1u) << "and makes no other window";
    // The script is read anew for each call, so from now on the same child succeeds.
    scripts[children[0]->id].failing.clear();
    EXPECT_TRUE(inMain([&] { return manager->notifyToast("weak network"); }));
    EXPECT_EQ(children[0]->last(m::kShowToast)->arguments, (Value{{"message", "weak network"}, {"type", "warning"}}));

    // The child goes in the middle of the re-push: the later pushes are
    // dropped and the report still ends well.
    scripts[children[0]->id].goneOn = m::kStudentAwayState;
    children[0]->calls.clear();
    EXPECT_EQ(fromChild(m::kCaptureSourceChanged, "9"), Value());
    // The away state is the first thing pushed here, because no member state was ever notified. It
    // was kept although its own push failed earlier, and nothing follows it, as the child went
    // while handling it.
    EXPECT_EQ(children[0]->names(), (std::vector<std::string>{m::kStudentAwayState}));
    EXPECT_FALSE(inMain([&] { return manager->notifyToast("gone"); }));
    // Must end without an exception: a push to a window that is gone is dropped, and only the
    // cached state changes.
    inMain([&] { return manager->notifyMemberLeftState(true); });
}

// The child disappears while its move is held. The very open call that sent the move then finds
// the child missing from the list and makes the replacement itself, so the test needs no further
// open.
TEST_F(TrainingWindowManagerTest, AChildGoneWhileAMoveIsInFlightIsReplacedAtTheNextOpen) {
    open("order-1", first);
    scripts[children[0]->id].heldOn = m::kSetBounds;
    auto moving = watchInMain([&] { return manager->openWindow("order-1", second, true, false); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return children[0]->count(m::kSetBounds) == 1; }));
    // Taken before the destruction, so that the wait below can see when the engine object is
    // really deleted and not merely off the list.
    QPointer<QObject> engine = registry.find(children[0]->id);
    registry.destroyWindow(children[0]->id);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return engine.isNull();
    }));
    // Released only after the engine is deleted, so the move cannot be answered by a child that
    // still exists in part.
    scripts[children[0]->id].release.complete();
    ASSERT_TRUE(testsupport::waitUntil([&] { return moving->done; }));
    EXPECT_FALSE(moving->error) << moving->errorMessage();
    ASSERT_EQ(children.size(), 2u) << "the move did not arrive and the child is gone from the list";
    EXPECT_EQ(manager->trainingWindowId(), children[1]->id);
}

// The training window's engine is torn down without the close order (the
// child goes while it takes a push): each listener hears none once, however
// the child's own report of none falls, and the session waits for a new
// window. A close afterwards tells them nothing more.
TEST_F(TrainingWindowManagerTest, ATrainingWindowLostWithoutTheCloseOrderClearsTheCaptureSourceOnce) {
    Recorder recorder;
    manager->registerListener(recorder.listener("A"));
    manager->registerListener(recorder.listener("B"));
    // The flags place the child's own report of none before or after its end; without either, the
    // manager has to notice the end by itself.
    struct Case {
        const char* what;
        bool noneBeforeTheEnd;
        bool noneAfterTheEnd;
    };
    const std::vector<Case> cases = {
        {"the child reports nothing more", false, false},
        {"the child reported none first", true, false},
        {"the child's none comes after its end", false, true},
    };
    // Every round ends with a close, so the next one starts from an empty manager although it
    // reuses the same session id and the same listeners.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open("order-1", first);
        const auto child = children.back();
        // Gives the listeners a source that can be cleared later. The event it causes is removed
        // again before the part that is checked.
        fromChild(m::kCaptureSourceChanged, "77");
        if (c.noneBeforeTheEnd) fromChild(m::kCaptureSourceChanged, nullptr);
        recorder.events.clear();
        log.clear();
        scripts[child->id].goneOn = m::kStudentAwayState;
        // The push makes the child destroy itself while handling it. The call still has to end
        // normally, since inMain would pass an exception on and fail the test.
        inMain([&] { return manager->notifyStudentAwayState(true); });
        ASSERT_TRUE(childIds().empty());
        // The report can still be delivered because the main window's handlers stay registered
        // after the loss. It must not lead to a second none.
        if (c.noneAfterTheEnd) fromChild(m::kCaptureSourceChanged, nullptr);

        const std::vector<std::string> cleared = {"A.capture none", "B.capture none"};
        // If the child had already reported none, its end adds nothing. In the other two cases
        // each listener hears it once, in the order of registration.
        EXPECT_EQ(recorder.events, c.noneBeforeTheEnd ? std::vector<std::string>{} : cleared);
        EXPECT_TRUE(logged("training_window: the training window ended without a close."));
        EXPECT_EQ(manager->trainingWindowId(), std::nullopt);
        EXPECT_EQ(manager->bizId(), "order-1") << "the session stays";
        EXPECT_TRUE(manager->handlersRegistered());

        recorder.events.clear();
        inMain([&] { return manager->closeWindow(); });
        EXPECT_TRUE(recorder.events.empty()) << testing::PrintToString(recorder.events);
    }
}

// A lost window leaves the session in place, so an open must create a window at the new bounds and
// not try to move the old one. The member state set before the loss has to reach the replacement.
TEST_F(TrainingWindowManagerTest, TheNextOpenAfterALostWindowMakesANewOneForTheSameSession) {
    open("order-1", first);
    inMain([&] { return manager->notifyMemberLeftState(true); });
    const auto lost = children.at(0);
    registry.destroyWindow(lost->id);
    // Removes the push recorded before the loss, so that anything found here later was sent to a
    // window already gone.
    lost->calls.clear();

    open("order-1", second);
    ASSERT_EQ(children.size(), 2u);
    const auto next = children[1];
    EXPECT_TRUE(lost->calls.empty()) << "nothing is sent to the lost window";
    EXPECT_EQ(manager->trainingWindowId(), next->id);
    EXPECT_EQ(childIds(), (std::vector<std::int64_t>{next->id}));
    const auto args = app::TrainingWindowLaunchArguments::tryParse(next->launchArgument.toStdString());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->initialBounds, second);
    EXPECT_EQ(args->bizId, "order-1");
    // Its report brings it the session's state.
    fromChild(m::kCaptureSourceChanged, "78");
    ASSERT_TRUE(next->last(m::kMemberLeftState));
    EXPECT_EQ(next->last(m::kMemberLeftState)->arguments, (Value{{"userLeft", true}}));
}

// The child ends during an ordered close: the close alone tells the
// listeners none, whether the child goes on the close order or while the
// close still waits for an open in flight (which makes a new window that the
// close then closes).
TEST_F(TrainingWindowManagerTest, AWindowEndingDuringAnOrderedCloseGivesOneNoneInAll) {
    Recorder recorder;
    manager->registerListener(recorder.listener("L"));
    open("order-1", first);
    fromChild(m::kCaptureSourceChanged, "77");
    // Both the close and the child's end could clear the source 77; the single none below shows
    // that they do not each do it.
    inMain([&] { return manager->closeWindow(); });
    ASSERT_TRUE(childIds().empty()) << "the child went on the close order";
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 77", "L.capture none"}));

    recorder.events.clear();
    open("order-2", first);
    const auto child = children.back();
    fromChild(m::kCaptureSourceChanged, "79");
    // Holds the move, so that an open is still in flight when the close begins and the close has
    // to wait for it.
    scripts[child->id].heldOn = m::kSetBounds;
    auto moving = watchInMain([&] { return manager->openWindow("order-2", second, true, false); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return child->count(m::kSetBounds) == 1; }));
    auto closing = watchInMain([&] { return manager->closeWindow(); });
    QPointer<QObject> engine = registry.find(child->id);
    registry.destroyWindow(child->id);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return engine.isNull();
    }));
    // Lets the open go on: its move was lost, so it makes a new window, and the waiting close then
    // has that window to close.
    scripts[child->id].release.complete();
    ASSERT_TRUE(testsupport::waitUntil([&] { return moving->done && closing->done; }));
    EXPECT_FALSE(closing->error) << closing->errorMessage();
    EXPECT_TRUE(testsupport::waitUntil([&] { return childIds().empty(); }));
    // Two windows ended during this session, the destroyed one and its replacement, yet the
    // listeners hear a single none.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 79", "L.capture none"}));
}

// A close waits for an open in flight, but the failure of that open must not stop it. The
// exception belongs to the caller of the open; the close logs a line and then carries on.
TEST_F(TrainingWindowManagerTest, ACloseDuringAFailingOpenIsLoggedAndGoesOn) {
    Recorder recorder;
    manager->registerListener(recorder.listener("L"));
    nextScript.failing = {m::kSetBounds};
    nextScript.heldOn = m::kSetBounds;
    // This first open is neither held nor failed, since it passes the bounds at launch. Only the
    // second one sends the scripted bounds call.
    open("order-1", first);
    const auto child = children.at(0);
    auto moving = watchInMain([&] { return manager->openWindow("order-1", second, true, false); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return child->count(m::kSetBounds) == 1; }));
    auto closing = watchInMain([&] { return manager->closeWindow(); });
    scripts[child->id].release.complete();
    ASSERT_TRUE(testsupport::waitUntil([&] { return moving->done && closing->done; }));
    EXPECT_TRUE(moving->error);
    EXPECT_FALSE(closing->error) << closing->errorMessage();
    EXPECT_TRUE(logged("training_window: open failed while closing, continue to close."));
    // The failed move left the child alive, so the close still had to send its order to it.
    EXPECT_EQ(child->names().back(), m::kClose);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture none"}));
    EXPECT_EQ(manager->trainingWindowId(), std::nullopt);
}

// The exit goes through the closer the manager registered when it opened the window, so the child
// gets a proper close order and is not just torn down. A warning on the way would mean that this
// path did not run smoothly.
TEST_F(TrainingWindowManagerTest, TheExitClosesAnOpenTrainingWindowThroughTheManagersCloser) {
    open("order-1", first);
    const auto child = children.at(0);
    std::vector<std::string> warnings;
    // Writes into a local list. That holds because the test waits until the main window and its
    // runtime are deleted before it returns.
    rt->logger().addSink([&](const app::LogRecord& r) {
        if (r.level == app::LogLevel::warning) warnings.push_back(r.message);
    });
    {
        async::Context::Scope scope(rt->async());
        // Started without waiting for its result, because the exit takes down the main window in
        // whose context it runs; the deletion of that window is the sign that it is done.
        async::spawn(rt->async(), rt->exitManager().requestExit());
    }
    ASSERT_TRUE(waitMainGone());
    EXPECT_EQ(child->names().back(), m::kClose);
    EXPECT_TRUE(childIds().empty());
    EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
}

// The open is suspended in a call to the child when its main window is deleted. Once the call
// returns, the rest of the open must not run, as the manager and the runtime it would use no
// longer exist.
TEST_F(TrainingWindowManagerTest, WorkInFlightSurvivesTheMainWindowGoing) {
    open("order-1", first);
    const auto child = children.at(0);
    scripts[child->id].heldOn = m::kSetBounds;
    auto moving = watchInMain([&] { return manager->openWindow("order-1", second, true, false); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return child->count(m::kSetBounds) == 1; }));
    registry.destroyWindow(main->id());
    ASSERT_TRUE(waitMainGone());
    scripts[child->id].release.complete();
    // The held call ends in a window that is gone: nothing of it runs on
    // (a round trip to the child lets its reply land first).
    EXPECT_EQ(testsupport::runTask(registry.invokeOnWindow(child->id, m::kShouldShow, nullptr)), Value(true));
    // The child remains: removing the main window directly is no ordered exit, so nobody has told
    // the training window to close.
    EXPECT_EQ(childIds(), (std::vector<std::int64_t>{child->id}));
    EXPECT_EQ(children.size(), 1u) << "no window is made for a gone main window";
}

// The application's exit tears the windows down one after another, the
// training window first: the listeners hear none inside the still running
// main window. Once the main window itself has been torn down, a child that
// goes after it reaches nobody.
// The session's ports to the manager may be used after the main window (its
// runtime, its manager) went: a view is taken down after the runtime.
TEST_F(TrainingWindowManagerTest, ThePortsToTheManagerDoNothingOnceTheMainWindowIsGone) {
    std::shared_ptr<app::TrainingWindowPort> port = app::makeTrainingWindowPort(*manager);
    // The port, the closer and the toasts are all built while the manager still exists, as they
    // would be in a running session, and are used only after it is gone.
    const auto closer = app::trainingWindowCloser(manager);
    app::ClassroomTrainingToastPort toasts(manager);
    auto listener = std::make_shared<app::TrainingWindowManagerListener>();
    port->registerListener(listener);
    // Shows that the port really reached the manager beforehand; without this, the silence
    // afterwards would prove nothing.
    EXPECT_EQ(manager->listenerSnapshot().size(), 1u);

    registry.destroyWindow(mainId);
    ASSERT_TRUE(waitMainGone());
    port->unregisterListener(listener);
    port->setAudioPlayer(nullptr);
    // Run directly and not with inMain, whose context belongs to the deleted runtime. Each of
    // these tasks must still come to an end.
    testsupport::runTask(port->notifyMemberLeftState(true));
    testsupport::runTask(port->openWindow("order-1", QRectF(0, 0, 100, 100), true, false));
    testsupport::runTask(closer());
    EXPECT_FALSE(testsupport::runTask(toasts.notifyToast("gone")));
    EXPECT_TRUE(children.empty());
}

// The parameter is the order of destruction: true takes the training window down first, false the
// main window.
class TrainingWindowManagerExitTest : public TrainingWindowManagerTest, public testing::WithParamInterface<bool> {};

TEST_P(TrainingWindowManagerExitTest, TheChildsEndReachesTheListenersOnlyWhileTheMainWindowRuns) {
    const bool childFirst = GetParam();
    Recorder recorder;
    auto listener = recorder.listener("L");
    std::vector<bool> insideTheOpenMainWindow;
    // Wraps the recorder's callback. The old one is copied into the capture before the new one is
    // assigned; calling it through the listener would make the callback call itself without end.
    listener->onCaptureSourceChanged = [&, recorded = listener->onCaptureSourceChanged](
                                           const std::optional<std::string>& id) {
        // Notes for each event whether it ran in the main window's own context while that was
        // still open, since a listener called later would touch a session already taken down.
        insideTheOpenMainWindow.push_back(async::Context::current() == &rt->async() && !rt->async().isClosed());
        recorded(id);
    };
    manager->registerListener(listener);
    open("order-1", first);
    const std::int64_t child = children.at(0)->id;
    fromChild(m::kCaptureSourceChanged, "77");

    std::vector<std::int64_t> order = {child, mainId};
    if (!childFirst) std::reverse(order.begin(), order.end());
    // Both windows are destroyed without a return to the event loop in between, so the second goes
    // before anything deferred by the first has run.
    for (std::int64_t id : order) registry.destroyWindow(id);
    ASSERT_TRUE(waitMainGone());

    if (childFirst)
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 77", "L.capture none"}));
    else
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"L.capture 77"}));
    // One true is expected per recorded event: two when the child goes first, for 77 and none, and
    // one when the main window does.
    EXPECT_EQ(insideTheOpenMainWindow, std::vector<bool>(recorder.events.size(), true));
}

INSTANTIATE_TEST_SUITE_P(WindowOrder, TrainingWindowManagerExitTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two runs after what is destroyed first, so that a failing
                             // test tells the order without a look at the parameter.
                             return info.param ? std::string("ChildFirst") : std::string("MainFirst");
                         });

}  // namespace
