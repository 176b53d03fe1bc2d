// A window following the back end's connectivity control, on virtual time:
// a PUT takes its connectivity offline within a poll and null hands it back to
// the platform; failed or unreadable answers change nothing and are logged
// once per run of failures; a back end that is gone and a follower or window
// that ends in the middle of a poll are survived.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "control_client.h"
#include "core/utils/connectivity.h"
#include "core/utils/connectivity_follower.h"
#include "embedder/window.h"
#include "runtime/app_runtime.h"
#include "testsupport/captured_log.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/window_start_options.h"

namespace {

using app::ConnectionKind;
using app::ConnectionKinds;
using app::ConnectivityFollower;
using testing::ElementsAre;
using testing::SizeIs;

constexpr const char* kUnreadable = "Connectivity control could not be read.";
// Advancing by zero runs what is due now without bringing the next poll closer.
constexpr auto kNoTime = std::chrono::microseconds(0);

// Asks afresh on each call, so the answer is an override while one is in force and the platform's
// report otherwise.
ConnectionKinds currentOf(app::SystemConnectivity& connectivity) {
    return testsupport::runTask(connectivity.current());
}

// Replies are children of the manager that made them, which is how they are found. With no replies
// the result is true, so a caller must first know that the poll went out.
bool repliesSettled(QNetworkAccessManager& network) {
    const auto replies = network.findChildren<QNetworkReply*>();
    return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); });
}

// One window's follower on virtual time, over a real network manager.
struct Follower {
    explicit Follower(const std::string& control) {
        ConnectivityFollower::Services services;
        services.context = &vw.ctx;
        services.logger = &log.logger;
        services.network = network;
        services.connectivity = connectivity;
        follower = std::make_unique<ConnectivityFollower>(std::move(services), QUrl(QString::fromStdString(control)));
        // Subscribing after the follower is built misses nothing: an answer needs the event loop,
        // which does not run in this constructor.
        subscription = connectivity->changes([this](const ConnectionKinds& k) { reports.push_back(k); });
    }

    // Lets the poll in flight end and its answer be taken in.
    bool settle() {
        // The reply comes over a real socket while the follower runs on virtual time, so each pass
        // runs the work due now and then looks at the network.
        const bool settled = testsupport::waitUntil([&] {
            vw.scheduler.advance(kNoTime);
            return repliesSettled(*network);
        });
        // The last reply may have finished after the advance in that pass; this one runs whatever
        // its end queued.
        vw.scheduler.advance(kNoTime);
        return settled;
    }
    // The poll the follower starts with, once the server has seen it.
    bool firstPoll(const std::function<std::size_t()>& served) {
        // The order matters: before the request is out there may be no reply, and settle would
        // take that for a finished poll.
        return testsupport::waitUntil([&] { return served() > 0; }) && settle();
    }
    // Moves time to the next poll and lets it run to its end; `served`
    // counts the requests the server has seen, so that the poll is known to
    // have reached it.
    bool nextPoll(const std::function<std::size_t()>& served) {
        // Read before time moves, so that the request this advance causes is the one that raises
        // the count.
        const std::size_t before = served();
        vw.scheduler.advance(ConnectivityFollower::kPollInterval);
        if (!testsupport::waitUntil([&] { return served() > before; })) return false;
        return settle();
    }
    // Counts the line at whatever level it was logged.
    std::size_t unreadableLines() const {
        std::size_t n = 0;
        for (const auto& r : log.records) n += r.message == kUnreadable ? 1 : 0;
        return n;
    }

    // Members are destroyed from the last to the first: the follower goes before the context and
    // logger it holds by pointer, and the subscription before the reports it writes to. The log
    // takes its clock from the window, so the window must come first.
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<app::SystemConnectivity> connectivity = std::make_shared<app::SystemConnectivity>();
    std::vector<ConnectionKinds> reports;
    async::Subscription subscription;
    std::unique_ptr<ConnectivityFollower> follower;
};

class ConnectivityFollowerTest : public testing::Test {
protected:
    void SetUp() override {
        backend->server().setRequestLog({});
        // Port 0 asks the system for a free port, so the real one is read back afterwards.
        ASSERT_TRUE(backend->listen(0));
        port = backend->port();
    }
    std::string route() const { return testsupport::loopback(port) + "/__control/connectivity"; }
    // Counts only GETs on the control route, so the PUTs a test sends are not taken for polls. It
    // reads the live back end and cannot be called once that is reset.
    std::size_t served() const {
        std::size_t n = 0;
        for (const auto& r : backend->server().requests())
            n += r.method == "GET" && r.path == QStringLiteral("/__control/connectivity") ? 1 : 0;
        return n;
    }

    std::unique_ptr<backend::Backend> backend = std::make_unique<backend::Backend>();
    quint16 port = 0;
};

TEST_F(ConnectivityFollowerTest, APutTakesTheWindowOfflineWithinAPollAndNullHandsItBackToThePlatform) {
    netctl_test::ControlClient control(port);
    Follower f(route());
    // The machine running the test decides this value, so it is noted before the first poll and
    // compared with later instead of being assumed.
    const ConnectionKinds platform = currentOf(*f.connectivity);
    ASSERT_TRUE(f.firstPoll([&] { return served(); }));
    // Not overridden: the platform's report stands.
    EXPECT_EQ(currentOf(*f.connectivity), platform);

    ASSERT_EQ(control.put(R"({"kinds":["none"]})").status, 200);
    ASSERT_TRUE(f.nextPoll([&] { return served(); }));
    EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::none));
    EXPECT_FALSE(app::isOnline(currentOf(*f.connectivity)));

    ASSERT_EQ(control.put(R"({"kinds":["wifi","vpn"]})").status, 200);
    ASSERT_TRUE(f.nextPoll([&] { return served(); }));
    EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::wifi, ConnectionKind::vpn));
    // The same answer again publishes nothing.
    ASSERT_TRUE(f.nextPoll([&] { return served(); }));

    ASSERT_EQ(control.put(R"({"kinds":null})").status, 200);
    ASSERT_TRUE(f.nextPoll([&] { return served(); }));
    EXPECT_EQ(currentOf(*f.connectivity), platform);

    std::vector<ConnectionKinds> expected = {{ConnectionKind::none}, {ConnectionKind::wifi, ConnectionKind::vpn}};
    // Handing back is a report only if the kinds differ. A platform on ethernet gives three
    // reports; one already on wifi and vpn gives two.
    if (platform != expected.back()) expected.push_back(platform);
    EXPECT_EQ(f.reports, expected);
    // A null is a proper answer, so neither it nor the answers before it count as failures.
    EXPECT_EQ(f.unreadableLines(), 0u);
}

TEST_F(ConnectivityFollowerTest, AFailedOrUnreadableAnswerChangesNothingAndIsLoggedOncePerRunOfFailures) {
    struct Case {
        const char* name;
        testsupport::Response answer;
    };
    // A missing "kinds" is a failure, unlike a null one, which hands control back. An empty list
    // is a failure too: being offline has to be said with "none".
    const std::vector<Case> cases = {
        {"server error", testsupport::Response::json({{"error", "down"}}, 503)},
        {"not JSON", testsupport::Response::text("kinds: none")},
        {"no kinds", testsupport::Response::json({{"revision", 3}})},
        {"unknown kind", testsupport::Response::json({{"kinds", {"offline"}}})},
        {"empty list", testsupport::Response::json({{"kinds", nlohmann::ordered_json::array()}})},
        {"kinds as text", testsupport::Response::json({{"kinds", "wifi"}})},
        {"a list of lists", testsupport::Response::json({{"kinds", {{"wifi"}}}})},
        {"an array", testsupport::Response::json(nlohmann::ordered_json::array({"wifi"}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HttpServer server;
        ASSERT_TRUE(server.listen(0));
        testsupport::Response answer = testsupport::Response::json({{"kinds", {"none"}}, {"revision", 1}});
        // The route holds the answer by reference, so assigning to it changes what the next poll
        // gets while server and follower stay the same.
        server.route("GET", QStringLiteral("/control"), [&answer](const testsupport::Request&) { return answer; });
        // This server has a single client and a single route, so its requests are all polls.
        const auto served = [&server] { return static_cast<std::size_t>(server.requests().size()); };

        Follower f(testsupport::loopback(server.port()) + "/control");
        ASSERT_TRUE(f.firstPoll(served));
        // The failures start from an override, so a follower that dropped it on a bad answer would
        // be seen going back to the platform's report.
        ASSERT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::none));

        answer = c.answer;
        // Three failures in a row make one run, hence the single line expected below.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.nextPoll(served));
        EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::none));
        EXPECT_EQ(f.unreadableLines(), 1u);
        EXPECT_THAT(f.log.messagesAt(app::LogLevel::warning), testing::IsEmpty());

        // A good answer ends the run; the next failure is logged again.
        answer = testsupport::Response::json({{"kinds", {"ethernet"}}, {"revision", 2}});
        ASSERT_TRUE(f.nextPoll(served));
        EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::ethernet));
        answer = c.answer;
        ASSERT_TRUE(f.nextPoll(served));
        EXPECT_EQ(f.unreadableLines(), 2u);
        // Six polls were answered: one good, three bad, one good, one bad. Only the two good ones
        // are reported.
        EXPECT_THAT(f.reports, ElementsAre(ElementsAre(ConnectionKind::none), ElementsAre(ConnectionKind::ethernet)));
    }
}

TEST_F(ConnectivityFollowerTest, ABackEndThatIsGoneChangesNothing) {
    netctl_test::ControlClient control(port);
    ASSERT_EQ(control.put(R"({"kinds":["none"]})").status, 200);
    Follower f(route());
    ASSERT_TRUE(f.firstPoll([&] { return served(); }));
    ASSERT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::none));

    backend.reset();
    // nextPoll cannot be used here, as there is no server left to count requests. The log line
    // shows the first failure; in later passes it is already there, and settle is what waits for
    // the poll to end.
    for (int i = 0; i < 3; ++i) {
        f.vw.scheduler.advance(ConnectivityFollower::kPollInterval);
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.unreadableLines() == 1u; }));
        ASSERT_TRUE(f.settle());
    }
    // The last override outlives the back end that gave it; losing the control does not hand
    // connectivity back to the platform.
    EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::none));
    EXPECT_THAT(f.reports, SizeIs(1));
    EXPECT_EQ(f.unreadableLines(), 1u);
}

TEST_F(ConnectivityFollowerTest, AStalledPollEndsAtItsLimitAndTheNextOneStillApplies) {
    netctl_test::ControlClient control(port);
    ASSERT_EQ(control.put(R"({"kinds":["mobile"]})").status, 200);
    // Set before the follower is built, because its first poll starts with it.
    backend->server().setFault(QStringLiteral("/__control/connectivity"), testsupport::Fault::stall());
    Follower f(route());
    ASSERT_TRUE(testsupport::waitUntil([&] { return served() == 1; }));
    // Time moves only once the server has the request, so the limit ends a poll that is truly
    // waiting for its answer. The limit is virtual, so the test does not sit it out.
    f.vw.scheduler.advance(ConnectivityFollower::kPollLimit);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.unreadableLines(), 1u);
    EXPECT_THAT(f.reports, testing::IsEmpty());

    backend->server().clearFaults();
    ASSERT_TRUE(f.nextPoll([&] { return served(); }));
    EXPECT_THAT(currentOf(*f.connectivity), ElementsAre(ConnectionKind::mobile));
}

TEST_F(ConnectivityFollowerTest, AFollowerEndedInTheMiddleOfAPollAppliesNothing) {
    netctl_test::ControlClient control(port);
    ASSERT_EQ(control.put(R"({"kinds":["none"]})").status, 200);
    // The delay leaves time between the request being counted and its answer, and the follower is
    // ended in that gap.
    backend->server().setFault(QStringLiteral("/__control/connectivity"), testsupport::Fault::delay(100));
    Follower f(route());
    ASSERT_TRUE(testsupport::waitUntil([&] { return served() == 1; }));
    f.follower.reset();
    // The late answer arrives and goes nowhere; no further poll starts.
    ASSERT_TRUE(f.settle());
    // Three intervals would bring three more polls from a live follower, so the count staying at 1
    // shows that its timer ended with it.
    f.vw.scheduler.advance(ConnectivityFollower::kPollInterval * 3);
    ASSERT_TRUE(f.settle());
    EXPECT_THAT(f.reports, testing::IsEmpty());
    EXPECT_EQ(served(), 1u);
}

// Windows with real runtimes whose build settings name the control route.
class WindowFollowerTest : public ConnectivityFollowerTest {
protected:
    void SetUp() override {
        // The base goes first because the entry below builds its route from the port found there.
        ConnectivityFollowerTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The entry gives each window it is called for a runtime of its own, with its own options,
        // so windows share the back end but not a follower.
        registry.setEntry([this](embedder::WindowEngine& w) {
            app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
            options.services.connectivityControl = route();
            w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
        });
    }
    void TearDown() override {
        // Windows are ended here, while the back end and the directory still exist, and each is
        // waited for. A window the test has already destroyed must be gone from the registry by
        // now.
        for (std::int64_t id : registry.windowIds()) {
            QPointer<QObject> engine(registry.find(id));
            EXPECT_TRUE(testsupport::destroyAndWait(engine, [&] { registry.destroyWindow(id); }));
        }
    }
    static async::VirtualScheduler& timeOf(app::AppRuntime& rt) {
        // The cast to a reference throws if a runtime is not on virtual time, so a wrong setup
        // fails at once instead of waiting on a real clock.
        return dynamic_cast<async::VirtualScheduler&>(rt.scheduler());
    }

    QTemporaryDir dir;
    embedder::WindowRegistry registry;
};

TEST_F(WindowFollowerTest, EachWindowFollowsTheControlAndOneDestroyedMidPollLeavesTheOtherFollowing) {
    netctl_test::ControlClient control(port);
    ASSERT_EQ(control.put(R"({"kinds":["none"]})").status, 200);
    embedder::WindowEngine& first = registry.createMainWindow();
    embedder::WindowEngine& second = registry.createWindow(QStringLiteral("second"), true);
    app::AppRuntime* a = app::AppRuntime::of(first);
    app::AppRuntime* b = app::AppRuntime::of(second);
    ASSERT_TRUE(a && b);
    // Each window's first poll takes it offline.
    for (app::AppRuntime* rt : {a, b}) {
        // Each window has its own clock, so each is advanced by itself until it has taken in its
        // first answer.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            timeOf(*rt).advance(kNoTime);
            return currentOf(*rt->connectivity()) == ConnectionKinds{ConnectionKind::none};
        }));
    }

    // The first window's next poll is held by the back end when the window goes.
    ASSERT_EQ(control.put(R"({"kinds":["wifi"]})").status, 200);
    backend->server().setFault(QStringLiteral("/__control/connectivity"), testsupport::Fault::delay(200));
    const std::size_t before = served();
    // Only the first window's clock moves by an interval, so the request that raises the count is
    // its own; the second has no poll due yet.
    timeOf(*a).advance(ConnectivityFollower::kPollInterval);
    ASSERT_TRUE(testsupport::waitUntil([&] { return served() > before; }));
    // Copied out because the window is destroyed inside the call that uses the id.
    const std::int64_t firstId = first.id();
    ASSERT_TRUE(testsupport::destroyAndWait(&first, [&] { registry.destroyWindow(firstId); }));
    backend->server().clearFaults();

    // The other window goes on following.
    timeOf(*b).advance(ConnectivityFollower::kPollInterval);
    // The second window was still on "none", so seeing wifi proves that it polled again after the
    // first had gone.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        timeOf(*b).advance(kNoTime);
        return currentOf(*b->connectivity()) == ConnectionKinds{ConnectionKind::wifi};
    }));
}

}  // namespace
