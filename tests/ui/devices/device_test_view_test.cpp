// The device-test panel under a display: the device lists of a private
// PulseAudio daemon, and the microphone meter moving with the test tone that
// the speaker test plays into the daemon's null sink (real samples, carried
// back through a source that records the sink).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

#include "device_test_model.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "feature/utils/asset_files.h"
#include "core/i18n/locale_settings.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/pulse_audio_daemon.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"
#include "testsupport/paths.h"

namespace devicetest {
namespace {

constexpr const char* kSink = testsupport::DeviceTestSoundServer::kSink;
constexpr const char* kSinkEcho = testsupport::DeviceTestSoundServer::kSinkEcho;

// The panel over a device holder on real time.
class DeviceTestViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const testsupport::PulseAudioDaemon* daemon = testsupport::DeviceTestSoundServer::daemon();
        if (!daemon) GTEST_SKIP() << "no pulseaudio program";
        if (!daemon->running()) FAIL() << "the PulseAudio daemon did not come up:\n" << daemon->log().toStdString();
        // The holder reads Qt's device lists once at its start.
        ASSERT_TRUE(testsupport::DeviceTestSoundServer::waitUntilQtListsDevices()) << "Qt never listed the daemon's devices";
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
        locale.setLocaleSync(app::AppLocale::en);
        app::TrtcVideoView::registerQmlType("Velmora.Media");
        model = std::make_unique<DeviceTestModel>(
            app::DeviceServices{&ctx, scheduler.get(), &log.logger, &texts, &assets});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1040, 560);
        view.setInitialProperties({{"devices", QVariant::fromValue(static_cast<QObject*>(model.get()))}});
        view.setSource(QUrl::fromLocalFile(testsupport::qtSourcePath("tests/ui/devices/DeviceTestView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
    }
    void TearDown() override {
        model.reset();
        trtc::test::reset();
    }

    // Runs an operation of the holder in the window and waits for its end.
    void run(QCoro::Task<void> task) {
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            async::Context::Scope scope(ctx);
            out = testsupport::watch(std::move(task));
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return out->done; }, 20000));
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    static std::string sdkCalls() {
        std::string out;
        for (const auto& call : trtc::test::callLog())
            if (call.name.rfind("TXDeviceManager.", 0) == 0) out += call.name.substr(16) + call.args.dump() + " ";
        return out;
    }
    QString listText(const char* name) const {
        auto* item = view.rootObject()->findChild<QQuickItem*>(QString(name) + "ListText");
        return item ? item->property("text").toString() : QString();
    }

    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    testsupport::CapturedLog log{scheduler->clock()};
    app::LocaleSettings locale;
    app::LocaleTextLookup texts{locale};
    app::AssetFiles assets;
    std::unique_ptr<DeviceTestModel> model;
    QQuickView view;
};

TEST_F(DeviceTestViewTest, ListsShowTheDaemonsDevicesAndTheMeterMovesWithTheTone) {
    run(model->start());
    ASSERT_TRUE(model->holder().state().isInitialized);
    // The preview first: starting it stops a running microphone test.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->cameraRunning(); }));
    EXPECT_EQ(listText("Speaker"), "System Default Speaker  ·  Null Output");
    EXPECT_TRUE(listText("Microphone").startsWith("System Default Microphone  ·  "));
    EXPECT_TRUE(listText("Microphone").contains("Null Input"));
    EXPECT_TRUE(listText("Microphone").contains("Remapped Monitor of Null Output"));
    EXPECT_TRUE(listText("Camera").size() > 0);

    // The stand-in's camera pattern in the preview (once a frame is drawn).
    const QString previewPath = testsupport::screenshotDir() + QStringLiteral("/devices/device_test_preview.png");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return testsupport::grabWindowPng(view, previewPath) &&
               QImage(previewPath).pixelColor(184, 124) != QColor(Qt::black);
    })) << "the preview shows no frames";

    // The speaker is the null sink, the microphone the source that records it.
    model->choose(app::ClassroomDeviceType::speaker, kSink);
    model->choose(app::ClassroomDeviceType::microphone, kSinkEcho);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return model->microphoneId() == kSinkEcho && model->speakerId() == kSink;
    }));
    model->toggleMicrophone();
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->microphoneRunning(); }));
    // Silence first: nothing plays into the sink. Two reports, the second
    // measured over a whole interval of the running test, and their delivery.
    const int reported = trtc::test::micTestReports();
    ASSERT_TRUE(testsupport::waitUntil([&] { return trtc::test::micTestReports() >= reported + 2; }));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_LT(model->microphoneLevel(), 0.05);

    model->toggleSpeaker();
    double loudest = 0;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            loudest = std::max(loudest, model->microphoneLevel());
            return model->microphoneLevel() >= 0.3;
        },
        20000))
        << "the tone never reached the microphone meter; loudest " << loudest << "; speaker error "
        << model->speakerError().toStdString() << "; microphone error " << model->microphoneError().toStdString()
        << "; SDK calls: " << sdkCalls();
    EXPECT_TRUE(model->speakerRunning());

    const QString path = testsupport::screenshotDir() + QStringLiteral("/devices/device_test_view.png");
    ASSERT_TRUE(testsupport::grabWindowPng(view, path));
    const QImage shot(path);
    // Lit (green) segments of the two meters.
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 140 && c.red() < 80 && c.blue() < 120) ++lit;
        }
    EXPECT_GT(lit, 22 * 10 * 2) << "at least a few meter segments are lit";

    model->toggleSpeaker();
    model->toggleMicrophone();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model->microphoneRunning() && !model->speakerRunning(); }));
    EXPECT_EQ(model->microphoneLevel(), 0.0);
    EXPECT_EQ(model->speakerMessage(), "Playback stopped.");
}

}  // namespace
}  // namespace devicetest
