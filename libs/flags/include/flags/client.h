#pragma once
// A feature-flag client for the public GrowthBook API. It fetches the
// features payload of one client key (GET <apiHost>/api/features/<clientKey>),
// keeps it as a cache that lives for a fixed time from the last answer of the
// service, and evaluates features locally against its attributes.
//
// Refresh: a cache younger than its lifetime answers without asking the
// service and without any callback; otherwise one fetch runs (callers that
// refresh meanwhile share it). An answer replaces the flags and reports
// success; a failed fetch (no connection, an error status, a payload that is
// not JSON, nests deeper than the JSON reader's limit or has no "features",
// no answer within the fetch time limit) keeps the flags the client had and
// reports the initialisation failure, then the refresh failure.
//
// Time limits: the fetch time limit bounds a whole fetch; each request also
// has its own limits of 5 s for connecting and for every wait on answer data.
//
// Lookup: answers from the flags the client has. When the cache has expired
// it also starts a fetch in the background, unless one runs or the last fetch
// failed less than one cache lifetime ago.
//
// Time goes through the given scheduler and its clock. Callbacks run on the
// caller's thread and must not throw (an exception from one is dropped). After
// the client is destroyed no callback runs; a fetch still in flight ends on
// its own.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "flags/evaluator.h"

class QNetworkAccessManager;

namespace flags {

struct ClientOptions {
    std::string apiHost;    // the service's base address, e.g. "https://cdn.growthbook.io"
    std::string clientKey;  // the SDK client key; never part of a log or error text
    Json attributes = Json::object();
    std::chrono::microseconds cacheTtl = std::chrono::seconds(60);
    // Bounds one fetch from request to decoded payload.
    std::chrono::microseconds fetchTimeout = std::chrono::seconds(5);
};

struct ClientCallbacks {
    // A fetch failed (called for every failed fetch, before onRefresh).
    std::function<void(std::exception_ptr error)> onInitializationFailure;
    // A fetch ended: success, or failure with its error.
    std::function<void(bool success, std::exception_ptr error)> onRefresh;
    // Every lookup, whatever the value's source.
    std::function<void(const std::string& key, const FeatureResult& result)> onFeatureUsage;
};

// Why a fetch failed. Its text names the failure, never the address.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Client {
public:
    // Throws std::invalid_argument when apiHost or clientKey is empty, the
    // attributes are not an object or a time is not positive. network may be
    // shared; null makes one for this client. schedulerAlive, when given,
    // expires with the scheduler.
    Client(async::Scheduler& scheduler, ClientOptions options, ClientCallbacks callbacks = {},
           std::shared_ptr<QNetworkAccessManager> network = nullptr, std::weak_ptr<void> schedulerAlive = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Fetches unless the cache is fresh. Never throws for a failed fetch
    // (that goes to the callbacks).
    QCoro::Task<void> refresh();

    // The feature's value for the current attributes.
    FeatureResult feature(std::string_view key);

    const Json& attributes() const;
    // Replaces the attributes; throws std::invalid_argument unless an object.
    void setAttributes(Json attributes);

    // Forgets the cache's age, so the next refresh asks the service. The flags
    // in force stay until an answer replaces them.
    void clearCache();

    // Whether the last answer of the service is younger than the cache
    // lifetime.
    bool isCacheFresh() const;
    // Whether a fetch is in flight.
    bool isFetching() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace flags
