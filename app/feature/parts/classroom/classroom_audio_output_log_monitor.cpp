/*
 * Polls an audio output sampler, logs a state that differs from the last logged one, and calls
 * onMuted when the output goes from not muted to muted. start() opens a new run and takes the
 * first sample; after that a one-shot timer re-arms itself and spawns a sample at each tick. The
 * data lives in a shared State that running samples hold, so a sample still waiting may outlast
 * the monitor. After its wait a sample compares its run number with the current one and drops its
 * result if the run has ended.
 */
#include "feature/parts/classroom/classroom_audio_output_log_monitor.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/logger/logger.h"

namespace app {

using Json = nlohmann::ordered_json;

struct ClassroomAudioOutputLogMonitor::State {
    std::function<void()> onMuted;
    Sampler sampler;
    const async::Context* context = nullptr;
    Logger* logger = nullptr;

    std::optional<async::TimerId> timer;
    // Survives stop(): after a restart an unchanged state is not logged again, and an output that
    // is still muted does not call onMuted again.
    std::optional<Json> last;
    bool running = false;
    // Set for the whole of a sample, its wait included. stop() does not clear it, so a start()
    // during an old sample skips its first sample and goes on to the timer.
    bool sampling = false;
    bool errorLogged = false;
    // One more at every start: work of an earlier run ends without effect.
    std::uint64_t run = 0;
};

namespace {

using State = ClassroomAudioOutputLogMonitor::State;

// Deeper maps than this compare as different (the line is then logged).
constexpr int kMaxCompareDepth = 32;

QCoro::Task<void> completed() { co_return; }

// Objects are matched key by key because ordered_json's own == also compares the order of the
// keys. Arrays must agree in order. The depth limit bounds the recursion.
bool sameValue(const Json& a, const Json& b, int depth) {
    if (depth > kMaxCompareDepth) return false;
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of a in b is enough; b can have no
        // extra key.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameValue(it.value(), *other, depth + 1)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i], depth + 1)) return false;
        return true;
    }
    // Two objects or two arrays have returned above, so a container here faces a value of another
    // kind.
    if (a.is_structured() || b.is_structured()) return false;
    return a == b;
}

// Cut at a character boundary.
std::string boundedLine(std::string text) {
    const std::size_t max = ClassroomAudioOutputLogMonitor::kMaxLineBytes;
    if (text.size() <= max) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to a first
    // byte. For a three-byte character at 8190 to 8192 it moves from 8192 to 8190 and drops the
    // whole character. The dots come on top, so a result has at most 8195 bytes.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

void logState(State& s, const Json& state, bool initial) {
    Json line = Json::object();
    line["reason"] = initial ? "initial" : "changed";
    for (auto it = state.begin(); it != state.end(); ++it) line[it.key()] = it.value();
    // The replace handler matters: by default dump() throws on text that is not valid UTF-8, such
    // as an odd device name.
    s.logger->info(boundedLine("AudioOutputState: " + line.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

QCoro::Task<void> sample(std::shared_ptr<State> s) {
    if (!s->running || s->sampling) co_return;
    // Remembered before the wait: stop() followed by start() leaves running true, and only the
    // number tells the two runs apart.
    const std::uint64_t run = s->run;
    const auto current = [&] { return s->running && s->run == run; };
    s->sampling = true;
    try {
        auto reading = s->sampler();
        auto limited = async::withTimeout(s->context->scheduler(), std::move(reading),
                                          std::chrono::duration_cast<async::Micros>(
                                              ClassroomAudioOutputLogMonitor::kSampleLimit));
        const std::optional<Json> state = co_await std::move(limited);
        // An empty reading changes nothing: the last state stays, and so does the mark that an
        // error was logged.
        if (current() && state) {
            if (!state->is_object()) throw std::invalid_argument("The audio output state is not a JSON object");
            s->errorLogged = false;
            const bool mutedNow = ClassroomAudioOutputLogMonitor::isMuted(state);
            // Must be read before last is replaced below. With no last state this is false, so an
            // output muted at the first sample does call onMuted.
            const bool mutedBefore = ClassroomAudioOutputLogMonitor::isMuted(s->last);
            if (!s->last || !ClassroomAudioOutputLogMonitor::sameState(*state, *s->last)) {
                logState(*s, *state, !s->last);
                s->last = state;
            }
            if (mutedNow && !mutedBefore) s->onMuted();
        }
    } catch (...) {
        if (current() && !s->errorLogged) {
            s->errorLogged = true;
            s->logger->error("Failed to read classroom audio output state.", std::current_exception());
        }
    }
    // Reached after a failure too, since the handler above catches everything; left set, it would
    // make later samples return at once.
    s->sampling = false;
}

void scheduleTick(const std::shared_ptr<State>& s) {
    // The timer holds the state weakly, so a pending tick does not keep it alive.
    std::weak_ptr<State> weak = s;
    s->timer = s->context->scheduler().callAfter(
        std::chrono::duration_cast<async::Micros>(ClassroomAudioOutputLogMonitor::kInterval), [weak] {
            const std::shared_ptr<State> self = weak.lock();
            if (!self || !self->running) return;
            // Re-armed before the sample starts, so a slow sample does not stretch the interval.
            scheduleTick(self);
            // A tick during a sample is skipped by the sample itself.
            async::spawn(*self->context, [self] { return sample(self); });
        });
}

QCoro::Task<void> firstSampleThenTick(std::shared_ptr<State> s, std::uint64_t run) {
    auto first = sample(s);
    co_await std::move(first);
    // The run may have ended during the first sample. A later start() arms its own timer, and a
    // second chain of ticks must not begin here.
    if (s->running && s->run == run && !s->timer) scheduleTick(s);
}

}  // namespace

ClassroomAudioOutputLogMonitor::ClassroomAudioOutputLogMonitor(std::function<void()> onMuted, Sampler sampler,
                                                               ClassroomAudioOutputLogMonitorServices services)
    : s_(std::make_shared<State>()) {
    if (!onMuted || !sampler || !services.context || !services.logger)
        throw std::invalid_argument(
            "ClassroomAudioOutputLogMonitor needs a callback, a sampler, a context and a logger");
    s_->onMuted = std::move(onMuted);
    s_->sampler = std::move(sampler);
    s_->context = services.context;
    s_->logger = services.logger;
}

ClassroomAudioOutputLogMonitor::~ClassroomAudioOutputLogMonitor() { stop(); }

QCoro::Task<void> ClassroomAudioOutputLogMonitor::start() {
    if (s_->running) return completed();
    s_->running = true;
    ++s_->run;
    return firstSampleThenTick(s_, s_->run);
}

void ClassroomAudioOutputLogMonitor::stop() {
    s_->running = false;
    if (s_->timer) s_->context->scheduler().cancel(*s_->timer);
    s_->timer.reset();
}

bool ClassroomAudioOutputLogMonitor::isRunning() const { return s_->running; }

// Fields that are missing or of another type do not count as muted. The two tests are independent:
// deviceMuted false with deviceVolume 0 is still muted.
bool ClassroomAudioOutputLogMonitor::isMuted(const std::optional<Json>& state) {
    if (!state || !state->is_object()) return false;
    const auto muted = state->find("deviceMuted");
    if (muted != state->end() && muted->is_boolean() && muted->get<bool>()) return true;
    const auto volume = state->find("deviceVolume");
    return volume != state->end() && volume->is_number() && *volume == 0;
}

bool ClassroomAudioOutputLogMonitor::sameState(const Json& a, const Json& b) { return sameValue(a, b, 0); }

}  // namespace app
