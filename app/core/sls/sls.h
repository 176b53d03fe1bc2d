#pragma once
// The remote log client: structured event records of the running window,
// queued, thinned per event name and sent in batches to the log service's
// web-tracking intake. One client per window, each with its own session id;
// all windows share the install id kept in "sls_install_id".
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "http/http_client.h"
#include "core/sls/sls_log.h"

namespace app {

struct SlsConfig {
    // Log service endpoint: a host name (the request goes to
    // https://<project>.<host>/...) or an address with a scheme; when its host
    // is a loopback or other IP address (the local back end) the project
    // becomes the first path segment instead of a sub-domain.
    std::string endpoint;
    std::string project;
    std::string logstore;
    // The full application version, loaded when the client is prepared
    // (without waiting for it); null or a failure leaves the field out.
    std::function<QCoro::Task<std::string>()> appVersion;
    std::string osText;      // empty: read from the machine
    QString appSupportDir;   // where "sls_install_id" lives; empty: no install id
    std::size_t batchSize = 10;
    std::chrono::microseconds flushInterval{10'000'000};
    std::chrono::microseconds throttleInterval{500'000};
    std::chrono::microseconds connectTimeout{5'000'000};
    std::chrono::microseconds receiveTimeout{5'000'000};

    // The compiled-in service location and the build's full version.
    static SlsConfig fromBuild(QString appSupportDir);
};

// The "tavrin-sls" feature flag as the client reads it (the window's flags
// feed it; tests give their own).
class SlsFlagSource {
public:
    using Listener = std::function<void(const nlohmann::ordered_json& value)>;
    virtual ~SlsFlagSource() = default;
    // The flag's value now; null when the flag client or the flag is absent.
    virtual nlohmann::ordered_json current() const = 0;
    // Delivers the flag's value after every refresh of the flags (and at once
    // when the flags are already loaded) while the returned handle lives.
    virtual async::Subscription subscribe(Listener listener) = 0;
};

// No flag client: the flag keeps its default (on).
std::shared_ptr<SlsFlagSource> makeDefaultSlsFlagSource();

class Sls {
public:
    static constexpr const char* kFlagKey = "tavrin-sls";
    static constexpr const char* kInstallIdFileName = "sls_install_id";
    static constexpr const char* kPlatform = "macos";

    // network: the window's shared manager (null: the client makes its own).
    Sls(const async::Context& context, SlsConfig config, std::shared_ptr<SlsFlagSource> flags = nullptr,
        std::shared_ptr<QNetworkAccessManager> network = nullptr);
    ~Sls();
    Sls(const Sls&) = delete;
    Sls& operator=(const Sls&) = delete;

    // Prepares the client when it is enabled and not yet prepared: new
    // session id, install id read or created.
    QCoro::Task<void> initialize();
    // Queues one record; never fails, never waits. Dropped while disabled or
    // not initialised, and when a record of the same event was accepted less
    // than the throttle interval ago.
    void track(SlsLog log);
    // Sends everything queued (one request) unless a request is in flight.
    QCoro::Task<void> flush();
    void setEnabled(bool enabled);
    bool enabled() const;
    bool isInitialized() const;

    const std::optional<std::string>& userId() const;
    void setUserId(std::optional<std::string> userId);
    const std::optional<std::string>& sessionId() const;
    const std::optional<std::string>& installId() const;

    QUrl requestUrl() const;
    std::size_t queuedCount() const;
    // How long a record of an event keeps others of the same event out.
    std::chrono::microseconds throttleInterval() const;
    bool isUploading() const;

    // Ends the client with the window: timers cancelled, queue dropped, the
    // request in flight abandoned. Called by the destructor.
    void dispose();

    struct Impl;

private:
    std::shared_ptr<Impl> d_;
};

QUrl buildSlsRequestUrl(const std::string& endpoint, const std::string& project, const std::string& logstore);

// The install id in dir/"sls_install_id": the file's trimmed text, or a new
// version-7 UUID written there (0600) when the file is missing or blank.
// None when it can be neither read nor written.
std::optional<std::string> loadOrCreateSlsInstallId(const QString& appSupportDir, std::int64_t nowMillis);

}  // namespace app
