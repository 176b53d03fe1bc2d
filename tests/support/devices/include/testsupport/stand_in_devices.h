#pragma once
// The SDK stand-in as the device suites use it: fresh, on the window's
// virtual time, with two devices of each type, and the device test tone in a
// folder of its own.
//
//     StandInDevices devices{window.scheduler};   // a fixture's member
//     ASSERT_TRUE(devices.ready);                 // the tone is there
//     devices.assets                              // the assets with the tone
//     settleWindow(window);                       // due work, queued Qt work
//     auto out = startInWindow(window, holder.initialize());
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/utils/asset_files.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

namespace testsupport {

// Speakers spk-1 "Desk Speaker", spk-2 "Headphones"; microphones mic-1
// "Desk Microphone", mic-2 "Headset Mic"; cameras cam-1 "Front Camera",
// cam-2 "Document Camera". Resets the stand-in again when it goes.
struct StandInDevices {
    explicit StandInDevices(async::Scheduler& scheduler) {
        trtc::test::reset();
        trtc::test::setScheduler(&scheduler);
        using trtc::TXMediaDeviceType;
        trtc::test::setDevices(TXMediaDeviceType::speaker, {{"spk-1", "Desk Speaker"}, {"spk-2", "Headphones"}});
        trtc::test::setDevices(TXMediaDeviceType::mic, {{"mic-1", "Desk Microphone"}, {"mic-2", "Headset Mic"}});
        trtc::test::setDevices(TXMediaDeviceType::camera, {{"cam-1", "Front Camera"}, {"cam-2", "Document Camera"}});
        QDir(assetRoot.path()).mkpath(QStringLiteral("assets/audios"));
        QFile tone(assetRoot.filePath(QStringLiteral("assets/audios/device_test_tone.mp3")));
        ready = assetRoot.isValid() && tone.open(QIODevice::WriteOnly) && tone.write("tone") == 4;
    }
    ~StandInDevices() {
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }
    StandInDevices(const StandInDevices&) = delete;
    StandInDevices& operator=(const StandInDevices&) = delete;

    QTemporaryDir assetRoot;
    // The assets with the test tone (assets/audios/device_test_tone.mp3).
    app::AssetFiles assets{assetRoot.path() + "/"};
    // The tone could be written.
    bool ready = false;
};

// Due timers, microtasks and queued Qt work (a device operation hands over
// through the event loop; the tone is copied off the window's thread).
inline void settleWindow(VirtualWindow& window) {
    for (int i = 0; i < 5; ++i) {
        window.scheduler.runUntilIdle();
        QCoreApplication::processEvents();
    }
    window.scheduler.runUntilIdle();
}

// Starts an operation inside the window and lets due work run.
template <typename T>
std::shared_ptr<Outcome<T>> startInWindow(VirtualWindow& window, QCoro::Task<T> task) {
    std::shared_ptr<Outcome<T>> out;
    {
        async::Context::Scope scope(window.ctx);
        out = watch(std::move(task));
    }
    settleWindow(window);
    return out;
}

}  // namespace testsupport
