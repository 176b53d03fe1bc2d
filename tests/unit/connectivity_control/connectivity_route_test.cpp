// The back end's connectivity control route: what a PUT accepts and refuses,
// what GET then answers, and the reset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "control_client.h"
#include "core/utils/connectivity.h"

namespace {

using nlohmann::ordered_json;

// Listening on port 0 lets the system pick a free port, so the client cannot be built until
// listen() has succeeded and port() has a real value. If the ASSERT in SetUp fails, the test body
// is not run, which keeps control() from dereferencing an empty pointer.
class ConnectivityRouteTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        client = std::make_unique<netctl_test::ControlClient>(backend.port());
    }

    backend::Backend backend;
    // Declared after backend and so destroyed before it: the client's network manager is gone by
    // the time the server it talks to goes away.
    std::unique_ptr<netctl_test::ControlClient> client;
    netctl_test::ControlClient& control() { return *client; }
};

TEST_F(ConnectivityRouteTest, NothingIsOverriddenAtFirst) {
    const auto answer = control().get();
    ASSERT_EQ(answer.status, 200);
    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
    // received. A null here means no override, which is not the same as the list ["none"].
    EXPECT_EQ(answer.body.dump(), R"({"kinds":null,"revision":0})");
}

TEST_F(ConnectivityRouteTest, APutSetsOrClearsTheKindsAndABadOneChangesNothing) {
    struct Case {
        std::string body;
        int status;
        std::string kindsAfter;  // GET's "kinds" afterwards (["ethernet"] before each case)
    };
    const std::vector<Case> cases = {
        {R"({"kinds":["none"]})", 200, R"(["none"])"},
        {R"({"kinds":["wifi","vpn"]})", 200, R"(["wifi","vpn"])"},
        {R"({"kinds":null})", 200, "null"},
        {R"({"kinds":["offline"]})", 400, R"(["ethernet"])"},
        {R"({"kinds":["wifi","WIFI"]})", 400, R"(["ethernet"])"},
        {R"({"kinds":[]})", 400, R"(["ethernet"])"},
        {R"({"kinds":[1]})", 400, R"(["ethernet"])"},
        {R"({"kinds":"none"})", 400, R"(["ethernet"])"},
        {R"({"kinds":["none","none","none","none","none","none","none","none","none","none","none","none","none","none","none","none","none"]})",
         400, R"(["ethernet"])"},
        {R"({})", 400, R"(["ethernet"])"},
        {R"(["none"])", 400, R"(["ethernet"])"},
        {"kinds=none", 400, R"(["ethernet"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The cases share one back end, so each starts by putting ["ethernet"] back. No accepted
        // case ends with that value, so a refused body that slipped through would show.
        ASSERT_EQ(control().put(R"({"kinds":["ethernet"]})").status, 200);
        // The revision keeps growing from case to case, so it is compared with this reading and
        // not with a fixed number.
        const ordered_json before = control().get().body;

        const auto answer = control().put(c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 400) {
            // value() throws on JSON that is not an object, so this check has to come first and
            // stop the test.
            ASSERT_TRUE(answer.body.is_object());
            EXPECT_TRUE(answer.body.value("error", ordered_json()).is_string());
        }
        const ordered_json after = control().get().body;
        EXPECT_EQ(after.at("kinds").dump(), c.kindsAfter);
        // Only an accepted PUT is a new revision.
        EXPECT_EQ(after.at("revision").get<qint64>(), before.at("revision").get<qint64>() + (c.status == 200 ? 1 : 0));
    }
}

TEST_F(ConnectivityRouteTest, EveryKindTheClientNamesIsAccepted) {
    // Walks the enum by number, so it relies on none being the first value, other the last, and no
    // gaps between them.
    for (int i = static_cast<int>(app::ConnectionKind::none); i <= static_cast<int>(app::ConnectionKind::other); ++i) {
        const std::string name(app::connectionKindName(static_cast<app::ConnectionKind>(i)));
        SCOPED_TRACE(name);
        EXPECT_EQ(control().put(R"({"kinds":[")" + name + R"("]})").status, 200);
        EXPECT_EQ(control().get().body["kinds"].dump(), R"([")" + name + R"("])");
    }
}

TEST_F(ConnectivityRouteTest, AResetStopsOverriding) {
    ASSERT_EQ(control().put(R"({"kinds":["none"]})").status, 200);
    ASSERT_EQ(control().reset().status, 200);
    const auto answer = control().get();
    EXPECT_TRUE(answer.body["kinds"].is_null());
    // A follower that compares revisions sees the reset as a change.
    EXPECT_GT(answer.body["revision"].get<qint64>(), 1);
}

}  // namespace
