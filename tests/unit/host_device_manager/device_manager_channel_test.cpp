/*
 * Drives the device manager plugin through its method channel as a client would, with in-memory
 * audio devices behind the volume service. A call goes from callChannel to the handler registered
 * on the messenger, on to SpeakerVolumeService, and from there to a FakeAudioDeviceSystem made by
 * the service's factory; the answer or error comes back as a Reply. The tests look at both ends:
 * the reply, and the shared FakeAudio that shows which sets reached a device. The later tests use
 * the service directly, to pin down where and how often the audio system is opened, and what
 * happens when a window closes during a request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "embedder/channel.h"
#include "fake_audio_device_system.h"
#include "platform/speaker_volume.h"
#include "plugins/tavrin_device_manager_plugin.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

using devicetest::FakeAudio;
using devicetest::FakeAudioDeviceSystem;
using devicetest::FakeDevice;
using devicetest::FakeElement;
using embedder::MissingPluginException;
using embedder::PlatformException;
using embedder::Value;
using testsupport::runTask;

namespace {

// How a call on the channel ended.
struct Reply {
    // Engaged for every successful call, even one that answers null: has_value() tells success,
    // and is_null() on the content tells a null answer.
    std::optional<Value> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
    Value details;
    bool missing = false;  // no handler, or the not-implemented reply
};

// Runs the call to its end and sorts the outcome into one of three: value, code with message and
// details, or missing. An exception of another type is not caught and fails the test that made the
// call.
Reply callChannel(embedder::BinaryMessenger& messenger, const std::string& method, const Value& arguments) {
    const embedder::MethodChannel channel(messenger, host::kDeviceManagerChannel);
    Reply reply;
    try {
        reply.value = runTask(channel.invokeMethod(method, arguments));
    } catch (const PlatformException& e) {
        reply.code = e.code();
        reply.message = e.message();
        reply.details = e.details();
    } catch (const MissingPluginException&) {
        reply.missing = true;
    }
    return reply;
}

// One device for each kind of volume support: 7 has a main element (0), 9 has no volume at all,
// and 11 has only channels 1 and 2, so its volume is their mean, (0.5 + 0.7) / 2 = 0.6.
std::vector<FakeDevice> someDevices() {
    return {
        FakeDevice{7, "speaker", 2, {{0, FakeElement{0.37f, true}}}},
        FakeDevice{9, "line-out", 2, {}},
        FakeDevice{11, "headset", 2, {{1, FakeElement{0.5f, true}}, {2, FakeElement{0.7f, true}}}},
    };
}

class DeviceManagerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio->devices = someDevices();
        host::registerTavrinDeviceManagerPlugin(messenger, volumes);
    }
    Reply call(const std::string& method, const Value& arguments) { return callChannel(messenger, method, arguments); }

    // Declared before volumes, whose initializer passes it to the factory; members are initialized
    // in declaration order. The fakes share this object, so a test sees here what a request
    // changed.
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    host::SpeakerVolumeService volumes{devicetest::fakeFactory(audio)};
    embedder::BinaryMessenger messenger;
};

TEST_F(DeviceManagerChannelTest, RepliesVolumesAsIntegersOrNull) {
    struct Case {
        const char* deviceId;
        Value expected;
    };
    // A device is named by decimal id or by UID, so "7" and "speaker" both give 0.37 as 37. Device
    // 9 exists but has no volume: that is a successful null, not an error.
    for (const Case& c : {Case{"7", 37}, Case{"speaker", 37}, Case{"headset", 60}, Case{"9", nullptr}}) {
        SCOPED_TRACE(c.deviceId);
        const Reply r = call("getSpeakerVolume", {{"deviceId", c.deviceId}});
        ASSERT_TRUE(r.value.has_value()) << r.code.value_or("missing");
        EXPECT_EQ(*r.value, c.expected);
        // Checks the type apart from the value, so that a floating-point reply comparing equal to
        // 37 does not pass.
        if (!c.expected.is_null()) EXPECT_TRUE(r.value->is_number_integer());
    }
}

TEST_F(DeviceManagerChannelTest, SetRepliesNullAndTheNextReadSeesIt) {
    // Sets by UID and reads back by id, which shows that both names lead to the same device.
    // Between the two, 80 must have reached element 0 as exactly 0.8f.
    const Reply set = call("setSpeakerVolume", {{"deviceId", "speaker"}, {"volume", 80}});
    ASSERT_TRUE(set.value.has_value()) << set.code.value_or("missing");
    EXPECT_TRUE(set.value->is_null());
    EXPECT_EQ(audio->valueOf(7, 0), 0.8f);
    EXPECT_EQ(call("getSpeakerVolume", {{"deviceId", "7"}}).value, Value(80));
}

TEST_F(DeviceManagerChannelTest, ArgumentsThatAreNotAsRequiredGiveInvalidArguments) {
    struct Case {
        const char* method;
        Value arguments;
    };
    const std::string getMessage = "deviceId (String) is required.";
    const std::string setMessage = "deviceId (String) and volume (int) are required.";
    // Covers a missing key, a misnamed key, wrong types, and arguments that are not a map. A
    // volume of 50.0 is refused although it equals a whole number: the type decides, with no
    // conversion from double, bool or string.
    const std::vector<Case> cases = {
        {"getSpeakerVolume", Value::object()},
        {"getSpeakerVolume", {{"device", "7"}}},
        {"getSpeakerVolume", {{"deviceId", 7}}},
        {"getSpeakerVolume", {{"deviceId", nullptr}}},
        {"getSpeakerVolume", {{"deviceId", Value::array({"7"})}}},
        {"getSpeakerVolume", Value::array({"7"})},
        {"getSpeakerVolume", "7"},
        {"getSpeakerVolume", nullptr},
        {"setSpeakerVolume", Value::object()},
        {"setSpeakerVolume", {{"deviceId", "7"}}},
        {"setSpeakerVolume", {{"volume", 50}}},
        {"setSpeakerVolume", {{"deviceId", 7}, {"volume", 50}}},
        {"setSpeakerVolume", {{"deviceId", "7"}, {"volume", 50.0}}},
        {"setSpeakerVolume", {{"deviceId", "7"}, {"volume", true}}},
        {"setSpeakerVolume", {{"deviceId", "7"}, {"volume", "50"}}},
        {"setSpeakerVolume", {{"deviceId", "7"}, {"volume", nullptr}}},
        {"setSpeakerVolume", Value::array({"7", 50})},
        {"setSpeakerVolume", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arguments.dump());
        const Reply r = call(c.method, c.arguments);
        EXPECT_EQ(r.code, "invalid_arguments");
        EXPECT_EQ(r.message, std::string(c.method) == "getSpeakerVolume" ? getMessage : setMessage);
        EXPECT_TRUE(r.details.is_null());
    }
    // The fake records even the sets it refuses, so an empty list shows that bad arguments were
    // turned away before any device was asked.
    EXPECT_TRUE(audio->setsSoFar().empty());
}

TEST_F(DeviceManagerChannelTest, DeviceFailuresCarryTheMethodsCodeAndTheText) {
    struct Case {
        const char* method;
        Value arguments;
        const char* code;
        std::string message;
    };
    // An empty deviceId is still a string, so it passes the argument check and fails only at the
    // lookup. The headset can be read through its channels but not set, because a write needs a
    // main element; device 9 likewise reads as null yet fails a set.
    const std::vector<Case> cases = {
        {"getSpeakerVolume", {{"deviceId", "USB-42"}}, "get_speaker_volume_failed", "未找到音频设备：USB-42"},
        {"getSpeakerVolume", {{"deviceId", ""}}, "get_speaker_volume_failed", "未找到音频设备："},
        {"setSpeakerVolume", {{"deviceId", "USB-42"}, {"volume", 10}}, "set_speaker_volume_failed",
         "未找到音频设备：USB-42"},
        {"setSpeakerVolume", {{"deviceId", "headset"}, {"volume", 10}}, "set_speaker_volume_failed",
         "该设备不支持音量控制：headset"},
        {"setSpeakerVolume", {{"deviceId", "9"}, {"volume", 10}}, "set_speaker_volume_failed",
         "该设备不支持音量控制：9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arguments.dump());
        const Reply r = call(c.method, c.arguments);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.details.is_null());
    }
}

TEST_F(DeviceManagerChannelTest, OtherMethodNamesAreNotImplemented) {
    // Valid for both real methods, so only the name can be the reason for a missing reply. The
    // names differ in case, a trailing space or a plural, which shows that matching is exact.
    const Value arguments = {{"deviceId", "7"}, {"volume", 10}};
    for (const char* method : {"getspeakervolume", "GetSpeakerVolume", "SETSPEAKERVOLUME", "setSpeakerVolume ",
                               "getSpeakerVolumes", "getVolume", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(call(method, arguments).missing);
    }
    EXPECT_TRUE(audio->setsSoFar().empty());
}

TEST(SpeakerVolumeServiceTest, EachRequestOpensTheSystemAfreshOffTheCallingThread) {
    auto audio = std::make_shared<FakeAudio>();
    audio->devices = {FakeDevice{7, "speaker", 2, {{0, FakeElement{0.25f, true}}}}};
    auto openedOn = std::make_shared<std::vector<std::thread::id>>();  // written on the worker only
    host::SpeakerVolumeService volumes([audio, openedOn] {
        openedOn->push_back(std::this_thread::get_id());
        return std::unique_ptr<host::AudioDeviceSystem>(std::make_unique<FakeAudioDeviceSystem>(audio));
    });

    EXPECT_EQ(runTask(volumes.getSpeakerVolume("speaker")), 25);
    {
        // Requests read the list on the worker under this mutex, so the swap takes it too. The new
        // device keeps the UID but has id 8 and another volume.
        std::lock_guard lock(audio->mutex);
        audio->devices = {FakeDevice{8, "speaker", 2, {{0, FakeElement{0.75f, true}}}}};
    }
    EXPECT_EQ(runTask(volumes.getSpeakerVolume("speaker")), 75);
    // Device 7 has left the list; a list kept from the first request would still find it.
    EXPECT_THROW(runTask(volumes.getSpeakerVolume("7")), host::TavrinDeviceManagerError);
    runTask(volumes.setSpeakerVolume("8", 10));
    EXPECT_EQ(audio->valueOf(8, 0), 0.1f);

    // One opening for each of the four requests, the failed lookup included. The vector is read
    // only now, after the last runTask has returned.
    ASSERT_EQ(openedOn->size(), 4u);
    for (const std::thread::id id : *openedOn) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SpeakerVolumeServiceTest, NoSystemToTalkToMeansNoDevice) {
    // A factory may return null when no audio system can be reached; the service reports that as
    // an unknown device.
    host::SpeakerVolumeService volumes([] { return std::unique_ptr<host::AudioDeviceSystem>(); });
    try {
        runTask(volumes.getSpeakerVolume("7"));
        FAIL() << "no error";
    } catch (const host::TavrinDeviceManagerError& e) {
        EXPECT_EQ(e.kind(), host::TavrinDeviceManagerError::Kind::deviceNotFound);
        EXPECT_EQ(std::string(e.what()), "未找到音频设备：7");
    }
}

TEST(DeviceManagerWindowGone, ACallWaitingForTheWorkerOutlivesItsWindow) {
    struct Case {
        const char* name;
        bool windowContext;     // the handler was registered inside a window's context, which closes
        bool missingPluginReply;  // how the caller's call ends
    };
    for (const Case& c : {Case{"window context closes", true, true}, Case{"messenger only", false, false}}) {
        SCOPED_TRACE(c.name);
        auto audio = std::make_shared<FakeAudio>();
        audio->devices = {FakeDevice{7, "speaker", 2, {{0, FakeElement{0.5f, true}}}}};
        auto entered = std::make_shared<std::atomic<bool>>(false);
        auto gate = std::make_shared<std::promise<void>>();
        // Shared, because the factory runs again for the read at the end of the loop body; by then
        // the gate is open and the wait returns at once.
        std::shared_future<void> opened = gate->get_future().share();
        host::SpeakerVolumeService volumes([audio, entered, opened] {
            entered->store(true);
            opened.wait();
            return std::unique_ptr<host::AudioDeviceSystem>(std::make_unique<FakeAudioDeviceSystem>(audio));
        });

        auto window = std::make_unique<testsupport::VirtualWindow>();
        auto messenger = std::make_unique<embedder::BinaryMessenger>();
        if (c.windowContext) {
            // Covers the registration alone: the context current at that moment is what ties the
            // handler to the window. The call below is made outside it.
            const async::Context::Scope scope(window->ctx);
            host::registerTavrinDeviceManagerPlugin(*messenger, volumes);
        } else {
            host::registerTavrinDeviceManagerPlugin(*messenger, volumes);
        }
        const embedder::MethodChannel channel(*messenger, host::kDeviceManagerChannel);
        // Started without waiting for the result, since the reply cannot come while the gate is
        // shut.
        auto pending = testsupport::watch(channel.invokeMethod("setSpeakerVolume", {{"deviceId", "7"}, {"volume", 90}}));
        // The window may close only once the worker is inside the factory; otherwise the request
        // might not have started and the test would show nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return entered->load(); }));

        // The context, the messenger and the window all go before the gate opens, so the worker
        // finishes its request when nothing of the window is left.
        window->ctx.close();
        messenger.reset();
        window.reset();
        gate->set_value();

        ASSERT_TRUE(testsupport::settle(pending));
        // With a closed window context the caller gets the missing-plugin error; with only the
        // messenger gone, the normal null reply still arrives.
        if (c.missingPluginReply) {
            EXPECT_TRUE(pending->errorAs<MissingPluginException>().has_value()) << pending->errorMessage();
        } else {
            ASSERT_TRUE(pending->value.has_value()) << pending->errorMessage();
            EXPECT_TRUE(pending->value->is_null());
        }
        // The request itself ran, and the service goes on answering other windows.
        ASSERT_TRUE(testsupport::waitUntil([&] { return audio->valueOf(7, 0) == 0.9f; }));
        embedder::BinaryMessenger other;
        host::registerTavrinDeviceManagerPlugin(other, volumes);
        EXPECT_EQ(callChannel(other, "getSpeakerVolume", {{"deviceId", "speaker"}}).value, Value(90));
    }
}

}  // namespace
