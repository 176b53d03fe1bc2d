#pragma once
// Starts the telemetry of the main window once the terms of service are
// accepted. After the first frame in which the root view was shown it reads
// the home screen's holder (which creates it) and starts the telemetry when
// the terms are accepted; from then on it starts it again on every change
// from a state that was not accepted to one that is.
#include <functional>

#include "feature/cubits/home_ui_cubit.h"
#include "feature/telemetry/umeng_telemetry.h"

namespace app {

class UmengBootstrap {
public:
    // Gives the holder, creating it on the first call; it must outlive the
    // bootstrap.
    using HomeUiReader = std::function<HomeUiCubit&()>;
    using Start = std::function<void()>;

    explicit UmengBootstrap(HomeUiReader readHomeUi, Start start = &UmengTelemetry::start);
    UmengBootstrap(const UmengBootstrap&) = delete;
    UmengBootstrap& operator=(const UmengBootstrap&) = delete;

    // The first frame was shown. Only the first call does something.
    void firstFrameShown();
    bool hasRun() const { return ran_; }

private:
    HomeUiReader readHomeUi_;
    Start start_;
    bool ran_ = false;
    bool accepted_ = false;
    state::Subscription subscription_;
};

}  // namespace app
