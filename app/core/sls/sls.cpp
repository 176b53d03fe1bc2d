/*
 * Queues event records and posts them to the log service in JSON batches. track() flattens a
 * record to text fields, scheduleFlush() chooses between sending now and waiting for a timer, and
 * flush() moves the whole queue into one body for send(). The state sits in Impl: coroutines hold
 * it by shared pointer, timers and the flag listener by weak pointer, so a request may outlast the
 * Sls object while a pending timer does not prolong it. Nothing is kept before initialize() has
 * run, and dispose() is final. No lock guards the state, so calls belong on one thread.
 */
#include "sls.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <vector>

#include "core/sls/uuid_v7.h"
#include "core/utils/device_profile.h"
#include "velmora/build_config.h"

namespace app {

namespace {

// Null is not a boolean, so the Sls constructor falls back to enabled; the empty subscription
// means the value does not change later.
class DefaultSlsFlagSource final : public SlsFlagSource {
public:
    nlohmann::ordered_json current() const override { return nullptr; }
    async::Subscription subscribe(Listener) override { return {}; }
};

std::string machineOsText() { return QSysInfo::prettyProductName().toStdString(); }

// Text of nothing but whitespace gives an empty string, which the install id loader treats as a
// missing id.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

// Returns false on an open or read error, and out may then hold part of the file, so check the
// result before using it.
bool readFile(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    out.clear();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; the same read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// write() may take fewer bytes than asked, so each round goes on from done: if 20 of 36 bytes went
// out, the next call offers the 16 left. A failed fsync counts as a failed write.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

SlsConfig SlsConfig::fromBuild(QString appSupportDir) {
    SlsConfig c;
    c.endpoint = velmora::build::kSlsEndpoint;
    c.project = velmora::build::kSlsProject;
    c.logstore = velmora::build::kSlsLogstore;
    // Wrapped in a lambda so that loading begins when the client calls it, not while the
    // configuration is built.
    c.appVersion = [] { return getAppFullVersion(); };
    c.appSupportDir = std::move(appSupportDir);
    return c;
}

std::shared_ptr<SlsFlagSource> makeDefaultSlsFlagSource() { return std::make_shared<DefaultSlsFlagSource>(); }

// Example with project "p" and store "s": host "h" becomes "p.h" with path "/logstores/s/track",
// while "localhost" keeps its host and gets "/p/logstores/s/track". A path already in the endpoint
// stays in front, without its trailing slashes.
QUrl buildSlsRequestUrl(const std::string& endpoint, const std::string& project, const std::string& logstore) {
    QString text = QString::fromStdString(endpoint).trimmed();
    // Without a scheme QUrl would not see the text as a host, so this must come before parsing.
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    QUrl url(text);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString host = url.host();
    // An IP address cannot carry a sub-domain, and the project would not resolve under localhost,
    // hence the path form.
    const bool addressHost = !QHostAddress(host).isNull() || host == QStringLiteral("localhost");
    if (addressHost)
        path += QLatin1Char('/') + QString::fromStdString(project);
    else
        url.setHost(QString::fromStdString(project) + QLatin1Char('.') + host);
    url.setPath(path + QStringLiteral("/logstores/") + QString::fromStdString(logstore) + QStringLiteral("/track"));
    url.setQuery(QStringLiteral("APIVersion=0.6.0"));
    return url;
}

std::optional<std::string> loadOrCreateSlsInstallId(const QString& appSupportDir, std::int64_t nowMillis) {
    if (appSupportDir.isEmpty()) return std::nullopt;
    try {
        const std::filesystem::path dir(appSupportDir.toStdString());
        const std::filesystem::path file = dir / Sls::kInstallIdFileName;
        std::string text;
        // Two attempts: another window may create the file between our read
        // and our exclusive create.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Any failed read counts as absent. If the file is there but unreadable, the exclusive
            // create fails with EEXIST on both attempts, so the file stays untouched and the
            // result is none.
            bool exists = readFile(file, text);
            if (exists) {
                std::string id = trimmed(text);
                if (!id.empty()) return id;
            }
            std::filesystem::create_directories(dir);
            const std::string id = generateUuidV7(nowMillis);
            // A file that was read but is blank gets overwritten; one that was absent must be
            // created by this call, so an id written meanwhile by another window is not lost.
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exists ? O_TRUNC : O_EXCL);
            const int fd = ::open(file.c_str(), flags, 0600);
            if (fd < 0) {
                // Another window was first: the second pass reads its id, and both windows share
                // it.
                if (errno == EEXIST) continue;
                return std::nullopt;
            }
            // The mode given to open() applies only to a new file, so fchmod also tightens a blank
            // one that already existed. An id that could not be fully written is not returned, as
            // the next run would not find the same one.
            const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, id);
            ::close(fd);
            if (!ok) return std::nullopt;
            return id;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Must be owned by a shared_ptr: weak_from_this() and shared_from_this() supply the handles for
// timers and coroutines.
struct Sls::Impl : std::enable_shared_from_this<Impl> {
    // Not owned; the context must outlive this state, including a request still in flight.
    const async::Context* context;
    SlsConfig config;
    QUrl url;
    std::shared_ptr<SlsFlagSource> flags;
    async::Subscription flagSubscription;

    bool enabled = true;
    bool disposed = false;
    // The window's shared manager; the client exists once prepared.
    std::shared_ptr<QNetworkAccessManager> network;
    std::unique_ptr<http::HttpClient> http;
    // Records already in wire form, oldest first.
    std::vector<nlohmann::ordered_json> queue;
    // Holds a value only while a flush timer is pending.
    std::optional<async::TimerId> flushTimer;
    // True from just before a request starts until it ends; at most one runs at a time.
    bool uploading = false;
    // Event name to the timer that will reopen it; an event with an entry here is being dropped.
    std::map<std::string, async::TimerId> throttle;

    std::optional<std::string> platform, os, userId, installId, sessionId, appVersion;

    async::Scheduler& scheduler() const { return context->scheduler(); }

    void cancelTimer(std::optional<async::TimerId>& timer) {
        // The slot is emptied before the cancel, so the same id is not cancelled twice through it.
        if (timer) scheduler().cancel(*std::exchange(timer, std::nullopt));
    }

    nlohmann::ordered_json wireRecord(const SlsLog& log) const {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        // Microseconds to milliseconds, sent as text: 1500000 becomes "1500".
        record["localTime"] = std::to_string(context->clock().nowMicros() / 1000);
        record["platform"] = platform ? nlohmann::ordered_json(*platform) : nlohmann::ordered_json();
        if (os) record["os"] = *os;
        if (installId) record["installId"] = *installId;
        if (sessionId) record["sessionId"] = *sessionId;
        if (appVersion) record["appVersion"] = *appVersion;
        if (userId) record["userId"] = *userId;
        // Keys of the record replace a common value in its place.
        const nlohmann::ordered_json map = log.toMap();
        // A null value also replaces: an extra entry "os" set to null removes the common "os" from
        // the wire record, since slsWireText() then yields none.
        for (const auto& [key, value] : map.items()) record[key] = value;
        nlohmann::ordered_json wire = nlohmann::ordered_json::object();
        for (const auto& [key, value] : record.items())
            if (auto text = slsWireText(value)) wire[key] = *text;
        // Fails on text that is not UTF-8, before the record is queued.
        (void)wire.dump();
        return wire;
    }

    // With the default interval of 500 ms, records of one event at 0, 300 and 600 ms lead to the
    // first and third being queued. Dropped records do not extend the interval.
    void track(SlsLog log) {
        if (disposed || !enabled || !http) return;
        if (throttle.contains(log.event)) return;
        nlohmann::ordered_json record;
        try {
            record = wireRecord(log);
        } catch (...) {
            // Leaving here, before the throttle entry is made, means a record that cannot be
            // encoded does not shut out the next one of its event.
            return;
        }
        queue.push_back(std::move(record));
        scheduleFlush();
        std::weak_ptr<Impl> weak = weak_from_this();
        const std::string event = log.event;
        // The callback needs its own timer id, which is known only after callAfter() returns, so
        // both share this cell.
        auto id = std::make_shared<async::TimerId>(0);
        *id = scheduler().callAfter(config.throttleInterval, [weak, event, id] {
            auto d = weak.lock();
            if (!d) return;
            auto it = d->throttle.find(event);
            // Comparing ids keeps a late callback from erasing an entry that a newer timer has
            // since made for the same event.
            if (it != d->throttle.end() && it->second == *id) d->throttle.erase(it);
        });
        throttle[event] = *id;
    }

    void scheduleFlush() {
        if (disposed || uploading) return;  // the finishing request schedules again
        // With the default size of 10 the tenth queued record starts the request at once; the
        // timer is cancelled as it has nothing left to wait for.
        if (queue.size() >= config.batchSize) {
            cancelTimer(flushTimer);
            startFlush();
            return;
        }
        // The first record sets the deadline: with the default 10 s, records at 0 s and 9 s both
        // leave at 10 s. Restarting the timer would let a steady trickle postpone the flush.
        if (flushTimer) return;  // never restarted
        std::weak_ptr<Impl> weak = weak_from_this();
        flushTimer = scheduler().callAfter(config.flushInterval, [weak] {
            auto d = weak.lock();
            if (!d || d->disposed) return;
            // The timer has fired, so its id is dropped before flush() could try to cancel it.
            d->flushTimer.reset();
            d->startFlush();
        });
    }

    void startFlush() { async::spawn(*context, flush(shared_from_this())); }

    // The shared pointer parameter keeps the state alive across the wait, even if the Sls object
    // goes.
    static QCoro::Task<void> flush(std::shared_ptr<Impl> d) {
        if (d->disposed || !d->http || d->uploading || d->queue.empty()) co_return;
        d->cancelTimer(d->flushTimer);
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["__logs__"] = nlohmann::ordered_json::array();
        // Takes everything queued, which may exceed batchSize when records piled up during an
        // earlier request.
        for (auto& record : d->queue) body["__logs__"].push_back(std::move(record));
        d->queue.clear();
        // Set before the first suspension, so a second flush() started meanwhile returns at once.
        d->uploading = true;
        // A failed request loses its batch: nothing is retried or reported.
        co_await d->send(QByteArray::fromStdString(body.dump()));
        if (d->disposed) co_return;
        d->uploading = false;
        // Records that arrived during the request got no timer from scheduleFlush(), so they are
        // scheduled here or would wait for the next track().
        if (!d->queue.empty()) d->scheduleFlush();
    }

    // Completes when the request ends in any way; never throws. The HTTP
    // client bounds the connection and each wait for the answer.
    QCoro::Task<void> send(QByteArray body) {
        http::RequestOptions request;
        request.method = "POST";
        request.path = url.toString(QUrl::FullyEncoded).toStdString();
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(body);
        auto call = http->fetch(std::move(request));
        try {
            co_await std::move(call);
        } catch (...) {
            // The batch is lost; nothing is retried or reported.
        }
    }

    // Turning off discards queued records but keeps the HTTP client and ids, so turning on again
    // resumes the same session; initialize() does real work only if the client was never prepared.
    void setEnabled(bool on) {
        if (disposed || on == enabled) return;
        enabled = on;
        if (on) {
            async::spawn(*context, initialize(shared_from_this()));
            return;
        }
        cancelTimer(flushTimer);
        for (auto& [event, id] : throttle) scheduler().cancel(id);
        throttle.clear();
        queue.clear();  // a request in flight completes on its own
    }

    static QCoro::Task<void> initialize(std::shared_ptr<Impl> d) {
        // An existing client marks the preparation as done, so repeated calls keep the session id.
        if (d->disposed || !d->enabled || d->http) co_return;
        auto client = std::make_unique<http::HttpClient>(d->context->scheduler(), d->network, d->context->alive());
        client->options().connectTimeout = d->config.connectTimeout;
        client->options().sendTimeout = d->config.receiveTimeout;
        client->options().receiveTimeout = d->config.receiveTimeout;
        client->options().responseType = http::ResponseType::bytes;
        // Accepts every status, so an error answer ends the request like a success.
        client->options().validateStatus = [](int) { return true; };
        d->http = std::move(client);
        d->platform = kPlatform;
        const std::int64_t nowMillis = d->context->clock().nowMicros() / 1000;
        d->sessionId = generateUuidV7(nowMillis);
        d->installId = loadOrCreateSlsInstallId(d->config.appSupportDir, nowMillis);
        const std::string os = d->config.osText.empty() ? machineOsText() : d->config.osText;
        if (!os.empty()) d->os = os;
        // Spawned rather than awaited, so a slow version lookup does not hold up logging.
        if (d->config.appVersion) async::spawn(*d->context, loadAppVersion(d));
        co_return;
    }

    // Records tracked before the version arrives go without it.
    static QCoro::Task<void> loadAppVersion(std::shared_ptr<Impl> d) {
        try {
            // The callable lives in config, which d keeps alive until the wait is over.
            std::string version = co_await d->config.appVersion();
            if (!d->disposed) d->appVersion = std::move(version);
        } catch (...) {
            // Swallowed: the field stays out.
        }
    }

    void dispose() {
        // Makes repeated calls harmless: the owner may dispose early and the destructor disposes
        // again.
        if (disposed) return;
        disposed = true;
        flagSubscription.cancel();
        cancelTimer(flushTimer);
        for (auto& [event, id] : throttle) scheduler().cancel(id);
        throttle.clear();
        queue.clear();
        // A request in flight keeps what it needs and ends on its own.
        http.reset();
    }
};

Sls::Sls(const async::Context& context, SlsConfig config, std::shared_ptr<SlsFlagSource> flags,
         std::shared_ptr<QNetworkAccessManager> network)
    : d_(std::make_shared<Impl>()) {
    d_->context = &context;
    d_->network = std::move(network);
    // Built before config is moved away on the next line.
    d_->url = buildSlsRequestUrl(config.endpoint, config.project, config.logstore);
    d_->config = std::move(config);
    d_->flags = flags ? std::move(flags) : makeDefaultSlsFlagSource();
    const auto initial = d_->flags->current();
    // Set before subscribing, because the source may deliver a value at once and the listener
    // compares against it.
    d_->enabled = initial.is_boolean() ? initial.get<bool>() : true;
    std::weak_ptr<Impl> weak = d_;
    d_->flagSubscription = d_->flags->subscribe([weak](const nlohmann::ordered_json& value) {
        auto d = weak.lock();
        if (!d || !value.is_boolean()) return;  // "true" or 1 are not booleans
        if (value.get<bool>() != d->enabled) d->setEnabled(value.get<bool>());
    });
}

Sls::~Sls() { dispose(); }

QCoro::Task<void> Sls::initialize() { return Impl::initialize(d_); }
void Sls::track(SlsLog log) { d_->track(std::move(log)); }
QCoro::Task<void> Sls::flush() { return Impl::flush(d_); }
void Sls::setEnabled(bool enabled) { d_->setEnabled(enabled); }
bool Sls::enabled() const { return d_->enabled; }
bool Sls::isInitialized() const { return d_->http != nullptr; }
const std::optional<std::string>& Sls::userId() const { return d_->userId; }
void Sls::setUserId(std::optional<std::string> userId) { d_->userId = std::move(userId); }
const std::optional<std::string>& Sls::sessionId() const { return d_->sessionId; }
const std::optional<std::string>& Sls::installId() const { return d_->installId; }
QUrl Sls::requestUrl() const { return d_->url; }
std::size_t Sls::queuedCount() const { return d_->queue.size(); }
std::chrono::microseconds Sls::throttleInterval() const { return d_->config.throttleInterval; }
bool Sls::isUploading() const { return d_->uploading; }
void Sls::dispose() { d_->dispose(); }

}  // namespace app
