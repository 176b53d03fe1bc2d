// The audio-output monitor over a scripted output on virtual time: the
// state lines, the muted callback, the read failures and the sampling pace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/parts/classroom/classroom_audio_output_log_monitor.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomAudioOutputLogMonitor;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kFailure = "Failed to read classroom audio output state.";

// ordered_json dumps keys in insertion order and the expected lines are compared as text, so the
// key order matters here. The volume is a Json so that a test can pass the integer 0 as well as
// 0.0.
Json output(Json volume, bool muted) {
    return Json{{"platform", "macos"},
                {"outputDeviceId", "BuiltInSpeakerDevice"},
                {"outputDeviceName", "MacBook Pro Speakers"},
                {"deviceVolume", std::move(volume)},
                {"deviceMuted", muted}};
}

// The output the sampler reads: an answer (after a delay on the window's
// clock), a failure, or a read that never ends.
struct ScriptedOutput {
    enum class Mode { answer, fail, hang };
    Mode mode = Mode::answer;
    std::optional<Json> state;
    std::chrono::milliseconds delay{0};
    int reads = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    std::optional<async::Completer<std::optional<Json>>> held;  // the read a test answers itself
};

// The coroutine holds its own share of the script, so a read that is still suspended keeps the
// counters valid after the call that started it has returned.
QCoro::Task<std::optional<Json>> read(async::Scheduler* scheduler, std::shared_ptr<ScriptedOutput> out) {
    ++out->reads;
    ++out->inFlight;
    out->mostInFlight = std::max(out->mostInFlight, out->inFlight);
    // The destructor runs on a return, on a throw and when a suspended read is destroyed, so
    // inFlight goes down on each way out.
    struct Leave {
        ScriptedOutput* out;
        ~Leave() { --out->inFlight; }
    } leave{out.get()};
    // A held answer wins over mode and delay, so it must be set before the monitor starts its
    // sample.
    if (out->held) {
        auto answer = out->held->future();
        co_return co_await std::move(answer);
    }
    if (out->mode == ScriptedOutput::Mode::hang) {
        async::Completer<std::optional<Json>> never;
        auto waiting = never.future();
        co_return co_await std::move(waiting);
    }
    if (out->delay > 0ms) {
        auto waiting = async::sleep(*scheduler, out->delay);
        co_await std::move(waiting);
    }
    if (out->mode == ScriptedOutput::Mode::fail) throw std::runtime_error("CoreAudio error -10851");
    std::optional<Json> state = out->state;  // the script keeps its state
    co_return state;
}

class AudioOutputLogMonitorTest : public testing::Test {
protected:
    AudioOutputLogMonitorTest() : log(window.scheduler.clock()) {
        // The callbacks and services need window, log and out. The monitor is declared after all
        // three, so it is built later and destroyed earlier than they are.
        monitor = std::make_unique<ClassroomAudioOutputLogMonitor>(
            [this] { ++mutedCalls; }, [s = &window.scheduler, o = out] { return read(s, o); },
            app::ClassroomAudioOutputLogMonitorServices{&window.ctx, &log.logger});
    }

    // Makes the window's context current while the monitor starts, then advances by zero so that
    // work due now runs without moving the clock. A sample that answers at once is finished when
    // this returns; a hung one leaves started pending.
    void start() {
        async::Context::Scope scope(window.ctx);
        started = testsupport::watch(monitor->start());
        window.scheduler.advance(0ms);
    }
    // The state lines and failure lines, in order.
    std::vector<std::string> lines() const { return log.messages(); }
    static std::string stateLine(const char* reason, const Json& state) {
        // The reason goes in first and the state's entries follow in their own order, because the
        // result is compared with the log as text.
        Json line{{"reason", reason}};
        for (auto it = state.begin(); it != state.end(); ++it) line[it.key()] = it.value();
        return "AudioOutputState: " + line.dump();
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
    std::shared_ptr<ScriptedOutput> out = std::make_shared<ScriptedOutput>();
    int mutedCalls = 0;
    std::unique_ptr<ClassroomAudioOutputLogMonitor> monitor;
    std::shared_ptr<testsupport::Outcome<void>> started;
};

TEST_F(AudioOutputLogMonitorTest, TheFirstSampleOfAMutedOutputLogsInitialAndCallsBackOnce) {
    out->state = output(55, true);
    start();
    ASSERT_TRUE(started->done);
    EXPECT_EQ(out->reads, 1) << "one sample at once";
    EXPECT_THAT(lines(), ElementsAre(R"(AudioOutputState: {"reason":"initial","platform":"macos",)"
                                     R"("outputDeviceId":"BuiltInSpeakerDevice",)"
                                     R"("outputDeviceName":"MacBook Pro Speakers",)"
                                     R"("deviceVolume":55,"deviceMuted":true})"));
    EXPECT_EQ(mutedCalls, 1);

    // Ticks at 1, 2 and 3 s add three reads to the first one; the unchanged state adds neither a
    // line nor a call.
    window.scheduler.advance(3s);
    EXPECT_EQ(out->reads, 4) << "then one a second";
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(mutedCalls, 1);
}

TEST_F(AudioOutputLogMonitorTest, ChangesAreLoggedAndOnlyBecomingMutedCallsBack) {
    struct Step {
        Json state;
        bool logged;
        int mutedCalls;
    };
    // ordered_json compares objects entry by entry in sequence, so a plain == would see this
    // reversed copy as a change, while the step that uses it expects no line.
    Json reordered = Json::object();
    const Json volume30 = output(30, false);
    for (auto it = volume30.rbegin(); it != volume30.rend(); ++it) reordered[it.key()] = it.value();
    // The call counts are running totals. From (0, true) to (0, false) the output stays muted, so
    // the total stays 2; the last step goes from volume 30 to 0.0, a new muting, and makes it 3.
    const Step steps[] = {
        {output(40, false), true, 0},  // initial
        {output(40, true), true, 1},   // muted
        {output(40, false), true, 1},  // unmuted
        {output(40, true), true, 2},   // muted again
        {output(0, true), true, 2},    // still muted
        {output(0, false), true, 2},   // volume 0 is muted too
        {output(40, false), true, 2},
        {volume30, true, 2},           // a volume change
        {reordered, false, 2},         // the same entries in another order
        {output(0.0, false), true, 3}, // a volume of 0.0 is 0
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.state.dump());
        log.records.clear();
        out->state = step.state;
        if (i == 0) {
            start();
        } else {
            window.scheduler.advance(1s);
        }
        if (step.logged) {
            EXPECT_THAT(lines(), ElementsAre(stateLine(i == 0 ? "initial" : "changed", step.state)));
        } else {
            EXPECT_THAT(lines(), IsEmpty());
        }
        EXPECT_EQ(mutedCalls, step.mutedCalls);
    }
}

TEST_F(AudioOutputLogMonitorTest, AHungSamplerIsReportedOnceUntilASampleSucceedsAgain) {
    out->mode = ScriptedOutput::Mode::hang;
    start();
    EXPECT_FALSE(started->done) << "start waits for the first sample";
    // The first sample is given up after 3 s: nothing at 2999 ms, then the failure line and the
    // end of start() at 3000 ms.
    window.scheduler.advance(2999ms);
    EXPECT_THAT(lines(), IsEmpty());
    window.scheduler.advance(1ms);
    ASSERT_TRUE(started->done);
    EXPECT_THAT(lines(), ElementsAre(kFailure));

    window.scheduler.advance(20s);
    EXPECT_THAT(lines(), ElementsAre(kFailure)) << "further failures stay silent";

    out->mode = ScriptedOutput::Mode::answer;
    out->state = output(70, false);
    // A sample may still be hanging when the mode changes. It needs up to 3 s to time out and the
    // next tick comes within 1 s, so 4 s are enough for one success.
    window.scheduler.advance(4s);
    out->mode = ScriptedOutput::Mode::fail;
    window.scheduler.advance(1s);
    window.scheduler.advance(3s);
    // The success re-arms the failure line, so the next failure is logged and the later ones are
    // not. The state is still "initial" because the failed samples before it recorded none.
    EXPECT_THAT(lines(), ElementsAre(kFailure, stateLine("initial", *out->state), kFailure));
    EXPECT_EQ(mutedCalls, 0);
}

TEST_F(AudioOutputLogMonitorTest, SamplesNeverOverlap) {
    out->state = output(50, false);
    // Below the 3 s limit, so no sample times out, yet longer than two ticks. Without skipping, 20
    // s would give 21 reads.
    out->delay = 2500ms;
    start();
    window.scheduler.advance(20s);
    EXPECT_EQ(out->mostInFlight, 1);
    EXPECT_GE(out->reads, 5);
    EXPECT_LE(out->reads, 8) << "ticks during a sample are skipped";
}

TEST_F(AudioOutputLogMonitorTest, StopDuringASampleLeavesNoTrace) {
    out->held.emplace();
    start();
    EXPECT_EQ(out->reads, 1);
    monitor->stop();
    // This muted state would log a line and call back if it were accepted; it arrives after
    // stop(), so it must be dropped.
    out->held->complete(output(0, true));
    window.scheduler.advance(5s);
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_EQ(mutedCalls, 0);
    EXPECT_EQ(out->reads, 1) << "no timer after stop";
}

TEST_F(AudioOutputLogMonitorTest, ARestartKeepsTheLastState) {
    out->state = output(20, true);
    start();
    EXPECT_EQ(mutedCalls, 1);
    monitor->stop();
    window.scheduler.advance(5s);
    const int readsWhileStopped = out->reads;

    start();  // still muted, same state: nothing
    EXPECT_EQ(out->reads, readsWhileStopped + 1);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(mutedCalls, 1);

    monitor->stop();
    out->state = output(25, true);
    start();  // still muted, another volume: a "changed" line, no call
    // The log was not cleared, so both lines are here. "initial" belongs to the monitor's first
    // state, not to each start.
    EXPECT_THAT(lines(), ElementsAre(stateLine("initial", output(20, true)), stateLine("changed", output(25, true))));
    EXPECT_EQ(mutedCalls, 1);
}

TEST(AudioOutputMuted, MutedWhenDeviceMutedIsTrueOrTheVolumeIsZero) {
    // Types are strict: just the boolean true or a numeric zero mutes. The string "0", the number
    // 1 for deviceMuted, null and a missing entry do not.
    const std::pair<std::optional<Json>, bool> cases[] = {
        {std::nullopt, false},
        {Json::object(), false},
        {Json{{"deviceMuted", true}}, true},
        {Json{{"deviceMuted", "true"}}, false},
        {Json{{"deviceMuted", 1}}, false},
        {Json{{"deviceVolume", 0}}, true},
        {Json{{"deviceVolume", 0.0}}, true},
        {Json{{"deviceVolume", "0"}}, false},
        {Json{{"deviceVolume", nullptr}, {"deviceMuted", false}}, false},
        {Json{{"deviceVolume", 1}, {"deviceMuted", false}}, false},
    };
    for (const auto& [state, muted] : cases)
        EXPECT_EQ(ClassroomAudioOutputLogMonitor::isMuted(state), muted) << (state ? state->dump() : "none");
}

}  // namespace
