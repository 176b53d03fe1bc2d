/*
 * Runs the PulseAudio implementation of the audio system against real sockets. One suite starts a
 * private daemon with a null sink and checks volumes both through the plugin's channel and
 * directly on PulseAudioDeviceSystem. The other points the client at addresses where no daemon
 * answers and expects "not found" or empty results. The client finds its server through
 * environment variables, so each test sets them with ScopedEnv before its first request and
 * restores them afterwards.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QLocalServer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedder/channel.h"
#include "platform/pulse_audio_device_system.h"
#include "platform/speaker_volume.h"
#include "plugins/tavrin_device_manager_plugin.h"
#include "testsupport/pulse_audio_daemon.h"
#include "testsupport/test_main.h"

using embedder::PlatformException;
using embedder::Value;
using host::PulseAudioDeviceSystem;
using testsupport::runTask;

namespace {

using namespace std::chrono_literals;

// Sets environment variables for its lifetime, then puts back what was there.
class ScopedEnv {
public:
    // Saves each old value before overwriting it. Unset is kept as nullopt, apart from an empty
    // value, because qgetenv returns an empty array for both and the destructor has to know
    // whether to unset the variable.
    explicit ScopedEnv(const std::map<QByteArray, QByteArray>& values) {
        for (const auto& [name, value] : values) {
            saved_.emplace(name, qEnvironmentVariableIsSet(name.constData())
                                     ? std::optional<QByteArray>(qgetenv(name.constData()))
                                     : std::nullopt);
            qputenv(name.constData(), value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    // A copy would restore the same variables a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

// The client's side of a server at socketPath that is not a daemon: its
// address, and a cookie file of the test's own (the client writes one when
// there is none).
std::map<QByteArray, QByteArray> clientEnv(const QTemporaryDir& dir, const QString& socketPath) {
    return {{"PULSE_SERVER", "unix:" + socketPath.toUtf8()},
            {"PULSE_COOKIE", dir.filePath("client-cookie").toUtf8()}};
}

struct Answer {
    std::optional<Value> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
};

// Catches only PlatformException; a missing handler throws another type, which escapes and fails
// the test.
Answer callChannel(embedder::BinaryMessenger& messenger, const std::string& method, const Value& arguments) {
    const embedder::MethodChannel channel(messenger, host::kDeviceManagerChannel);
    Answer answer;
    try {
        answer.value = runTask(channel.invokeMethod(method, arguments));
    } catch (const PlatformException& e) {
        answer.code = e.code();
        answer.message = e.message();
    }
    return answer;
}

// A PulseAudio daemon of the suite's own with one null sink, for as long as
// the suite runs.
class PulseAudioServerTest : public ::testing::Test {
protected:
    static constexpr const char* kSinkName = "velmora_null";

    // Leaves daemon_ null when the program is not installed, and SetUp takes that null as the sign
    // to skip.
    static void SetUpTestSuite() {
        if (!testsupport::PulseAudioDaemon::programAvailable()) return;
        testsupport::PulseAudioDaemon::Options options;
        options.sinkName = kSinkName;
        daemon_ = new testsupport::PulseAudioDaemon(options);
    }

    static void TearDownTestSuite() {
        delete daemon_;
        daemon_ = nullptr;
    }

    // Skip and FAIL both return here, and the test body does not run. The fixture has built
    // volumes before env_ is set, so the service must not settle on a server before its first
    // request.
    void SetUp() override {
        if (!daemon_) GTEST_SKIP() << "no pulseaudio program";
        if (!daemon_->running()) FAIL() << "the PulseAudio daemon did not come up:\n" << daemon_->log().toStdString();
        env_ = std::make_unique<ScopedEnv>(daemon_->clientEnvironment());
        host::registerTavrinDeviceManagerPlugin(messenger, *volumes);
    }
    // Also runs after a skipped SetUp, when env_ is null and reset does nothing.
    void TearDown() override { env_.reset(); }

    // The null sink's index, as the server reports it.
    static std::uint32_t sinkIndex() {
        PulseAudioDeviceSystem system;
        for (const host::AudioDevice& d : system.devices())
            if (d.uid == kSinkName) return d.id;
        // Marks the test as failed without ending it, since FAIL cannot be used in a function that
        // returns a value; hence the 0 below.
        ADD_FAILURE() << "no sink " << kSinkName;
        return 0;
    }

    static inline testsupport::PulseAudioDaemon* daemon_ = nullptr;

    std::unique_ptr<ScopedEnv> env_;
    std::unique_ptr<host::SpeakerVolumeService> volumes = host::SpeakerVolumeService::createDefault();
    embedder::BinaryMessenger messenger;
};

TEST_F(PulseAudioServerTest, SetThenGetRoundTripsBySinkNameAndByIndex) {
    struct Case {
        std::int64_t set;
        int read;
    };
    // Out-of-range values are clamped, not refused: 150 reads back as 100 and -5 as 0. The list
    // runs once with the sink's name and once with its index as decimal text.
    const std::vector<Case> cases = {{37, 37}, {0, 0}, {100, 100}, {150, 100}, {-5, 0}, {64, 64}};
    const std::uint32_t index = sinkIndex();
    for (const std::string& deviceId : {std::string(kSinkName), std::to_string(index)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(deviceId + " set " + std::to_string(c.set));
            const Answer set = callChannel(messenger, "setSpeakerVolume", {{"deviceId", deviceId}, {"volume", c.set}});
            ASSERT_TRUE(set.value.has_value()) << set.code.value_or("") << " " << set.message.value_or("");
            EXPECT_TRUE(set.value->is_null());
            const Answer get = callChannel(messenger, "getSpeakerVolume", {{"deviceId", deviceId}});
            ASSERT_TRUE(get.value.has_value()) << get.code.value_or("") << " " << get.message.value_or("");
            EXPECT_EQ(*get.value, Value(c.read));

            // Every channel of the sink took the value.
            PulseAudioDeviceSystem system;
            const float expected = static_cast<float>(c.read) / 100.0f;
            for (std::uint32_t channel : {1u, 2u}) {
                const std::optional<float> v = system.volume(index, channel);
                ASSERT_TRUE(v.has_value());
                // PulseAudio stores a volume as an integer with 65536 for 100%, so a value may be
                // off by less than one step: 0.37 * 65536 = 24248.32 is kept as 24248.
                EXPECT_NEAR(*v, expected, 1.0 / 65536);
            }
        }
    }
}

TEST_F(PulseAudioServerTest, ElementsAreTheSinkAndItsChannels) {
    const std::uint32_t index = sinkIndex();
    PulseAudioDeviceSystem system;
    // Element 0 sets the whole sink, which gives both channels a known start whatever an earlier
    // test left on the shared daemon. Channels count from 1, so on this two-channel sink element 3
    // does not exist.
    ASSERT_TRUE(system.setVolume(index, 0, 0.5f));
    EXPECT_EQ(system.outputChannelCount(index), 2u);
    EXPECT_TRUE(system.hasVolume(index, 0));
    EXPECT_TRUE(system.hasVolume(index, 2));
    EXPECT_FALSE(system.hasVolume(index, 3));
    EXPECT_FALSE(system.setVolume(index, 3, 0.5f));

    // One channel louder: the sink's volume is its loudest channel.
    ASSERT_TRUE(system.setVolume(index, 2, 0.75f));
    // Exact comparison works here because 0.5 and 0.75 are whole steps, 32768 and 49152 of 65536.
    EXPECT_EQ(system.volume(index, 1), 0.5f);
    EXPECT_EQ(system.volume(index, 2), 0.75f);
    EXPECT_EQ(system.volume(index, 0), 0.75f);
    // The channel call reads element 0, so it answers with the loudest channel, 75; a mean of 0.5
    // and 0.75 would have given 63.
    EXPECT_EQ(callChannel(messenger, "getSpeakerVolume", {{"deviceId", kSinkName}}).value, Value(75));

    // A sink that is not there has nothing.
    const std::uint32_t absent = index + 1000;
    EXPECT_FALSE(system.hasVolume(absent, 0));
    EXPECT_EQ(system.volume(absent, 0), std::nullopt);
    EXPECT_FALSE(system.setVolume(absent, 0, 0.5f));
    EXPECT_EQ(system.outputChannelCount(absent), 0u);
    // ... and the connection still serves the sink that is.
    EXPECT_EQ(system.volume(index, 1), 0.5f);
}

TEST_F(PulseAudioServerTest, UnknownDeviceIsNotFound) {
    // An index well away from the real one, so that the lookup also fails for text that looks like
    // a valid id.
    const std::string absentIndex = std::to_string(sinkIndex() + 1000);
    for (const std::string& deviceId : {std::string("no_such_sink"), absentIndex}) {
        SCOPED_TRACE(deviceId);
        const Answer get = callChannel(messenger, "getSpeakerVolume", {{"deviceId", deviceId}});
        EXPECT_EQ(get.code, "get_speaker_volume_failed");
        EXPECT_EQ(get.message, "未找到音频设备：" + deviceId);
        const Answer set = callChannel(messenger, "setSpeakerVolume", {{"deviceId", deviceId}, {"volume", 5}});
        EXPECT_EQ(set.code, "set_speaker_volume_failed");
        EXPECT_EQ(set.message, "未找到音频设备：" + deviceId);
    }
}

// Servers that cannot serve: nobody at the address, or a peer that takes the
// connection and never answers. Neither may hold a request for long.
class PulseAudioNoServerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(PulseAudioNoServerTest, NothingListeningGivesNotFound) {
    // Nothing ever creates this path, so connecting fails. The variables are set before the
    // service exists and stay until it is gone, as locals are destroyed in reverse order.
    const ScopedEnv env(clientEnv(dir, dir.filePath("nobody")));
    auto volumes = host::SpeakerVolumeService::createDefault();
    embedder::BinaryMessenger messenger;
    host::registerTavrinDeviceManagerPlugin(messenger, *volumes);

    const Answer get = callChannel(messenger, "getSpeakerVolume", {{"deviceId", "velmora_null"}});
    EXPECT_EQ(get.code, "get_speaker_volume_failed");
    EXPECT_EQ(get.message, "未找到音频设备：velmora_null");
    // Even "0", a plausible index, is not found: without a server the device list is empty.
    const Answer set = callChannel(messenger, "setSpeakerVolume", {{"deviceId", "0"}, {"volume", 5}});
    EXPECT_EQ(set.code, "set_speaker_volume_failed");
    EXPECT_EQ(set.message, "未找到音频设备：0");
}

TEST_F(PulseAudioNoServerTest, SilentServerGivesUpAfterTheTimeout) {
    QLocalServer silent;
    // Listening is enough for the client's connect to succeed; the test never accepts or replies,
    // so the client is left waiting for an answer.
    ASSERT_TRUE(silent.listen(dir.filePath("silent")));
    const ScopedEnv env(clientEnv(dir, silent.fullServerName()));

    // A short timeout keeps the test quick. Once it has passed, each query must give its empty
    // result rather than throw or hang.
    PulseAudioDeviceSystem system(200ms);
    EXPECT_TRUE(system.devices().empty());
    EXPECT_FALSE(system.hasVolume(0, 0));
    EXPECT_EQ(system.volume(0, 0), std::nullopt);
    EXPECT_FALSE(system.setVolume(0, 0, 0.5f));
    EXPECT_EQ(system.outputChannelCount(0), 0u);
}

}  // namespace
