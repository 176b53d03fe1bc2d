// The media room holder's engine events seen from outside: what a
// network-quality event sets off and in which order, the engine issue toasts
// in a window's toaster, a device lost in the middle of a session, events
// that arrive once the holder is being destroyed, and the toast port to the
// training window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRectF>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "embedder/window.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "runtime/app_runtime.h"
#include "runtime/classroom_services.h"
#include "testsupport/real_time_window.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"
#include "trtc_events_fixture.h"

namespace trtccubit {
namespace {

using trtc::TRTCCloudListener;
using Json = nlohmann::ordered_json;

// Builds one event with a quality for the local user and one for kPeer. In these tests 2 reads as
// good, 3 as poor and 4 as bad, so quality(4, 3) means a bad local network and a poor one for the
// peer.
Json quality(int local, int peer) {
    return Json{{"localQuality", Json{{"quality", local}}},
                {"remoteQuality", Json::array({Json{{"userId", kPeer}, {"quality", peer}}})}};
}

// The state first, then the holder's reactions, then the reporter: a
// reaction sees the new qualities and the back end hears of the change last.
TEST_F(TrtcEventsTest, AQualityEventEmitsOnceThenRunsTheReactionsThenReports) {
    inRoom(false);
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", kPeer}});
    // The reporter's first known quality is only its baseline: nothing posted.
    order.clear();
    inject(TRTCCloudListener::onNetworkQuality, quality(2, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"state local=good", "observer local=good"}));

    order.clear();
    // The local quality falls from 2 to 4, good to bad, while the peer falls from 2 to 3. One post
    // results, and its from and to carry the local change; the peer's drop shows only in the
    // state.
    inject(TRTCCloudListener::onNetworkQuality, quality(4, 3));
    EXPECT_EQ(order, (std::vector<std::string>{"state local=bad", "observer local=bad",
                                               "post networkQualityDegraded"}));
    ASSERT_EQ(posted.size(), 1u);
    // The expected text is taken from the same mapping the app has for server values, so the test
    // checks which qualities are reported without fixing their spelling.
    EXPECT_EQ(posted[0]["extra"]["from"],
              std::string(app::roomNetworkQuality(app::TrtcEngineNetworkQuality::good)->serverValue()));
    EXPECT_EQ(posted[0]["extra"]["to"],
              std::string(app::roomNetworkQuality(app::TrtcEngineNetworkQuality::bad)->serverValue()));
    EXPECT_EQ(remote(kPeer).networkQuality, app::TrtcEngineNetworkQuality::poor);
}

// One sequence through the window's toaster: what each engine issue adds to
// the toasts on screen.
TEST_F(TrtcEventsTest, EngineIssuesShowTheirMessageOrFallbackOnceInTheWindowsToaster) {
    inRoom(false);
    // Entering the room emits states of its own. They are dropped here so that the final check
    // concerns the engine issues alone.
    states.clear();
    // shown is the toaster's whole content after the step and not just what the step added, so a
    // step that adds nothing repeats the list before it.
    struct Step {
        const char* what;
        TRTCCloudListener type;
        Json params;
        std::vector<std::string> shown;  // every toast after the step
    };
    const std::vector<Step> steps{
        {"device warning with a message", TRTCCloudListener::onWarning, Json{{"warningCode", 1111}},
         {"warning No camera found"}},
        {"the same warning again", TRTCCloudListener::onWarning, Json{{"warningCode", 1111}},
         {"warning No camera found"}},
        {"device warning without a message", TRTCCloudListener::onWarning, Json{{"warningCode", 1112}},
         {"warning No camera found", "warning WARNING FALLBACK"}},
        {"device error without a message", TRTCCloudListener::onError, Json{{"errCode", -1301}},
         {"warning No camera found", "warning WARNING FALLBACK", "warning ERROR FALLBACK"}},
        {"another device error, same fallback", TRTCCloudListener::onError, Json{{"errCode", -1302}},
         {"warning No camera found", "warning WARNING FALLBACK", "warning ERROR FALLBACK"}},
        {"error not about a device", TRTCCloudListener::onError, Json{{"errCode", -3301}},
         {"warning No camera found", "warning WARNING FALLBACK", "warning ERROR FALLBACK"}},
        {"warning not about a device", TRTCCloudListener::onWarning, Json{{"warningCode", 1103}},
         {"warning No camera found", "warning WARNING FALLBACK", "warning ERROR FALLBACK"}},
        {"code the tables do not know", TRTCCloudListener::onWarning, Json{{"warningCode", 987654}},
         {"warning No camera found", "warning WARNING FALLBACK", "warning ERROR FALLBACK"}},
    };
    // The steps depend on their order, because nothing is cleared in between. For example, -1302
    // adds nothing only because -1301 has already put the same fallback text on screen.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        inject(step.type, step.params);
        EXPECT_EQ(shownToasts(), step.shown);
    }
    EXPECT_TRUE(states.empty()) << "an engine issue changes no state";
}

// The camera is unplugged while it runs: the engine warns, the user sees
// why, and the holder keeps its state and its controls.
TEST_F(TrtcEventsTest, ADeviceRemovedMidSessionToastsItsWarningAndLeavesTheStateAlone) {
    // The text has to be in place before the warning arrives; a device warning that has no message
    // of its own would show the fallback instead.
    texts->texts["trtc_native_warning.cameraDisconnected"] = "Camera disconnected";
    inRoom(true);
    // This second lets the delayed start after entry run, so both devices are really on before the
    // camera disappears.
    advance(1s);
    ASSERT_TRUE(st().localUser.microphoneEnabled);
    ASSERT_TRUE(st().localUser.cameraEnabled);
    // The whole state is kept for comparison: cameraEnabled stays true after the removal, as the
    // warning alone does not switch the camera off.
    const app::ClassroomTrtcCubitState before = st();
    states.clear();

    trtc::test::setDevices(trtc::TXMediaDeviceType::camera, {});
    // The engine repeats the warning while the device stays away.
    inject(TRTCCloudListener::onWarning, Json{{"warningCode", 1116}});
    inject(TRTCCloudListener::onWarning, Json{{"warningCode", 1116}});
    EXPECT_EQ(shownToasts(), (std::vector<std::string>{"warning Camera disconnected"}));
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(st(), before);
    EXPECT_TRUE(uncaught.empty());

    // Turning the camera off must still work with no device present, and it must not take the
    // microphone with it.
    auto off = start(cubit->setLocalCameraEnabled(false));
    ASSERT_TRUE(off->done);
    EXPECT_FALSE(off->error) << off->errorMessage();
    EXPECT_FALSE(st().localUser.cameraEnabled);
    EXPECT_TRUE(st().localUser.microphoneEnabled);
}

// Events the engine had queued when destroy began reach no listener: no
// state, no toast, no reaction and nothing for the back end.
TEST_F(TrtcEventsTest, EventsStillQueuedWhenDestroyBeginsChangeNothing) {
    inRoom(false);
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", kPeer}});
    inject(TRTCCloudListener::onNetworkQuality, quality(2, 2));
    // The snapshot is taken with the peer joined and both qualities known, so a late leave or
    // quality event would make a visible difference.
    const app::ClassroomTrtcCubitState before = st();
    states.clear();
    order.clear();

    // Each of these events would leave a trace if it were delivered: new qualities, a toast, the
    // peer leaving, an entry for late-1 and a running share. They go in through the engine's test
    // hook directly, so that they are still waiting when destroy() is called.
    trtc::test::injectEvent(TRTCCloudListener::onNetworkQuality, quality(5, 5));
    trtc::test::injectEvent(TRTCCloudListener::onWarning, Json{{"warningCode", 1111}});
    trtc::test::injectEvent(TRTCCloudListener::onRemoteUserLeaveRoom, Json{{"userId", kPeer}, {"reason", 0}});
    trtc::test::injectEvent(TRTCCloudListener::onUserVideoAvailable, Json{{"userId", "late-1"}, {"available", true}});
    trtc::test::injectEvent(TRTCCloudListener::onScreenCaptureStarted, Json::object());
    auto destroyed = start(cubit->destroy());
    advance(1s);
    ASSERT_TRUE(destroyed->done);
    EXPECT_FALSE(destroyed->error) << destroyed->errorMessage();

    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(shownToasts().empty());
    // Equality with the earlier state also shows that destroy() itself emits nothing, unlike
    // shutdown(), which ends in disconnected.
    EXPECT_EQ(st(), before);
    EXPECT_TRUE(uncaught.empty());
}

// ---------------------------------------------------------------- toast port

namespace m = app::training_window_methods;
using embedder::MethodCall;
using embedder::Value;
using embedder::WindowEngine;

// A main window with its runtime and training windows whose answer to a
// call the test chooses.
class ToastPortTest : public testing::Test {
protected:
    // Describes how the next training window behaves. Without a handler the window exists but
    // nothing answers its calls; with failToast it answers the other calls and throws only for a
    // toast.
    struct ChildScript {
        bool installHandler = true;
        bool failToast = false;
    };

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        options = testsupport::isolatedStartOptions(dir.path());
        options.makeScheduler = nullptr;
        options.exitProcess = [](int) {};
        // The registrant and the entry function must both be set before createMainWindow, because
        // creating a window runs them. SetUp reads the main window's runtime straight afterwards,
        // so it has to exist by then.
        registry.setPluginRegistrant([this](WindowEngine& w) { registry.registerMultiWindowChannel(w); });
        registry.setEntry([this](WindowEngine& w) {
            // Window id 0 is the main window and gets the real app runtime; every other id is a
            // training window played by enterChild.
            if (w.id() == 0) {
                w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
                return;
            }
            enterChild(w);
        });
        main = &registry.createMainWindow();
        rt = app::AppRuntime::of(*main);
        manager = &rt->trainingWindowManager();
    }
    // The windows go before the fixture's members do, because their handlers write to received and
    // the entry function reads options and nextScript.
    void TearDown() override { ASSERT_TRUE(testsupport::destroyAllWindows(registry)); }

    void enterChild(WindowEngine& w) {
        // The script is used up by one window: it is copied, then reset, so a window opened
        // without a new script behaves normally. The handler captures the copy and is not affected
        // by later changes to nextScript.
        const ChildScript script = nextScript;
        nextScript = ChildScript{};
        w.setRuntime(std::make_shared<testsupport::RealTimeWindow>());
        if (!script.installHandler) return;
        const std::int64_t id = w.id();
        // Makes the child window's own async context current while its handler is installed, in
        // place of the main window's.
        async::Context::Scope scope(w.runtime<testsupport::RealTimeWindow>()->ctx);
        embedder::MultiWindowClient(w.messenger())
            .setMethodHandler([this, id, script](MethodCall call) -> QCoro::Task<Value> {
                // The call is recorded before the scripted failure is thrown, so received also
                // lists toasts that were not shown. A recorded toast is therefore no proof of
                // delivery.
                received[id].push_back(call);
                if (script.failToast && call.method == m::kShowToast) throw std::runtime_error("cannot show it");
                co_return call.method == m::kShouldShow ? Value(true) : Value();
            });
    }
    template <typename F>
    auto inMain(F makeTask) {
        // Takes a function that makes the task instead of a finished task, so that the task is
        // created as well as run under the main window's context. The scope lasts until runTask
        // has returned.
        async::Context::Scope scope(rt->async());
        return testsupport::runTask(makeTask());
    }
    void open(const std::string& bizId) {
        inMain([&] { return manager->openWindow(bizId, QRectF(100, 50, 640, 400), true, false); });
    }
    bool notify(app::TrainingWindowManager* through, const std::string& message) {
        // The port lives only in this function, and the lambda refers to it. That holds because
        // inMain does not return before the task has ended.
        app::ClassroomTrainingToastPort port(through);
        return inMain([&] { return port.notifyToast(message); });
    }
    std::vector<Value> toastsReceived() const {
        std::vector<Value> out;
        for (const auto& entry : received)
            for (const MethodCall& c : entry.second)
                if (c.method == m::kShowToast) out.push_back(c.arguments);
        return out;
    }
    void destroyChildren() {
        // The engines are tracked with QPointer, which turns null when the object is really
        // deleted. destroyWindow alone is not enough, as the deletion may still be pending.
        std::vector<QPointer<QObject>> engines;
        for (std::int64_t id : registry.windowIds()) {
            if (id == main->id()) continue;
            engines.emplace_back(registry.find(id));
            registry.destroyWindow(id);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Deferred deletes are not handled by ordinary event processing here, so they are sent
            // explicitly on each round of the wait. With no children left the list is empty,
            // all_of is true and the wait ends at once.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::all_of(engines.begin(), engines.end(), [](const auto& e) { return e.isNull(); });
        }));
    }

    QTemporaryDir dir;
    app::StartOptions options;
    embedder::WindowRegistry registry;
    WindowEngine* main = nullptr;
    app::AppRuntime* rt = nullptr;
    app::TrainingWindowManager* manager = nullptr;
    ChildScript nextScript;
    std::map<std::int64_t, std::vector<MethodCall>> received;
};

TEST_F(ToastPortTest, OnlyATrainingWindowThatShowsTheToastCountsAsDelivered) {
    // A missing manager and a manager without windows both give false and no exception, so the
    // caller can treat them like any toast that was not delivered.
    EXPECT_FALSE(notify(nullptr, "no manager"));
    EXPECT_FALSE(notify(manager, "no window yet"));
    EXPECT_TRUE(toastsReceived().empty());

    struct Case {
        const char* what;
        ChildScript script;
        bool goneBeforeTheToast;
        bool delivered;
    };
    const std::vector<Case> cases{
        {"answers", {}, false, true},
        {"has no handler yet", {.installHandler = false}, false, false},
        {"fails to show it", {.failToast = true}, false, false},
        {"is gone", {}, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        // The script must be set before the window is opened, because enterChild reads it while
        // the window is being created.
        nextScript = c.script;
        // Each case gets its own id, order-1 to order-4, so that no case can meet a window kept
        // under an earlier id.
        open("order-" + std::to_string(++n));
        if (c.goneBeforeTheToast) destroyChildren();
        const std::string message = std::string("weak network ") + c.what;
        EXPECT_EQ(notify(manager, message), c.delivered);
        // The payload is compared only for the delivered case. The window that fails to show the
        // toast has recorded the call too, so checking for an empty list there would be wrong.
        if (c.delivered) {
            EXPECT_EQ(toastsReceived(), (std::vector<Value>{Value{{"message", message}, {"type", "warning"}}}));
        }
        // Leaves only the main window for the next case. Otherwise a window that answers could
        // accept the toast meant for one that has no handler or throws.
        destroyChildren();
    }
}

// The holder's services as a window makes them: its toasts go to that
// window's toaster, which drops one equal to a toast on screen, and the two
// fallbacks read in the window's language.
TEST_F(ToastPortTest, TheWindowsServicesToastOnceAndKnowBothFallbacksInEachLanguage) {
    // The services are made once, before the language changes below. The same texts object must
    // therefore follow the window's current language at each lookup and not keep the one it
    // started with.
    const app::ClassroomTrtcCubitServices services = app::classroomTrtcCubitServices(*rt);
    ASSERT_TRUE(services.warningToast);
    services.warningToast("No camera found");
    services.warningToast("No camera found");
    const auto& toasts = rt->toaster().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].item.type, app::ToastType::warning);
    EXPECT_EQ(toasts[0].item.message.toStdString(), "No camera found");

    struct Case {
        app::AppLocale locale;
        const char* warning;
        const char* error;
    };
    for (const Case& c : {Case{app::AppLocale::en,
                               "The device is not working properly. Please check the device connection",
                               "An error occurred with the device. Please check the device connection"},
                          Case{app::AppLocale::zhHans, "设备出现异常，请检查设备连接", "设备发生错误，请检查设备连接"}}) {
        // The language is set synchronously, so the lookups that follow already read the new texts
        // without waiting.
        rt->localeSettings().setLocaleSync(c.locale);
        ASSERT_TRUE(services.texts);
        EXPECT_EQ(services.texts->lookup("classroom.trtc.deviceWarningFallback"), c.warning);
        EXPECT_EQ(services.texts->lookup("classroom.trtc.deviceErrorFallback"), c.error);
    }
}

}  // namespace
}  // namespace trtccubit
