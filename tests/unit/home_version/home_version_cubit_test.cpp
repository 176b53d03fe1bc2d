// The version check of the home screen against the local back end: which
// configurations announce a newer version, how announcements reach early and
// late listeners, where failures go, and the invisible checker view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/parts/home/home_version_view.h"
#include "testsupport/captured_log.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::AppPackageInfo;
using app::HomeVersionCubit;
using app::HomeVersionState;
using json::Value;
using testing::ElementsAre;
using testing::HasSubstr;

// Both the planted answer and the request count go by this path. It has to be the path the cubit's
// fetch asks for, or a planted configuration would not be read and the count would stay at 0.
constexpr const char* kConfigurationPath = "/customer/global/configuration";

std::string describe(const HomeVersionState& s) {
    std::ostringstream os;
    os << s;
    return os.str();
}

using Configuration = app::TavrinPublicApiGetGlobalConfigurationResponseData;

// The call's answer, counted once it has come.
QCoro::Task<Configuration> countAnswer(QCoro::Task<Configuration> call, int& answered) {
    // A call that throws leaves here before the increment, so only answers that came through are
    // counted. The count rises before the caller gets the configuration, so a test that sees it
    // rise still has to let the caller run on.
    Configuration configuration = co_await std::move(call);
    ++answered;
    co_return configuration;
}

// Each test gets its own back end on a local port, a window context with its scheduler, and
// recorders for log, observer events and uncaught errors. A test plants an answer with
// serveConfiguration, builds a cubit with makeCubit, then either runs the check to its end with
// runTask or starts it with spawnCheck and waits. GoogleTest builds a new fixture for each test,
// so a planted answer does not leak into the next one.
class HomeVersionTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system pick a free port. base() asks the back end for the chosen one, so
        // it is of use only after this line.
        ASSERT_TRUE(backend.listen(0));
        // Errors of spawned checks end here as text. The list only grows, so a test with several
        // cases has to clear it between them.
        env.ctx.setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }

    // Builds a new set on each call, with a new server clock, while scheduler, logger and network
    // manager are shared by all calls in a test.
    app::ApiServices services() {
        app::ApiServices s;
        s.scheduler = &env.scheduler;
        s.alive = env.ctx.alive();
        s.serverClock = std::make_shared<app::ServerClock>(env.scheduler.clock());
        s.logger = &log.logger;
        s.network = network;
        s.baseUrl = base();
        return s;
    }

    // The back end answers the configuration with this data in its envelope.
    void serveConfiguration(const Value& data, int status = 200) {
        // The answer is planted over HTTP, through the back end's control path, and the request is
        // run to its end before this returns. A check started afterwards therefore meets the new
        // answer. It stays in place for later requests too, which the test with two checks relies
        // on.
        http::HttpClient control(env.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.baseUrl = base();
        r.path = "/__control/api-answer";
        r.body = Value{{"path", kConfigurationPath},
                       {"body", Value{{"code", "0"}, {"msg", "ok"}, {"data", data}}},
                       {"status", status}};
        testsupport::runTask(control.fetch(r));
    }

    // The package information is captured by value, because the parameter is gone by the time the
    // cubit asks for it. The observer is the fixture's, so changes of all cubits made here land in
    // one list.
    std::unique_ptr<HomeVersionCubit> makeCubit(AppPackageInfo app) {
        return std::make_unique<HomeVersionCubit>(
            HomeVersionCubit::fetchWith(services()),
            [app]() -> QCoro::Task<AppPackageInfo> { co_return app; }, &observer);
    }

    // Goes through the whole request log, each match adding 1. The POST that plants an answer has
    // another path and adds nothing.
    int configurationRequests() {
        int n = 0;
        for (const auto& r : backend.server().requests()) n += r.path == QLatin1String(kConfigurationPath);
        return n;
    }

    // Spawns one check on the window's context, as the home screen does.
    void spawnCheck(HomeVersionCubit& cubit) {
        // Returns without waiting for the answer, so a test can close or destroy the cubit while
        // the check is under way. A failure goes to the handler set in SetUp.
        async::spawn(env.ctx, [&cubit] { return cubit.checkNewVersion(); });
    }

    // Has to stay above the log, which takes its clock from this scheduler while the members are
    // being built.
    testsupport::VirtualWindow env;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    backend::Backend backend;
    testsupport::CapturedLog log{env.scheduler.clock()};
    testsupport::RecordingObserver observer;
    std::vector<std::string> uncaught;
};

TEST_F(HomeVersionTest, AnnouncesOnlyAServerVersionWithANewerNameOrAHigherBuild) {
    struct Case {
        const char* what;
        std::optional<Value> configuration;  // none: the back end's own
        AppPackageInfo app;
        // Without a value the check must stay silent: the state remains empty and no listener is
        // called.
        std::optional<HomeVersionState> announced;
    };
    const Value desc = "Faster start-up.";
    // A newer name or a code above the app's build is enough. With app 1.3.0 and build 100, server
    // 1.2.9 with code 200 is announced because 200 > 100, while 1.3.0-beta with code 100 is not:
    // it ranks below 1.3.0, and 100 is not above 100. A build that is no number, such as "abc" or
    // "", takes the code out of the decision and leaves the name. The two cases on the back end's
    // own configuration have to stay first, since a planted answer remains for the cases after it.
    const Case cases[] = {
        {"the back end's configuration, older app", std::nullopt, {"1.4.1", "10401"},
         HomeVersionState{"1.4.2", 10402, "Steadier video in weak networks.", false}},
        {"the back end's configuration, same app", std::nullopt, {"1.4.2", "10402"}, std::nullopt},
        {"newer name, lower code",
         Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 90}, {"clientVersionDescription", desc},
               {"clientForceUpdate", true}},
         {"1.2.9", "100"}, HomeVersionState{"1.3.0", 90, "Faster start-up.", true}},
        {"older name, higher build",
         Value{{"clientVersionName", "1.2.9"}, {"clientVersionCode", 200}, {"clientForceUpdate", false}},
         {"1.3.0", "100"}, HomeVersionState{"1.2.9", 200, std::nullopt, false}},
        {"equal name and code", Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 100}},
         {"1.3.0", "100"}, std::nullopt},
        {"a pre-release of the app's version",
         Value{{"clientVersionName", "1.3.0-beta"}, {"clientVersionCode", 100}}, {"1.3.0", "100"}, std::nullopt},
        {"only build metadata differs", Value{{"clientVersionName", "1.3.0+200"}, {"clientVersionCode", 100}},
         {"1.3.0+100", "100"}, std::nullopt},
        {"build \"abc\", higher code", Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 999}},
         {"1.3.0", "abc"}, std::nullopt},
        {"build \"abc\", newer name", Value{{"clientVersionName", "1.3.1"}, {"clientVersionCode", 5}},
         {"1.3.0", "abc"}, HomeVersionState{"1.3.1", 5, std::nullopt, false}},
        {"empty build, higher code", Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 999}},
         {"1.3.0", ""}, std::nullopt},
        {"no name, higher code", Value{{"clientVersionCode", 999}, {"clientForceUpdate", true}}, {"1.3.0", "100"},
         std::nullopt},
        {"newer name without a code or a force flag", Value{{"clientVersionName", "2.0.0"}}, {"1.3.0", "100"},
         HomeVersionState{"2.0.0", std::nullopt, std::nullopt, false}},
        {"null force flag", Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 101},
                                  {"clientForceUpdate", nullptr}},
         {"1.3.0", "100"}, HomeVersionState{"1.3.0", 101, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configuration) serveConfiguration(*c.configuration);
        // A new cubit for each case, so that the state starts out empty and a silent check can be
        // told from one that announced.
        auto cubit = makeCubit(c.app);
        std::vector<HomeVersionState> heard;
        // Without replay the listener gets nothing on subscribing, so what it hears comes from the
        // check alone.
        auto subscription = cubit->listenNewVersion([&](const HomeVersionState& s) { heard.push_back(s); });

        testsupport::runTask(cubit->checkNewVersion());

        if (c.announced) {
            EXPECT_EQ(cubit->state(), *c.announced) << describe(cubit->state());
            // State and announcement are checked apart because they can differ: a closed cubit
            // still announces but keeps its state. ElementsAre also demands exactly one call.
            EXPECT_THAT(heard, ElementsAre(*c.announced));
        } else {
            EXPECT_EQ(cubit->state(), HomeVersionState{}) << describe(cubit->state());
            EXPECT_TRUE(heard.empty());
        }
    }
    // Taken over all cases: a build that is no number or a missing name must end in silence, not
    // in an error.
    EXPECT_TRUE(uncaught.empty());
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(HomeVersionTest, ALateListenerGetsTheCurrentStateReplayedAndEveryCheckAnnouncesAgain) {
    serveConfiguration(Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 130}});
    auto cubit = makeCubit({"1.2.0", "120"});
    // The answer has neither a description nor a force flag, which gives no description and false.
    const HomeVersionState found{"1.3.0", 130, std::nullopt, false};

    // Before any check the replay hands over the empty state.
    std::vector<HomeVersionState> early;
    // The replay happens inside the subscribing call; no event loop turn lies between it and the
    // expectation below.
    auto earlySubscription =
        cubit->listenNewVersionWithReplay([&](const HomeVersionState& s) { early.push_back(s); });
    EXPECT_THAT(early, ElementsAre(HomeVersionState{}));

    testsupport::runTask(cubit->checkNewVersion());
    EXPECT_THAT(early, ElementsAre(HomeVersionState{}, found));

    // Listeners that come after the check: only the replaying one hears it.
    std::vector<HomeVersionState> plain;
    std::vector<HomeVersionState> late;
    auto plainSubscription = cubit->listenNewVersion([&](const HomeVersionState& s) { plain.push_back(s); });
    auto lateSubscription = cubit->listenNewVersionWithReplay([&](const HomeVersionState& s) { late.push_back(s); });
    EXPECT_TRUE(plain.empty());
    EXPECT_THAT(late, ElementsAre(found));

    // The second check finds the same version: the state stays (one change
    // reported) and everyone still listening hears it once more.
    earlySubscription.cancel();
    testsupport::runTask(cubit->checkNewVersion());
    EXPECT_THAT(early, ElementsAre(HomeVersionState{}, found));
    EXPECT_THAT(plain, ElementsAre(found));
    EXPECT_THAT(late, ElementsAre(found, found));
    EXPECT_EQ(observer.changes.size(), 1u);
    // The text before the arrow, which holds the former state, is left open.
    EXPECT_THAT(observer.changes[0], HasSubstr("-> HomeVersionState(versionName: 1.3.0, versionCode: 130, "
                                               "description: null, forceUpdate: false)"));
}

TEST_F(HomeVersionTest, AFailedCheckReachesTheUncaughtPathWithoutAState) {
    struct Case {
        const char* what;
        Value configuration;
        int status;
        AppPackageInfo app;
        const char* error;  // a part of the uncaught error's text
    };
    // In both name cases the code 999 is far above the app's build 1, and still nothing is
    // announced: a name that cannot be parsed ends the check with an error. "1.3" fails because a
    // version needs three numbers.
    const Case cases[] = {
        {"the endpoint fails", Value(nullptr), 500, {"1.0.0", "1"}, "status 500"},
        {"the server's name is not a version", Value{{"clientVersionName", "abc"}, {"clientVersionCode", 999}}, 200,
         {"1.0.0", "1"}, "Not a semantic version"},
        {"the app's name is not a version", Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 999}}, 200,
         {"1.3", "1"}, "Not a semantic version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the wait below would end at once on the error of the case before.
        uncaught.clear();
        serveConfiguration(c.configuration, c.status);
        auto cubit = makeCubit(c.app);
        int heard = 0;
        auto subscription = cubit->listenNewVersion([&](const HomeVersionState&) { ++heard; });

        spawnCheck(*cubit);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !uncaught.empty(); }));
        EXPECT_THAT(uncaught, ElementsAre(HasSubstr(c.error)));
        EXPECT_EQ(cubit->state(), HomeVersionState{});
        EXPECT_EQ(heard, 0);
    }
    // The package information fails to read.
    uncaught.clear();
    // The configuration is a good one here, so the error can only come from the package
    // information.
    serveConfiguration(Value{{"clientVersionName", "1.3.0"}});
    HomeVersionCubit unreadable(HomeVersionCubit::fetchWith(services()),
                                []() -> QCoro::Task<AppPackageInfo> {
                                    throw std::runtime_error("package information unavailable");
                                    // Never reached, but it makes the lambda a coroutine. The
                                    // exception is then kept in the task and appears when the task
                                    // is awaited, instead of leaving the call itself.
                                    co_return AppPackageInfo{};
                                });
    spawnCheck(unreadable);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !uncaught.empty(); }));
    EXPECT_THAT(uncaught, ElementsAre("package information unavailable"));
    EXPECT_EQ(unreadable.state(), HomeVersionState{});
}

TEST_F(HomeVersionTest, AHolderClosedDuringTheCheckOnlyAnnouncesAndOneGoneEndsItQuietly) {
    serveConfiguration(Value{{"clientVersionName", "9.0.0"}, {"clientVersionCode", 900}});
    const HomeVersionState found{"9.0.0", 900, std::nullopt, false};

    auto closed = makeCubit({"1.0.0", "1"});
    std::vector<HomeVersionState> heard;
    auto subscription = closed->listenNewVersion([&](const HomeVersionState& s) { heard.push_back(s); });
    spawnCheck(*closed);
    // The answer cannot have been handled yet, as the event loop does not run between the spawn
    // and this call. The check therefore finds the cubit closed: it announces the version but
    // leaves the state empty.
    closed->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !heard.empty(); }));
    EXPECT_THAT(heard, ElementsAre(found));
    EXPECT_EQ(closed->state(), HomeVersionState{});

    // Gone before the answer comes: the check ends when the answer is read.
    int answered = 0;
    // Wraps the real fetch, so the test can tell when the answer has come even though the cubit
    // that asked is gone.
    auto counted = [this, &answered]() -> QCoro::Task<Configuration> {
        return countAnswer(HomeVersionCubit::fetchWith(services())(), answered);
    };
    auto gone = std::make_unique<HomeVersionCubit>(
        counted, []() -> QCoro::Task<AppPackageInfo> { co_return AppPackageInfo{"1.0.0", "1"}; }, &observer);
    spawnCheck(*gone);
    gone.reset();
    // Shows that the answer really came. Without it the quiet end could also mean that the request
    // had never finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered == 1; }));
    ASSERT_TRUE(testsupport::drainEvents());  // the check runs to its end
    EXPECT_TRUE(uncaught.empty());
    // Covers the closed cubit as well, since both report to the same observer.
    EXPECT_TRUE(observer.changes.empty());
}

TEST_F(HomeVersionTest, TheCheckerViewChecksOnceWhenMounted) {
    serveConfiguration(Value{{"clientVersionName", "1.3.0"}, {"clientVersionCode", 130}});
    auto cubit = makeCubit({"1.2.0", "120"});
    app::HomeVersionViewController view(app::ViewServices(env.ctx, nullptr, nullptr, &observer), *cubit);
    // Building the view must not ask the back end; only mounting does.
    EXPECT_EQ(configurationRequests(), 0);

    view.mount();
    // A repeated mount must not start another check, which the count of 1 below confirms.
    view.mount();
    ASSERT_TRUE(testsupport::waitUntil([&] { return cubit->state().versionName.has_value(); }));
    EXPECT_EQ(cubit->state(), (HomeVersionState{"1.3.0", 130, std::nullopt, false}));
    EXPECT_EQ(configurationRequests(), 1);
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
