// bench_state: what one write of a persisted holder's state costs the UI
// thread (per call: median, p99, max).
//   BM_StatementOnCallingThread: an autocommit INSERT OR REPLACE on a
//     connection of the calling thread, as the store used to run it.
//   BM_StoreWrite: PersistedStore::write(); the statement runs on the store's
//     thread. Between calls (untimed) the event loop takes in the outcomes so
//     that transactions keep starting; at the end everything is flushed and
//     checked.
// Ten keys in turn, a JSON text of about 200 bytes, in a temporary directory.
//
//   bench_state [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state/persisted_store.h"

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string key(std::int64_t i) { return "holder-" + std::to_string(i % 10); }

std::string text(std::int64_t i) {
    return R"({"localLocale":"en","localSettings":{"camera":"front","microphone":"default","speaker":"default",)"
           R"("mirror":true,"beauty":30,"volume":)" +
           std::to_string(i % 100) + R"(,"noiseSuppression":true,"echoCancellation":true}})";
}

void report(benchmark::State& state, std::vector<std::int64_t> samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = double(samples[samples.size() / 2]);
    state.counters["p99_ns"] = double(samples[samples.size() * 99 / 100]);
    state.counters["max_ns"] = double(samples.back());
}

// Runs the event loop until the task is done; false when it failed.
bool runToEnd(QCoro::Task<void> task) {
    auto done = std::make_shared<int>(0);  // 1 ok, 2 failed
    [](QCoro::Task<void> t, std::shared_ptr<int> flag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            *flag = 1;
        } catch (...) {
            *flag = 2;
        }
    }(std::move(task), done);
    while (*done == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *done == 1;
}

void BM_StatementOnCallingThread(benchmark::State& state) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("bench-calling-thread");
    std::vector<std::int64_t> samples;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(dir.path()).filePath(QString::fromLatin1(state::PersistedStore::kFileName)));
        if (!db.open()) {
            state.SkipWithError("cannot open the database");
            return;
        }
        QSqlQuery create(db);
        create.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
        samples.reserve(static_cast<std::size_t>(state.max_iterations));
        std::int64_t i = 0;
        for (auto _ : state) {
            const std::string k = key(i);
            const std::string v = text(i);
            const std::int64_t t0 = nowNs();
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT OR REPLACE INTO state (key, value) VALUES (?, ?)"));
            query.addBindValue(QString::fromStdString(k));
            query.addBindValue(QString::fromStdString(v));
            const bool ok = query.exec();
            samples.push_back(nowNs() - t0);
            if (!ok) state.SkipWithError("a statement failed");
            ++i;
        }
    }
    QSqlDatabase::removeDatabase(name);
    report(state, std::move(samples));
}
BENCHMARK(BM_StatementOnCallingThread)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_StoreWrite(benchmark::State& state) {
    QTemporaryDir dir;
    state::PersistedStore store;
    bool failed = false;
    store.onWriteError([&](std::exception_ptr) { failed = true; });
    if (!runToEnd(store.open(dir.path()))) {
        state.SkipWithError("cannot open the store");
        return;
    }
    std::vector<std::int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::string k = key(i);
        const std::string v = text(i);
        const std::int64_t t0 = nowNs();
        store.write(k, v);
        samples.push_back(nowNs() - t0);
        ++i;
        QCoreApplication::processEvents();
    }
    if (!runToEnd(store.flush()) || failed) state.SkipWithError("a write failed");
    store.close();
    report(state, std::move(samples));
}
BENCHMARK(BM_StoreWrite)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // outcomes come back through the event loop
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
