/*
 * Runs the feature-flag client of a window: creates it on demand, tells listeners about refreshes
 * and updates the user attributes that flags are evaluated with. The public methods work on a
 * shared Impl, and coroutines hold their own reference to it, so it can outlive the Growthbook
 * object while one is suspended. Initialisation goes through one shared result; the client is
 * available through sdk only after the first refresh has ended and been published. Since
 * destruction resets the client, code that resumes after a wait checks disposed before using it.
 * The last part offers one flag as an SlsFlagSource.
 */
#include "core/growthbook/growthbook.h"

#include <QNetworkAccessManager>

#include <algorithm>
#include <vector>

#include "core/growthbook/growthbook_flags.h"
#include "core/growthbook/value_text.h"
#include "core/logger/logger.h"
#include "core/sls/sls.h"
#include "velmora/build_config.h"

namespace app {

GrowthbookSettings GrowthbookSettings::fromBuild() {
    GrowthbookSettings s;
    // Only the host and the key come from the build; the fetch timeout and the cache lifetime keep
    // the values the struct starts with.
    s.apiHost = velmora::build::kFlagsApiHost;
    s.clientKey = velmora::build::kFlagsClientKey;
    return s;
}

struct Growthbook::Impl {
    // The context and the logger are borrowed and have to outlive the Growthbook object.
    const async::Context* context = nullptr;
    Logger* logger = nullptr;
    GrowthbookSettings settings;
    std::shared_ptr<QNetworkAccessManager> network;

    std::unique_ptr<flags::Client> client;
    flags::Client* sdk = nullptr;  // set once the initialisation completed
    async::SharedResult<void> initialization{true};

    // Every publication of the client; a listener that throws goes to the
    // window's uncaught-error path.
    std::unique_ptr<async::Broadcast<flags::Client*>> refreshes;
    bool disposed = false;
    // Attribute changes reach the client in call order, each with its
    // refresh: closing one session and opening the next must not let the
    // first one's removal land after the second one's userId.
    async::AsyncMutex attributeOrder;

    // A failed client step: the error goes to the logger's error handling
    // with the message (which also reaches the remote log service).
    void report(const std::string& message, std::exception_ptr error) {
        if (disposed) return;
        // There is no exception to hand to the error handling, so only the message is logged.
        if (!error) {
            logger->error(message + " (unknown reason, error is null.)");
            return;
        }
        logger->handle(error, {}, message);
    }

    void publish(flags::Client& c) {
        if (!disposed) refreshes->publish(&c);
    }

    static QCoro::Task<void> initialize(std::shared_ptr<Impl> d) {
        // Without a host or a key the initialisation ends normally with no client and no report.
        // sdk stays null, so get() throws GrowthbookStateError while listeners simply hear
        // nothing.
        if (d->settings.apiHost.empty() || d->settings.clientKey.empty()) co_return;
        // The callbacks belong to the client, which Impl owns; a strong reference in them would
        // make Impl keep itself alive.
        std::weak_ptr<Impl> weak = d;
        flags::ClientCallbacks callbacks;
        callbacks.onInitializationFailure = [weak](std::exception_ptr error) {
            if (auto self = weak.lock()) self->report("GrowthBook initialization failed.", error);
        };
        callbacks.onRefresh = [weak](bool success, std::exception_ptr error) {
            auto self = weak.lock();
            if (!self || self->disposed) return;
            if (!success) {
                self->report("GrowthBook refresh failed.", error);
                return;
            }
            self->logger->info("GrowthBook refreshed successfully.");
            // The first refresh inside the initialisation publishes through
            // the initialisation itself.
            if (self->sdk) self->publish(*self->sdk);
        };
        callbacks.onFeatureUsage = [weak](const std::string& key, const flags::FeatureResult& result) {
            auto self = weak.lock();
            if (!self || self->disposed) return;
            self->logger->info("GrowthBook feature usage: {" + key + ": " + jsonValueText(result.value) + "}");
        };
        flags::ClientOptions options;
        options.apiHost = d->settings.apiHost;
        options.clientKey = d->settings.clientKey;
        options.fetchTimeout = d->settings.fetchTimeout;
        options.cacheTtl = d->settings.cacheTtl;
        try {
            d->client = std::make_unique<flags::Client>(d->context->scheduler(), std::move(options),
                                                        std::move(callbacks), d->network, d->context->alive());
        } catch (...) {
            d->report("GrowthBook initialization failed.", std::current_exception());
            // Rethrown after the report so that whoever awaits the initialisation also sees the
            // failure.
            throw;
        }
        flags::Client* client = d->client.get();
        // Ready whether or not the first fetch succeeded (the callbacks have
        // reported a failure).
        co_await client->refresh();
        // The object may have been destroyed during the refresh, and the client with it, so the
        // local pointer can't be used before this check.
        if (d->disposed) co_return;
        d->publish(*client);
        // A listener may destroy the Growthbook while it is being told. Setting sdk after that
        // would leave a pointer to a client that is gone.
        if (d->disposed) co_return;
        // Set after the publication, so during that first one growthbookSdk() is still null and
        // listeners have to use the client they are passed.
        d->sdk = client;
    }

    static QCoro::Task<void> ensureInitialized(std::shared_ptr<Impl> d) {
        // The shared attempt is made outside the co_await expression: GCC 12
        // destroys a lambda converted to a std::function argument there twice.
        auto shared = d->initialization.get([d] { return initialize(d); });
        co_await std::move(shared);
    }

    static QCoro::Task<flags::Client*> get(std::shared_ptr<Impl> d) {
        co_await ensureInitialized(d);
        if (!d->sdk) throw GrowthbookStateError(kUnavailableMessage);
        co_return d->sdk;
    }
};

Growthbook::Growthbook(const async::Context& context, Logger& logger, GrowthbookSettings settings,
                       std::shared_ptr<QNetworkAccessManager> network)
    : d_(std::make_shared<Impl>()) {
    d_->context = &context;
    d_->logger = &logger;
    d_->settings = std::move(settings);
    d_->network = std::move(network);
    const async::Context* ctx = &context;
    d_->refreshes = std::make_unique<async::Broadcast<flags::Client*>>(
        [ctx](std::exception_ptr error) { ctx->reportUncaught(std::move(error)); });
}

Growthbook::~Growthbook() {
    // Set first, so that callbacks triggered by the steps below do nothing. The client is reset
    // explicitly because a suspended coroutine may still hold Impl, whose own destructor would
    // then run much later.
    d_->disposed = true;
    d_->refreshes->close();
    d_->sdk = nullptr;
    d_->client.reset();
}

flags::Client* Growthbook::growthbookSdk() const { return d_->sdk; }

QCoro::Task<void> Growthbook::initializeGrowthbook() { return Impl::ensureInitialized(d_); }

QCoro::Task<flags::Client*> Growthbook::getGrowthbook() { return Impl::get(d_); }

GrowthbookSubscription Growthbook::getAndListenGrowthbookRefresh(Listener listener) {
    // This is an ordinary function, so the exception reaches the caller directly; the coroutines
    // below deliver theirs through the returned task.
    if (!listener) throw std::invalid_argument("getAndListenGrowthbookRefresh needs a listener");
    auto d = d_;
    {
        // Started without waiting; a failure was reported by the client.
        auto started = [](std::shared_ptr<Impl> d) -> QCoro::Task<void> {
            // Nobody awaits this task, so the exception ends here. The listener stays registered
            // even if the initialisation fails.
            try {
                co_await Impl::ensureInitialized(d);
            } catch (...) {
            }
        }(d);
    }
    auto subscription = d->refreshes->listen([listener](flags::Client* const& client) { listener(*client); });
    // A listener that comes after the initialisation missed its publication, so it is called with
    // the current client. This happens inside this call, before the caller holds the subscription.
    if (d->sdk) listener(*d->sdk);
    return subscription;
}

QCoro::Task<void> Growthbook::refreshGrowthbookFromServer() {
    auto d = d_;
    flags::Client* client = co_await Impl::get(d);
    if (d->disposed) co_return;
    // Cleared before the refresh so that no stored features are left to answer it from.
    client->clearCache();
    co_await client->refresh();
}

QCoro::Task<void> Growthbook::addGrowthbookAttributes(flags::Json attributes) {
    if (!attributes.is_object()) throw std::invalid_argument("addGrowthbookAttributes: attributes must be a JSON object");
    auto d = d_;
    // The turn is taken before waiting for the client, so calls made during the initialisation
    // already queue in order. It is held until the coroutine ends, which includes the refresh.
    auto inTurn = co_await d->attributeOrder.lock();
    flags::Client* client = co_await Impl::get(d);
    if (d->disposed) co_return;
    flags::Json merged = client->attributes();
    // Keys are merged at the top level only: adding {"userId": "b"} to {"userId": "a", "plan": 1}
    // gives {"userId": "b", "plan": 1}, while a nested object is replaced as a whole.
    for (auto& [key, value] : attributes.items()) merged[key] = value;
    client->setAttributes(std::move(merged));
    co_await client->refresh();
}

QCoro::Task<void> Growthbook::removeGrowthbookAttributes() {
    auto d = d_;
    auto inTurn = co_await d->attributeOrder.lock();
    flags::Client* client = co_await Impl::get(d);
    if (d->disposed) co_return;
    flags::Json attributes = client->attributes();
    // Only these two keys are dropped; attributes added under other names stay on the client.
    attributes.erase("userId");
    attributes.erase("userType");
    client->setAttributes(std::move(attributes));
    co_await client->refresh();
}

namespace {

// Holds the Growthbook as a plain pointer, so it must not be used after that object is gone.
class GrowthbookSlsFlagSource final : public SlsFlagSource {
public:
    explicit GrowthbookSlsFlagSource(Growthbook& growthbook) : growthbook_(&growthbook) {}

    nlohmann::ordered_json current() const override {
        // The client pointer is null until the initialisation has completed, and the lookup is
        // made with it as it is.
        return lookupGrowthbookFlag(growthbook_->growthbookSdk(), kGrowthbookFlagSls);
    }

    async::Subscription subscribe(Listener listener) override {
        // Subscribing also starts the initialisation if needed, and the listener gets the flag's
        // value at once when a client is ready. The value is read from the client passed in,
        // because growthbookSdk() is still null during the first publication.
        return growthbook_->getAndListenGrowthbookRefresh([listener = std::move(listener)](flags::Client& client) {
            listener(lookupGrowthbookFlag(&client, kGrowthbookFlagSls));
        });
    }

private:
    Growthbook* growthbook_;
};

}  // namespace

std::shared_ptr<SlsFlagSource> makeGrowthbookSlsFlagSource(Growthbook& growthbook) {
    return std::make_shared<GrowthbookSlsFlagSource>(growthbook);
}

}  // namespace app
