#pragma once
// The host's device manager, scripted: the volumes it reports, whether it
// fails, and what it was asked.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/plugins/tavrin_device_manager.h"

namespace trtcenginetest {

class FakeSpeakerVolumes final : public app::SpeakerVolumeChannel {
public:
    std::map<std::string, std::optional<std::int64_t>> volumes;
    // Set: every call fails with this text (as an unknown device does).
    std::optional<std::string> failure;
    std::vector<std::string> calls;

    QCoro::Task<std::optional<std::int64_t>> getSpeakerVolume(std::string deviceId) override {
        calls.push_back("get " + deviceId);
        if (failure) throw std::runtime_error(*failure);
        co_return volumes[deviceId];
    }
    QCoro::Task<void> setSpeakerVolume(std::string deviceId, std::int64_t volume) override {
        calls.push_back("set " + deviceId + " " + std::to_string(volume));
        if (failure) throw std::runtime_error(*failure);
        volumes[deviceId] = volume;
        co_return;
    }
};

}  // namespace trtcenginetest
