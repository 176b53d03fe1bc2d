/*
 * Pins how distribution text becomes a channel and how the identity text is put together from it.
 * Configured text goes through fromConfig to a channel, whose number then ends up after "channel="
 * in getXua's answer. The version comes from an awaitable lookup, so runTask drives the coroutine
 * to its end before the compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature/apis/channel.h"
#include "feature/apis/xua_interceptor.h"
#include "testsupport/test_main.h"
#include "velmora/build_config.h"

using app::Channel;

namespace {

TEST(ChannelTest, FromConfigReadsKeysThenCodesElseUnknown) {
    struct Case {
        const char* text;
        Channel expected;
    };
    // Blanks around the text and letter case do not matter, but an inner blank does. A number
    // counts when it is a known code: 21 is xiaomi, 9 is nothing. The twenty-digit number exceeds
    // 64 bits and must read as unknown instead of throwing.
    const std::vector<Case> cases = {
        {" app_store ", Channel::appStore},
        {"official", Channel::official},
        {"OFFICIAL", Channel::official},
        {"21", Channel::xiaomi},
        {" 89\t", Channel::otherEducationDevice},
        {"app360", Channel::app360},
        {"9", Channel::unknown},
        {"abc", Channel::unknown},
        {"", Channel::unknown},
        {"unknown", Channel::unknown},
        {"app store", Channel::unknown},
        {"99999999999999999999", Channel::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Channel::fromConfig(c.text).toString(), Channel(c.expected).toString()) << "'" << c.text << "'";
    }
    EXPECT_EQ(Channel(Channel::appStore).code(), 11);
    EXPECT_EQ(Channel(Channel::appStore).key(), "APP_STORE");
    // Every key and every code finds its own channel.
    for (auto v : Channel::values()) {
        // Keys are upper case, so this also needs the case-blind match.
        EXPECT_EQ(Channel::fromConfig(Channel(v).key()), v);
        EXPECT_EQ(Channel::fromConfig(std::to_string(Channel(v).code())), v);
    }
}

TEST(XuaTest, IdentityValueCarriesVersionAndChannelCode) {
    const app::VersionLookup version = []() -> QCoro::Task<std::string> { co_return "1.4.2"; };
    EXPECT_EQ(testsupport::runTask(app::getXua(version, std::string())), "ct=8&v=1.4.2&channel=0");
    EXPECT_EQ(testsupport::runTask(app::getXua(version, std::string("huawei"))), "ct=8&v=1.4.2&channel=20");
    const std::string builtIn = "ct=8&v=" + std::string(velmora::build::kAppVersion) + "&channel=" +
                                std::to_string(Channel::fromConfig(velmora::build::kDistributionChannel).code());
    EXPECT_EQ(testsupport::runTask(app::getXua()), builtIn);
}

}  // namespace
