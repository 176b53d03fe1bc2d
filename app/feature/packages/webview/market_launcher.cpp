/*
 * Answers every launch request with false, whatever market was chosen.
 */
#include "feature/packages/webview/market_launcher.h"

namespace app {

bool MarketLauncher::launch() const noexcept { return false; }

}  // namespace app
