#pragma once
// A recording review's state holder on a window of its own, with the
// window's log captured, its texts in a locale the test sets, and every state
// the holder emits kept in order. The window runs on virtual time, or on real
// time for real players (whose waits end on the window's scheduler).
//
//     testsupport::RecordingCubitWindow w;
//     w.make(params, baseUrl, factory);
//     ASSERT_TRUE(w.initialize());
//     EXPECT_EQ(w.statuses(), ...);
#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <chrono>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/libraries/server_clock/server_clock.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "state/copy_with.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"

namespace testsupport {

// The holder with a way for tests to put the user's mute and speed in its
// state, as the playback controls would.
class AdjustableRecordingCubit : public app::RecordingCubit {
public:
    using app::RecordingCubit::RecordingCubit;
    void adjust(bool muted, double rate) {
        emit(state::copyWith(state(), [&](app::RecordingCubitState& s) {
            s.isMuted = muted;
            s.playbackRate = rate;
        }));
    }
    // Shows the timeline as a ready review's, without loading anything.
    void showTimeline(std::shared_ptr<const app::RecordingTimeline> timeline) {
        emit(state::copyWith(state(), [&](app::RecordingCubitState& s) {
            s.status = app::RecordingStatus::ready;
            s.timeline = std::move(timeline);
        }));
    }
};

struct RecordingCubitWindow {
    enum class Time { virtualTime, realTime };

    explicit RecordingCubitWindow(Time time = Time::virtualTime) {
        if (time == Time::virtualTime) {
            auto scheduler = std::make_unique<async::VirtualScheduler>();
            scheduler->attachMicrotasks(&microtasks);
            virtual_ = scheduler.get();
            scheduler_ = std::move(scheduler);
        } else {
            scheduler_ = async::makeRealScheduler();
        }
        ctx_ = std::make_unique<async::Context>(*scheduler_, microtasks);
        log = std::make_unique<CapturedLog>(scheduler_->clock());
        locale.setLocaleSync(app::AppLocale::en);
    }
    ~RecordingCubitWindow() {
        sub.cancel();
        if (cubit) {
            async::Context::Scope scope(*ctx_);
            runTask(cubit->closeAsync());
        }
        cubit.reset();
        ctx_->close();
    }
    RecordingCubitWindow(const RecordingCubitWindow&) = delete;
    RecordingCubitWindow& operator=(const RecordingCubitWindow&) = delete;

    // The holder's services on this window: its API at baseUrl.
    app::RecordingCubitServices services(const std::string& baseUrl, app::RecordingControllerFactory factory) {
        app::RecordingCubitServices s;
        s.context = ctx_.get();
        s.logger = &log->logger;
        s.api.scheduler = scheduler_.get();
        s.api.alive = ctx_->alive();
        s.api.serverClock = std::make_shared<app::ServerClock>(scheduler_->clock());
        s.api.logger = &log->logger;
        s.api.network = network;
        s.api.baseUrl = baseUrl;
        s.texts = [this]() -> const app::Translations& { return locale.t(); };
        s.controllerFactory = std::move(factory);
        return s;
    }
    AdjustableRecordingCubit& make(app::RecordingParams params, const std::string& baseUrl,
                                   app::RecordingControllerFactory factory) {
        async::Context::Scope scope(*ctx_);
        cubit = std::make_shared<AdjustableRecordingCubit>(std::move(params), services(baseUrl, std::move(factory)));
        sub = cubit->listen([this](const app::RecordingCubitState& s) { states.push_back(s); });
        return *cubit;
    }

    // Starts a load without waiting for it.
    std::shared_ptr<Outcome<void>> startInitialize() {
        async::Context::Scope scope(*ctx_);
        return watch(cubit->initialize());
    }
    // Runs a load until it ended (real loopback I/O; players as they answer).
    bool initialize(int maxMs = 30000) {
        auto outcome = startInitialize();
        return settle(outcome, maxMs) && !outcome->error;
    }
    // Runs a synchronisation under the holder's lock, as a playback operation.
    std::shared_ptr<Outcome<void>> startSynchronize(app::RecordingPosition position, bool play, bool force) {
        async::Context::Scope scope(*ctx_);
        return watch([](std::shared_ptr<app::RecordingCubit> c, app::RecordingPosition p, bool play,
                        bool force) -> QCoro::Task<void> {
            auto guard = co_await c->playbackLock().lock();
            co_await c->synchronizeTo(p, play, force);
        }(cubit, position, play, force));
    }

    std::vector<app::RecordingStatus> statuses() const {
        std::vector<app::RecordingStatus> out;
        for (const auto& s : states) out.push_back(s.status);
        return out;
    }
    const app::RecordingCubitState& state() const { return cubit->state(); }

    const async::Context& ctx() const { return *ctx_; }
    async::Scheduler& scheduler() const { return *scheduler_; }
    // The window's virtual time (a window on real time has none).
    async::VirtualScheduler& time() const { return *virtual_; }
    // Runs the due work of the window's virtual time and the events it
    // starts (loopback I/O, drawing), a few rounds.
    void settleEvents() const {
        for (int i = 0; i < 3; ++i) {
            time().runUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    // Moves virtual time on, then settles the events.
    void advanceAndSettle(std::chrono::milliseconds by) const {
        time().advance(by);
        settleEvents();
    }

    async::MicrotaskQueue microtasks;
    std::unique_ptr<async::Scheduler> scheduler_;
    async::VirtualScheduler* virtual_ = nullptr;
    std::unique_ptr<async::Context> ctx_;
    std::unique_ptr<CapturedLog> log;
    app::LocaleSettings locale;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<AdjustableRecordingCubit> cubit;
    std::vector<app::RecordingCubitState> states;
    state::Subscription sub;
};

}  // namespace testsupport
