/*
 * Turns classroom IM state changes into presence reports for a student and writes them back
 * through the same IM holder. evaluate() opens or ends a reporting session; inside one, the
 * baseline, the periodic timer, presence changes and reconnections all end in send(), which drops
 * a report while the IM is not connected. current_ holds the newest presence, pending_ a change
 * waiting for its turn, and lastReported_ the last value written. Timer callbacks test the life
 * token before touching the object.
 */
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"

#include <stdexcept>
#include <utility>

#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/logger/logger.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"

namespace app {

const char* presenceReportReasonName(PresenceReportReason reason) {
    switch (reason) {
        case PresenceReportReason::baseline:
            return "baseline";
        case PresenceReportReason::changed:
            return "changed";
        case PresenceReportReason::periodic:
            return "periodic";
        case PresenceReportReason::reconnect:
            return "reconnect";
    }
    return "baseline";
}

std::function<void(bool)> ClassroomPresenceCubitServices::appLifecycleReport(
    const async::Context& context, async::WeakHandle<ClassroomRoomEventReporter> reporter) {
    if (!reporter) return nullptr;
    // The context is captured by address, so it must outlive the returned function; the reporter
    // is looked up again at each call.
    return [context = &context, reporter](bool isBackground) {
        ClassroomRoomEventReporter* target = reporter.get();
        if (!target) return;
        async::spawn(*context, [&] { return target->reportAppLifecycle(isBackground); });
    };
}

ClassroomPresenceCubit::ClassroomPresenceCubit(ClassroomImCubit& im, ClassroomPresenceCubitServices services)
    : state::Cubit<ClassroomPresenceCubitState>("ClassroomPresenceCubit", ClassroomPresenceCubitState{},
                                                state::EmitMode::always, services.observer),
      im_(im.handle()),
      services_(std::move(services)),
      isStudent_(im.params().userType == TavrinUserType::student) {
    // The observer, nowMillis and reportAppLifecycle may stay empty. The check reads services_
    // because the parameter has already been moved from.
    if (!services_.context || !services_.logger || !services_.currentPresence || !services_.listenPresence ||
        !services_.readNoticeEnabled || !services_.readSyncInterval)
        throw std::invalid_argument(
            "ClassroomPresenceCubit needs a context, a logger, a presence source and the two flag readers");
    async::Context::Scope scope(*services_.context);
    imSub_ = im.listen([this](const ClassroomImCubitState& s) { evaluate(s); });
    // Covers a training already under way, which would otherwise wait for the next IM state before
    // reporting starts.
    evaluate(im.state());
}

ClassroomPresenceCubit::~ClassroomPresenceCubit() {
    close();
    life_.end();
}

std::int64_t ClassroomPresenceCubit::nowMillis() const {
    if (services_.nowMillis) return services_.nowMillis();
    return services_.context->clock().nowMicros() / 1000;
}

void ClassroomPresenceCubit::cancelTimer(std::optional<async::TimerId>& timer) {
    // The id is cleared before the cancel call, so the same timer is not cancelled twice.
    if (timer) services_.context->scheduler().cancel(*std::exchange(timer, std::nullopt));
}

void ClassroomPresenceCubit::evaluate(const ClassroomImCubitState& imState) {
    if (!isStudent_) return;
    const ClassroomImCubit* im = im_.get();
    // Runs before start() so that a connection arriving in the same state as the training gives
    // one baseline report and not a reconnect report as well.
    checkConnection(im && im->isConnected());
    const bool runs = imState.state.isTrainingStarted == true && imState.state.isTrainingClosed != true;
    if (!runs) {
        // The flag is read once per training, at the first state that shows it running, and
        // forgotten when it no longer runs. A config change in mid-training therefore has no
        // effect until the next one.
        noticeEnabled_.reset();
    } else if (!noticeEnabled_) {
        noticeEnabled_ = services_.readNoticeEnabled();
        if (!*noticeEnabled_)
            services_.logger->info(
                "ClassroomPresenceCubit: the student presence notice is disabled by the remote config, skip reporting "
                "the app presence.");
    }
    const bool wanted = runs && noticeEnabled_ == true;
    if (wanted && !reporting_)
        start();
    else if (!wanted && reporting_)
        stop();
}

void ClassroomPresenceCubit::checkConnection(bool connected) {
    if (lastConnected_ == connected) return;
    lastConnected_ = connected;
    if (!reporting_) return;
    if (connected) {
        services_.logger->info("ClassroomPresenceCubit: the classroom IM is connected, resending the app presence.");
        // Sends even an unchanged value. A change that send() dropped during the disconnection is
        // still in current_, so this also delivers it.
        if (current_) send(*current_, PresenceReportReason::reconnect);
    } else {
        services_.logger->info(
            "ClassroomPresenceCubit: the classroom IM is disconnected, pause reporting the app presence until it is "
            "reconnected.");
    }
}

void ClassroomPresenceCubit::start() {
    if (isClosed()) return;
    // Must precede the subscription and the baseline, because onPresence() and send() both ignore
    // calls while it is false.
    reporting_ = true;
    period_ = services_.readSyncInterval();
    current_ = services_.currentPresence();
    pending_.reset();
    // Values left from an earlier session would otherwise suppress or delay the first change of
    // this one.
    lastReported_.reset();
    lastReportedAt_.reset();
    async::Context::Scope scope(*services_.context);
    presenceSub_ = services_.listenPresence([this](AppPresence p) { onPresence(p); });
    services_.logger->info(
        "ClassroomPresenceCubit: start reporting the app presence. interval: " + std::to_string(period_.count()) +
        "s, current presence: " + appPresenceName(*current_) + ".");
    emit(state::copyWith(state(), [](ClassroomPresenceCubitState& s) { s.isReporting = true; }));
    if (period_.count() <= 0)
        services_.logger->info(
            "ClassroomPresenceCubit: the periodic presence report is disabled by the remote config.");
    else
        schedulePeriodic();
    send(*current_, PresenceReportReason::baseline);
}

void ClassroomPresenceCubit::schedulePeriodic() {
    async::Context::Scope scope(*services_.context);
    const std::weak_ptr<void> life = life_.weak();
    periodicTimer_ = services_.context->scheduler().callAfter(period_, [this, life] {
        if (!async::stillAlive(life)) return;
        periodicTimer_.reset();
        if (!reporting_) return;
        // Rearms before sending, so that a stop() happening during send() finds the new timer id
        // and cancels it.
        schedulePeriodic();
        if (current_) send(*current_, PresenceReportReason::periodic);
    });
}

void ClassroomPresenceCubit::send(AppPresence presence, PresenceReportReason reason) {
    ClassroomImCubit* im = im_.get();
    if (isClosed() || !reporting_ || !im || !im->isConnected()) return;
    ClassroomImState delta;
    delta.studentPresence = presence;
    try {
        im->syncState(delta);
    } catch (...) {
        services_.logger->debug("ClassroomPresenceCubit: failed to sync the app presence. " +
                                Logger::describe(std::current_exception()) + "\n");
        // lastReported_ and its time stay as they were, so a failed write does not count as a
        // report when the next change is compared or spaced.
        return;
    }
    lastReported_ = presence;
    lastReportedAt_ = nowMillis();
    services_.logger->info(std::string("ClassroomPresenceCubit: reported the app presence (") +
                           presenceReportReasonName(reason) + "): " + appPresenceName(presence) + ".");
    if (state().presence != presence)
        emit(state::copyWith(state(), [&](ClassroomPresenceCubitState& s) { s.presence = presence; }));
}

void ClassroomPresenceCubit::onPresence(AppPresence presence) {
    if (!reporting_ || current_ == presence) return;
    current_ = presence;
    scheduleChangeReport(presence);
    // Not subject to the spacing of IM reports: each accepted change is passed on at once, whether
    // or not the IM is connected.
    if (services_.reportAppLifecycle) services_.reportAppLifecycle(presence == AppPresence::background);
}

void ClassroomPresenceCubit::scheduleChangeReport(AppPresence presence) {
    pending_ = presence;
    if (changeTimer_) return;
    std::int64_t delay = 0;
    // With the last report at 10000 ms, a change at 10300 waits 1000 - 300 = 700 ms. Another at
    // 10500 just replaces pending_, and the timer sends the newest value at about 11000. A change
    // at 11200 gives -200 and goes out directly.
    if (lastReportedAt_) delay = kChangeReportSpacing.count() - (nowMillis() - *lastReportedAt_);
    if (delay <= 0) {
        flushChange();
        return;
    }
    async::Context::Scope scope(*services_.context);
    const std::weak_ptr<void> life = life_.weak();
    changeTimer_ = services_.context->scheduler().callAfter(std::chrono::milliseconds(delay), [this, life] {
        if (!async::stillAlive(life)) return;
        changeTimer_.reset();
        flushChange();
    });
}

void ClassroomPresenceCubit::flushChange() {
    const std::optional<AppPresence> presence = std::exchange(pending_, std::nullopt);
    // Going to the background and back within the wait ends at the value already reported, so
    // nothing is sent.
    if (!presence || presence == lastReported_) return;
    send(*presence, PresenceReportReason::changed);
}

void ClassroomPresenceCubit::stop() {
    if (!reporting_) return;
    reporting_ = false;
    cancelTimer(periodicTimer_);
    cancelTimer(changeTimer_);
    presenceSub_.cancel();
    current_.reset();
    pending_.reset();
    services_.logger->info("ClassroomPresenceCubit: stop reporting the app presence.");
    if (!isClosed())
        emit(state::copyWith(state(), [](ClassroomPresenceCubitState& s) {
            s.isReporting = false;
            s.presence.reset();
        }));
}

void ClassroomPresenceCubit::close() {
    if (isClosed()) return;
    // Comes before the base close so that the final state, with isReporting false, can still be
    // emitted.
    stop();
    imSub_.cancel();
    state::Cubit<ClassroomPresenceCubitState>::close();
}

}  // namespace app
