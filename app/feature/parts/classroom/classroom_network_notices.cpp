/*
 * Turns connectivity changes, network quality updates and messages from the counterpart into
 * warnings that appear once per episode, and logs a periodic quality summary.
 * onConnectivityChanged() keeps offline_, while onNetworkQuality() drives reporting_ and feeds the
 * samples that logSummary() drains. The two flags rank the notices: being offline silences the
 * local poor-network notice, and either flag silences the counterpart's. While the local network
 * is poor, a heartbeat message repeats the fact to the counterpart, whose onNormalMessage()
 * handles it. Timers are set through callAfter(), which drops callbacks once this object or its
 * context has ended.
 */
#include "feature/parts/classroom/classroom_network_notices.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/logger/logger.h"
#include "feature/parts/classroom/im/im_messages.h"
#include "json/strict.h"
#include "trtc_codes/network_quality_label.h"

namespace app {

namespace {

constexpr const char* kOfflineKey = "classroom_ongoing.network.offline";
constexpr const char* kOfflineText = "The current network is disconnected";
constexpr const char* kLocalPoorKey = "classroom_ongoing.network.localPoor";
constexpr const char* kLocalPoorText = "Poor Network Connection";
constexpr const char* kCounterpartPoorKey = "classroom_ongoing.network.counterpartPoor";
constexpr const char* kCounterpartPoorText = "The other participant\u2019s network quality is poor";

bool isBadQuality(TrtcEngineNetworkQuality quality) {
    return quality == TrtcEngineNetworkQuality::bad || quality == TrtcEngineNetworkQuality::veryBad ||
           quality == TrtcEngineNetworkQuality::down;
}

// A label lookup that throws std::out_of_range falls back to the enumerator's name, so one
// untranslated quality doesn't cost the whole summary line.
std::string qualityLabel(TrtcEngineNetworkQuality quality, const TextLookup* texts) {
    if (texts) {
        try {
            return label(quality, *texts);
        } catch (const std::out_of_range&) {
        }
    }
    return std::string(name(quality));
}

// The training window first; the main window when none took the notice.
QCoro::Task<void> deliverToast(std::shared_ptr<ClassroomTrainingToastPort> port,
                               std::function<void(const std::string&)> warningToast, Logger* logger,
                               std::string message) {
    // Stays false when the offer throws, so a failing training window still leads to the main
    // window's toast. The port, the callback and the message are parameters by value, which keeps
    // them alive in the coroutine across the await.
    bool delivered = false;
    try {
        auto offer = port->notifyToast(message);
        delivered = co_await std::move(offer);
    } catch (...) {
        logger->warning("networkQuality: failed to offer a notice to the training window", std::current_exception());
    }
    if (!delivered && warningToast) warningToast(message);
}

}  // namespace

// The enumerator values carry meaning here: a worse quality needs a higher number, and values of
// zero or less stay out of the best and worst range kept by add().
int networkQualitySeverity(TrtcEngineNetworkQuality quality) { return static_cast<int>(quality); }

// ---------------------------------------------------------------- samples

void NetworkQualitySamples::add(TrtcEngineNetworkQuality quality) {
    ++counts[quality];
    ++total;
    // The first sample has no predecessor and is no switch. The series good, bad, bad, good counts
    // two.
    if (last && *last != quality) ++switches;
    last = quality;
    const int severity = networkQualitySeverity(quality);
    // Such a sample still counts towards the total, the shares and the switches, but not towards
    // the range.
    if (severity <= 0) return;
    if (severity > worst) worst = severity;
    // A best of 0 means that no rated sample has come yet. Severities 2, 5, 3 leave best at 2 and
    // worst at 5, which drain() reports as a fluctuation of 3.
    if (best == 0 || best > severity) best = severity;
}

std::string NetworkQualitySamples::drain(const TextLookup* texts) {
    // Reading and resetting are one step, so the next sample starts a new window with no previous
    // quality to compare with.
    const NetworkQualitySamples drained = std::exchange(*this, NetworkQualitySamples{});
    if (drained.total == 0) return "samples=0";
    std::string items;
    // Walks the fixed list of qualities instead of the map, which gives each summary the same
    // order.
    for (const TrtcEngineNetworkQuality quality : kTrtcEngineNetworkQualities) {
        const auto it = drained.counts.find(quality);
        if (it == drained.counts.end() || it->second <= 0) continue;
        // Each share is rounded by itself, so the sum can miss 100: three samples of three
        // different qualities give 33% each, 99% together.
        const long percent = std::lround(it->second * 100.0 / drained.total);
        if (!items.empty()) items += ", ";
        items += qualityLabel(quality, texts) + " " + std::to_string(percent) + "%";
    }
    const int fluctuation = drained.best > 0 ? drained.worst - drained.best : 0;
    return "samples=" + std::to_string(drained.total) + ", quality=[" + items +
           "], fluctuation=" + std::to_string(fluctuation) + ", switches=" + std::to_string(drained.switches);
}

// ---------------------------------------------------------------- notices

ClassroomNetworkNotices::ClassroomNetworkNotices(ClassroomNetworkNoticesServices services)
    : services_(std::move(services)) {
    if (!services_.context || !services_.logger)
        throw std::invalid_argument("ClassroomNetworkNotices needs a context and a logger");
}

ClassroomNetworkNotices::~ClassroomNetworkNotices() {
    // Ended before the timers are cancelled, so a callback that is already due finds the token
    // expired and never reaches the captured this.
    life_.end();
    cancelTimer(heartbeatTimer_);
    cancelTimer(counterpartNoticeTimer_);
    cancelTimer(summaryTimer_);
}

// Takes the member by reference and empties it before the cancel; a call without a running timer
// does nothing.
void ClassroomNetworkNotices::cancelTimer(std::optional<async::TimerId>& timer) {
    if (timer) services_.context->scheduler().cancel(*std::exchange(timer, std::nullopt));
}

async::TimerId ClassroomNetworkNotices::callAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::weak_ptr<void> alive = life_.weak();
    const async::Context* ctx = services_.context;
    return ctx->scheduler().callAfter(delay, [alive, ctx, fn = std::move(fn)] {
        // The token is tested first, and both values are captured by copy, so the guard itself
        // reads no member of an object that may be gone.
        if (!async::stillAlive(alive) || ctx->isClosed()) return;
        async::Context::Scope scope(*ctx);
        fn();
    });
}

std::string ClassroomNetworkNotices::text(const std::string& key, const std::string& fallback) const {
    if (!services_.texts) return fallback;
    return services_.texts->lookup(key).value_or(fallback);
}

void ClassroomNetworkNotices::showWindowToast(const std::string& key, const std::string& fallback) {
    std::string message = text(key, fallback);
    // Without a training window port the toast is shown synchronously; with one, the offer has to
    // be awaited and runs as a spawned task.
    if (!services_.trainingToast) {
        if (services_.warningToast) services_.warningToast(message);
        return;
    }
    async::Context::Scope scope(*services_.context);
    async::spawn(*services_.context, deliverToast(services_.trainingToast, services_.warningToast,
                                                  services_.logger, std::move(message)));
}

// ---------------------------------------------------------------- connectivity

void ClassroomNetworkNotices::onConnectivitySubscribeFailed(std::exception_ptr error) {
    // A latch: nothing below clears it, and later connectivity changes are ignored. offline_ goes
    // back to false because a stale true would suppress the poor-network notices for good.
    connectivityDisabled_ = true;
    offline_ = false;
    services_.logger->warning("connectivity: failed to subscribe to connectivity changes, disabling offline prompt",
                              error);
}

void ClassroomNetworkNotices::onConnectivityStreamFailed(std::exception_ptr error) {
    connectivityDisabled_ = true;
    offline_ = false;
    services_.logger->warning("connectivity: failed to watch the connectivity state, disabling offline prompt", error);
}

void ClassroomNetworkNotices::onConnectivityChanged(const ConnectionKinds& kinds) {
    if (connectivityDisabled_) return;
    // Stores the new state and yields the old one, so only the step from online to offline
    // notifies. Online, offline, offline, online, offline gives two notices.
    const bool wasOffline = std::exchange(offline_, !isOnline(kinds));
    if (wasOffline || !offline_) return;
    services_.logger->info("connectivity: local network is offline, notifying user");
    // The counterpart isn't told, as there is no network to send over. Ending the report also
    // means that a connection which comes back poor is announced anew.
    stopLocalPoorNetworkReporting(false);
    showWindowToast(kOfflineKey, kOfflineText);
}

// ---------------------------------------------------------------- local poor network

void ClassroomNetworkNotices::onNetworkQuality(const ClassroomTrtcCubitState& state) {
    checkLocalPoorNetwork(state);
    addSamples(state);
}

void ClassroomNetworkNotices::checkLocalPoorNetwork(const ClassroomTrtcCubitState& state) {
    if (offline_) {
        stopLocalPoorNetworkReporting(false);
        return;
    }
    const TrtcEngineNetworkQuality quality = state.localUser.networkQuality;
    // Every quality other than bad, veryBad and down ends the report, including one that carries
    // no rating.
    if (!isBadQuality(quality)) {
        stopLocalPoorNetworkReporting(true);
        return;
    }
    // Updates keep coming while the quality is bad; the toast and the first message belong to the
    // first of them, and the heartbeat does the repeating.
    if (reporting_) return;
    reporting_ = true;
    services_.logger->info("networkQuality: local network quality is poor, quality=" + std::string(name(quality)));
    showWindowToast(kLocalPoorKey, kLocalPoorText);
    sendNetworkQuality(true);
    armHeartbeat();
}

void ClassroomNetworkNotices::armHeartbeat() {
    cancelTimer(heartbeatTimer_);
    // One-shot timers that re-arm themselves. A counterpart running this same code drops its
    // notice after kCounterpartNoticeLife without news, so the period has to stay below that life,
    // or one long episode would be announced repeatedly.
    heartbeatTimer_ = callAfter(kHeartbeatPeriod, [this] {
        heartbeatTimer_.reset();
        if (!reporting_) return;
        sendNetworkQuality(true);
        armHeartbeat();
    });
}

void ClassroomNetworkNotices::stopLocalPoorNetworkReporting(bool tellCounterpart) {
    // Good samples arrive here all the time; without this test each of them would send the
    // counterpart a recovery message.
    if (!reporting_) return;
    reporting_ = false;
    cancelTimer(heartbeatTimer_);
    if (tellCounterpart) sendNetworkQuality(false);
}

void ClassroomNetworkNotices::sendNetworkQuality(bool isPoor) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["kind"] = "networkQuality";
    payload["isPoor"] = isPoor;
    // A missing sender takes the same path as a failed send: it is logged and the report goes on,
    // so the next heartbeat tries again.
    try {
        if (!services_.sendNormalMessage) throw std::logic_error("no instant-messaging sender");
        services_.sendNormalMessage(payload);
    } catch (...) {
        services_.logger->warning(std::string("networkQuality: failed to notify the counterpart of the local network "
                                              "quality, isPoor=") +
                                      (isPoor ? "true" : "false"),
                                  std::current_exception());
    }
}

// ---------------------------------------------------------------- counterpart notice

void ClassroomNetworkNotices::onNormalMessage(const ImIncomingMessage& message, const ClassroomTrtcCubitState& state) {
    const auto* normal = message.as<ImNormalIncomingMessage>();
    if (!normal) return;
    const json::Reader payload(normal->payload);
    if (payload.ifString("kind") != "networkQuality") return;
    // Accepts the report only from the primary remote user, and not when that id is the local
    // user's own.
    if (normal->senderId != state.primaryRemoteUserId || normal->senderId == state.localUser.userId) return;
    const std::optional<bool> isPoor = payload.ifBool("isPoor");
    // A missing or non-boolean isPoor leaves the notice as it is; it isn't read as a recovery.
    if (!isPoor) return;

    // A local network problem or a running remote screen share outranks the counterpart's report.
    // Clearing also lets the next report after that condition ends show the toast again.
    if (!*isPoor || offline_ || reporting_ || state.activeRemoteScreenShareUserId()) {
        clearCounterpartNotice();
        return;
    }
    // Each repeated report restarts the life of the notice, while the test below keeps the toast
    // from appearing again.
    cancelTimer(counterpartNoticeTimer_);
    counterpartNoticeTimer_ = callAfter(kCounterpartNoticeLife, [this] {
        counterpartNoticeTimer_.reset();
        clearCounterpartNotice();
    });
    if (counterpartNoticeShown_) return;
    counterpartNoticeShown_ = true;
    services_.logger->info("networkQuality: the counterpart reported a poor network quality, userId=" +
                           state.primaryRemoteUserId);
    showWindowToast(kCounterpartPoorKey, kCounterpartPoorText);
}

// Only forgets that the notice was given; a toast already on screen isn't withdrawn.
void ClassroomNetworkNotices::clearCounterpartNotice() {
    cancelTimer(counterpartNoticeTimer_);
    counterpartNoticeShown_ = false;
}

// ---------------------------------------------------------------- samples and summary

void ClassroomNetworkNotices::addSamples(const ClassroomTrtcCubitState& state) {
    localSamples_.add(state.localUser.networkQuality);
    for (const auto& [userId, user] : state.remoteUsers) {
        if (!user.joined) continue;
        const std::string& id = userId;  // a named copy of the binding for the lambda
        // A linear search over a vector, which keeps the users in the order they were first
        // sampled and so keeps the summary's order steady.
        auto it = std::find_if(remoteSamples_.begin(), remoteSamples_.end(),
                               [&id](const auto& entry) { return entry.first == id; });
        if (it == remoteSamples_.end()) {
            remoteSamples_.emplace_back(id, NetworkQualitySamples{});
            it = std::prev(remoteSamples_.end());
        }
        it->second.add(user.networkQuality);
    }
}

void ClassroomNetworkNotices::resetSamples() {
    localSamples_ = NetworkQualitySamples{};
    remoteSamples_.clear();
}

void ClassroomNetworkNotices::startSummaryLog() {
    cancelTimer(summaryTimer_);
    services_.logger->info("networkQualitySummary: started, interval=" +
                           std::to_string(std::chrono::seconds(kSummaryWindow).count()) + "s");
    armSummaryTick();
}

void ClassroomNetworkNotices::armSummaryTick() {
    summaryTimer_ = callAfter(kSummaryWindow, [this] {
        summaryTimer_.reset();
        // Re-armed before the logging, so an exception from logSummary() can't end the series.
        armSummaryTick();
        logSummary();
    });
}

void ClassroomNetworkNotices::stopSummaryLog() {
    // Stopping a summary that isn't running stays silent, so the log has no stop without a start.
    if (!summaryTimer_) return;
    cancelTimer(summaryTimer_);
    services_.logger->info("networkQualitySummary: stopped");
}

void ClassroomNetworkNotices::logSummary() {
    const ClassroomTrtcCubitState* state = services_.currentState ? services_.currentState() : nullptr;
    // Returns before anything is drained; the samples stay and go into the next summary.
    if (!state) return;
    const TextLookup* texts = services_.texts.get();
    std::string remote;
    std::vector<std::pair<std::string, NetworkQualitySamples>> kept;
    for (auto& [id, samples] : remoteSamples_) {
        const ClassroomTrtcRemoteUserState* user = state->remoteUsers.find(id);
        // Users who left or are no longer joined drop out here together with their undrained
        // samples.
        if (!user || !user->joined) continue;
        if (!remote.empty()) remote += ", ";
        remote += id + ": " + samples.drain(texts);
        // Moved after the drain, so the user keeps a place in the list with counters at zero. If
        // no sample follows, the next summary shows samples=0 for them.
        kept.emplace_back(id, std::move(samples));
    }
    remoteSamples_ = std::move(kept);
    const std::string local = localSamples_.drain(texts);
    services_.logger->info("networkQualitySummary: roomId=" + state->roomId + ", status=" +
                           std::string(name(state->status)) + ", window=" +
                           std::to_string(std::chrono::seconds(kSummaryWindow).count()) + "s, local=" + local +
                           ", remote=[" + remote + "]");
}

}  // namespace app
