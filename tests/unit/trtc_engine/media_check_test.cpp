// The request of a media-check run, as Velmora reads it from its environment.
#include <gtest/gtest.h>

#include "feature/packages/trtc/media_check/media_check.h"

namespace {

TEST(MediaCheckRequest, NeedsARoomAndAUserOfBoundedLength) {
    struct Case {
        const char* text;
        // Room first, then user, whatever the order in the text: user=bob&room=room%207 gives room
        // 7 and bob, with the escape decoded.
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::string longId(129, 'x');
    const std::vector<Case> cases = {
        {"room=r1&user=alice", std::pair<std::string, std::string>{"r1", "alice"}},
        {"user=bob&room=room%207", std::pair<std::string, std::string>{"room 7", "bob"}},
        {"room=r1", std::nullopt},
        {"user=alice", std::nullopt},
        {"room=&user=alice", std::nullopt},
        {"", std::nullopt},
        {"r1 alice", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = app::parseMediaCheckRequest(QString::fromUtf8(c.text));
        // A mismatch ends the test here, so the lines below read expected only when both sides
        // hold a value.
        ASSERT_EQ(request.has_value(), c.expected.has_value());
        if (request) {
            EXPECT_EQ(request->roomId, c.expected->first);
            EXPECT_EQ(request->userId, c.expected->second);
        }
    }
    // The length limit is tried on both sides with the room: 129 characters are refused, and
    // dropping one leaves 128, which is accepted.
    EXPECT_FALSE(app::parseMediaCheckRequest(QString::fromStdString("room=" + longId + "&user=a")));
    EXPECT_TRUE(app::parseMediaCheckRequest(QString::fromStdString("room=" + longId.substr(1) + "&user=a")));
}

}  // namespace
