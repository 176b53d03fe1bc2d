/*
 * Reads and sets sink volumes by turning PulseAudio's asynchronous calls into blocking ones. Each
 * request starts an operation whose callback fills a local variable, then drives the main loop on
 * the calling thread until the operation ends or time runs out. Volume queries fetch a sink's
 * whole channel set and pick the element from it; setting a volume reads that set, changes it and
 * writes it back. The shared usable flag turns false once a wait fails, and later requests then
 * return empty-handed without touching the connection.
 */
#include "platform/pulse_audio_device_system.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace host {

// Owns the loop and the context. Either may stay null when connect() returns early; usable is then
// still false, and requests test it before they use the context.
struct PulseAudioDeviceSystem::Impl {
    std::chrono::milliseconds timeout;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Connected, and nothing has failed or timed out since.
    bool usable = false;

    explicit Impl(std::chrono::milliseconds t) : timeout(t) {}

    // The context works through the loop's API, so it must be released before the loop is freed.
    ~Impl() {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_mainloop_free(loop);
    }

    // Drives the main loop until done() holds; false when the timeout passes
    // first or the loop fails.
    bool runUntil(const std::function<bool()>& done) {
        // One deadline covers the whole wait, so a stream of unrelated events cannot prolong it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            // Must come before the prepare call, where a negative timeout would mean waiting
            // without limit.
            if (left.count() <= 0) return false;
            // The wait is in microseconds: 2000 ms becomes 2,000,000. An int holds about 35
            // minutes' worth, so the timeout must stay below that. Callbacks run in the dispatch
            // step, on this thread.
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop) < 0) return false;
            if (pa_mainloop_dispatch(loop) < 0) return false;
        }
        return true;
    }

    void connect() {
        loop = pa_mainloop_new();
        if (!loop) return;
        context = pa_context_new(pa_mainloop_get_api(loop), "Velmora");
        if (!context) return;
        // The server named by the environment or the user's default; never a new daemon.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        // A failed or terminated context ends the wait as well, so a refusal is noticed without
        // sitting out the timeout.
        const bool settled = runUntil([this] {
            const pa_context_state_t s = pa_context_get_state(context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        // settled is also true for a failed connection, hence the second look at the state.
        usable = settled && pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    // Waits for op to finish. When it does not (the timeout passed, the loop
    // or the connection failed) it is cancelled, so its callback never runs
    // after this, and the connection is given up.
    bool finish(pa_operation* op) {
        // A null operation means the request was never started; usable is left as it was.
        if (!op) return false;
        const bool done = runUntil([&] {
            return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        });
        const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
        // The callback's userdata points at a local of the caller, which is gone once the caller
        // returns, so a running operation must not outlive this call.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!ok) usable = false;
        return ok;
    }

    std::optional<pa_cvolume> sinkVolume(std::uint32_t index) {
        if (!usable) return std::nullopt;
        struct Query {
            std::optional<pa_cvolume> volume;
        } query;
        pa_operation* op = pa_context_get_sink_info_by_index(
            context, index,
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                // eol is 0 for an entry, positive at the end of the list and negative on an error;
                // only an entry carries a sink.
                if (eol == 0 && info && pa_cvolume_valid(&info->volume))
                    static_cast<Query*>(userdata)->volume = info->volume;
            },
            &query);
        // An unknown index ends the operation with an error reply, not the connection.
        if (!finish(op)) return std::nullopt;
        return query.volume;
    }

    bool setSinkVolume(std::uint32_t index, const pa_cvolume& volume) {
        if (!usable) return false;
        struct Outcome {
            bool success = false;
        } outcome;
        pa_operation* op = pa_context_set_sink_volume_by_index(
            context, index, &volume,
            [](pa_context*, int success, void* userdata) { static_cast<Outcome*>(userdata)->success = success != 0; },
            &outcome);
        // finish tells that the reply came, success that the server accepted the change. A refusal
        // returns false but leaves the connection usable.
        return finish(op) && outcome.success;
    }
};

namespace {

// A scalar as a PulseAudio volume (PA_VOLUME_NORM is 1.0); none for what
// PulseAudio cannot hold.
std::optional<pa_volume_t> toPulseVolume(float scalar) {
    // With PA_VOLUME_NORM at 65536, 0.5 becomes 32768. Scalars above 1.0 pass too: 1.5 becomes
    // 98304.
    const double v = std::round(static_cast<double>(scalar) * PA_VOLUME_NORM);
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. NaN would slip through the comparisons, so isfinite is needed.
    if (!std::isfinite(v) || v < 0.0 || v > PA_VOLUME_MAX) return std::nullopt;
    return static_cast<pa_volume_t>(v);
}

float toScalar(pa_volume_t v) {
    return static_cast<float>(v) / static_cast<float>(PA_VOLUME_NORM);
}

}  // namespace

PulseAudioDeviceSystem::PulseAudioDeviceSystem(std::chrono::milliseconds timeout)
    : d_(std::make_unique<Impl>(timeout)) {
    // A failed connection is not reported here; the object then answers every request with an
    // empty, false or zero result.
    d_->connect();
}

// Defined here because destroying d_ needs the complete Impl.
PulseAudioDeviceSystem::~PulseAudioDeviceSystem() = default;

std::vector<AudioDevice> PulseAudioDeviceSystem::devices() {
    if (!d_->usable) return {};
    struct Query {
        std::vector<AudioDevice> sinks;
        bool failed = false;
    } query;
    pa_operation* op = pa_context_get_sink_info_list(
        d_->context,
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (eol < 0) q->failed = true;
            if (eol != 0 || !info) return;
            AudioDevice device;
            device.id = info->index;
            if (info->name) device.uid = std::string(info->name);
            q->sinks.push_back(std::move(device));
        },
        &query);
    // Sinks gathered before an error are dropped, so a caller gets the full list or none.
    if (!d_->finish(op) || query.failed) return {};
    return std::move(query.sinks);
}

bool PulseAudioDeviceSystem::hasVolume(std::uint32_t device, std::uint32_t element) {
    const std::optional<pa_cvolume> v = d_->sinkVolume(device);
    // A stereo sink has elements 0, 1 and 2, hence <= rather than <.
    return v && element <= v->channels;
}

std::optional<float> PulseAudioDeviceSystem::volume(std::uint32_t device, std::uint32_t element) {
    const std::optional<pa_cvolume> v = d_->sinkVolume(device);
    if (!v || element > v->channels) return std::nullopt;
    // Channels at 32768 and 16384 give 0.5, the louder one. Element 0 must be handled before the
    // subtraction below, which would wrap around.
    if (element == 0) return toScalar(pa_cvolume_max(&*v));
    return toScalar(v->values[element - 1]);
}

bool PulseAudioDeviceSystem::setVolume(std::uint32_t device, std::uint32_t element, float scalar) {
    const std::optional<pa_volume_t> target = toPulseVolume(scalar);
    if (!target) return false;
    // The server takes the volumes of all channels at once, so the present ones are read first to
    // keep those not being changed.
    std::optional<pa_cvolume> v = d_->sinkVolume(device);
    if (!v || element > v->channels) return false;
    // Element 0 puts every channel at the same level: 32768 and 16384 set to 1.0 both become
    // 65536.
    if (element == 0)
        pa_cvolume_set(&*v, v->channels, *target);
    else
        v->values[element - 1] = *target;
    return d_->setSinkVolume(device, *v);
}

std::uint32_t PulseAudioDeviceSystem::outputChannelCount(std::uint32_t device) {
    const std::optional<pa_cvolume> v = d_->sinkVolume(device);
    return v ? v->channels : 0;
}

}  // namespace host
