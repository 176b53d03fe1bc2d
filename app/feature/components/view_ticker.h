#pragma once
// A view's periodic timer on its window's scheduler (virtual in tests):
//
//     ticker_.start(services(), 1s, [this] { tick(); });   // every second from now
//     ticker_.stop();                                      // or its destruction
//
// onTick runs inside the window's context, `period` after start() and then
// every `period` (each tick is scheduled before onTick runs, so onTick may
// stop or restart the ticker). Nothing runs once the ticker is stopped or
// destroyed, or the window's context has closed. A view keeps it as a member
// and stops it in its effect's clean-up.
//
// On the window's thread.
#include <chrono>
#include <functional>
#include <optional>

#include "async/async.h"
#include "async/life_token.h"
#include "feature/components/view_controller.h"

namespace app {

class ViewTicker {
public:
    ViewTicker() = default;
    ~ViewTicker() { stop(); }
    ViewTicker(const ViewTicker&) = delete;
    ViewTicker& operator=(const ViewTicker&) = delete;

    // Starts anew (a running ticker is stopped first). Without an open
    // window nothing starts.
    void start(const ViewServices& services, std::chrono::milliseconds period, std::function<void()> onTick);
    void stop();
    bool running() const { return timer_.has_value(); }

private:
    void arm();

    ViewServices services_;
    std::chrono::milliseconds period_{0};
    std::function<void()> onTick_;
    std::optional<async::TimerId> timer_;
    async::LifeToken life_;
};

}  // namespace app
