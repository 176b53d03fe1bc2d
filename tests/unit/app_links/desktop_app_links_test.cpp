// App links of the main window: a link becomes a router location, each link
// navigates on a zero-delay timer in the order of delivery, failures are
// logged and swallowed, and credentials never reach a log line.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/utils/app_link_service.h"
#include "feature/utils/desktop_app_links.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::AppLinkChannel;
using app::DesktopAppLinks;

struct LocationCase {
    const char* link;
    std::optional<std::string> location;
};

TEST(AppLinkLocationTest, KeepsPathQueryAndFragmentOfSupportedSchemesOnly) {
    const LocationCase cases[] = {
        {"tavrin://anything/app-link-test?a=1#f", "/app-link-test?a=1#f"},
        {"https://www.example.com/classroom?token=T", "/classroom?token=T"},
        {"http://example.com:8080/recording?token=T#part", "/recording?token=T#part"},
        // Schemes compare in lower case; host, port and user are ignored.
        {"TaVrIn://user@Host:99/settings?section=devices", "/settings?section=devices"},
        {"HTTPS://x/app-link-test", "/app-link-test"},
        // An empty path is the home page; the authority is never a path.
        {"tavrin://classroom?token=T", "/?token=T"},
        {"tavrin://x", "/"},
        {"tavrin:", "/"},
        // An empty query and an empty fragment are kept.
        {"tavrin://x/path?", "/path?"},
        {"tavrin://x/path?#", "/path?#"},
        {"tavrin://x/path#", "/path#"},
        // Without an authority the path is the link's own.
        {"tavrin:/local/path?q", "/local/path?q"},
        // What a link cannot hold is encoded, escapes stay as they are.
        {"tavrin://x/a b?c d#e f", "/a%20b?c%20d#e%20f"},
        {"tavrin://x/p?q#f#g", "/p?q#f%23g"},
        {"tavrin://x/%E4%BD%A0?k=%2F", "/%E4%BD%A0?k=%2F"},
        {"tavrin://x/\xE4\xBD\xA0", "/%E4%BD%A0"},
        {"tavrin://x/a%zz?b=%4", "/a%25zz?b=%254"},
        {"tavrin://x/line\nbreak", "/line%0Abreak"},
        // Anything else is no router location.
        {"mailto:someone@example.com?subject=hi", std::nullopt},
        {"file:///tmp/app-link-test", std::nullopt},
        {"ftp://x/app-link-test", std::nullopt},
        {"tavrinx://x/app-link-test", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"/app-link-test?a=1", std::nullopt},
        {"//host/app-link-test", std::nullopt},
        {"1tavrin://x/y", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(DesktopAppLinks::toRouterLocation(c.link), c.location);
    }
}

TEST(AppLinkMaskTest, MasksTheValuesOfCredentialParameters) {
    const std::pair<const char*, const char*> cases[] = {
        {"tavrin://x/classroom?token=abc.def&b=1#f", "tavrin://x/classroom?token=***&b=1#f"},
        {"tavrin://x/p?accessToken=a&TOKEN=b&Token", "tavrin://x/p?accessToken=***&TOKEN=***&Token"},
        // Names compare after percent-decoding.
        {"tavrin://x/p?%74oken=abc&to%6Ben=d", "tavrin://x/p?%74oken=***&to%6Ben=***"},
        // The credentials of the HTTP log and of signed addresses.
        {"https://x/p?userSig=s&privateMapKey=k&uploadUrl=u&sign=x&sig=y&X-Amz-Signature=z",
         "https://x/p?userSig=***&privateMapKey=***&uploadUrl=***&sign=***&sig=***&X-Amz-Signature=***"},
        // A value is masked whole, up to the next parameter.
        {"tavrin://x/p?token=a?b=c/d;e&next=1", "tavrin://x/p?token=***&next=1"},
        // In the fragment, as parameters or as a route's query.
        {"tavrin://x/#/classroom?token=abc&x=1", "tavrin://x/#/classroom?token=***&x=1"},
        {"tavrin://x/p#token=abc", "tavrin://x/p#token=***"},
        // Other names and values stay, and so does an empty value.
        {"tavrin://x/p?tokenizer=keep&a=token&token=", "tavrin://x/p?tokenizer=keep&a=token&token="},
        {"mailto:a@b.c?token=abc", "mailto:a@b.c?token=***"},
        // Whatever is masked, the text stays one line.
        {"tavrin://x/p?a=1\n[info] | forged", "tavrin://x/p?a=1%0A%5Binfo%5D%20%7C%20forged"},
    };
    for (const auto& [link, masked] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(app::maskAppLinkSecrets(link), masked);
    }
}

// A delivery whose initial link cannot be read.
class UnreadableInitialLink final : public app::AppLinkService {
public:
    QCoro::Task<std::optional<std::string>> getInitialLink() override {
        throw std::runtime_error("launch arguments unavailable");
        co_return std::nullopt;
    }
    async::Subscription listen(LinkListener onLink, ErrorListener onError) override {
        return stream.listen(std::move(onLink), std::move(onError));
    }
    AppLinkChannel stream;
};

// One window on virtual time with its log and the app links under test; go
// records each navigation (or throws while failNavigation is set).
struct AppLinksWindow {
    explicit AppLinksWindow(app::AppLinkService& service) : links(service, log.logger, window.scheduler) {}

    void initialize() {
        async::Context::Scope scope(window.ctx);
        auto task = links.initialize(go);
        testsupport::runTask(std::move(task));
    }
    void deliver(AppLinkChannel& channel, const std::string& link) {
        async::Context::Scope scope(window.ctx);
        channel.deliver(link);
    }
    void settle() { window.scheduler.runUntilIdle(); }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    DesktopAppLinks links;
    std::vector<std::string> events;
    bool failNavigation = false;
    DesktopAppLinks::Navigate go = [this](const std::string& location) {
        if (failNavigation) throw std::runtime_error("no page for " + location);
        events.push_back("go " + location);
    };
};

TEST(DesktopAppLinksTest, TheInitialLinkNavigatesAfterTheCurrentTaskAndItsMicrotasks) {
    AppLinkChannel channel(std::string("tavrin://anything/app-link-test?a=1#f"));
    AppLinksWindow w(channel);

    w.initialize();
    // Scheduled by the time initialisation completes, not yet run.
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.log.messages(), std::vector<std::string>{"Opening app link: source=initial, "
                                                         "uri=tavrin://anything/app-link-test?a=1#f, "
                                                         "location=/app-link-test?a=1#f"});
    w.window.microtasks.post([&] { w.events.push_back("microtask"); });

    w.settle();
    EXPECT_EQ(w.events, (std::vector<std::string>{"microtask", "go /app-link-test?a=1#f"}));
    EXPECT_EQ(w.log.messages().back(), "Opened app link: location=/app-link-test?a=1#f");
    EXPECT_TRUE(w.links.isInitialized());
}

TEST(DesktopAppLinksTest, EveryLinkNavigatesOnceInTheOrderOfDeliveryAndTheLastOneWins) {
    const std::string start = "tavrin://x/app-link-test?b=2";
    AppLinkChannel channel(start);
    AppLinksWindow w(channel);
    w.initialize();

    // The same link again is opened again; nothing compares links.
    w.deliver(channel, start);
    w.deliver(channel, "https://example.com/recording?id=7#t=3");
    EXPECT_TRUE(w.events.empty());
    w.settle();

    EXPECT_EQ(w.events, (std::vector<std::string>{"go /app-link-test?b=2", "go /app-link-test?b=2",
                                                  "go /recording?id=7#t=3"}));
    EXPECT_EQ(w.log.messages(),
              (std::vector<std::string>{
                  "Opening app link: source=initial, uri=tavrin://x/app-link-test?b=2, location=/app-link-test?b=2",
                  "Opening app link: source=stream, uri=tavrin://x/app-link-test?b=2, location=/app-link-test?b=2",
                  "Opening app link: source=stream, uri=https://example.com/recording?id=7#t=3, "
                  "location=/recording?id=7#t=3",
                  "Opened app link: location=/app-link-test?b=2",
                  "Opened app link: location=/app-link-test?b=2",
                  "Opened app link: location=/recording?id=7#t=3",
              }));
}

TEST(DesktopAppLinksTest, UnsupportedLinksAreOnlyLogged) {
    AppLinkChannel channel(std::string("mailto:someone@example.com"));
    AppLinksWindow w(channel);
    w.initialize();
    w.deliver(channel, "file:///tmp/app-link-test");
    EXPECT_EQ(w.window.scheduler.pendingCount(), 0u);
    w.settle();

    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.log.messages(), (std::vector<std::string>{
                                    "Ignored unsupported app link: uri=mailto:someone@example.com",
                                    "Ignored unsupported app link: uri=file:///tmp/app-link-test",
                                }));
    for (const auto& record : w.log.records) EXPECT_EQ(record.level, app::LogLevel::info);
}

TEST(DesktopAppLinksTest, AnUnreadableInitialLinkIsLoggedAndLaterLinksStillOpen) {
    UnreadableInitialLink service;
    AppLinksWindow w(service);
    w.initialize();
    ASSERT_EQ(w.log.records.size(), 1u);
    EXPECT_EQ(w.log.records[0].message, "Failed to read initial app link.");
    EXPECT_EQ(w.log.records[0].error, "launch arguments unavailable");
    EXPECT_EQ(w.log.records[0].title, "exception");

    w.deliver(service.stream, "tavrin://x/settings");
    w.settle();
    EXPECT_EQ(w.events, std::vector<std::string>{"go /settings"});
}

TEST(DesktopAppLinksTest, AFailureToReceiveIsLoggedAndTheSubscriptionStays) {
    AppLinkChannel channel;
    AppLinksWindow w(channel);
    w.initialize();
    {
        async::Context::Scope scope(w.window.ctx);
        channel.fail(std::make_exception_ptr(std::runtime_error("the sender went away")));
    }
    ASSERT_EQ(w.log.records.size(), 1u);
    EXPECT_EQ(w.log.records[0].message, "Failed to receive app link.");
    EXPECT_EQ(w.log.records[0].error, "the sender went away");

    w.deliver(channel, "tavrin://x/app-link-test");
    w.settle();
    EXPECT_EQ(w.events, std::vector<std::string>{"go /app-link-test"});
}

TEST(DesktopAppLinksTest, AFailedNavigationIsLoggedWithTheLinkAndTheNextLinkStillOpens) {
    AppLinkChannel channel;
    AppLinksWindow w(channel);
    w.initialize();
    w.failNavigation = true;
    w.deliver(channel, "tavrin://x/recording?id=1");
    w.settle();
    w.failNavigation = false;
    w.deliver(channel, "tavrin://x/settings");
    w.settle();

    EXPECT_EQ(w.events, std::vector<std::string>{"go /settings"});
    EXPECT_EQ(w.log.messages(), (std::vector<std::string>{
                                    "Opening app link: source=stream, uri=tavrin://x/recording?id=1, "
                                    "location=/recording?id=1",
                                    "Failed to open app link: uri=tavrin://x/recording?id=1",
                                    "Opening app link: source=stream, uri=tavrin://x/settings, location=/settings",
                                    "Opened app link: location=/settings",
                                }));
    EXPECT_EQ(w.log.records[1].error, "no page for /recording?id=1");
}

TEST(DesktopAppLinksTest, NoLineHoldsTheCredentialsOfALink) {
    // A session link: a token the log masks anyway, and a signature it
    // leaves alone unless the link is masked first.
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1MSJ9.c2lnbmF0dXJl";
    const std::string link = "tavrin://x/classroom?token=" + token + "&userSig=S3CR3T-SIG#top";
    AppLinkChannel channel(link);
    AppLinksWindow w(channel);
    w.failNavigation = true;
    w.initialize();
    w.settle();
    w.failNavigation = false;
    w.deliver(channel, link);
    w.settle();

    const std::string maskedLink = "tavrin://x/classroom?token=***&userSig=***#top";
    EXPECT_EQ(w.log.messages(),
              (std::vector<std::string>{
                  "Opening app link: source=initial, uri=" + maskedLink + ", location=/classroom?token=***&userSig=***#top",
                  "Failed to open app link: uri=" + maskedLink,
                  "Opening app link: source=stream, uri=" + maskedLink + ", location=/classroom?token=***&userSig=***#top",
                  "Opened app link: location=/classroom?token=***&userSig=***#top",
              }));
    // The router still gets the whole location.
    EXPECT_EQ(w.events, std::vector<std::string>{"go /classroom?token=" + token + "&userSig=S3CR3T-SIG#top"});
    for (const auto& record : w.log.records) {
        EXPECT_EQ(record.message.find("S3CR3T"), std::string::npos) << record.message;
        EXPECT_EQ(record.error.find("S3CR3T"), std::string::npos) << record.error;
    }
}

TEST(DesktopAppLinksTest, InitialisingAgainDoesNothing) {
    AppLinkChannel channel(std::string("tavrin://x/app-link-test"));
    AppLinksWindow w(channel);
    w.initialize();
    w.initialize();
    w.deliver(channel, "tavrin://x/settings");
    w.settle();

    EXPECT_EQ(w.events, (std::vector<std::string>{"go /app-link-test", "go /settings"}));
}

TEST(AppLinkChannelTest, TheInitialLinkStaysTheSameForEveryAsk) {
    AppLinkChannel channel(std::string("tavrin://x/app-link-test"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(testsupport::runTask(channel.getInitialLink()), std::string("tavrin://x/app-link-test")) << i;
}

TEST(DesktopAppLinksTest, NothingNavigatesOnceTheWindowIsGone) {
    AppLinkChannel channel(std::string("tavrin://x/app-link-test"));
    AppLinksWindow w(channel);
    w.initialize();
    w.window.ctx.close();
    w.settle();
    w.deliver(channel, "tavrin://x/settings");
    w.settle();

    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.log.messages().size(), 1u);  // the initial link's "Opening" line
}

TEST(AppLinkChannelTest, WhatCameBeforeAnyListenerReachesTheFirstListenerInOrder) {
    testsupport::VirtualWindow window;
    AppLinkChannel channel;
    channel.deliver("tavrin://x/early");
    channel.fail(std::make_exception_ptr(std::runtime_error("broken")));
    for (std::size_t i = 0; i < AppLinkChannel::kMaxHeld; ++i) channel.deliver("tavrin://x/" + std::to_string(i));

    std::vector<std::string> heard;
    async::Context::Scope scope(window.ctx);
    auto first = channel.listen([&](const std::string& link) { heard.push_back(link); },
                                [&](std::exception_ptr) { heard.push_back("error"); });
    EXPECT_TRUE(heard.empty());  // not inside listen()
    std::vector<std::string> late;
    auto second = channel.listen([&](const std::string& link) { late.push_back(link); },
                                 [&](std::exception_ptr) { late.push_back("error"); });
    window.scheduler.runUntilIdle();

    // The latest ones are kept: the link and the error before them are not.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < AppLinkChannel::kMaxHeld; ++i) expected.push_back("tavrin://x/" + std::to_string(i));
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(late.empty());

    channel.deliver("tavrin://x/now");
    EXPECT_EQ(heard.back(), "tavrin://x/now");
    EXPECT_EQ(late, std::vector<std::string>{"tavrin://x/now"});
}

}  // namespace
