/*
 * Turns changes of network quality, app lifecycle and room configuration into events and posts
 * them in batches. The report methods drop repeats against the last known values, then queue an
 * event through send, which starts a flush unless one is running. Configuration values that take
 * time to resolve pass through one chain per key, so they are compared and queued in call order.
 * Everything mutable sits in a shared State that the coroutines hold too, so work under way can
 * outlive the reporter. When reporting is disabled, nothing is queued.
 */
#include "feature/parts/classroom/classroom_room_event_reporter.h"

#include <QString>

#include <chrono>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/growthbook/growthbook_flags.h"
#include "core/logger/logger.h"
#include "core/sls/uuid_v7.h"
#include "feature/apis/tavrin_api.h"
#include "feature/packages/trtc/trtc_engine.h"

namespace app {

using Info = TavrinApiPostEventInfo;

// Held by shared_ptr from the reporter and from each flush and config step, so none of them is
// left with a dangling state after a suspension.
struct ClassroomRoomEventReporter::State {
    bool enabled = false;
    const async::Context* context = nullptr;
    Logger* logger = nullptr;
    ClassroomRoomEventReporterServices::Post post;
    std::function<EventTime()> now;

    // Oldest event first; a batch being posted is not in here.
    std::deque<Info> pending;
    bool flushing = false;
    // The last known quality, good ones included, against which the next report is compared.
    std::optional<TavrinRoomNetworkQuality> degradedQuality;
    // Set exactly while a degraded stretch is open; sample offsets count from it.
    std::optional<EventTime> degradationStart;
    TavrinRoomNetworkStatistics statistics;
    bool inBackground = false;
    // The last encoded value per key. A key without an entry has had no baseline yet.
    std::map<TavrinRoomEventConfigKey::Value, std::string> lastConfigValues;
    // The last step of each key's chain; a step completes whatever happened in it.
    std::map<TavrinRoomEventConfigKey::Value, async::Completer<void>> configChains;
};

namespace {

using State = ClassroomRoomEventReporter::State;

// The answer of the plain functions below when there is nothing to send.
QCoro::Task<void> completed() { co_return; }

// This one threshold decides both when a degraded stretch opens and when it ends, so the two
// cannot disagree.
bool isDegraded(TavrinRoomNetworkQuality quality) { return quality.rank() >= 3; }

// Rounds down to whole milliseconds: 1999 microseconds give 1.
std::int64_t epochMillis(EventTime t) {
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Keeps the newest events, with one warning for every event dropped.
void dropOverflow(State& s) {
    while (s.pending.size() > ClassroomRoomEventReporter::kMaxPendingEvents) {
        // Copied before the pop, which destroys the event it is read from.
        const TavrinRoomEventType dropped = s.pending.front().type;
        s.pending.pop_front();
        s.logger->warning("roomEventReporter: pending queue overflow, dropping " + std::string(dropped.serverValue()));
    }
}

// One flusher at a time: a flush that finds one running leaves the new
// events to it.
QCoro::Task<void> flush(std::shared_ptr<State> s) {
    if (s->flushing) co_return;
    s->flushing = true;
    // Clears the mark on every way out, including the return after a failed post and the
    // destruction of a suspended coroutine. A mark left set would make every later flush return at
    // once.
    struct Unmark {
        State* s;
        ~Unmark() { s->flushing = false; }
    } unmark{s.get()};
    while (!s->pending.empty()) {
        // Takes the whole queue as one batch. Events queued while the post is awaited land in the
        // emptied queue, and the loop picks them up in its next round.
        std::vector<Info> batch(std::make_move_iterator(s->pending.begin()), std::make_move_iterator(s->pending.end()));
        s->pending.clear();
        // Passed without a move, because the batch is still needed for the restore if the post
        // fails.
        auto posting = s->post(batch);
        try {
            co_await std::move(posting);
        } catch (...) {
            s->logger->error("roomEventReporter: failed to post a batch of " + std::to_string(batch.size()) + " events",
                             std::current_exception());
            // The batch goes back in front of whatever arrived meanwhile and
            // waits for the next event.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) s->pending.push_front(std::move(*it));
            // The restored events are the oldest, so they go first. With a limit of N, a failed
            // batch of 3 and N-1 newer events make N+2, and the first two of the batch are
            // dropped.
            dropOverflow(*s);
            co_return;
        }
    }
}

// Queues the event now, so the queue keeps the order of the calls, and
// returns the flush.
QCoro::Task<void> send(const std::shared_ptr<State>& s, Info info) {
    s->pending.push_back(std::move(info));
    // Only waiting events count against the limit; a batch already taken by a running flush is not
    // touched.
    dropOverflow(*s);
    return flush(s);
}

// The id carries the time of queueing, which for a configuration change can be later than the
// event's own time.
std::string newEventId(const State& s) { return generateUuidV7(epochMillis(s.now())); }

QCoro::Task<void> sendPlain(const std::shared_ptr<State>& s, TavrinRoomEventType type, EventTime at) {
    return send(s, Info(newEventId(*s), type, at));
}

QCoro::Task<void> sendExtra(const std::shared_ptr<State>& s, TavrinRoomEventExtra extra, EventTime at) {
    return send(s, Info::withExtra(newEventId(*s), std::move(extra), at));
}

// The collected samples; the stretch is over.
TavrinRoomNetworkStatistics endStretch(State& s) {
    // The clear after the move gives the member a defined empty state. The last known quality is
    // kept, so a repeat of it is still recognized.
    TavrinRoomNetworkStatistics samples = std::move(s.statistics);
    s.statistics.clear();
    s.degradationStart.reset();
    return samples;
}

QCoro::Task<void> reportConfig(const std::shared_ptr<State>& s, TavrinRoomEventConfigKey key, std::string encoded,
                               std::optional<EventTime> occurrenceTime) {
    if (!s->enabled) return completed();
    // The reports "a", "a", "b" for one key give a single event, from "a" to "b": the first is
    // stored, the second is equal, the third differs.
    auto [it, inserted] = s->lastConfigValues.try_emplace(key, encoded);
    // The first report of a key is its baseline.
    if (inserted) return completed();
    if (it->second == encoded) return completed();
    // The stored value changes before the event is posted, so the next comparison uses the new
    // value even if posting fails.
    std::string previous = std::exchange(it->second, encoded);
    const EventTime at = occurrenceTime ? *occurrenceTime : s->now();
    return sendExtra(s, TavrinRoomConfigChangedExtra(key, std::move(previous), std::move(encoded)), at);
}

// Owns the report by value, so the task lives in this coroutine's frame for as long as it is
// awaited.
QCoro::Task<void> logReportFailure(QCoro::Task<void> report, std::shared_ptr<State> s, std::string message) {
    try {
        co_await std::move(report);
    } catch (...) {
        s->logger->error(message, std::current_exception());
    }
}

// One link of a key's chain: waits for the previous step, resolves the value, hands it to
// reportConfig and completes done. The parameters are taken by value because they are used after
// suspensions.
QCoro::Task<void> runConfigStep(std::shared_ptr<State> s, TavrinRoomEventConfigKey key,
                                ClassroomRoomEventReporter::ConfigResolver resolver, EventTime at,
                                async::Completer<void> previous, async::Completer<void> done) {
    // The resolver is not even started before the previous step is over, so a quick later one
    // cannot overtake a slow earlier one.
    auto before = previous.future();
    co_await std::move(before);
    std::optional<std::string> value;
    try {
        auto resolving = resolver();
        value = co_await std::move(resolving);
    } catch (...) {
        s->logger->error("roomEventReporter: failed to resolve a config value for " + std::string(key.serverValue()),
                         std::current_exception());
        // Without this the key's next step would wait forever. The stored value stays as it was,
        // so the next change is compared with the last one that did resolve.
        done.complete();
        co_return;
    }
    // Queued now, in the key's order; the sending is not waited for.
    std::string failure = "roomEventReporter: failed to report a resolved config change for " +
                          std::string(key.serverValue());
    const async::Context& context = *s->context;
    async::spawn(context, [&]() {
        return logReportFailure(reportConfig(s, key, TavrinRoomConfigChangedExtra::encodeValue(value), at), s,
                                std::move(failure));
    });
    done.complete();
}

// Ids are matched exactly. "front" gives the text found under its path, or "Front Camera" when the
// lookup has none; an id outside the table gives none.
std::optional<std::string> virtualDeviceName(const std::string& id, const TextLookup& texts) {
    struct Entry {
        const char* id;
        const char* path;
        const char* fallback;
    };
    static constexpr Entry kEntries[] = {
        {"front", "device.mobileOption.frontCamera", "Front Camera"},
        {"rear", "device.mobileOption.rearCamera", "Rear Camera"},
        {"speakerPhone", "device.mobileOption.speakerPhone", "Speaker"},
        {"earpiece", "device.mobileOption.earpiece", "Earpiece"},
    };
    for (const Entry& e : kEntries) {
        if (id == e.id) return texts.lookup(e.path).value_or(e.fallback);
    }
    return std::nullopt;
}

}  // namespace

bool resolveClassroomRoomEventEnabled(flags::Client* client) { return readRoomEventEnabledFlag(client); }

// None for unknown, which makes reportNetworkQuality skip the sample and keep the quality it had.
std::optional<TavrinRoomNetworkQuality> roomNetworkQuality(TrtcEngineNetworkQuality quality) {
    switch (quality) {
        case TrtcEngineNetworkQuality::unknown: return std::nullopt;
        case TrtcEngineNetworkQuality::excellent: return TavrinRoomNetworkQuality::excellent;
        case TrtcEngineNetworkQuality::good: return TavrinRoomNetworkQuality::good;
        case TrtcEngineNetworkQuality::poor: return TavrinRoomNetworkQuality::poor;
        case TrtcEngineNetworkQuality::bad: return TavrinRoomNetworkQuality::bad;
        case TrtcEngineNetworkQuality::veryBad: return TavrinRoomNetworkQuality::veryBad;
        case TrtcEngineNetworkQuality::down: return TavrinRoomNetworkQuality::down;
    }
    return std::nullopt;
}

// Tries the looked-up name, then the built-in name of a virtual device, then the id itself. texts
// and logger are references used after a suspension, so both must outlive the task.
QCoro::Task<std::optional<std::string>> resolveRoomEventDeviceName(std::optional<std::string> deviceId,
                                                                   ClassroomDeviceType type,
                                                                   RoomEventDeviceNameLookup lookup,
                                                                   const TextLookup& texts, Logger& logger) {
    if (!deviceId || deviceId->empty()) co_return std::nullopt;
    const std::string id = *deviceId;
    std::optional<std::string> name;
    try {
        auto looking = lookup(type, id);
        name = co_await std::move(looking);
    } catch (...) {
        logger.error("resolveRoomEventDeviceName: failed to resolve the name of " + id, std::current_exception());
        // A failed lookup goes straight to the id, without trying the virtual names.
        co_return id;
    }
    if (name) {
        // "  USB Mic " becomes "USB Mic"; a name of blanks only counts as no name and falls
        // through.
        const QString trimmed = QString::fromStdString(*name).trimmed();
        if (!trimmed.isEmpty()) co_return trimmed.toStdString();
    }
    if (auto virtualName = virtualDeviceName(id, texts)) co_return virtualName;
    co_return id;
}

QCoro::Task<std::optional<std::string>> resolveRoomEventDeviceName(std::optional<std::string> deviceId,
                                                                   ClassroomDeviceType type, TrtcEngine& engine,
                                                                   const TextLookup& texts, Logger& logger) {
    // Holds the engine by reference, so the engine must outlive the returned task. Cameras leave
    // the switch and use the return below it.
    RoomEventDeviceNameLookup lookup = [&engine](ClassroomDeviceType t, std::string id) {
        switch (t) {
            case ClassroomDeviceType::speaker: return engine.getSpeakerDeviceName(std::move(id));
            case ClassroomDeviceType::microphone: return engine.getMicrophoneDeviceName(std::move(id));
            case ClassroomDeviceType::camera: break;
        }
        return engine.getCameraDeviceName(std::move(id));
    };
    return resolveRoomEventDeviceName(std::move(deviceId), type, std::move(lookup), texts, logger);
}

ClassroomRoomEventReporter::ClassroomRoomEventReporter(bool enabled, std::string token,
                                                       ClassroomRoomEventReporterServices services)
    : s_(std::make_shared<State>()) {
    if (!services.context || !services.logger)
        throw std::invalid_argument("ClassroomRoomEventReporter needs a context and a logger");
    s_->enabled = enabled;
    s_->context = services.context;
    s_->logger = services.logger;
    s_->now = std::move(services.now);
    if (!s_->now) {
        // The clock is kept as a pointer inside State, so the context has to outlive any work that
        // still holds State.
        const async::Clock* clock = &services.context->clock();
        s_->now = [clock] { return EventTime(std::chrono::microseconds(clock->nowMicros())); };
    }
    s_->post = std::move(services.post);
    // Returns before a client is built, so post may be empty here. That holds only because every
    // reporting method checks enabled first; a new one must do so too.
    if (!enabled) {
        s_->logger->info("roomEventReporter: disabled by the remote switch, no room event will be reported");
        return;
    }
    // A post function handed in takes precedence, and the token is then unused. Otherwise the
    // lambda shares ownership of the client, which lives as long as State.
    if (!s_->post) {
        auto api = std::make_shared<TavrinApi>(std::move(token), services.api);
        s_->post = [api](std::vector<Info> batch) { return api->postEvent({std::move(batch)}); };
    }
}

// Gives up only this object's share of State; a suspended flush or config step keeps its own.
ClassroomRoomEventReporter::~ClassroomRoomEventReporter() = default;

bool ClassroomRoomEventReporter::enabled() const { return s_->enabled; }

// Resets the network and background tracking only. Queued events, configuration baselines and
// running chains carry over.
void ClassroomRoomEventReporter::start() {
    if (!s_->enabled) return;
    s_->degradedQuality.reset();
    s_->degradationStart.reset();
    s_->statistics.clear();
    s_->inBackground = false;
}

// Ranks 2, 3, 4, 2 in turn: the first is the baseline, 3 opens a stretch and sends 2 to 3 without
// samples, 4 sends 3 to 4 within the same stretch, and the last 2 sends 4 to 2 with all samples
// since the 3.
QCoro::Task<void> ClassroomRoomEventReporter::reportNetworkQuality(TrtcEngineNetworkQuality quality) {
    if (!s_->enabled) return completed();
    const std::optional<TavrinRoomNetworkQuality> next = roomNetworkQuality(quality);
    if (!next || next == s_->degradedQuality) return completed();
    const std::optional<TavrinRoomNetworkQuality> previous = std::exchange(s_->degradedQuality, next);
    const EventTime now = s_->now();
    // Done ahead of the baseline return, so a session that begins degraded collects samples from
    // its first report.
    if (isDegraded(*next) && !s_->degradationStart) s_->degradationStart = now;
    // The first known quality is only the baseline.
    if (!previous) return completed();
    TavrinRoomNetworkStatistics samples = isDegraded(*next) ? TavrinRoomNetworkStatistics{} : endStretch(*s_);
    return sendExtra(s_, TavrinRoomNetworkQualityExtra(*previous, *next, std::move(samples)), now);
}

void ClassroomRoomEventReporter::recordNetworkStatistics(const TrtcNetworkStatisticsSample& sample) {
    if (!s_->enabled || !s_->degradationStart) return;
    if (!sample.rttMs && !sample.uplinkLossPercent && !sample.downlinkLossPercent) return;
    // A stretch begun at 10.000 s and a sample at 12.3456 s give an offset of 2345 ms.
    const auto offset = std::chrono::floor<std::chrono::milliseconds>(s_->now() - *s_->degradationStart);
    s_->statistics.push_back(
        {offset.count(), sample.rttMs, sample.uplinkLossPercent, sample.downlinkLossPercent});
}

QCoro::Task<void> ClassroomRoomEventReporter::reportSessionEnded() {
    if (!s_->enabled) return completed();
    // Read before endStretch, which resets the start. A second call then finds no open stretch and
    // sends nothing.
    const bool stretchOpen = s_->degradationStart.has_value();
    const std::optional<TavrinRoomNetworkQuality> quality = s_->degradedQuality;
    TavrinRoomNetworkStatistics samples = endStretch(*s_);
    if (!stretchOpen || !quality) return completed();
    return sendExtra(s_, TavrinRoomNetworkDegradedTillEndExtra(*quality, std::move(samples)), s_->now());
}

// Compares with the stored flag, so the two events alternate, and a foreground report right after
// start sends nothing.
QCoro::Task<void> ClassroomRoomEventReporter::reportAppLifecycle(bool isBackground) {
    if (!s_->enabled || isBackground == s_->inBackground) return completed();
    s_->inBackground = isBackground;
    return sendPlain(s_, isBackground ? TavrinRoomEventType::appBackgrounded : TavrinRoomEventType::appResumed,
                     s_->now());
}

// Does not join the key's chain: a resolver still running for the same key is later compared with
// the value stored here.
QCoro::Task<void> ClassroomRoomEventReporter::reportEncodedConfig(TavrinRoomEventConfigKey key, std::string encoded,
                                                                  std::optional<EventTime> occurrenceTime) {
    return reportConfig(s_, key, std::move(encoded), occurrenceTime);
}

QCoro::Task<void> ClassroomRoomEventReporter::reportConfigChangedResolved(TavrinRoomEventConfigKey key,
                                                                          ConfigResolver resolver) {
    if (!s_->enabled) return completed();
    // Taken at the call, so the event carries the time of the change and not the time its value
    // was resolved.
    const EventTime at = s_->now();
    async::Completer<void> previous;
    if (auto it = s_->configChains.find(key); it != s_->configChains.end()) {
        previous = it->second;
    } else {
        // The first step of a key gets an already completed predecessor, so runConfigStep needs no
        // special case.
        previous.complete();
    }
    async::Completer<void> done;
    // Registered before the step is spawned, so a further call for this key made while it runs
    // lines up behind it.
    s_->configChains.insert_or_assign(key, done);
    std::shared_ptr<State> s = s_;
    async::spawn(*s_->context, [&]() {
        return runConfigStep(std::move(s), key, std::move(resolver), at, std::move(previous), done);
    });
    // Finishes when the step is over, also when the resolver failed; it does not wait for the
    // event to be posted.
    return done.future();
}

}  // namespace app
