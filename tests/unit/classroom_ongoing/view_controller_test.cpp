// The running session's view controller over a session's real holders (the
// media room on the SDK stand-in, IM on the local back end where a test
// needs it) on virtual time, its media calls going to a recording port:
// the settings applied at mount and at each change and reported only on
// change, each setting's failure line, the room left when dismissed or
// displaced, a trial's coach taken out, the audio-output monitor per
// connection, the header, the display's wake lock and what the unmount
// gives back. Then the session's own port over the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "backend.h"
#include "core/growthbook/growthbook.h"
#include "core/i18n/app_locale.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/ongoing/view/ongoing_media_port.h"
#include "feature/parts/classroom/ongoing/view/ongoing_view_controller.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomDeviceType;
using app::OngoingViewController;
using app::SettingsCubitState;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::IsEmpty;

// An unset id becomes "-" and keeps its place in the line: camera cam-1, microphone mic-1 and no
// speaker give "cam-1 mic-1 -".
std::string text(const std::optional<std::string>& value) { return value.value_or("-"); }
// Pass std::string or optional values to the other overload, not a string literal: a literal's
// pointer converts to bool more readily than to the optional and would end up here as "true".
std::string text(bool value) { return value ? "true" : "false"; }

// The media room as calls: "setDecoderStrategy forceSoftware",
// "setMainStreamProfile 20 640x360", "updatePreferredDeviceIds cam-1 mic-1 -",
// "leaveRoom", "registerListener", ... Calls named in `failing` fail; the
// audio output reads `output` (counted in `samples`); device names come
// from `deviceNames`.
class RecordingPort final : public app::OngoingMediaPort {
public:
    QCoro::Task<void> setDecoderStrategy(app::TrtcDecoderStrategy v) override {
        return call("setDecoderStrategy", std::string(v.name()));
    }
    QCoro::Task<void> setEncoderStrategy(app::TrtcEncoderStrategy v) override {
        return call("setEncoderStrategy", std::string(v.name()));
    }
    // Written as frame rate, then size cut to whole pixels, so 20 fps at 640 by 360 reads "20
    // 640x360".
    QCoro::Task<void> setMainStreamProfile(std::int64_t fps, app::TrtcSize size) override {
        return call("setMainStreamProfile", std::to_string(fps) + " " + std::to_string(int(size.width)) + "x" +
                                                std::to_string(int(size.height)));
    }
    QCoro::Task<void> setNetworkQosPreference(app::TrtcNetworkQosPreference v) override {
        return call("setNetworkQosPreference", std::string(v.name()));
    }
    QCoro::Task<void> setVirtualBackgroundEnabled(bool v) override { return call("setVirtualBackgroundEnabled", text(v)); }
    QCoro::Task<void> setAcousticEchoCancellationEnabled(bool v) override {
        return call("setAcousticEchoCancellationEnabled", text(v));
    }
    QCoro::Task<void> setAcousticNoiseSuppressionEnabled(bool v) override {
        return call("setAcousticNoiseSuppressionEnabled", text(v));
    }
    QCoro::Task<void> setAcousticGainControlEnabled(bool v) override {
        return call("setAcousticGainControlEnabled", text(v));
    }
    QCoro::Task<void> updatePreferredDeviceIds(std::optional<std::string> camera, std::optional<std::string> microphone,
                                               std::optional<std::string> speaker) override {
        return call("updatePreferredDeviceIds", text(camera) + " " + text(microphone) + " " + text(speaker));
    }
    QCoro::Task<void> leaveRoom() override { return call("leaveRoom", ""); }
    // Registering and unregistering are recorded directly rather than through call(), so `failing`
    // has no effect on them. The set owns the listeners, which lets a test look at what is still
    // registered after an unmount.
    void registerListener(std::shared_ptr<app::TrtcEngineEventListener> listener) override {
        calls.push_back("registerListener");
        listeners.insert(listener);
    }
    void unregisterListener(const std::shared_ptr<app::TrtcEngineEventListener>& listener) override {
        calls.push_back("unregisterListener");
        listeners.erase(listener);
    }
    // Counted in `samples` and left out of `calls`, as are the name lookups below. The exact call
    // lists in the tests therefore don't depend on how often the monitor polls.
    QCoro::Task<std::optional<nlohmann::ordered_json>> getAudioOutputLogState() override {
        ++samples;
        co_return std::optional<nlohmann::ordered_json>(output);  // a copy: co_return moves from a member
    }
    // An id without an entry gives no name. A known name is returned exactly as entered, spaces
    // included, so any trimming seen in a report was done by the caller.
    QCoro::Task<std::optional<std::string>> getDeviceName(ClassroomDeviceType, std::string id) override {
        const auto found = deviceNames.find(id);
        co_return found == deviceNames.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        // The name is what stands before the first space. An entry without arguments has no space;
        // find then returns npos and substr yields the whole entry, so "leaveRoom" is counted too.
        for (const std::string& c : calls)
            if (c.substr(0, c.find(' ')) == name) ++n;
        return n;
    }

    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::set<std::shared_ptr<app::TrtcEngineEventListener>> listeners;
    // Audible by default, so the monitor raises no muted toast unless a test asks for one.
    std::optional<nlohmann::ordered_json> output = nlohmann::ordered_json{{"deviceMuted", false}, {"deviceVolume", 60}};
    int samples = 0;
    std::map<std::string, std::string> deviceNames;

private:
    // The call is recorded before it fails, so refused calls count as attempts. As this is a
    // coroutine, the exception is kept in the task and reaches whoever awaits it, not the line
    // that made the call. The arguments are taken by value so that they live in the coroutine's
    // own frame.
    QCoro::Task<void> call(std::string name, std::string args) {
        calls.push_back(args.empty() ? name : name + " " + args);
        if (failing.count(name)) throw std::runtime_error(name + " refused");
        co_return;
    }
};

// A test goes through makeSettings() if it needs settings, then open(), then mount(). The order
// matters: open() hands the settings pointer to the session, and mount() needs the session.
// Whatever the mount is to find, such as `port` or its failing calls, must be set before mount().
class OngoingViewTest : public classroomscreen::ScopeFixture {
protected:
    OngoingViewTest() { locale.setLocaleSync(app::AppLocale::en); }
    // Reverse order of dependence: the view points at the scope, and the scope's window services
    // point at the settings.
    ~OngoingViewTest() override {
        view.reset();
        scope.reset();
        settings.reset();
    }

    // The window's settings holder, over the fixture's store.
    void makeSettings() {
        // Has to run before open(), which copies the bare pointer into the window's services; a
        // holder made later would be unknown to the session.
        async::Context::Scope in(window.ctx);
        settings = std::make_unique<app::SettingsCubit>(&store, growthbook, settingsLocale, log.logger, localeSync,
                                                        &observer);
    }
    void change(const std::function<SettingsCubitState(SettingsCubitState)>& edit) {
        // The edit gets the current state and returns the new one. The 10 ms afterwards let the
        // view hear of it and make its port calls, so a test can check right after change().
        settings->dispatch([&](const SettingsCubitState& s) { return edit(s); });
        window.scheduler.advance(10ms);
    }

    // The session as `p`, with room info unless told otherwise (and the
    // window's settings holder when there is one).
    void open(app::ClassroomParams p, bool withRoomInfo = true) {
        // Tests with a table of cases call open() in a loop, so the last case's view goes first,
        // then the scope it points at.
        view.reset();
        scope.reset();
        async::Context::Scope in(window.ctx);
        app::ClassroomWindowServices w = windowServices();
        // Null when the test made no settings holder; the view then falls back on built-in values.
        w.settings = settings.get();
        scope = std::make_unique<classroomscreen::TestClassroomScope>(std::move(p), std::move(w), holderServices());
        scope->mount();
        // Leaving here gives a session that is mounted but has no room info, the state in which
        // the view is expected to start nothing.
        if (!withRoomInfo) return;
        app::ClassroomRoomInfo info;
        info.roomId = "room-1";
        info.userSig = "sig-1";
        info.startTime = 1'700'000'000'000;
        scope->classroom().setRoomInfo(info);
    }
    // The view over the scope; the recording port unless `ownPort`.
    void mount(bool ownPort = false) {
        async::Context::Scope in(window.ctx);
        view = std::make_unique<OngoingViewController>(viewServices());
        // The port has to be in place before mount(), since the mount itself registers the
        // listener and applies the settings. With `ownPort` it is left out and the view uses the
        // session's own.
        if (!ownPort) view->setMediaPort(port);
        view->setScope(scope.get());
        view->mount();
        window.scheduler.advance(10ms);
    }
    void inject(trtc::TRTCCloudListener event, const trtc::Json& params = trtc::Json::object()) {
        trtc::test::injectEvent(event, params);
        window.scheduler.advance(10ms);
    }
    void closeTraining() {
        // The shared state changes first; its sending fails without IM.
        EXPECT_ANY_THROW(scope->im().markTrainingClosed());
        window.scheduler.advance(10ms);
    }

    // Gives the level of each record with exactly this message, so one result checks both number
    // and severity: {"error", "error"} means logged twice, both times as an error.
    std::vector<std::string> linesOf(const std::string& message) const {
        std::vector<std::string> out;
        for (const auto& r : log.records)
            if (r.message == message) out.push_back(app::Logger::levelTitle(r.level));
        return out;
    }
    // Toasts that are already closing are included. The audio-output test dismisses one and
    // therefore does its own count with the `closing` flag.
    std::vector<std::string> errorToasts() const {
        std::vector<std::string> out;
        for (const auto& t : toaster.toasts())
            if (t.item.type == app::ToastType::error) out.push_back(t.item.message.toStdString());
        return out;
    }
    // The extras of the configChanged events posted so far.
    std::vector<std::string> configChanges() const {
        // Collected since the fixture began or `reportedBatches` was last cleared. A test that
        // looks at the latest change takes back().
        std::vector<std::string> out;
        for (const auto& batch : reportedBatches)
            for (const auto& event : batch)
                if (event.type == app::TavrinRoomEventType::configChanged) out.push_back(event.toJson()["extra"].dump());
        return out;
    }
    std::size_t eventsOf(app::TavrinRoomEventType type) const {
        std::size_t n = 0;
        for (const auto& batch : reportedBatches)
            for (const auto& event : batch) n += event.type == type;
        return n;
    }
    // Builds the expected text of a configChanged extra. It is compared as dumped text, so key,
    // from and to must stand in the order the event writes them.
    static std::string change(app::TavrinRoomEventConfigKey key, const std::string& from, const std::string& to) {
        return nlohmann::ordered_json{{"key", key.serverValue()}, {"from", from}, {"to", to}}.dump();
    }

    // No flag service: the flags' fields stay as a test sets them.
    app::Growthbook growthbook{window.ctx, log.logger, app::GrowthbookSettings{}};
    // Declared before `localeSync`, which is built on it; both are handed to the settings holder
    // in makeSettings().
    app::LocaleSettings settingsLocale;
    app::AppLocaleSync localeSync{window.ctx, log.logger, settingsLocale};
    std::unique_ptr<app::SettingsCubit> settings;
    // Tests with several cases put a fresh recorder here before open() and mount(), so counts
    // start at zero and the old view's unmount isn't recorded on the new one.
    std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<OngoingViewController> view;
};

TEST_F(OngoingViewTest, TheMountAppliesEverySettingOnceAndPostsNothingThenAChangeIsAppliedAndReportedOnce) {
    makeSettings();
    // Edited before the session opens, so the mount finds these values as its first ones and there
    // is no earlier value to report a change from.
    change([](SettingsCubitState s) {
        s = s.updateDecoderStrategy(app::TrtcDecoderStrategy::forceSoftware)
                .updateEncoderStrategy(app::TrtcEncoderStrategy::preferHardware)
                .updateNetworkQosPreference(app::TrtcNetworkQosPreference::smooth)
                .updateVirtualBackgroundEnabled(true)
                .updateEchoCancellationEnabled(false)
                .updateAiNoiseReductionEnabled(true)
                .updateAutomaticGainControlEnabled(false)
                .copyWithDeviceId(ClassroomDeviceType::microphone, "mic-1")
                .copyWithDeviceId(ClassroomDeviceType::camera, "cam-1");
        s.growthbookFeatureTrtcMainStreamResolution = app::GrowthbookStreamResolution{640, 360};
        s.growthbookFeatureTrtcMainStreamFps = 20;
        return s;
    });
    // The spaces around mic-2's name are deliberate: the report further down is expected to carry
    // "USB Microphone", trimmed.
    port->deviceNames = {{"mic-1", "Built-in Microphone"}, {"mic-2", "  USB Microphone "}, {"cam-1", "FaceTime"}};
    open(params(TavrinUserType::student));
    mount();

    EXPECT_TRUE(view->hasRoomInfo());
    // The whole list in order: the listener goes first, the device ids last, and each setting is
    // applied once. The speaker was left unset and shows as "-".
    EXPECT_THAT(port->calls, ElementsAre("registerListener", "setDecoderStrategy forceSoftware",
                                         "setEncoderStrategy preferHardware", "setMainStreamProfile 20 640x360",
                                         "setNetworkQosPreference smooth", "setVirtualBackgroundEnabled true",
                                         "setAcousticEchoCancellationEnabled false",
                                         "setAcousticNoiseSuppressionEnabled true",
                                         "setAcousticGainControlEnabled false",
                                         "updatePreferredDeviceIds cam-1 mic-1 -"));
    EXPECT_THAT(configChanges(), IsEmpty()) << "the mount only sets the baselines";
    EXPECT_THAT(wakeLock->calls, ElementsAre("acquire"));

    port->calls.clear();
    settings->selectDevice(ClassroomDeviceType::microphone, std::string("mic-2"));
    window.scheduler.advance(10ms);
    // The three ids travel in one call, so changing the microphone sends the unchanged camera
    // again. The other settings must not be applied anew.
    EXPECT_THAT(port->calls, ElementsAre("updatePreferredDeviceIds cam-1 mic-2 -"));
    // The report carries device names, not ids: mic-1 and mic-2 are looked up through the port.
    EXPECT_THAT(configChanges(), ElementsAre(change(app::TavrinRoomEventConfigKey::microphoneDevice,
                                                    "Built-in Microphone", "USB Microphone")));

    // A switch: applied and reported once, with its value's name.
    port->calls.clear();
    change([](SettingsCubitState s) { return s.updateNetworkQosPreference(app::TrtcNetworkQosPreference::clear); });
    EXPECT_THAT(port->calls, ElementsAre("setNetworkQosPreference clear"));
    // The microphone's change is still in the list, hence back(). The old value "smooth" is the
    // one set before the mount.
    EXPECT_EQ(configChanges().back(),
              change(app::TavrinRoomEventConfigKey::networkQosPreference, "smooth", "clear"));
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, EachFailingSettingLogsItsLineShowsNothingAndTheNextChangeTriesAgain) {
    using Edit = std::function<SettingsCubitState(SettingsCubitState)>;
    // `call` is the port call made to fail, `line` the log message expected for it, and `edit` a
    // change that touches that setting alone.
    struct Case {
        const char* call;
        const char* line;
        Edit edit;
    };
    const std::vector<Case> cases = {
        {"setDecoderStrategy", OngoingViewController::kDecoderStrategyFailed,
         [](SettingsCubitState s) {
             // The edits flip the current value instead of setting a fixed one. The settings
             // holder is shared by all cases, and an edit that happened to set the value already
             // there would be no change and trigger nothing.
             return s.updateDecoderStrategy(s.decoderStrategy() == app::TrtcDecoderStrategy::forceSoftware
                                                ? app::TrtcDecoderStrategy::preferHardware
                                                : app::TrtcDecoderStrategy::forceSoftware);
         }},
        {"setEncoderStrategy", OngoingViewController::kEncoderStrategyFailed,
         [](SettingsCubitState s) {
             return s.updateEncoderStrategy(s.encoderStrategy() == app::TrtcEncoderStrategy::preferHardware
                                                ? app::TrtcEncoderStrategy::preferSoftware
                                                : app::TrtcEncoderStrategy::preferHardware);
         }},
        {"setMainStreamProfile", OngoingViewController::kMainStreamProfileFailed,
         [](SettingsCubitState s) {
             s.growthbookFeatureTrtcMainStreamFps = 24;
             return s;
         }},
        {"setNetworkQosPreference", OngoingViewController::kNetworkQosFailed,
         [](SettingsCubitState s) {
             return s.updateNetworkQosPreference(s.networkQosPreference() == app::TrtcNetworkQosPreference::smooth
                                                     ? app::TrtcNetworkQosPreference::clear
                                                     : app::TrtcNetworkQosPreference::smooth);
         }},
        {"setVirtualBackgroundEnabled", OngoingViewController::kVirtualBackgroundFailed,
         [](SettingsCubitState s) { return s.updateVirtualBackgroundEnabled(!s.isVirtualBackgroundEnabled()); }},
        {"setAcousticEchoCancellationEnabled", OngoingViewController::kEchoCancellationFailed,
         [](SettingsCubitState s) { return s.updateEchoCancellationEnabled(!s.isAcousticEchoCancellationEnabled()); }},
        {"setAcousticNoiseSuppressionEnabled", OngoingViewController::kNoiseSuppressionFailed,
         [](SettingsCubitState s) { return s.updateAiNoiseReductionEnabled(!s.isAcousticNoiseSuppressionEnabled()); }},
        {"setAcousticGainControlEnabled", OngoingViewController::kGainControlFailed,
         [](SettingsCubitState s) { return s.updateAutomaticGainControlEnabled(!s.isAcousticGainControlEnabled()); }},
        {"updatePreferredDeviceIds", OngoingViewController::kDeviceIdsFailed,
         [](SettingsCubitState s) { return s.copyWithDeviceId(ClassroomDeviceType::speaker, "speaker-2"); }},
    };
    makeSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        port = std::make_shared<RecordingPort>();
        // One call is refused per case; the others succeed, so a single failure line is expected
        // and the remaining settings are still applied.
        port->failing = {c.call};
        // Without this the linesOf() counts would depend on what earlier cases logged.
        log.records.clear();
        open(params(TavrinUserType::teacher));
        mount();
        EXPECT_EQ(port->count(c.call), 1u);
        EXPECT_THAT(linesOf(c.line), ElementsAre("error"));
        const std::size_t callsAtMount = port->calls.size();

        change(c.edit);
        EXPECT_EQ(port->count(c.call), 2u) << "the next change tries again";
        // Exactly one more call than after the mount: the failed setting is tried again without
        // applying the others a second time.
        EXPECT_EQ(port->calls.size(), callsAtMount + 1) << "and nothing else";
        EXPECT_THAT(linesOf(c.line), ElementsAre("error", "error"));
        EXPECT_THAT(errorToasts(), IsEmpty());
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, WithoutRoomInfoNothingStarts) {
    // The session is open but has no room info, so the mount must register no listener, apply no
    // settings, take no samples and leave the screen's wake lock alone.
    open(params(TavrinUserType::teacher), false);
    mount();
    EXPECT_FALSE(view->hasRoomInfo());
    EXPECT_THAT(port->calls, IsEmpty());
    EXPECT_EQ(port->samples, 0);
    EXPECT_THAT(wakeLock->calls, IsEmpty());
    EXPECT_EQ(scope->layout().state().trainingStartTime, std::nullopt);
    // A wake lock that wasn't acquired must not be released by the unmount either.
    view.reset();
    EXPECT_THAT(wakeLock->calls, IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, ADismissedRoomIsLeftOnceItIsDisconnectedAndAgainOnlyWhenBothHoldAgain) {
    open(params(TavrinUserType::student));
    enterMediaRoom(*scope, scope->params().userId);
    // Every leave is refused, so the test can see both that a failure is survived and that a later
    // chance is taken again.
    port->failing = {"leaveRoom"};
    mount();
    // What the view had done by each state the holder emitted.
    std::vector<std::string> seen;
    // `watching` keeps the subscription alive to the end of the test. It starts after the mount,
    // and each entry pairs a state with the number of leaves tried so far.
    auto watching = scope->trtc().listen([&](const app::ClassroomTrtcCubitState& s) {
        seen.push_back(std::string(s.isRoomDismissed ? "dismissed " : "") + std::string(app::name(s.status)) + " " +
                       std::to_string(port->count("leaveRoom")));
    });

    inject(trtc::TRTCCloudListener::onTryToReconnect);
    inject(trtc::TRTCCloudListener::onExitRoom, trtc::Json{{"reason", 2}});
    inject(trtc::TRTCCloudListener::onConnectionRecovery);
    inject(trtc::TRTCCloudListener::onConnectionLost);
    // The leave needs both conditions: reconnecting while dismissed still shows 0, and the first
    // dismissed and disconnected state brings 1. Being connected again adds nothing but arms the
    // view anew, so the next disconnect brings 2.
    EXPECT_THAT(seen, ElementsAre("reconnecting 0", "dismissed reconnecting 0", "dismissed disconnected 1",
                                  "dismissed connected 1", "dismissed disconnected 2"));
    // Each failed leave is logged at debug; the view stays as it is.
    std::vector<std::string> lines;
    for (const std::string& m : log.messagesAt(app::LogLevel::debug))
        if (m.rfind("Failed to stop TRTC room after room dismissed: ", 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), 2u);
    // The port's error text is followed by a line break, so the error stands on the first line and
    // the rest of the entry comes after it.
    EXPECT_NE(lines[0].find("leaveRoom refused\n"), std::string::npos) << lines[0];
    EXPECT_TRUE(view->isMounted());
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, AClosedTrainingIsReportedAndTakesOutOnlyATrialsCoachEventFirst) {
    struct Case {
        TavrinUserType role;
        bool trial;
        bool closedAtMount;
        bool takenOut;
    };
    // Only the teacher of a trial is taken out, whether the training closed before or after the
    // mount. A trial's student and the teacher of an ordinary session stay.
    const std::vector<Case> cases = {
        {TavrinUserType::teacher, true, true, true},
        {TavrinUserType::teacher, true, false, true},
        {TavrinUserType::student, true, false, false},
        {TavrinUserType::teacher, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role.name()) + (c.trial ? " in a trial" : "") +
                     (c.closedAtMount ? ", closed at mount" : ", closed later"));
        tracked.clear();
        reportedBatches.clear();
        open(params(c.role, c.trial));
        // A degraded stretch is open: the session's end reports it.
        start(scope->reporter().reportNetworkQuality(app::TrtcEngineNetworkQuality::bad));
        std::size_t eventsAtLeave = 0;
        // Runs as part of the scope's leave and notes how many events were tracked by then. If
        // that equals the final number, the kicked event had been tracked before the leave got
        // here.
        scope->leaveWait = [&]() -> QCoro::Task<void> {
            eventsAtLeave = tracked.size();
            co_return;
        };
        // Closed before the mount, there is no later change to hear of, so the view must also look
        // at the state it finds when it mounts.
        if (c.closedAtMount) closeTraining();
        mount();
        if (!c.closedAtMount) closeTraining();

        // Holds for all four cases: the end of the degraded stretch is reported whatever the role,
        // even when nobody is taken out.
        EXPECT_EQ(eventsOf(app::TavrinRoomEventType::networkDegradedTillEnd), 1u);
        std::vector<std::string> kicked;
        for (const app::SlsLog& e : tracked)
            if (e.event == OngoingViewController::kTrialTeacherKickedEvent) kicked.push_back(e.extra.dump());
        if (c.takenOut) {
            EXPECT_THAT(kicked, ElementsAre(R"({"bizId":"training-1001","userType":"teacher"})"));
            EXPECT_EQ(scope->leaves, 1);
            EXPECT_EQ(eventsAtLeave, tracked.size()) << "the event goes first";
        } else {
            EXPECT_THAT(kicked, IsEmpty());
            EXPECT_EQ(scope->leaves, 0);
        }
        // Taking the coach out goes through the scope's own leave; the view doesn't leave the
        // media room through its port as well.
        EXPECT_EQ(port->count("leaveRoom"), 0u);
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, ACoachWhoseLeaveFailsIsLoggedAndTheViewStays) {
    open(params(TavrinUserType::teacher, true));
    // Makes the scope's leave fail with this text. The view should try it once, log the failure at
    // debug level and stay mounted without telling the user.
    scope->leaveError = "leave refused";
    mount();
    closeTraining();
    EXPECT_EQ(scope->leaves, 1);
    std::vector<std::string> lines;
    for (const std::string& m : log.messagesAt(app::LogLevel::debug))
        if (m.rfind("Failed to kick the teacher out of the closed trial classroom: ", 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("leave refused\n"), std::string::npos) << lines[0];
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_TRUE(view->isMounted());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, TheAudioOutputIsWatchedAnewAtEveryConnection) {
    const std::string muted = "The system volume is muted or turned off. Please check the device volume settings.";
    // Muted from the first sample, so the toast is due as soon as a monitor starts.
    port->output = nlohmann::ordered_json{{"deviceMuted", true}, {"deviceVolume", 0}};
    open(params(TavrinUserType::student));
    mount();
    EXPECT_EQ(port->samples, 0) << "not while connecting";

    enterMediaRoom(*scope, scope->params().userId);
    EXPECT_GE(port->samples, 1);
    ASSERT_THAT(errorToasts(), ElementsAre(muted));
    EXPECT_EQ(toaster.toasts().back().duration, std::chrono::duration_cast<async::Micros>(5s));
    // The monitor goes on polling: two more seconds bring the total to at least three samples,
    // while the unchanged muted state adds no second toast.
    window.scheduler.advance(2s);
    const int whileConnected = port->samples;
    EXPECT_GE(whileConnected, 3);
    EXPECT_EQ(errorToasts().size(), 1u) << "muted all along: one toast";
    // Dismissed so that the count after the reconnection finds just the toast raised by the new
    // monitor.
    toaster.dismiss(toaster.toasts().back().id);

    inject(trtc::TRTCCloudListener::onTryToReconnect);
    window.scheduler.advance(3s);
    EXPECT_EQ(port->samples, whileConnected) << "no monitor while reconnecting";

    inject(trtc::TRTCCloudListener::onConnectionRecovery);
    // The recovery brings one sample at once, within the 10 ms that inject() lets pass, rather
    // than after a polling interval.
    EXPECT_EQ(port->samples, whileConnected + 1);
    std::size_t mutedToasts = 0;
    // Adds one for each toast with the muted text that isn't closing; the dismissed one may still
    // be in the list but doesn't count.
    for (const auto& t : toaster.toasts()) mutedToasts += t.item.message.toStdString() == muted && !t.closing;
    EXPECT_EQ(mutedToasts, 1u) << "the new monitor tells again";
    std::size_t initialLines = 0;
    for (const std::string& m : log.messages()) initialLines += m.rfind(R"(AudioOutputState: {"reason":"initial")", 0) == 0;
    // Each monitor logs its first sample with the reason "initial", so two lines mean two
    // monitors, one per connection.
    EXPECT_EQ(initialLines, 2u);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, TheHeaderGetsTheStartAndTheLocalQuality) {
    open(params(TavrinUserType::student));
    mount();
    // The value open() put into the room info, handed on unchanged.
    EXPECT_EQ(scope->layout().state().trainingStartTime, 1'700'000'000'000);
    ASSERT_TRUE(scope->layout().state().networkQuality.has_value());
    // Before the room is entered the header already has a quality, "unknown", rather than none at
    // all.
    EXPECT_EQ(app::name(*scope->layout().state().networkQuality), "unknown");

    enterMediaRoom(*scope, scope->params().userId);
    // The stand-in's qualities: 1 excellent ... 6 down, 0 unknown.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "good"}, {2, "good"}, {3, "unstable"}, {4, "bad"}, {5, "bad"}, {6, "down"}, {0, "unknown"}};
    for (const auto& [quality, shown] : cases) {
        SCOPED_TRACE(quality);
        trtc::test::setNetworkQuality(quality);
        window.scheduler.advance(2s);
        EXPECT_EQ(app::name(*scope->layout().state().networkQuality), shown);
    }
}

TEST_F(OngoingViewTest, TheUnmountGivesEverythingBack) {
    open(params(TavrinUserType::student));
    enterMediaRoom(*scope, scope->params().userId);
    mount();
    ASSERT_EQ(port->listeners.size(), 1u);
    // A copy of the shared pointer keeps the listener alive after it is unregistered, so its
    // callback can still be called at the end of the test.
    const auto listener = *port->listeners.begin();
    EXPECT_TRUE(listener->onSystemAudioLoopbackDeviceNameUnsupported);
    // Set to true so that the unmount has something to put back; false below then proves the
    // reset.
    scope->layout().updateHeaderHiddenInPhone(true);
    window.scheduler.advance(10ms);

    view.reset();
    EXPECT_THAT(wakeLock->calls, ElementsAre("acquire", "release"));
    EXPECT_THAT(port->listeners, IsEmpty());
    EXPECT_EQ(port->calls.back(), "unregisterListener");
    EXPECT_FALSE(scope->layout().state().headerHiddenInPhone);
    const int samples = port->samples;
    // Three seconds are well beyond the polling seen while connected, so an unchanged count means
    // that the monitor is gone.
    window.scheduler.advance(3s);
    EXPECT_EQ(port->samples, samples) << "the monitor stopped";
    // The engine's notice after the unmount shows nothing.
    listener->onSystemAudioLoopbackDeviceNameUnsupported();
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, TheLoopBackNoticeIsToastedWhileMounted) {
    open(params(TavrinUserType::consultant));
    mount();
    ASSERT_EQ(port->listeners.size(), 1u);
    (*port->listeners.begin())->onSystemAudioLoopbackDeviceNameUnsupported();
    EXPECT_THAT(errorToasts(), ElementsAre("The current Windows version is too old to capture only this app's audio; "
                                           "it will capture the entire system's audio instead"));
}

// Displaced by another login of the user: the media room is left only when
// the classroom's page is the current one (a dialog over it still counts).
class OngoingViewKickedOutTest : public OngoingViewTest {
protected:
    // Port 0 lets the system choose a free one, and port() tells which. Both addresses must be set
    // before open(), because the session is built with them.
    OngoingViewKickedOutTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    // `backend` belongs to this class and is destroyed before the base destructor runs. The view
    // and the connected session therefore have to go here, while the server they talk to still
    // exists.
    ~OngoingViewKickedOutTest() override {
        view.reset();
        scope.reset();
    }

    backend::Backend backend;
};

TEST_F(OngoingViewKickedOutTest, TheRoomIsLeftOnlyFromTheCurrentPage) {
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "current" : "covered by another page");
        port = std::make_shared<RecordingPort>();
        log.records.clear();
        open(imcubit::paramsOf(imcubit::kLearner));
        // Set before the mount and captured by value, so each round has a fixed answer to whether
        // the classroom's page is the current one.
        scope->setPageCurrentCheck([current] { return current; });
        connectIm(*scope);
        mount();
        ASSERT_TRUE(backend.im().sendType(imcubit::kLearner.userId, -106));
        // The message comes over a real socket, so this waits in real time and runs the virtual
        // scheduler at every check; otherwise its arrival wouldn't be worked through.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            window.scheduler.runUntilIdle();
            return scope->im().state().isKickedOut == true;
        }));
        window.scheduler.advance(10ms);
        EXPECT_EQ(port->count("leaveRoom"), current ? 1u : 0u);
        // When the page is covered, the skipped leave must leave one info line; when it is
        // current, that line must be absent.
        EXPECT_THAT(linesOf(OngoingViewController::kHiddenKickedOutSkipped),
                    current ? std::vector<std::string>{} : std::vector<std::string>{"info"});
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

// The session's own port: the media holder's calls reach the SDK stand-in.
TEST_F(OngoingViewTest, OverTheMediaHolderTheMountReachesTheEngine) {
    open(params(TavrinUserType::teacher));
    enterMediaRoom(*scope, scope->params().userId);
    // Clears what entering the room had called, so the counts below belong to the mount.
    trtc::test::clearCallLog();
    mount(true);
    // The engine's calls wait behind each other, so they need more time than the 10 ms in mount().
    window.scheduler.advance(1s);

    std::vector<std::string> apis;
    for (const auto& call : trtc::test::callsNamed("callExperimentalAPI"))
        apis.push_back(nlohmann::ordered_json::parse(call.args["json"].get<std::string>())["api"].get<std::string>());
    EXPECT_THAT(apis, testing::Contains("setDecoderStrategy"));
    EXPECT_THAT(apis, testing::Contains("setVideoEncodeParamEx"));
    EXPECT_EQ(trtc::test::callsNamed("setNetworkQosParam").size(), 1u);
    bool profile = false;
    for (const std::string& m : log.messages())
        profile = profile || (m.rfind("TrtcEngineNative.setMainStreamProfile: size.width=480", 0) == 0 &&
                              m.find("size.height=300") != std::string::npos && m.find("fps=15") != std::string::npos);
    EXPECT_TRUE(profile) << "the built-in profile without a settings holder";
    for (const std::string& m : log.messages()) EXPECT_EQ(m.rfind("Failed to apply", 0), std::string::npos) << m;
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(OngoingViewTest, AnUnmountWithTheEnginesCallsStillOutLeavesNothingBehind) {
    open(params(TavrinUserType::teacher));
    enterMediaRoom(*scope, scope->params().userId);
    {
        // Done by hand because mount() would let 10 ms pass. Here no time goes by between the
        // mount and the two resets, so the calls are still waiting when view and scope disappear.
        async::Context::Scope in(window.ctx);
        view = std::make_unique<OngoingViewController>(viewServices());
        view->setScope(scope.get());
        view->mount();
    }
    // The locked calls wait behind each other; the view and the session go now.
    view.reset();
    scope.reset();
    // Time for whatever is still queued to run against the gone view and session; it must end
    // without an uncaught error, and the wake lock must be released once.
    window.scheduler.advance(10s);
    EXPECT_THAT(wakeLock->calls, ElementsAre("acquire", "release"));
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST(OngoingMediaPortTest, AGoneHolderEndsEveryCallQuietly) {
    // An empty weak pointer stands for a session that has ended. Calls that return a task must
    // then complete without an error, and queries give no value.
    app::ClassroomTrtcOngoingMediaPort port{std::weak_ptr<app::ClassroomTrtcCubit>()};
    std::vector<QCoro::Task<void>> calls;
    calls.push_back(port.setDecoderStrategy(app::TrtcDecoderStrategy::preferHardware));
    calls.push_back(port.setMainStreamProfile(15, app::TrtcSize{480, 300}));
    calls.push_back(port.setAcousticGainControlEnabled(true));
    calls.push_back(port.updatePreferredDeviceIds("cam", "mic", std::nullopt));
    calls.push_back(port.leaveRoom());
    for (QCoro::Task<void>& call : calls) {
        auto outcome = testsupport::watch(std::move(call));
        // No scheduler is run in this test, so each call has to be finished by the time it
        // returns.
        EXPECT_TRUE(outcome->done && !outcome->error);
    }
    auto state = testsupport::watch(port.getAudioOutputLogState());
    ASSERT_TRUE(state->done && !state->error);
    EXPECT_EQ(*state->value, std::nullopt);
    auto name = testsupport::watch(port.getDeviceName(ClassroomDeviceType::microphone, "mic"));
    ASSERT_TRUE(name->done && !name->error);
    EXPECT_EQ(*name->value, std::nullopt);
    // This one returns no task to watch, so the check is simply that it gets through with no
    // holder behind it.
    port.registerListener(std::make_shared<app::TrtcEngineEventListener>());
}

}  // namespace
