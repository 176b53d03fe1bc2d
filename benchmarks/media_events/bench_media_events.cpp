// Cost of one SDK event on its way to the session: queued by the SDK
// stand-in, converted and logged by the engine, and announced to five
// listener records over the window's event bus (with its yield between
// records). Virtual time: only the work is measured, no timer waits.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "core/logger/logger.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"

namespace {

void BM_SdkEventToFiveListenerRecords(benchmark::State& state) {
    testsupport::VirtualWindow window;
    trtc::test::reset();
    trtc::test::setScheduler(&window.scheduler);
    // Records are formatted as in the client but printed nowhere.
    app::Logger logger(window.scheduler.clock(), app::LoggerOptions{true, QTimeZone::systemTimeZone(), nullptr});
    auto engine = app::getTrtcEngine(1, app::TrtcEngineServices{&window.ctx, &logger, nullptr});
    std::int64_t calls = 0;
    std::vector<std::shared_ptr<app::TrtcEngineEventListener>> records;
    for (int i = 0; i < 5; ++i) {
        auto record = std::make_shared<app::TrtcEngineEventListener>();
        record->onRemoteUserAudioAvailabilityChanged = [&calls](const std::string&, bool) { ++calls; };
        engine->registerListener(record);
        records.push_back(record);
    }
    async::spawn(window.ctx, [&]() { return engine->initialize(app::TrtcEngineExternalAudioMode::systemAudioLoopback); });
    window.scheduler.runUntilIdle();

    const trtc::Json params = {{"userId", "coach-1"}, {"available", true}};
    for (auto _ : state) {
        trtc::test::injectEvent(trtc::TRTCCloudListener::onUserAudioAvailable, params);
        window.scheduler.runUntilIdle();
    }
    if (calls != 5 * static_cast<std::int64_t>(state.iterations())) state.SkipWithError("not every record was called");
    state.counters["records"] = 5;

    async::spawn(window.ctx, [&]() { return engine->destroy(); });
    window.scheduler.runUntilIdle();
    trtc::test::reset();
}
BENCHMARK(BM_SdkEventToFiveListenerRecords)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
