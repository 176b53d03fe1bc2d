/*
 * Tests the rules that turn a device name and a percentage into operations on an audio system,
 * with no channel, service or worker thread between. Each table row builds a FakeAudio, calls
 * findAudioDevice, readSpeakerVolume or writeSpeakerVolume on a fake system over it, and compares
 * the result or the caught error. Failures come as TavrinDeviceManagerError, which errorOf turns
 * into a value, and the recorded set attempts show which elements were touched and in what order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_audio_device_system.h"
#include "platform/speaker_volume.h"

using devicetest::FakeAudio;
using devicetest::FakeAudioDeviceSystem;
using devicetest::FakeDevice;
using devicetest::FakeElement;
using devicetest::SetAttempt;
using host::TavrinDeviceManagerError;
using Kind = host::TavrinDeviceManagerError::Kind;

namespace {

FakeElement vol(float v, bool settable = true) {
    return FakeElement{v, settable};
}

// The error a call threw, or nothing.
template <typename F>
std::optional<TavrinDeviceManagerError> errorOf(F&& f) {
    // Only the device manager's own error is caught; an exception of another type passes through
    // and fails the test.
    try {
        f();
    } catch (const TavrinDeviceManagerError& e) {
        return e;
    }
    return std::nullopt;
}

struct LookupCase {
    const char* name;
    std::string deviceId;
    // nullopt means that the lookup must throw deviceNotFound.
    std::optional<std::uint32_t> found;
};

TEST(AudioDeviceLookup, DecimalIdOrUidInListOrder) {
    auto audio = std::make_shared<FakeAudio>();
    // Device 12's UID is the decimal text of device 7, which comes later: the
    // earlier device wins. Device 30 has no UID.
    audio->devices = {
        FakeDevice{12, "7", 2, {}},
        FakeDevice{7, "BuiltInSpeakerDevice", 2, {}},
        FakeDevice{30, std::nullopt, 2, {}},
        FakeDevice{4294967295u, "last", 2, {}},
    };
    FakeAudioDeviceSystem system(audio);
    // Ids are compared as text, not parsed: "012" and "+12" would both parse to 12 but match
    // nothing. The empty id must not match device 30, whose UID is absent rather than empty.
    // 4294967295 is the largest 32-bit unsigned value and would turn negative if the id were
    // formatted as signed.
    const std::vector<LookupCase> cases = {
        {"decimal id", "12", 12u},
        {"uid of the same device", "BuiltInSpeakerDevice", 7u},
        {"earlier device's uid before a later device's id", "7", 12u},
        {"device without uid by id", "30", 30u},
        {"largest id", "4294967295", 4294967295u},
        {"leading zero is other text", "012", std::nullopt},
        {"sign is other text", "+12", std::nullopt},
        {"uid differing in case", "builtinspeakerdevice", std::nullopt},
        {"empty id", "", std::nullopt},
        {"unknown", "nope", std::nullopt},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.found) {
            EXPECT_EQ(host::findAudioDevice(system, c.deviceId), *c.found);
        } else {
            const auto error = errorOf([&] { host::findAudioDevice(system, c.deviceId); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), Kind::deviceNotFound);
            // The error keeps the id as the caller wrote it, and the message ends with the same
            // text.
            EXPECT_EQ(error->deviceId(), c.deviceId);
            EXPECT_EQ(std::string(error->what()), "未找到音频设备：" + c.deviceId);
        }
    }
}

TEST(AudioDeviceLookup, BothOperationsReportAnUnknownDeviceWithoutTouchingOthers) {
    auto audio = std::make_shared<FakeAudio>();
    audio->devices = {FakeDevice{7, "speaker", 2, {{0, vol(0.5f)}}}};
    FakeAudioDeviceSystem system(audio);
    auto emptyAudio = std::make_shared<FakeAudio>();
    FakeAudioDeviceSystem empty(emptyAudio);

    // Runs with one unrelated device and then with none; an empty list must give the same error as
    // a list without a match.
    for (host::AudioDeviceSystem* s : {static_cast<host::AudioDeviceSystem*>(&system),
                                       static_cast<host::AudioDeviceSystem*>(&empty)}) {
        const auto readError = errorOf([&] { host::readSpeakerVolume(*s, "USB-42"); });
        ASSERT_TRUE(readError.has_value());
        EXPECT_EQ(readError->kind(), Kind::deviceNotFound);
        EXPECT_EQ(std::string(readError->what()), "未找到音频设备：USB-42");

        const auto writeError = errorOf([&] { host::writeSpeakerVolume(*s, "USB-42", 30); });
        ASSERT_TRUE(writeError.has_value());
        EXPECT_EQ(writeError->kind(), Kind::deviceNotFound);
        EXPECT_EQ(std::string(writeError->what()), "未找到音频设备：USB-42");
    }
    EXPECT_TRUE(audio->setsSoFar().empty());
    EXPECT_EQ(audio->valueOf(7, 0), 0.5f);
}

struct ReadCase {
    const char* name;
    FakeDevice device;
    // nullopt is a normal result here: the device was found but has no readable volume, and
    // nothing is thrown.
    std::optional<int> expected;
};

TEST(SpeakerVolumeRead, MainElementElseMeanOfReadableChannels) {
    // Element 0 decides when it can be read: 0.125 gives 12.5 and rounds to 13, where rounding
    // half to even would give 12. Otherwise the mean covers only the channels that have a value:
    // 0.2 and 0.4 on a three-channel device give 0.6 / 2 = 30, not 0.6 / 3 = 20. The channel count
    // is the limit, so with one channel the 0.9 on element 2 is ignored, and with none the result
    // is nullopt.
    const std::vector<ReadCase> cases = {
        {"main element", {5, "d", 2, {{0, vol(0.37f)}, {1, vol(0.9f)}}}, 37},
        {"half rounds away from zero", {5, "d", 2, {{0, vol(0.125f)}}}, 13},
        {"just below half rounds down", {5, "d", 2, {{0, vol(0.5049f)}}}, 50},
        // Widened before the multiplication: 0.005f is just below 0.005, and
        // in single precision 0.005f * 100 would be exactly 0.5.
        {"multiplied in double precision", {5, "d", 2, {{0, vol(0.005f)}}}, 0},
        {"full", {5, "d", 2, {{0, vol(1.0f)}}}, 100},
        {"silent", {5, "d", 2, {{0, vol(0.0f)}}}, 0},
        {"mean of the channels without a main element", {5, "d", 2, {{1, vol(0.5f)}, {2, vol(0.7f)}}}, 60},
        // The mean is taken in single precision: 0.001f + 0.169f halved is
        // 0.0850000009f (in double 0.0849999999...).
        {"mean in single precision", {5, "d", 2, {{1, vol(0.001f)}, {2, vol(0.169f)}}}, 9},
        {"unreadable main element falls back to the channels",
         {5, "d", 2, {{0, FakeElement{std::nullopt, true}}, {1, vol(0.3f)}, {2, vol(0.5f)}}},
         40},
        {"channels without a volume are left out of the mean",
         {5, "d", 3, {{1, vol(0.2f)}, {3, vol(0.4f)}}},
         30},
        {"unreadable channels are left out of the mean",
         {5, "d", 2, {{1, vol(0.8f)}, {2, FakeElement{std::nullopt, true}}}},
         80},
        {"only channels 1..n are read", {5, "d", 1, {{1, vol(0.1f)}, {2, vol(0.9f)}}}, 10},
        {"no channels", {5, "d", 0, {{1, vol(0.5f)}}}, std::nullopt},
        {"no volume anywhere", {5, "d", 2, {}}, std::nullopt},
        {"no readable volume anywhere",
         {5, "d", 2, {{0, FakeElement{std::nullopt, true}}, {1, FakeElement{std::nullopt, true}}}},
         std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = std::make_shared<FakeAudio>();
        audio->devices = {c.device};
        FakeAudioDeviceSystem system(audio);
        // The same device by id and by UID; both ways must lead to the same volume.
        EXPECT_EQ(host::readSpeakerVolume(system, "5"), c.expected);
        EXPECT_EQ(host::readSpeakerVolume(system, "d"), c.expected);
        EXPECT_TRUE(audio->setsSoFar().empty());
    }
}

struct WriteCase {
    const char* name;
    FakeDevice device;
    std::int64_t volume;
    // Lists refused attempts too, because the fake records a set before deciding on it.
    std::vector<SetAttempt> attempts;  // in order
    bool succeeds;
};

TEST(SpeakerVolumeWrite, ClampsThenMainElementElseEveryChannel) {
    // A missing main element ends the write at once with no attempt, while one that refuses leads
    // on to every channel from 1 to the count. The loop does not stop at the first success:
    // channel 3 is still tried after channel 2 has accepted. The 64-bit limits check that clamping
    // comes before any narrowing: the largest value cut to 32 bits would be -1 and set 0.0 instead
    // of 1.0.
    const std::vector<WriteCase> cases = {
        {"main element", {5, "d", 2, {{0, vol(0.5f)}}}, 37, {{5, 0, 0.37f}}, true},
        {"above 100 sets 1.0", {5, "d", 2, {{0, vol(0.5f)}}}, 150, {{5, 0, 1.0f}}, true},
        {"negative sets 0.0", {5, "d", 2, {{0, vol(0.5f)}}}, -5, {{5, 0, 0.0f}}, true},
        {"largest integer", {5, "d", 2, {{0, vol(0.5f)}}}, std::numeric_limits<std::int64_t>::max(),
         {{5, 0, 1.0f}}, true},
        {"smallest integer", {5, "d", 2, {{0, vol(0.5f)}}}, std::numeric_limits<std::int64_t>::min(),
         {{5, 0, 0.0f}}, true},
        {"no main element: channels are not tried",
         {5, "d", 2, {{1, vol(0.5f)}, {2, vol(0.7f)}}}, 40, {}, false},
        {"main refuses: every channel is tried, one accepting is enough",
         {5, "d", 3, {{0, vol(0.5f, false)}, {1, vol(0.5f, false)}, {2, vol(0.5f)}, {3, vol(0.5f, false)}}},
         20, {{5, 0, 0.2f}, {5, 1, 0.2f}, {5, 2, 0.2f}, {5, 3, 0.2f}}, true},
        {"main refuses: channels are set without asking whether they have a volume",
         {5, "d", 2, {{0, vol(0.5f, false)}, {2, vol(0.5f)}}},
         60, {{5, 0, 0.6f}, {5, 1, 0.6f}, {5, 2, 0.6f}}, true},
        {"main and every channel refuse",
         {5, "d", 2, {{0, vol(0.5f, false)}, {1, vol(0.5f, false)}, {2, vol(0.5f, false)}}},
         60, {{5, 0, 0.6f}, {5, 1, 0.6f}, {5, 2, 0.6f}}, false},
        {"main refuses and there are no channels", {5, "d", 0, {{0, vol(0.5f, false)}}}, 60, {{5, 0, 0.6f}},
         false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string deviceId : {"5", "d"}) {
            // New state for each name, since the first write changes the volumes and adds to the
            // recorded sets.
            auto audio = std::make_shared<FakeAudio>();
            audio->devices = {c.device};
            FakeAudioDeviceSystem system(audio);
            const auto error = errorOf([&] { host::writeSpeakerVolume(system, deviceId, c.volume); });
            if (c.succeeds) {
                // The message is evaluated only when the expectation fails, which is when error
                // holds a value to read.
                EXPECT_FALSE(error.has_value()) << error->what();
            } else {
                ASSERT_TRUE(error.has_value());
                // The device was found, so the kind differs from that of a failed lookup.
                EXPECT_EQ(error->kind(), Kind::volumeNotSupported);
                EXPECT_EQ(error->deviceId(), deviceId);
                EXPECT_EQ(std::string(error->what()), "该设备不支持音量控制：" + deviceId);
            }
            // Compares the number, order, element and exact float of the attempts, so 37 has to
            // arrive as 0.37f.
            EXPECT_EQ(audio->setsSoFar(), c.attempts);
        }
    }
}

TEST(SpeakerVolumeWrite, ChannelsThatAcceptKeepTheValueWhenOthersRefuse) {
    auto audio = std::make_shared<FakeAudio>();
    audio->devices = {FakeDevice{5, "d", 2, {{0, vol(0.9f, false)}, {1, vol(0.9f)}, {2, vol(0.9f, false)}}}};
    FakeAudioDeviceSystem system(audio);
    // Must not throw although the main element and channel 2 refuse: channel 1 accepts, and one is
    // enough. Nothing is rolled back or evened out, so the device ends at 0.9, 0.25 and 0.9.
    host::writeSpeakerVolume(system, "d", 25);
    EXPECT_EQ(audio->valueOf(5, 0), 0.9f);
    EXPECT_EQ(audio->valueOf(5, 1), 0.25f);
    EXPECT_EQ(audio->valueOf(5, 2), 0.9f);
}

}  // namespace
