// The device-manager channel's app side: what it sends, how it reads the
// host's replies, and that host failures reach the caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "embedder/channel.h"
#include "feature/plugins/tavrin_device_manager.h"
#include "testsupport/test_main.h"

namespace {

using embedder::Value;
using testsupport::runTask;

// The host's side of the channel: answers each call with the scripted reply
// or error and writes the call down.
struct ScriptedHost {
    // The handler keeps a pointer to this object, so a host must stay at the same address for as
    // long as calls can arrive through its messenger.
    explicit ScriptedHost(embedder::BinaryMessenger& messenger) {
        embedder::MethodChannel(messenger, "tavrin_device_manager")
            .setMethodCallHandler([this](embedder::MethodCall call) -> QCoro::Task<Value> {
                // Recorded before the error check, so calls that are answered with a failure are
                // listed too.
                calls.push_back(call.method + " " + call.arguments.dump());
                // A set errorCode wins over reply. It is read on each call, so a test can set it
                // after construction and it holds for every later call.
                if (errorCode) throw embedder::PlatformException(*errorCode, std::string("Unknown audio device."));
                co_return reply;
            });
    }
    // Left unset, this is the empty Value that the "no volume" case also sends.
    Value reply;
    std::optional<std::string> errorCode;
    std::vector<std::string> calls;
};

TEST(TavrinDeviceManager, GetSpeakerVolumeSendsTheIdAndReadsTheReply) {
    struct Case {
        const char* name;
        Value reply;
        // Not compared when fails is true.
        std::optional<std::int64_t> volume;
        bool fails;
    };
    const Case cases[] = {
        {"a volume", Value(30), 30, false},
        {"no volume", Value(), std::nullopt, false},
        {"not a number", Value("loud"), std::nullopt, true},
    };
    // A new messenger and host for each case keep calls down to that case's single entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        embedder::BinaryMessenger messenger;
        ScriptedHost host(messenger);
        host.reply = c.reply;
        app::TavrinDeviceManager channel(messenger);
        if (c.fails) {
            // The host answers normally here; the error comes from reading "loud" as a volume.
            EXPECT_THROW(runTask(channel.getSpeakerVolume("virt-1")), std::runtime_error);
        } else {
            EXPECT_EQ(runTask(channel.getSpeakerVolume("virt-1")), c.volume);
        }
        // Checked for the throwing case as well: the request goes out once, before its reply is
        // read.
        EXPECT_THAT(host.calls, testing::ElementsAre(R"(getSpeakerVolume {"deviceId":"virt-1"})"));
    }
}

TEST(TavrinDeviceManager, SetSpeakerVolumeSendsIdAndVolume) {
    embedder::BinaryMessenger messenger;
    ScriptedHost host(messenger);
    app::TavrinDeviceManager channel(messenger);
    runTask(channel.setSpeakerVolume("virt-1", 30));
    // The volume travels as a bare number, 30, not as text.
    EXPECT_THAT(host.calls, testing::ElementsAre(R"(setSpeakerVolume {"deviceId":"virt-1","volume":30})"));
}

TEST(TavrinDeviceManager, HostFailuresReachTheCaller) {
    embedder::BinaryMessenger messenger;
    ScriptedHost host(messenger);
    host.errorCode = "invalid_device";
    app::TavrinDeviceManager channel(messenger);
    EXPECT_THROW(runTask(channel.getSpeakerVolume("nope")), embedder::PlatformException);
    EXPECT_THROW(runTask(channel.setSpeakerVolume("nope", 10)), embedder::PlatformException);

    // With no handler registered on this messenger, the call fails with a different exception type
    // than a host error does.
    embedder::BinaryMessenger withoutHost;
    app::TavrinDeviceManager unanswered(withoutHost);
    EXPECT_THROW(runTask(unanswered.setSpeakerVolume("virt-1", 10)), embedder::MissingPluginException);
}

}  // namespace
