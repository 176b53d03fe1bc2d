#pragma once
// The window's feature flags: one flag client per window, initialised once,
// a broadcast that tells subscribers when fresh flag values are in, the user
// attributes that target the flags and one log line for every flag read.
//
// Without a configured service (address or client key empty) there is no
// client: initialisation completes at once, getGrowthbook() fails with the
// "unavailable" state error and every flag reader keeps its default.
//
// Initialisation waits for the client's first fetch, which is bounded by the
// fetch time limit: a service that never answers delays the window by that
// much and no more, and the client is then ready without values.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "flags/client.h"

class QNetworkAccessManager;

namespace app {

class Logger;
class SlsFlagSource;

// The longest the first fetch (and every later one) may take.
inline constexpr std::chrono::seconds kGrowthbookFetchTimeout{5};

struct GrowthbookSettings {
    std::string apiHost;    // empty: no client
    std::string clientKey;  // empty: no client; never logged
    std::chrono::microseconds fetchTimeout = kGrowthbookFetchTimeout;
    std::chrono::microseconds cacheTtl = std::chrono::seconds(60);

    // The compiled-in service address and client key.
    static GrowthbookSettings fromBuild();
};

// getGrowthbook() without a client.
class GrowthbookStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Ends a subscription to the flag-refresh broadcast: cancel(), or destroying
// the handle. Handles may outlive the window's flags.
using GrowthbookSubscription = async::Subscription;

class Growthbook {
public:
    static constexpr const char* kUnavailableMessage =
        "GrowthBook SDK is unavailable. Please make sure GROWTHBOOK_HOST_URL and GROWTHBOOK_API_KEY are configured.";

    using Listener = std::function<void(flags::Client& client)>;

    // context and logger belong to the window and must outlive this object.
    // network may be shared by the window; null makes one for the client.
    Growthbook(const async::Context& context, Logger& logger, GrowthbookSettings settings = GrowthbookSettings::fromBuild(),
               std::shared_ptr<QNetworkAccessManager> network = nullptr);
    ~Growthbook();
    Growthbook(const Growthbook&) = delete;
    Growthbook& operator=(const Growthbook&) = delete;

    // The window's client: null until the first initialisation completed
    // (and for the window's life without a configured service).
    flags::Client* growthbookSdk() const;

    // Starts the window's one initialisation, or returns the one already
    // started (also a failed one).
    QCoro::Task<void> initializeGrowthbook();
    // The client, after waiting for the initialisation; fails with the
    // initialisation's error or with GrowthbookStateError(kUnavailableMessage).
    QCoro::Task<flags::Client*> getGrowthbook();
    // Starts the initialisation when it has not started (without waiting),
    // subscribes listener to every publication of the client and, when the
    // client exists, calls it at once (an exception of that call reaches the
    // caller). Publications reach listeners in subscription order; one that
    // throws goes to the window's uncaught-error path.
    GrowthbookSubscription getAndListenGrowthbookRefresh(Listener listener);
    // Clears the client's cache and refreshes from the service.
    QCoro::Task<void> refreshGrowthbookFromServer();
    // Merges attributes (a JSON object; a given key replaces the current
    // value) into the client's attributes, then refreshes.
    // Attribute changes (this and the removal) reach the client in call order.
    QCoro::Task<void> addGrowthbookAttributes(flags::Json attributes);
    // Removes "userId" and "userType" from the client's attributes, then
    // refreshes.
    QCoro::Task<void> removeGrowthbookAttributes();

    struct Impl;

private:
    std::shared_ptr<Impl> d_;
};

// The remote log client's "tavrin-sls" switch read from the window's flags.
std::shared_ptr<SlsFlagSource> makeGrowthbookSlsFlagSource(Growthbook& growthbook);

}  // namespace app
