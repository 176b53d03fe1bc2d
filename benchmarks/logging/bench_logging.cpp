// bench_logging: the cost of one log call on the UI thread (median of single
// calls, with the local log store attached and the console off or writing to
// /dev/null), the UI thread's stall when a batch of 200 records reaches the
// store (the threshold hands it over to be written), and the store's sustained
// throughput in lines/s against the same bytes written with plain write(2),
// one call per line, to the same directory.
// http_log/body_* : the logged form of an answer body (cut at its size limit,
// the rest only counted), per body in milliseconds.
//
//   bench_logging [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/libraries/local_log_store/native_log_persistor.h"
#include "core/logger/http_log_interceptor.h"
#include "core/logger/logger.h"

namespace {

constexpr const char* kMessage = "ClassroomTrtcCubit.enterRoom: roomId=room-1001, userId=u-42, role=coach, attempt=1";

// One window's environment on the production scheduler.
struct Window {
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context context{*scheduler, microtasks};
    QTemporaryDir dir;
};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs a task on the Qt event loop until it is done; returns the longest
// single pass of the loop meanwhile (the UI thread's time spent on what the
// task's progress queued there), in ns.
std::int64_t runToEnd(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    }(std::move(task), done);
    std::int64_t longest = 0;
    while (!*done) {
        const std::int64_t t0 = nowNs();
        QCoreApplication::processEvents();
        longest = std::max(longest, nowNs() - t0);
    }
    return longest;
}

// The window's event loop turns between log calls and takes in the store's
// write outcomes; here it turns whenever the pending list nears its bound, so
// that no record is dropped and writes keep going out.
void keepUp(app::NativeLogPersistor& store) {
    while (store.pendingCount() >= 800) QCoreApplication::processEvents();
}

// Bytes in the store's hourly files.
std::uintmax_t storedBytes(const QTemporaryDir& dir) {
    std::uintmax_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString() + "/logs"))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// A stored line of the usual length.
std::string sampleLine(const app::Logger& logger, std::int64_t t) {
    return logger.formatter().buildLine("info", t, kMessage);
}

void BM_LogCall(benchmark::State& state) {
    const bool console = state.range(0) != 0;
    Window w;
    auto store = app::createLogPersistor(w.context, {}, w.dir.path());
    std::FILE* devNull = std::fopen("/dev/null", "w");
    app::LoggerOptions options;
    options.enabled = true;
    options.console = console ? devNull : nullptr;
    app::Logger logger(w.scheduler->clock(), options);
    logger.lineObserver().setStore([store](std::string line, std::int64_t t) { store->post(std::move(line), t); });
    logger.info("warm-up");
    runToEnd(store->flush());  // the store is ready

    std::vector<std::int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::int64_t t0 = nowNs();
        logger.info(kMessage);
        samples.push_back(nowNs() - t0);
        keepUp(*store);
    }
    store->dispose();
    std::fclose(devNull);
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = double(samples[samples.size() / 2]);
    state.counters["p99_ns"] = double(samples[samples.size() * 99 / 100]);
    state.counters["max_ns"] = double(samples.back());
    state.SetLabel(console ? "console to /dev/null" : "console off");
}
BENCHMARK(BM_LogCall)->Arg(0)->Arg(1)->Iterations(400000)->Unit(benchmark::kNanosecond);

// One iteration: 200 records handed to the store, the last of which reaches
// the flush threshold and starts the batch's write; then (untimed) waiting
// until the write is done. Per batch: the longest single post() (the stall)
// and the sum of the 200 calls; also the longest pass of the event loop while
// the write completes (where its outcome is taken in).
void BM_BatchHandOver(benchmark::State& state) {
    Window w;
    auto store = app::createLogPersistor(w.context, {}, w.dir.path());
    const std::int64_t t = w.scheduler->clock().nowMicros();
    app::Logger formatter(w.scheduler->clock(), app::LoggerOptions{false});
    const std::string line = sampleLine(formatter, t);
    runToEnd(store->flush());  // initialises the store
    std::vector<std::int64_t> longestCall;
    std::vector<std::int64_t> batchTotal;
    std::vector<std::int64_t> completion;
    for (auto _ : state) {
        std::int64_t longest = 0;
        std::int64_t total = 0;
        for (int i = 0; i < 200; ++i) {
            std::string copy = line;
            const std::int64_t t0 = nowNs();
            store->post(std::move(copy), t);
            const std::int64_t dt = nowNs() - t0;
            longest = std::max(longest, dt);
            total += dt;
        }
        state.PauseTiming();
        longestCall.push_back(longest);
        batchTotal.push_back(total);
        completion.push_back(runToEnd(store->flush()));
        if (store->pendingCount() != 0) state.SkipWithError("a batch was not written");
        state.ResumeTiming();
    }
    store->dispose();
    auto median = [](std::vector<std::int64_t> v) {
        std::sort(v.begin(), v.end());
        return double(v[v.size() / 2]);
    };
    auto max = [](const std::vector<std::int64_t>& v) { return double(*std::max_element(v.begin(), v.end())); };
    state.counters["stall_median_ns"] = median(longestCall);
    state.counters["stall_max_ns"] = max(longestCall);
    state.counters["batch_median_ns"] = median(batchTotal);
    state.counters["batch_max_ns"] = max(batchTotal);
    state.counters["outcome_median_ns"] = median(completion);
    state.counters["outcome_max_ns"] = max(completion);
}
BENCHMARK(BM_BatchHandOver)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StoreLines(benchmark::State& state) {
    Window w;
    auto store = app::createLogPersistor(w.context, {}, w.dir.path());
    const std::int64_t t = w.scheduler->clock().nowMicros();
    app::Logger formatter(w.scheduler->clock(), app::LoggerOptions{false});
    const std::string line = sampleLine(formatter, t);
    store->post(line, t);
    runToEnd(store->flush());  // the store is ready
    for (auto _ : state) {
        keepUp(*store);
        store->post(line, t);
    }
    store->dispose();  // writes the tail
    const std::uintmax_t expected = std::uintmax_t(state.iterations() + 1) * (line.size() + 1);
    if (const std::uintmax_t stored = storedBytes(w.dir); stored != expected) {
        const std::string message =
            "records were lost: " + std::to_string(stored) + " of " + std::to_string(expected) + " bytes stored";
        state.SkipWithError(message.c_str());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(line.size() + 1));
}
BENCHMARK(BM_StoreLines)->Iterations(1'000'000)->UseRealTime()->Unit(benchmark::kNanosecond);

// The same bytes, one write(2) per line, appended to a file in a "logs"
// directory under the same temporary location.
void BM_RawWriteLines(benchmark::State& state) {
    Window w;
    const std::int64_t t = w.scheduler->clock().nowMicros();
    app::Logger formatter(w.scheduler->clock(), app::LoggerOptions{false});
    const std::string line = sampleLine(formatter, t) + "\n";
    const std::string path = w.dir.path().toStdString() + "/raw.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (auto _ : state) {
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) state.SkipWithError("write failed");
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(line.size()));
}
BENCHMARK(BM_RawWriteLines)->Iterations(1'000'000)->UseRealTime()->Unit(benchmark::kNanosecond);

// For reference: the same bytes in one write(2) per 200 lines, without the
// store's flush to disk.
void BM_RawWriteBatches(benchmark::State& state) {
    Window w;
    const std::int64_t t = w.scheduler->clock().nowMicros();
    app::Logger formatter(w.scheduler->clock(), app::LoggerOptions{false});
    const std::string line = sampleLine(formatter, t) + "\n";
    const std::string path = w.dir.path().toStdString() + "/raw_batches.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::string batch;
    for (auto _ : state) {
        batch += line;
        if (batch.size() >= 200 * line.size()) {
            if (::write(fd, batch.data(), batch.size()) != ssize_t(batch.size())) state.SkipWithError("write failed");
            batch.clear();
        }
    }
    if (!batch.empty() && ::write(fd, batch.data(), batch.size()) != ssize_t(batch.size()))
        state.SkipWithError("write failed");
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(line.size()));
}
BENCHMARK(BM_RawWriteBatches)->Iterations(1'000'000)->UseRealTime()->Unit(benchmark::kNanosecond);

// A 200,000-member answer (~5 MB of JSON) and one nested 50,000 deep.
void BM_HttpLogBody(benchmark::State& state) {
    std::string body;
    if (state.range(0) == 0) {
        nlohmann::ordered_json members = nlohmann::ordered_json::object();
        for (int i = 0; i < 200000; ++i) members["member" + std::to_string(i)] = i;
        body = members.dump();
    } else {
        body = std::string(50000, '[') + std::string(50000, ']');
    }
    for (auto _ : state) {
        auto text = app::httpLogBodyText("https://api.example/x", body);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_HttpLogBody)->Name("http_log/body_200000_members")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpLogBody)->Name("http_log/body_50000_deep")->Arg(1)->Unit(benchmark::kMillisecond);

// Collects lines/s to print the store/raw ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) linesPerSecond[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> linesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the production scheduler runs on Qt timers
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) {
        auto it = reporter.linesPerSecond.find(std::string(name) + "/iterations:1000000/real_time");
        return it == reporter.linesPerSecond.end() ? 0.0 : it->second;
    };
    const double store = rate("BM_StoreLines");
    const double perLine = rate("BM_RawWriteLines");
    const double batches = rate("BM_RawWriteBatches");
    if (store > 0 && perLine > 0 && batches > 0) {
        std::printf("\nstore %.0f lines/s; raw write(2) per line %.0f lines/s; raw write(2) per 200 lines %.0f lines/s\n",
                    store, perLine, batches);
        std::printf("store time / raw time: %.2f (per line), %.2f (per 200 lines)\n", perLine / store,
                    batches / store);
    }
    benchmark::Shutdown();
    return 0;
}
