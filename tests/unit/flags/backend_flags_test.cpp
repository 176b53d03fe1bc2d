// The window's flags against the local back end's flag service (the program
// that scripts/run starts): its targeting rule and rollout, a wrong client
// key, and a stalled service that the first wait outlasts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <set>

#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "feature/cubits/auto_log_cubit.h"
#include "testsupport/flag_service.h"
#include "testsupport/backend_process.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using Json = testsupport::FlagService::Json;

class BackendFlagsTest : public ::testing::Test {
protected:
    // The log takes its times from the window's scheduler, so window has to be declared before
    // log: members are built in the order of their declaration.
    BackendFlagsTest() : log(window.scheduler.clock()) {}

    // start() answers with an error text that is empty on success; a failed start ends the test
    // here and prints that text.
    void SetUp() override { ASSERT_EQ(backend.start(), ""); }

    std::unique_ptr<app::Growthbook> flagsFor(const char* clientKey) {
        app::GrowthbookSettings s;
        s.apiHost = "http://127.0.0.1:" + std::to_string(backend.port()) + "/flags";
        s.clientKey = clientKey;
        return std::make_unique<app::Growthbook>(window.ctx, log.logger, s);
    }
    // Asks the back end to misbehave on one path. It returns after the answer has come, so the
    // fault is in place before the test sends its own request. It has to return void because of
    // the ASSERT macros.
    void control(const Json& body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/fault").arg(backend.port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(nam.post(request, QByteArray::fromStdString(body.dump())));
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
    testsupport::BackendProcess backend;
    QNetworkAccessManager nam;
};

TEST_F(BackendFlagsTest, LocalPayloadTargetsTeachersAndRollsOutToHalfOfTheUsers) {
    auto gb = flagsFor("sdk-local-dev");
    flags::Client* client = testsupport::runTask(gb->getGrowthbook());
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(client));
    // The flag follows the userType attribute: false without attributes, true for a teacher, and
    // false again once they are removed, all from the same payload.
    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"userId", "u-1"}, {"userType", "teacher"}}));
    EXPECT_TRUE(app::readTrtcNativeAudioFlag(client));
    testsupport::runTask(gb->removeGrowthbookAttributes());
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(client));

    std::multiset<std::chrono::seconds> intervals;
    for (int i = 0; i < 400; ++i) {
        client->setAttributes(Json{{"userId", "user-" + std::to_string(i)}});
        intervals.insert(app::readPresenceSyncIntervalFlag(client));
    }
    // The two counts adding up to 400 means that no user got a third value, such as a default.
    EXPECT_EQ(intervals.count(5s) + intervals.count(10s), 400u);
    // Half of 400 is 200, and 160 to 240 pass. The user ids are fixed, so the split does not
    // change from run to run with the same payload.
    EXPECT_NEAR(static_cast<double>(intervals.count(10s)), 200, 40);
    EXPECT_TRUE(app::readSlsEnabledFlag(client));
}

TEST_F(BackendFlagsTest, AnUnknownClientKeyLeavesTheDefaults) {
    auto gb = flagsFor("sdk-someone-else");
    flags::Client* client = testsupport::runTask(gb->getGrowthbook());
    EXPECT_TRUE(log.has("GrowthBook initialization failed."));
    EXPECT_EQ(log.records.at(0).error, "features request failed with status 400");
    // Without a payload the lookup falls back to the built-in interval.
    EXPECT_EQ(app::resolveAutoLogUploadInterval(client), 600s);
}

TEST_F(BackendFlagsTest, AStalledServiceHoldsTheFirstWaitForTheFetchLimitOnly) {
    control(Json{{"path", "/flags/api/features/sdk-local-dev"}, {"mode", "stall"}});
    auto gb = flagsFor("sdk-local-dev");
    bool ready = false;
    // The lambda captures nothing and takes what it needs as parameters: these live in the
    // coroutine's frame, while a capture would die with the temporary lambda at the end of this
    // statement.
    auto wait = [](app::Growthbook& g, bool& ready) -> QCoro::Task<void> {
        co_await g.initializeGrowthbook();
        ready = true;
    }(*gb, ready);
    // The request travels in real time, the limit runs on virtual time. Advancing before the
    // service has the request would end the wait without ever meeting the stall.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return backend.output().contains("/flags/api/features/sdk-local-dev -> stalled"); }))
        << backend.output().toStdString();
    EXPECT_FALSE(ready);
    window.scheduler.advance(app::kGrowthbookFetchTimeout);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready; }));
    EXPECT_TRUE(log.has("GrowthBook refresh failed."));
}

}  // namespace
