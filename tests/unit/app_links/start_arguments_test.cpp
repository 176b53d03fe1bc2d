// The launch's command line: the link, and the room relay option that every
// window of the process gets in place of the build's relay.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feature/utils/app_link_service.h"
#include "start_arguments.h"
#include "testsupport/test_main.h"

namespace {

TEST(StartArgumentsTest, TheRoomRelayOptionAndTheLinkAreReadInEitherOrder) {
    const struct {
        QStringList arguments;
        std::optional<std::string> link;
        std::optional<std::string> roomRelay;
    } cases[] = {
        {{"Velmora"}, std::nullopt, std::nullopt},
        {{"Velmora", "--room-relay=ws://127.0.0.1:5/relay"}, std::nullopt, "ws://127.0.0.1:5/relay"},
        // The option's value is no link.
        {{"Velmora", "--room-relay", "wss://relay.example/r", "tavrin://x/a"}, "tavrin://x/a", "wss://relay.example/r"},
        {{"Velmora", "tavrin://x/a", "--room-relay=ws://h/relay"}, "tavrin://x/a", "ws://h/relay"},
        // Empty: rooms in the process, whatever the build says.
        {{"Velmora", "--room-relay="}, std::nullopt, ""},
        {{"Velmora", "--room-relay", ""}, std::nullopt, ""},
        // The last one counts.
        {{"Velmora", "--room-relay=ws://a/relay", "--room-relay=ws://b/relay"}, std::nullopt, "ws://b/relay"},
        // Other options are passed over.
        {{"Velmora", "--room-relays", "tavrin://x/b"}, "tavrin://x/b", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const host::ParsedStartArguments parsed = host::parseStartArguments(c.arguments);
        EXPECT_EQ(parsed.error, QString());
        EXPECT_EQ(parsed.arguments.link, c.link);
        EXPECT_EQ(parsed.arguments.roomRelay, c.roomRelay);
    }
}

TEST(StartArgumentsTest, AMalformedRoomRelayStopsTheLaunchWithAReason) {
    const struct {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{"Velmora", "--room-relay"}, "--room-relay wants an address after it"},
        {{"Velmora", "--room-relay=http://127.0.0.1:5/relay"},
         "--room-relay wants a ws:// or wss:// address (or nothing, for rooms in the process), not "
         "\"http://127.0.0.1:5/relay\""},
        {{"Velmora", "--room-relay", "127.0.0.1:5"},
         "--room-relay wants a ws:// or wss:// address (or nothing, for rooms in the process), not \"127.0.0.1:5\""},
        {{"Velmora", "--room-relay=ws:///relay"},
         "--room-relay wants a ws:// or wss:// address (or nothing, for rooms in the process), not \"ws:///relay\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(host::parseStartArguments(c.arguments).error, c.error);
    }
}

TEST(StartArgumentsTest, EveryWindowGetsTheRoomRelayOptionOnlyTheMainWindowTheLinks) {
    const std::string fromBuild = app::ServiceSettings::fromBuild().roomRelay;
    host::WindowStartSettings settings;
    settings.appLinks = std::make_shared<app::AppLinkChannel>();
#if VELMORA_DEV_HOOKS
    settings.mediaCheck = app::MediaCheckRequest{"r1", "alice"};
#endif
    for (const std::int64_t id : {0, 3}) {
        SCOPED_TRACE(id);
        settings.roomRelay.reset();
        EXPECT_EQ(host::windowStartOptions(id, settings).services.roomRelay, fromBuild);
        for (const std::string relay : {"ws://127.0.0.1:5/other-relay", ""}) {
            settings.roomRelay = relay;
            EXPECT_EQ(host::windowStartOptions(id, settings).services.roomRelay, relay);
        }
        const app::StartOptions options = host::windowStartOptions(id, settings);
        EXPECT_EQ(options.appLinks != nullptr, id == 0);
#if VELMORA_DEV_HOOKS
        EXPECT_EQ(options.mediaCheck.has_value(), id == 0);
#endif
    }
}

}  // namespace
