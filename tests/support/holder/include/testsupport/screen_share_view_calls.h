#pragma once
// The SDK stand-in's calls on remote screen-share views, in order, as
// "start <user id> <view id>" and "stop <user id>": what a test reads to see
// which share view was attached and detached, and in which order.
//
//     testsupport::ScreenShareViewCalls views;
//     ...                                  // a view attached
//     EXPECT_EQ(views.next(), std::vector<std::string>{"start coach-7 101"});
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trtc_sdk/test_control.h"

namespace testsupport {

class ScreenShareViewCalls {
public:
    // The calls made since the last look.
    std::vector<std::string> next() {
        std::vector<std::string> out;
        const std::vector<trtc::test::Call> calls = trtc::test::callLog();
        for (std::size_t i = seen_; i < calls.size(); ++i) {
            const trtc::test::Call& c = calls[i];
            if (c.args.value("streamType", -1) != kSubStream) continue;
            if (c.name == "startRemoteView")
                out.push_back("start " + c.args.value("userId", "") + " " +
                              std::to_string(c.args.value("viewId", std::int64_t{0})));
            else if (c.name == "stopRemoteView")
                out.push_back("stop " + c.args.value("userId", ""));
        }
        seen_ = calls.size();
        return out;
    }

private:
    static constexpr int kSubStream = 2;  // the screen share's stream type
    std::size_t seen_ = 0;
};

}  // namespace testsupport
