/*
 * Turns changes of a mounted session's state into work on the media room, the reporter and the
 * header. The constructor registers the effects; the first, through attach(), sets port_, logger_
 * and texts_ and subscribes to the state holders, whose changes call readRoomInfo() and then
 * refresh() to read the keys again. session() is the common gate and stays null until attach() has
 * set port_. Settings go through startOnPort() to the static coroutine runOnPort(), and the leaves
 * of a dismissed room or a closed trial through leaveOrLogDebug(), so a failure ends in the log.
 */
#include "feature/parts/classroom/ongoing/view/ongoing_view_controller.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "core/sls/sls_log.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_audio_output_log_monitor.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/plugins/wake_lock.h"

namespace app {
namespace {

constexpr std::chrono::seconds kMutedToastDuration{5};

}  // namespace

OngoingViewController::OngoingViewController(QObject* parent) : OngoingViewController(ViewServices(), parent) {}

// The scope effect comes first because it sets port_, without which session() is null and the
// other bodies do nothing. The keys below hold the session pointer beside the watched value, so a
// new session runs a body again even when the value is the same.
OngoingViewController::OngoingViewController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The session: its holders' changes re-read every key below.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });

    // 1. The audio output, while the media room is connected.
    effect(
        [this] {
            ClassroomScope* s = session();
            return std::make_pair(s, s ? s->trtc().state().status : TrtcEngineConnectionStatus::disconnected);
        },
        [this] { return startAudioOutputMonitor(); });

    // 2. Displaced by another device.
    effect(
        [this] {
            ClassroomScope* s = session();
            return std::make_pair(s, s && s->im().state().isKickedOut.value_or(false));
        },
        [this] {
            ClassroomScope* s = session();
            if (!s || !s->im().state().isKickedOut.value_or(false)) return;
            // The page is checked only when this body runs. It is not in the key, so uncovering
            // the page later does not start the leave by itself.
            if (s->isPageCurrent())
                startOnPort([](OngoingMediaPort& port) { return port.leaveRoom(); },
                            "Failed to leave the TRTC room for a kicked-out classroom.");
            else
                logger_->info(kHiddenKickedOutSkipped);
        });

    // 3. The session's end, once per reporter (a new token has a new one).
    effect(
        [this] {
            ClassroomScope* s = session();
            const bool closed = s && s->im().state().state.isTrainingClosed.value_or(false);
            // The reporter's address joins the key only once the training is closed: from then on
            // a new reporter changes the key and gets its own report, while before the close the
            // slot is null.
            return std::make_tuple(s, closed, closed ? &s->reporter() : nullptr);
        },
        [this] {
            ClassroomScope* s = session();
            if (!s || !s->im().state().state.isTrainingClosed.value_or(false)) return;
            ClassroomRoomEventReporter& reporter = s->reporter();
            async::spawn(*this->services().context(), [&reporter] { return reporter.reportSessionEnded(); });
        });

    // 4. A trial's coach goes once the training is closed.
    effect(
        [this] {
            ClassroomScope* s = session();
            return std::make_pair(s, s && s->im().state().state.isTrainingClosed.value_or(false));
        },
        [this] {
            ClassroomScope* s = session();
            if (!s || !s->im().state().state.isTrainingClosed.value_or(false)) return;
            const ClassroomParams& params = s->params();
            if (!params.isTrial || params.userType != TavrinUserType::teacher) return;
            if (const auto& track = s->windowServices().track) {
                SlsLog event;
                event.event = kTrialTeacherKickedEvent;
                event.extra = {{"bizId", params.bizId}, {"userType", std::string(params.userType.name())}};
                track(std::move(event));
            }
            kickTeacherOut();
        });

    // 5. The engine's notice that only the whole system's audio can be captured.
    effect([this] { return session(); },
           [this]() -> std::function<void()> {
               if (!session()) return {};
               auto listener = std::make_shared<TrtcEngineEventListener>();
               // The callback keeps the view's handle, not the controller, and uses the locale
               // only after alive(), because a shared listener can outlive the view.
               listener->onSystemAudioLoopbackDeviceNameUnsupported = [view = handle(), locale = &scope_->locale()] {
                   if (view.alive())
                       view.toast().error(locale->t().classroom_ongoing.systemAudioLoopback.deviceNameUnsupported());
               };
               // The cleanup needs the very port that took the listener; by then port_ may have
               // been reset or replaced for a new scope.
               std::shared_ptr<OngoingMediaPort> port = port_;
               port->registerListener(listener);
               return [port, listener] { port->unregisterListener(listener); };
           });

    // 6. A dismissed room is left once it is disconnected.
    effect(
        [this] {
            ClassroomScope* s = session();
            if (!s) return std::make_tuple(s, false, TrtcEngineConnectionStatus::disconnected);
            const ClassroomTrtcCubitState& media = s->trtc().state();
            return std::make_tuple(s, media.isRoomDismissed, media.status);
        },
        [this] {
            ClassroomScope* s = session();
            if (!s) return;
            const ClassroomTrtcCubitState& media = s->trtc().state();
            // Both values are in the key, so the later of the two starts the leave: (true,
            // connected) runs this body and does nothing, then (true, disconnected) leaves.
            if (media.isRoomDismissed && media.status == TrtcEngineConnectionStatus::disconnected)
                stopTrtcSession();
        });

    // 7. The header's training start.
    effect([this] { return session(); },
           [this] {
               ClassroomScope* s = session();
               if (!s) return;
               // The start time may be missing, and the header is then left alone. The key is the
               // session only, so a later change of the time does not run this again.
               const std::optional<ClassroomRoomInfo>& info = s->classroom().state().roomInfo;
               if (info && info->startTime) s->layout().updateHeaderTrainingStartTime(*info->startTime);
           });

    // 8. The header's network quality.
    effect(
        [this] {
            ClassroomScope* s = session();
            return std::make_pair(s, s ? s->trtc().state().localUser.networkQuality : TrtcEngineNetworkQuality::unknown);
        },
        [this] {
            ClassroomScope* s = session();
            if (!s) return;
            s->layout().updateHeaderNetworkQuality(
                classroomLayoutNetworkQualityOf(s->trtc().state().localUser.networkQuality));
        });

    // 9. A header hidden by the phone layout is shown again.
    effect(
        [this] {
            ClassroomScope* s = session();
            return std::make_pair(s, s && s->layout().state().headerHiddenInPhone);
        },
        [this]() -> std::function<void()> {
            ClassroomScope* s = session();
            if (!s || !s->layout().state().headerHiddenInPhone) return {};
            // The work is in the cleanup: a hidden header only prepares it. The lambda keeps its
            // own QPointer, so it acts on the scope that hid the header, even if scope_ has
            // changed, and does nothing once that scope is gone.
            return [scope = scope_] {
                if (scope && scope->isMounted()) scope->layout().updateHeaderHiddenInPhone(false);
            };
        });

    // 10. The display stays awake.
    effect([this] { return session(); },
           [this]() -> std::function<void()> {
               ClassroomScope* s = session();
               std::shared_ptr<WakeLock> lock = s ? s->windowServices().wakeLock : nullptr;
               if (!lock) return {};
               lock->acquire();
               return [lock] { lock->release(); };
           });

    // 11-19. The media settings.
    settingEffect(&SettingsCubitState::decoderStrategy, &OngoingMediaPort::setDecoderStrategy,
                  TavrinRoomEventConfigKey::decoderStrategy, kDecoderStrategyFailed);
    settingEffect(&SettingsCubitState::encoderStrategy, &OngoingMediaPort::setEncoderStrategy,
                  TavrinRoomEventConfigKey::encoderStrategy, kEncoderStrategyFailed);
    // Resolution and fps share one effect because they go to the room in one call: changing only
    // the fps, say from 15 to 30, sends the unchanged size with it.
    effect(
        [this] {
            ClassroomScope* s = session();
            const SettingsCubitState& values = settings();
            return std::make_tuple(s, values.mainStreamResolution(), values.mainStreamFps());
        },
        [this] {
            if (!session()) return;
            const GrowthbookStreamResolution resolution = settings().mainStreamResolution();
            const std::int64_t fps = settings().mainStreamFps();
            startOnPort(
                [fps, size = TrtcSize{resolution.width, resolution.height}](OngoingMediaPort& port) {
                    return port.setMainStreamProfile(fps, size);
                },
                kMainStreamProfileFailed);
        });
    settingEffect(&SettingsCubitState::networkQosPreference, &OngoingMediaPort::setNetworkQosPreference,
                  TavrinRoomEventConfigKey::networkQosPreference, kNetworkQosFailed);
    settingEffect(&SettingsCubitState::isVirtualBackgroundEnabled, &OngoingMediaPort::setVirtualBackgroundEnabled,
                  TavrinRoomEventConfigKey::virtualBackground, kVirtualBackgroundFailed);
    settingEffect(&SettingsCubitState::isAcousticEchoCancellationEnabled,
                  &OngoingMediaPort::setAcousticEchoCancellationEnabled, TavrinRoomEventConfigKey::echoCancellation,
                  kEchoCancellationFailed);
    settingEffect(&SettingsCubitState::isAcousticNoiseSuppressionEnabled,
                  &OngoingMediaPort::setAcousticNoiseSuppressionEnabled, TavrinRoomEventConfigKey::aiNoiseReduction,
                  kNoiseSuppressionFailed);
    settingEffect(&SettingsCubitState::isAcousticGainControlEnabled, &OngoingMediaPort::setAcousticGainControlEnabled,
                  TavrinRoomEventConfigKey::automaticGainControl, kGainControlFailed);
    // The ids share one effect too: a change of the speaker alone hands all three to the room and
    // to the reporter.
    effect(
        [this] {
            ClassroomScope* s = session();
            const SettingsCubitState& values = settings();
            return std::make_tuple(s, values.microphoneDeviceId(), values.cameraDeviceId(), values.speakerDeviceId());
        },
        [this] { applyDeviceIds(); });
}

// Unmounts here, while the members still exist, because cleanups such as the one from attach()
// write to changes_ and port_.
OngoingViewController::~OngoingViewController() { unmount(); }

void OngoingViewController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    // The pointer is set before the signal so that a handler reads the new scope, and the room
    // info is read before refresh() because session() depends on hasRoomInfo_.
    scope_ = scope;
    Q_EMIT scopeChanged();
    readRoomInfo();
    refresh();
}

ClassroomScope* OngoingViewController::session() const {
    // The QPointer reads null once the scope is destroyed. A closed window context gives null as
    // well, since the effect bodies dereference services().context() without checking it again.
    if (!scope_ || !scope_->isMounted() || !hasRoomInfo_ || !port_ || !services().context()) return nullptr;
    return scope_.data();
}

void OngoingViewController::readRoomInfo() {
    const bool has = scope_ && scope_->isMounted() && scope_->classroom().state().roomInfo.has_value();
    if (has == hasRoomInfo_) return;
    hasRoomInfo_ = has;
    Q_EMIT hasRoomInfoChanged();
}

const SettingsCubitState& OngoingViewController::settings() const {
    // Static, so that the returned reference stays valid. Callers copy the values they pass on,
    // since the state can change while the started work is still running.
    static const SettingsCubitState defaults;
    SettingsCubit* holder = scope_ ? scope_->windowServices().settings : nullptr;
    return holder ? holder->state() : defaults;
}

std::function<void()> OngoingViewController::attach(ClassroomScope& scope) {
    readRoomInfo();
    if (!scope.isMounted()) return {};
    logger_ = &scope.logger();
    texts_ = std::make_shared<LocaleTextLookup>(scope.locale());
    // The port gets a weak pointer and does not keep the media holder alive by itself.
    // weak_from_this() gives an empty one unless a shared_ptr owns the holder, and the port's
    // calls would then do nothing.
    port_ = testPort_ ? testPort_ : std::make_shared<ClassroomTrtcOngoingMediaPort>(scope.trtc().weak_from_this());
    // Each build reads the room info again; the holders' changes rebuild.
    const auto rebuild = [this] {
        readRoomInfo();
        refresh();
    };
    // The listeners capture this, so their subscriptions are kept in changes_, which the cleanup
    // clears. The classroom holder is not subscribed to here; its room info is read again whenever
    // one of these changes.
    changes_.push_back(scope.trtc().listen([rebuild](const ClassroomTrtcCubitState&) { rebuild(); }));
    changes_.push_back(scope.im().listen([rebuild](const ClassroomImCubitState&) { rebuild(); }));
    changes_.push_back(scope.layout().listen([rebuild](const ClassroomLayoutCubitState&) { rebuild(); }));
    if (SettingsCubit* holder = scope.windowServices().settings)
        changes_.push_back(holder->listen([rebuild](const SettingsCubitState&) { rebuild(); }));
    // The subscriptions go first, so no rebuild can come from them while the port is dropped. With
    // port_ null, session() is null too.
    return [this] {
        changes_.clear();
        port_.reset();
    };
}

std::function<void()> OngoingViewController::startAudioOutputMonitor() {
    ClassroomScope* s = session();
    if (!s || s->trtc().state().status != TrtcEngineConnectionStatus::connected) return {};
    const async::Context& context = *services().context();
    auto onMuted = [view = handle(), locale = &s->locale()] {
        view.toast().error(locale->t().classroom.trtc.audioOutput.systemMuted(),
                           std::chrono::duration_cast<async::Micros>(kMutedToastDuration));
    };
    auto sampler = [port = port_] { return port->getAudioOutputLogState(); };
    // The monitor's timer runs on the window's scheduler: the monitor goes
    // when the view unmounts or when the window closes, whichever is first
    // (the window's QML may outlive its runtime).
    auto monitor = std::make_shared<std::unique_ptr<ClassroomAudioOutputLogMonitor>>(
        std::make_unique<ClassroomAudioOutputLogMonitor>(std::move(onMuted), std::move(sampler),
                                                         ClassroomAudioOutputLogMonitorServices{&context, logger_}));
    async::spawn(context, [&monitor] { return (*monitor)->start(); });
    const async::ContextRef window = async::ContextRef::of(context);
    // The window's close and the view's cleanup share one slot: the first empties it, and a second
    // reset() of an empty unique_ptr does nothing. The cleanup also removes this handler, so
    // handlers do not pile up over reconnects.
    const std::uint64_t closing = window.onClose([monitor] { monitor->reset(); });
    return [monitor, window, closing] {
        window.removeOnClose(closing);
        monitor->reset();
    };
}

// Both the key and the body call the getter read, and apply is the port method taking the same
// type. When echo cancellation goes from true to false, the key goes from (s, true) to (s, false),
// and the body calls setAcousticEchoCancellationEnabled(false) and then reports false under
// echoCancellation.
template <typename T>
void OngoingViewController::settingEffect(T (SettingsCubitState::*read)() const,
                                          QCoro::Task<void> (OngoingMediaPort::*apply)(T),
                                          std::optional<TavrinRoomEventConfigKey> key, const char* failure) {
    effect([this, read] { return std::make_pair(session(), (settings().*read)()); },
           [this, read, apply, key, failure] {
               ClassroomScope* s = session();
               if (!s) return;
               const T value = (settings().*read)();
               // This only starts the call, so the report below is made whether or not the room
               // accepts the setting.
               startOnPort([apply, value](OngoingMediaPort& port) { return (port.*apply)(value); }, failure);
               if (!key) return;
               ClassroomRoomEventReporter& reporter = s->reporter();
               async::spawn(*services().context(),
                            [&reporter, key, value] { return reporter.reportConfigChanged(*key, value); });
           });
}

void OngoingViewController::applyDeviceIds() {
    ClassroomScope* s = session();
    if (!s) return;
    const SettingsCubitState& values = settings();
    const std::optional<std::string> microphone = values.microphoneDeviceId();
    const std::optional<std::string> camera = values.cameraDeviceId();
    const std::optional<std::string> speaker = values.speakerDeviceId();
    startOnPort(
        [camera, microphone, speaker](OngoingMediaPort& port) {
            // The port wants the camera first, while the reports below begin with the microphone.
            // All three have the same type, so the compiler would not notice a swap.
            return port.updatePreferredDeviceIds(camera, microphone, speaker);
        },
        kDeviceIdsFailed);
    // The names are looked up later; reports of one key keep their order.
    ClassroomRoomEventReporter& reporter = s->reporter();
    const auto reportDeviceSwitch = [&](const std::optional<std::string>& deviceId, ClassroomDeviceType deviceType,
                                        TavrinRoomEventConfigKey key) {
        RoomEventDeviceNameLookup lookup = [port = port_](ClassroomDeviceType type, std::string id) {
            return port->getDeviceName(type, std::move(id));
        };
        // Everything is captured by value, so the resolver needs neither the controller nor these
        // locals when it runs. The shared texts_ stays valid even if a new scope has replaced it.
        ClassroomRoomEventReporter::ConfigResolver resolver = [deviceId, deviceType, lookup, texts = texts_,
                                                               logger = logger_] {
            return resolveRoomEventDeviceName(deviceId, deviceType, lookup, *texts, *logger);
        };
        // The lambda refers to locals, so this relies on spawn() calling it before returning, as
        // the monitor's start above does.
        async::spawn(*services().context(), [&] { return reporter.reportConfigChangedResolved(key, resolver); });
    };
    reportDeviceSwitch(microphone, ClassroomDeviceType::microphone, TavrinRoomEventConfigKey::microphoneDevice);
    reportDeviceSwitch(camera, ClassroomDeviceType::camera, TavrinRoomEventConfigKey::cameraDevice);
    reportDeviceSwitch(speaker, ClassroomDeviceType::speaker, TavrinRoomEventConfigKey::speakerDevice);
}

// Callers check session() first, which ensures that port_ is set; runOnPort() dereferences it
// unchecked.
void OngoingViewController::startOnPort(std::function<QCoro::Task<void>(OngoingMediaPort&)> call, const char* failure) {
    launch(&runOnPort, port_, std::move(call), logger_, failure);
}

QCoro::Task<void> OngoingViewController::runOnPort(ViewHandle view, std::shared_ptr<OngoingMediaPort> port,
                                                   std::function<QCoro::Task<void>(OngoingMediaPort&)> call,
                                                   Logger* logger, const char* failure) {
    // The call itself is inside the try, so an exception thrown before it returns a task is logged
    // as well.
    try {
        QCoro::Task<void> applying = call(*port);
        co_await std::move(applying);
    } catch (...) {
        // The logger is the window's: nothing once it has gone.
        if (view.services().open()) logger->handle(std::current_exception(), currentStackTrace(), failure);
    }
}

void OngoingViewController::stopTrtcSession() {
    launch(&leaveOrLogDebug, std::function<QCoro::Task<void>()>([port = port_] { return port->leaveRoom(); }), logger_,
           "Failed to stop TRTC room after room dismissed: ");
}

void OngoingViewController::kickTeacherOut() {
    launch(&leaveOrLogDebug, std::function<QCoro::Task<void>()>([scope = scope_] {
               // The scope is checked when the leave starts. leaveOrLogDebug() catches this
               // exception and logs it like a failed leave.
               if (!scope) throw std::logic_error("The classroom screen went before the coach was taken out.");
               return scope->leaveClassroom();
           }),
           logger_, "Failed to kick the teacher out of the closed trial classroom: ");
}

// The failure text ends with a colon and a space because the error's description is joined
// straight to it.
QCoro::Task<void> OngoingViewController::leaveOrLogDebug(ViewHandle view, std::function<QCoro::Task<void>()> leave,
                                                         Logger* logger, const char* failure) {
    try {
        QCoro::Task<void> leaving = leave();
        co_await std::move(leaving);
    } catch (...) {
        if (view.services().open())
            logger->debug(failure + Logger::describe(std::current_exception()) + "\n" + currentStackTrace());
    }
}

}  // namespace app
