// The device tests' sound server, started once per program that uses it.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QString>

#include <memory>

#include "testsupport/pulse_audio_daemon.h"
#include "testsupport/test_main.h"

namespace testsupport {

namespace {

// Does not own the daemon: the pointer returned by the set-up step keeps it alive. Stays null when
// the step has not run or found no program.
PulseAudioDaemon* deviceTestDaemon = nullptr;

const bool deviceTestDaemonRegistered = addProcessSetup([]() -> std::shared_ptr<void> {
    if (!PulseAudioDaemon::programAvailable()) return nullptr;
    PulseAudioDaemon::Options options;
    options.sinkName = DeviceTestSoundServer::kSink;
    // The remapped source's master is "velmora_null.monitor", which exists only once the sink is
    // loaded; the daemon loads its sink before these modules.
    options.modules = {QString("module-null-source source_name=") + DeviceTestSoundServer::kSource,
                       QString("module-remap-source source_name=") + DeviceTestSoundServer::kSinkEcho +
                           " master=" + DeviceTestSoundServer::kSink + ".monitor"};
    auto started = std::make_shared<PulseAudioDaemon>(options);
    // A daemon that failed to start leaves the environment alone but is still published below, so
    // that a test can read its log().
    if (started->running()) started->exportClientEnvironment();
    deviceTestDaemon = started.get();
    return started;
});

}  // namespace

PulseAudioDaemon* DeviceTestSoundServer::daemon() {
    (void)deviceTestDaemonRegistered;
    return deviceTestDaemon;
}

bool DeviceTestSoundServer::waitUntilQtListsDevices(int timeoutMs) {
    const auto listed = [](const QList<QAudioDevice>& devices, const char* id) {
        for (const QAudioDevice& d : devices)
            if (d.id() == id) return true;
        return false;
    };
    // Both lists are asked for afresh at each check, since they fill while the event loop turns.
    return waitUntil(
        [&] {
            return listed(QMediaDevices::audioOutputs(), kSink) && listed(QMediaDevices::audioInputs(), kSource) &&
                   listed(QMediaDevices::audioInputs(), kSinkEcho);
        },
        timeoutMs);
}

}  // namespace testsupport
