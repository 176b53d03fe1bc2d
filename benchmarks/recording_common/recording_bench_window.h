#pragma once
// A recording review's state holder on a window of a benchmark program: the
// window's time virtual or real, its logger off, its texts in English.
#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/libraries/server_clock/server_clock.h"
#include "core/logger/logger.h"
#include "feature/parts/recording/cubit/recording_cubit.h"

namespace bench {

struct RecordingBenchWindow {
    enum class Time { virtualTime, realTime };

    explicit RecordingBenchWindow(Time time) {
        if (time == Time::virtualTime) {
            auto s = std::make_unique<async::VirtualScheduler>();
            s->attachMicrotasks(&microtasks);
            virtualTime = s.get();
            scheduler = std::move(s);
        } else {
            scheduler = async::makeRealScheduler();
        }
        ctx = std::make_unique<async::Context>(*scheduler, microtasks);
        logger = std::make_unique<app::Logger>(scheduler->clock(),
                                               app::LoggerOptions{false, QTimeZone::utc(), nullptr});
        locale.setLocaleSync(app::AppLocale::en);
    }
    ~RecordingBenchWindow() {
        if (cubit) finish(cubit->closeAsync());
        cubit.reset();
        ctx->close();
    }

    // The holder of the link's training, its API at baseUrl.
    app::RecordingCubit& make(app::RecordingParams params, const std::string& baseUrl,
                              app::RecordingControllerFactory factory) {
        app::RecordingCubitServices s;
        s.context = ctx.get();
        s.logger = logger.get();
        s.api.scheduler = scheduler.get();
        s.api.alive = ctx->alive();
        s.api.serverClock = std::make_shared<app::ServerClock>(scheduler->clock());
        s.api.network = std::make_shared<QNetworkAccessManager>();
        s.api.baseUrl = baseUrl;
        s.texts = [this]() -> const app::Translations& { return locale.t(); };
        s.controllerFactory = std::move(factory);
        async::Context::Scope scope(*ctx);
        cubit = std::make_shared<app::RecordingCubit>(std::move(params), std::move(s));
        return *cubit;
    }

    // Runs the task to its end (or for at most 60 s): the event loop, and on
    // virtual time the window's due work.
    bool finish(QCoro::Task<void> task) {
        auto done = std::make_shared<bool>(false);
        async::spawn(*ctx, [&]() -> QCoro::Task<void> {
            return [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
                co_await std::move(t);
                *d = true;
            }(std::move(task), done);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!*done && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (virtualTime) virtualTime->runUntilIdle();
        }
        return *done;
    }

    async::MicrotaskQueue microtasks;
    std::unique_ptr<async::Scheduler> scheduler;
    async::VirtualScheduler* virtualTime = nullptr;
    std::unique_ptr<async::Context> ctx;
    std::unique_ptr<app::Logger> logger;
    app::LocaleSettings locale;
    std::shared_ptr<app::RecordingCubit> cubit;
};

// The value below which the share p of the values lies.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
