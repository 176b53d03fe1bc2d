#pragma once
// Opening the application's page in an app store.

namespace app {

enum class MacosMarket { appStore };

class MarketLauncher {
public:
    explicit MarketLauncher(MacosMarket market = MacosMarket::appStore) : market_(market) {}
    MacosMarket market() const { return market_; }

    // Opens the application's page in the market: no market has an address
    // of it on this platform, so this answers false and opens nothing. Never
    // throws; the caller logs a false answer.
    bool launch() const noexcept;

private:
    MacosMarket market_;
};

}  // namespace app
