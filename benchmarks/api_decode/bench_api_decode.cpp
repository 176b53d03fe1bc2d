// bench_api_decode: decoding API answers on the UI thread. Times are per
// decode in microseconds; "allocs" counts calls of operator new per decode
// (global operator new is replaced in this program).
//
//   decode/room_record        answer text -> envelope -> room record (2 members, 3 events)
//   decode/room_2000_events   the same with 2,000 events in the record
//   read/event_list_2000      the 2,000-event list from already parsed JSON (reading only)
//   parse/room_2000_events    JSON text -> value only, for comparison
//   parse/list_200000_objects JSON text -> value of a 200,000-object list (~8 MB)
//
//   bench_api_decode [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "feature/apis/tavrin_api_readers.h"

namespace {

// Atomic because operator new may be called from any thread. Relaxed order is enough, since only
// the total matters and no other data depends on it. The constant initialiser makes the counter
// ready before any dynamic initialisation allocates.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// malloc(0) may return null, but operator new must return a usable pointer or throw, so a request
// for 0 bytes becomes 1. The call is counted before malloc, so a failed allocation counts too.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation counts once.
void* operator new[](std::size_t size) { return ::operator new(size); }
// Counts like the throwing form, but reports failure by returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Memory from the forms above comes from malloc, so the matching deletes must use free. The sized
// forms ignore the size. Forms that take std::align_val_t are not replaced, so over-aligned
// allocations are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using json::Value;

// One event of each kind the back end sends, in turn.
Value event(int i) {
    // Events are spaced 1000 apart: event 3 gets 1714528803000. The product is computed as int,
    // which holds up to i = 2147483, far above the 2,000 events used here.
    const std::int64_t at = 1714528800000 + i * 1000;
    // Three events give cases 0, 1 and 2 once each, so the small record has no APP_BACKGROUNDED
    // event; 2,000 events give 500 of each kind.
    switch (i % 4) {
        case 0:
            return {{"id", "ev-" + std::to_string(i)},
                    {"type", "NETWORK_QUALITY_DEGRADED"},
                    {"occurrenceTime", at},
                    {"userId", 4242},
                    {"extra", {{"from", "GOOD"}, {"to", "BAD"}}}};
        case 1:
            // The heaviest kind: a nested list whose entries differ in which loss field they
            // carry, with one fractional rttMs among whole numbers, so the reader meets absent
            // fields and both number forms.
            return {{"id", "ev-" + std::to_string(i)},
                    {"type", "NETWORK_QUALITY_IMPROVED"},
                    {"occurrenceTime", at},
                    {"userId", 4242},
                    {"extra",
                     {{"from", "BAD"},
                      {"to", "GOOD"},
                      {"statistics", Value::array({{{"offsetMs", 0}, {"rttMs", 420}, {"uplinkLossPercent", 12}},
                                                   {{"offsetMs", 2000}, {"rttMs", 380.5}, {"downlinkLossPercent", 3}},
                                                   {{"offsetMs", 4000}, {"rttMs", 300}}})}}}};
        case 2:
            // Here id is a number and userId a string, the reverse of the other kinds, so the
            // reader has to take both forms of each.
            return {{"id", i},
                    {"type", "CONFIG_CHANGED"},
                    {"occurrenceTime", at},
                    {"userId", "coach-7"},
                    {"extra", {{"key", "MICROPHONE_DEVICE"}, {"from", "DEFAULT"}, {"to", "mic-2"}}}};
        default:
            return {{"id", "ev-" + std::to_string(i)},
                    {"type", "APP_BACKGROUNDED"},
                    {"occurrenceTime", at},
                    {"userId", 4242},
                    {"extra", Value::object()}};
    }
}

// Builds the whole answer as text, with the envelope around the room. Callers do this before their
// timed loop, so its cost and allocations stay out of the results.
std::string roomAnswer(int events) {
    Value list = Value::array();
    for (int i = 0; i < events; ++i) list.push_back(event(i));
    const Value room = {
        {"id", "room-1001"},
        {"bizId", "training-1001"},
        {"startTime", 1714528800000},
        {"endTime", nullptr},
        {"appId", "app-1"},
        {"userList", Value::array({{{"userId", "coach-7"}, {"userType", "TEACHER"}, {"userName", "Lin"}},
                                   {{"userId", 4242}, {"userType", "STUDENT"}, {"userName", "Mia"}}})},
        {"eventList", std::move(list)},
        {"appData", nullptr},
    };
    return Value{{"code", "0"}, {"msg", "ok"}, {"data", room}}.dump();
}

void report(benchmark::State& state, std::uint64_t allocs) {
    // kAvgIterations divides the total by the number of iterations: 500 allocations over 10
    // iterations show as 50.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void decodeRoom(benchmark::State& state, int events) {
    const std::string text = roomAnswer(events);
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        // Taken afresh in each iteration, so allocations made between iterations or by the check
        // below are left out.
        const auto before = allocations.load(std::memory_order_relaxed);
        auto envelope = app::readEnvelope(json::parse(text));
        auto room = app::readRtcRoom(envelope.data, {});
        benchmark::DoNotOptimize(room);
        // Read before envelope and room are destroyed. Their destruction still falls inside the
        // timed iteration, so the time covers it.
        allocs += allocations.load(std::memory_order_relaxed) - before;
        // A reader that dropped events would look faster, so a missing room or a wrong event count
        // marks the run as failed.
        if (!room || room->eventList.size() != static_cast<std::size_t>(events))
            state.SkipWithError("decode lost events");
    }
    report(state, allocs);
}

void BM_DecodeRoomRecord(benchmark::State& state) { decodeRoom(state, 3); }
void BM_DecodeRoom2000Events(benchmark::State& state) { decodeRoom(state, 2000); }

void BM_ReadEventList2000(benchmark::State& state) {
    // Parsed once before the loop, so the time and the count cover only readRoomEventList. The
    // parsed value must stay alive while list is in use.
    const Value parsed = json::parse(roomAnswer(2000));
    const Value& list = parsed["data"]["eventList"];
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const auto before = allocations.load(std::memory_order_relaxed);
        auto events = app::readRoomEventList(list, {});
        benchmark::DoNotOptimize(events);
        allocs += allocations.load(std::memory_order_relaxed) - before;
    }
    report(state, allocs);
}

void BM_ParseOnly2000Events(benchmark::State& state) {
    // The same text as decode/room_2000_events uses, so the difference between the two results is
    // roughly the cost of reading the envelope and the record.
    const std::string text = roomAnswer(2000);
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const auto before = allocations.load(std::memory_order_relaxed);
        auto value = json::parse(text);
        benchmark::DoNotOptimize(value);
        allocs += allocations.load(std::memory_order_relaxed) - before;
    }
    report(state, allocs);
}

void BM_ParseList200000Objects(benchmark::State& state) {
    Value list = Value::array();
    // Many tiny objects of two members each, so the result is dominated by the cost per object
    // rather than by long strings.
    for (int i = 0; i < 200000; ++i) list.push_back({{"id", i}, {"userSig", "sig"}});
    const std::string text = list.dump();
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const auto before = allocations.load(std::memory_order_relaxed);
        auto value = json::parse(text);
        benchmark::DoNotOptimize(value);
        allocs += allocations.load(std::memory_order_relaxed) - before;
    }
    report(state, allocs);
}

}  // namespace

// The names given here are what --benchmark_filter matches; decode/ selects this one and the next.
BENCHMARK(BM_DecodeRoomRecord)->Name("decode/room_record")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRoom2000Events)->Name("decode/room_2000_events")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEventList2000)->Name("read/event_list_2000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOnly2000Events)->Name("parse/room_2000_events")->Unit(benchmark::kMicrosecond);
// Reported in milliseconds, unlike the others: 12 here equals 12,000 in their unit.
BENCHMARK(BM_ParseList200000Objects)->Name("parse/list_200000_objects")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
