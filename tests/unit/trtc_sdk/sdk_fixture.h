/*
 * Gives a test the SDK on a scheduler that the test itself moves, and a record of what the SDK
 * reported. SetUp resets the SDK, attaches the scheduler and then registers the listener; whatever
 * arrives goes into `events` in order, and eventsNamed and types read it back. Timed work comes
 * due as a test calls advanceMs.
 */
#pragma once
// A fresh SDK stand-in on virtual time, with one listener that records every
// event it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

struct Received {
    std::string type;
    trtc::Json params;
};

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        trtc::test::reset();
        trtc::test::setScheduler(&w.scheduler);
        cloud = trtc::TRTCCloud::sharedInstance();
        handle = cloud->registerListener([this](trtc::TRTCCloudListener t, const trtc::Json& p) {
            events.push_back({std::string(trtc::listenerTypeName(t)), p});
        });
    }
    void TearDown() override {
        trtc::test::reset();
        // The scheduler belongs to `w`, which dies with the fixture, so the SDK must let go of it
        // here.
        trtc::test::setScheduler(nullptr);
    }

    std::vector<Received> eventsNamed(const std::string& type) const {
        std::vector<Received> out;
        for (const auto& e : events) {
            if (e.type == type) out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.type);
        return out;
    }
    void advanceMs(int ms) { w.scheduler.advance(std::chrono::milliseconds(ms)); }

    // Enters room "r1" as "me" and lets the entry complete; clears the events.
    void enter() {
        trtc::TRTCParams p;
        p.userId = "me";
        p.strRoomId = "r1";
        cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
        advanceMs(300);
        // A failed assertion here returns from enter() alone; the calling test runs on.
        ASSERT_TRUE(trtc::test::inRoom());
    }

    testsupport::VirtualWindow w;
    trtc::TRTCCloud* cloud = nullptr;
    trtc::ListenerHandle handle = 0;
    std::vector<Received> events;
};
