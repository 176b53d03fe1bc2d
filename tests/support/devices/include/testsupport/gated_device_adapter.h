#pragma once
// A device adapter whose start, option lists and camera preview wait until
// the test lets them go on (each gate open from the start unless the test
// holds it), with the options it lists and the preview views it was given.
//
//     auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
//     adapter->holdStart = true;            // initialize() waits for `started`
//     ...; adapter->started.complete();
//     adapter->holdOptions = true;          // every option list waits for `optionsGate`
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/packages/devices/device_platform_adapter.h"

namespace testsupport {

class GatedDeviceAdapter final : public app::DevicePlatformAdapter {
public:
    async::Broadcast<double>& microphoneLevels() override { return mic; }
    async::Broadcast<double>& speakerLevels() override { return spk; }
    QCoro::Task<void> initialize() override {
        if (failStart) throw std::runtime_error("the devices could not be started");
        if (!holdStart) co_return;
        async::Completer<void> gate = started;
        co_await gate.future();
    }
    QCoro::Task<std::vector<app::DeviceOption>> getOptions(app::ClassroomDeviceType) override {
        if (holdOptions) {
            async::Completer<void> gate = optionsGate;
            co_await gate.future();
        }
        co_return std::vector<app::DeviceOption>(options);  // a copy: co_return would move the member
    }
    QCoro::Task<void> selectDevice(app::ClassroomDeviceType, std::optional<std::string>) override { co_return; }
    QCoro::Task<void> attachCameraPreview(std::optional<std::string>, std::int64_t viewId) override {
        attaches.push_back(viewId);
        if (!holdPreview) co_return;
        async::Completer<void> gate = previewGate;
        co_await gate.future();
    }
    QCoro::Task<void> detachCameraPreview() override { co_return; }
    QCoro::Task<void> startMicrophoneTest(std::optional<std::string>) override { co_return; }
    QCoro::Task<void> stopMicrophoneTest() override { co_return; }
    QCoro::Task<void> playSpeakerTest(std::optional<std::string>) override { co_return; }
    QCoro::Task<void> stopSpeakerTest() override { co_return; }
    void dispose() override {}

    bool holdStart = false;
    // initialize() fails at once.
    bool failStart = false;
    bool holdOptions = false;
    bool holdPreview = false;
    async::Broadcast<double> mic;
    async::Broadcast<double> spk;
    async::Completer<void> started;
    async::Completer<void> optionsGate;
    async::Completer<void> previewGate;
    std::vector<app::DeviceOption> options{{"d1", "Device One"}};
    std::vector<std::int64_t> attaches;
};

}  // namespace testsupport
