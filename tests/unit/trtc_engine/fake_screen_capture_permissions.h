#pragma once
// The host's screen-recording permission, scripted: what "is it granted"
// answers (or that the host cannot be asked), and what was asked.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/packages/trtc/trtc_engine_event_relay.h"

namespace trtcenginetest {

class FakeScreenCapturePermissions final : public app::TrtcScreenCapturePermissions {
public:
    // Nothing: the host's channel fails.
    std::optional<bool> granted = true;
    std::vector<std::string> calls;

    QCoro::Task<std::optional<bool>> isScreenCaptureGranted() override {
        calls.emplace_back("isScreenCaptureGranted");
        co_return granted;
    }
    QCoro::Task<bool> openScreenCaptureSettings() override {
        calls.emplace_back("openScreenCaptureSettings");
        co_return true;
    }
};

}  // namespace trtcenginetest
