#pragma once
// The engine fixture with the host's device manager and an English text
// tree, for the operations that use them.
#include <map>
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "fake_speaker_volumes.h"

namespace trtcenginetest {

// Texts of the window's tree by dotted path.
class MapTextLookup final : public app::TextLookup {
public:
    std::map<std::string, std::string, std::less<>> texts;
    std::optional<std::string> lookup(std::string_view path) const override {
        const auto it = texts.find(path);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};

class DeviceEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine = std::make_shared<app::TrtcEngineNative>(
            1400000001, app::TrtcEngineServices{&window.ctx, &log.logger, permissions, speakerVolumes, &texts});
        engine->registerListener(listener);
    }

    trtc::TXDeviceManager& sdkDevices() { return *trtc::TRTCCloud::sharedInstance()->getDeviceManager(); }
    int speakerVolume() { return sdkDevices().getCurrentDeviceVolume(trtc::TXMediaDeviceType::speaker); }
    void setSpeakerVolume(int volume) {
        sdkDevices().setCurrentDeviceVolume(trtc::TXMediaDeviceType::speaker, volume);
        trtc::test::clearCallLog();
    }

    std::shared_ptr<FakeSpeakerVolumes> speakerVolumes = std::make_shared<FakeSpeakerVolumes>();
    MapTextLookup texts;
};

}  // namespace trtcenginetest
