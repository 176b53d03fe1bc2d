// Synthetic frames into views, screen capture, devices and music.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "sdk_fixture.h"
#include "trtc_sdk/video_view.h"

using trtc::Json;
using trtc::TRTCCloudListener;
namespace test = trtc::test;

namespace {

// Registers itself under the id for as long as it lives. The registry is handed the object's
// address, so a sink has to stay where it was built and must not be copied or moved.
struct CountingSink : trtc::VideoSink {
    explicit CountingSink(std::int64_t id) : id(id) { trtc::registerVideoView(id, this); }
    ~CountingSink() override { trtc::unregisterVideoView(id, this); }
    void presentFrame(const QImage& frame) override {
        // A null image is the request to blank the view. It is counted apart from the frames and
        // leaves the last real one in place.
        if (frame.isNull()) {
            ++cleared;
        } else {
            ++frames;
            last = frame;
        }
    }
    std::int64_t id;
    int frames = 0;
    int cleared = 0;
    QImage last;
};

}  // namespace

TEST_F(SdkTest, LocalPreviewDrawsFramesAtTheStreamRateUntilStopped) {
    CountingSink view(trtc::newVideoViewId());
    cloud->startLocalPreview(true, view.id);
    // The default stream runs at 15 frames a second, so one simulated second gives exactly 15.
    advanceMs(1000);
    EXPECT_EQ(view.frames, 15);
    EXPECT_EQ(view.last.size(), QSize(480, 300));
    EXPECT_EQ(eventsNamed("onFirstVideoFrame").at(0).params,
              (Json{{"userId", ""}, {"streamType", 0}, {"width", 480}, {"height", 300}}));

    // Frames move: two frames of one stream differ.
    const QImage before = view.last;
    // At 15 frames a second this is long enough for about three new frames, so the last image has
    // been replaced.
    advanceMs(200);
    EXPECT_NE(before, view.last);

    // Encoder fps change applies to the running stream.
    trtc::TRTCVideoEncParam enc;
    enc.videoFps = 5;
    cloud->setVideoEncoderParam(enc);
    // The count so far is subtracted, so that only frames drawn at the new rate are measured: 5 in
    // one second. The preview is not restarted in between.
    const int at = view.frames;
    advanceMs(1000);
    EXPECT_EQ(view.frames - at, 5);

    cloud->stopLocalPreview();
    // The view is blanked inside the stop call, before the clock moves on.
    EXPECT_EQ(view.cleared, 1);
    const int stopped = view.frames;
    advanceMs(2000);
    EXPECT_EQ(view.frames, stopped);
}

// The preview keeps running while its target changes: one second to an id without a sink, one to
// the first view and one to the second.
TEST_F(SdkTest, PreviewMovesWithUpdateLocalViewAndAnUnregisteredViewIsNotDrawn) {
    CountingSink first(trtc::newVideoViewId());
    CountingSink second(trtc::newVideoViewId());
    cloud->startLocalPreview(true, 999'999'999);  // nobody registered this id
    advanceMs(1000);
    EXPECT_EQ(first.frames + second.frames, 0);
    // Needs no new startLocalPreview, even though the preview began on an id that nobody draws.
    cloud->updateLocalView(first.id);
    advanceMs(1000);
    cloud->updateLocalView(second.id);
    advanceMs(1000);
    // Had the first view still been drawn after the move, it would hold 30 frames. It is also
    // blanked once, so no stale picture stays behind.
    EXPECT_EQ(first.frames, 15);
    EXPECT_EQ(second.frames, 15);
    EXPECT_EQ(first.cleared, 1);
}

TEST_F(SdkTest, RemoteViewsDrawWhileTheUsersStreamIsAvailable) {
    CountingSink camera(trtc::newVideoViewId());
    CountingSink screen(trtc::newVideoViewId());
    test::addRemoteUser("u1");
    enter();
    // Views may be attached before the user publishes; drawing starts when the stream becomes
    // available.
    cloud->startRemoteView("u1", trtc::TRTCVideoStreamType::big, camera.id);
    cloud->startRemoteView("u1", trtc::TRTCVideoStreamType::sub, screen.id);
    advanceMs(1000);
    EXPECT_EQ(camera.frames, 0) << "no video published yet";

    test::setRemoteVideo("u1", true);
    test::setRemoteSubStream("u1", true);
    advanceMs(1000);
    // Camera and screen run at rates of their own: in the same second one gives 15 frames and the
    // other 10.
    EXPECT_EQ(camera.frames, 15);
    EXPECT_EQ(screen.frames, 10);
    EXPECT_EQ(screen.last.size(), QSize(640, 360));
    const auto first = eventsNamed("onFirstVideoFrame");
    // One first-frame event for each stream, although both belong to the same user.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].params["userId"], "u1");

    // Two ways to end drawing are checked at once: the remote user stops publishing the camera,
    // and the local side detaches from a screen that is still published.
    test::setRemoteVideo("u1", false);
    cloud->stopRemoteView("u1", trtc::TRTCVideoStreamType::sub);
    const int cam = camera.frames;
    const int scr = screen.frames;
    advanceMs(1000);
    EXPECT_EQ(camera.frames, cam);
    EXPECT_EQ(screen.frames, scr);

    // Leaving the room stops what the user still published.
    test::setRemoteVideo("u1", true);
    advanceMs(500);
    cloud->exitRoom();
    // Taken after exitRoom, so frames from the half second before do not count; any later one
    // would be a stream that outlived the room.
    const int left = camera.frames;
    advanceMs(1000);
    EXPECT_EQ(camera.frames, left);
}

TEST_F(SdkTest, ScreenCaptureSourcesAndEvents) {
    trtc::TRTCScreenCaptureSourceInfo main;
    main.type = trtc::TRTCScreenCaptureSourceType::screen;
    main.sourceId = 1;
    main.sourceName = "Main";
    main.isMainScreen = true;
    trtc::TRTCScreenCaptureSourceInfo window;
    window.type = trtc::TRTCScreenCaptureSourceType::window;
    window.sourceId = 4711;
    window.sourceName = "Training";
    test::setCaptureScreens(std::vector{main});
    test::setCaptureWindows({window});

    const auto sources = cloud->getScreenCaptureSources({160, 90}, {32, 32});
    ASSERT_EQ(sources.size(), 2u);
    // Screens are listed before windows, so the window is at index 1. Its thumbnail and icon come
    // back in exactly the sizes asked for.
    EXPECT_EQ(sources[1].sourceId, 4711);
    EXPECT_EQ(sources[1].thumbBGRA.size(), QSize(160, 90));
    EXPECT_EQ(sources[1].iconBGRA.size(), QSize(32, 32));

    cloud->selectScreenCaptureTarget(sources[1], {}, {});
    cloud->startScreenCapture(0, trtc::TRTCVideoStreamType::sub, std::nullopt);
    cloud->pauseScreenCapture();
    cloud->resumeScreenCapture();
    cloud->stopScreenCapture();
    // Four events are expected below for five calls, since this second stop finds nothing running.
    cloud->stopScreenCapture();  // nothing runs: no event
    w.scheduler.runUntilIdle();
    EXPECT_EQ(types(), (std::vector<std::string>{"onScreenCaptureStarted", "onScreenCapturePaused",
                                                 "onScreenCaptureResumed", "onScreenCaptureStopped"}));
    EXPECT_EQ(events.back().params, (Json{{"reason", 0}}));
    EXPECT_EQ(test::callsNamed("selectScreenCaptureTarget").at(0).args["sourceId"], 4711);

    // No source at all: the start fails with an error event.
    test::reset();
    test::setCaptureScreens(std::vector<trtc::TRTCScreenCaptureSourceInfo>{});
    events.clear();
    cloud = trtc::TRTCCloud::sharedInstance();
    cloud->registerListener([this](TRTCCloudListener t, const Json& p) {
        events.push_back({std::string(trtc::listenerTypeName(t)), p});
    });
    // The start itself does not throw. The failure arrives as a queued onError, and no capture is
    // left running.
    cloud->startScreenCapture(0, trtc::TRTCVideoStreamType::sub, std::nullopt);
    w.scheduler.runUntilIdle();
    ASSERT_EQ(types(), (std::vector<std::string>{"onError"}));
    EXPECT_EQ(events[0].params["errCode"], -1308);
    EXPECT_FALSE(test::screenCaptureRunning());
}

TEST_F(SdkTest, DeviceTablesSelectionVolumesAndTests) {
    using trtc::TXMediaDeviceType;
    auto* dm = cloud->getDeviceManager();
    test::setDevices(TXMediaDeviceType::mic, {{"m1", "Mic One"}, {"m2", "Mic Two"}});
    // An empty table is not the same as no table: this type now has no devices, while the camera,
    // which gets no table here, still lists at least one.
    test::setDevices(TXMediaDeviceType::speaker, {});

    EXPECT_EQ(dm->getDevicesList(TXMediaDeviceType::mic).size(), 2u);
    // Until one is chosen, the first device in the table is the current one.
    EXPECT_EQ(dm->getCurrentDevice(TXMediaDeviceType::mic).deviceId, "m1");
    EXPECT_EQ(dm->setCurrentDevice(TXMediaDeviceType::mic, "m2"), 0);
    EXPECT_EQ(dm->getCurrentDevice(TXMediaDeviceType::mic).deviceName, "Mic Two");
    // An id that is not in the table is refused with -1 and leaves the earlier choice, m2, in
    // place.
    EXPECT_EQ(dm->setCurrentDevice(TXMediaDeviceType::mic, "gone"), -1);
    EXPECT_EQ(dm->getCurrentDevice(TXMediaDeviceType::mic).deviceId, "m2");
    // Following the default overrides the explicit choice of m2 and goes back to the first device,
    // m1.
    EXPECT_EQ(dm->enableFollowingDefaultAudioDevice(TXMediaDeviceType::mic, true), 0);
    EXPECT_EQ(dm->getCurrentDevice(TXMediaDeviceType::mic).deviceId, "m1");
    // Following is for audio devices, so the camera is refused.
    EXPECT_EQ(dm->enableFollowingDefaultAudioDevice(TXMediaDeviceType::camera, true), -1);

    EXPECT_TRUE(dm->getDevicesList(TXMediaDeviceType::speaker).empty());
    // With no devices the answer is an empty device info, not an error. Volume and mute can still
    // be set and read back.
    EXPECT_EQ(dm->getCurrentDevice(TXMediaDeviceType::speaker), trtc::TXDeviceInfo{});
    // Values above 100 are accepted and clamped: 140 returns success and reads back as 100.
    EXPECT_EQ(dm->setCurrentDeviceVolume(TXMediaDeviceType::speaker, 140), 0);
    EXPECT_EQ(dm->getCurrentDeviceVolume(TXMediaDeviceType::speaker), 100);
    EXPECT_EQ(dm->setCurrentDeviceMute(TXMediaDeviceType::speaker, true), 0);
    EXPECT_TRUE(dm->getCurrentDeviceMute(TXMediaDeviceType::speaker));
    EXPECT_LT(dm->setAudioRoute(trtc::TXAudioRoute::earpiece), 0);

    // Without a table of its own a type lists at least one device.
    EXPECT_FALSE(dm->getDevicesList(TXMediaDeviceType::camera).empty());

    // Microphone test volumes every interval until stopped.
    test::setMicTestVolume(64);
    ASSERT_EQ(dm->startMicDeviceTestAndPlayback(300, true), 0);
    // At one report every 300 ms, 900 ms gives three. The same time after the stop must add none.
    advanceMs(900);
    dm->stopMicDeviceTest();
    advanceMs(900);
    const auto volumes = eventsNamed("onTestMicVolume");
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].params, (Json{{"volume", 64}}));

    // Camera test frames into a view, stopped by the stop.
    CountingSink view(trtc::newVideoViewId());
    ASSERT_EQ(dm->startCameraDeviceTest(view.id), 0);
    advanceMs(1000);
    EXPECT_EQ(view.frames, 15);
    dm->stopCameraDeviceTest();
    advanceMs(1000);
    EXPECT_EQ(view.frames, 15);

    // An empty path is refused. The next one is accepted although nothing here creates that file,
    // so the file's existence is not checked.
    EXPECT_EQ(dm->startSpeakerDeviceTest(""), -1);
    EXPECT_EQ(dm->startSpeakerDeviceTest("/tmp/tone.mp3"), 0);
}

// The clock drives the music: the start report is queued, progress follows every 1000 ms, and
// completion comes at the scripted duration.
TEST_F(SdkTest, MusicReportsStartProgressAndCompletionToItsObserver) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("tone.mp3").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really audio");
    file.close();
    // The file holds no real audio, so its length has to be scripted. It still has to exist,
    // because a missing file gives -1.
    test::setMusicDuration(path, 2500);

    std::vector<std::string> seen;
    auto observer = std::make_shared<trtc::TXMusicPlayObserver>();
    observer->onStart = [&](int id, int code) { seen.push_back("start " + std::to_string(id) + " " + std::to_string(code)); };
    observer->onPlayProgress = [&](int, std::int64_t pos, std::int64_t dur) {
        seen.push_back("progress " + std::to_string(pos) + "/" + std::to_string(dur));
    };
    observer->onComplete = [&](int id, int code) { seen.push_back("complete " + std::to_string(id) + " " + std::to_string(code)); };
    auto* fx = cloud->getAudioEffectManager();
    // One observer serves both ids, which is why its reports carry the id. The callbacks refer to
    // the vector above, which has to outlive them.
    fx->setMusicObserver(1, observer);
    fx->setMusicObserver(2, observer);
    EXPECT_EQ(fx->getMusicDurationInMS(path), 2500);
    EXPECT_EQ(fx->getMusicDurationInMS(dir.filePath("missing.mp3").toStdString()), -1);

    fx->startPlayMusic({.id = 1, .path = path, .publish = true});
    EXPECT_TRUE(seen.empty());
    advanceMs(5000);
    // With 2500 ms of music, progress comes at 1000 and 2000, and the end is reported as
    // completion and not as a third progress step.
    EXPECT_EQ(seen, (std::vector<std::string>{"start 1 0", "progress 1000/2500", "progress 2000/2500", "complete 1 0"}));

    seen.clear();
    fx->startPlayMusic({.id = 2, .path = dir.filePath("missing.mp3").toStdString()});
    // Set after the first start, whose missing file is reported as -4001 and not as this error.
    // The second start has a valid file and takes the scripted -1. Neither is followed by progress
    // or completion.
    test::setMusicStartError(-1);
    fx->startPlayMusic({.id = 1, .path = path});
    advanceMs(5000);
    EXPECT_EQ(seen, (std::vector<std::string>{"start 2 -4001", "start 1 -1"}));

    // A stopped music and a cleared observer report nothing more.
    test::setMusicStartError(0);
    seen.clear();
    fx->startPlayMusic({.id = 1, .path = path});
    // Stops between two reports: the one at 1000 ms has been delivered, while those at 2000 ms and
    // at the end must not come.
    advanceMs(1500);
    fx->stopPlayMusic(1);
    fx->setMusicObserver(1, nullptr);
    advanceMs(5000);
    EXPECT_EQ(seen, (std::vector<std::string>{"start 1 0", "progress 1000/2500"}));
}

TEST_F(SdkTest, WavDurationIsReadFromTheFileHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    // 8 kHz, mono, 16 bit: 16000 bytes a second; 24000 bytes of data = 1500 ms.
    QByteArray wav;
    // WAV numbers are little-endian. The bytes are written one by one, lowest first, so the result
    // does not depend on the machine's own byte order.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](quint16 v) { wav.append(char(v & 0xFF)); wav.append(char(v >> 8)); };
    // The size field counts what follows it: 4 bytes of WAVE, 24 of the format chunk and 8 of the
    // data header make 36, plus 24000 bytes of samples.
    wav.append("RIFF"); u32(36 + 24000); wav.append("WAVE");
    wav.append("fmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    wav.append("data"); u32(24000); wav.append(QByteArray(24000, '\0'));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();
    // No duration is scripted here, so 24000 bytes divided by 16000 a second must come from the
    // header.
    EXPECT_EQ(cloud->getAudioEffectManager()->getMusicDurationInMS(path.toStdString()), 1500);

    QFile broken(dir.filePath("b.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The header claims a huge size, yet the file ends right after the format tag. The reader must
    // cope with that and answer 0, which differs from the -1 for a missing file.
    broken.write("RIFF\xff\xff\xff\x7fWAVEfmt ");
    broken.close();
    EXPECT_EQ(cloud->getAudioEffectManager()->getMusicDurationInMS(dir.filePath("b.wav").toStdString()), 0);
}

TEST_F(SdkTest, DeviceManagerCanBeMadeUnavailableUntilReset) {
    ASSERT_NE(cloud->getDeviceManager(), nullptr);
    test::setDeviceManagerAvailable(false);
    // Takes effect at once on an instance that had already handed out its manager, so callers have
    // to check for null at each use.
    EXPECT_EQ(cloud->getDeviceManager(), nullptr);
    // A new instance has none either: the setting belongs to the process.
    trtc::TRTCCloud::destroySharedInstance();
    EXPECT_EQ(trtc::TRTCCloud::sharedInstance()->getDeviceManager(), nullptr);
    test::setDeviceManagerAvailable(true);
    EXPECT_NE(trtc::TRTCCloud::sharedInstance()->getDeviceManager(), nullptr);

    test::setDeviceManagerAvailable(false);
    // A reset restores the default as well, so a test that switched the manager off does not
    // affect the next one.
    test::reset();
    EXPECT_NE(trtc::TRTCCloud::sharedInstance()->getDeviceManager(), nullptr);
}
