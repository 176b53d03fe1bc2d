// The review's state holder on the local back end's recorded training, its
// players over Qt Multimedia playing the back end's media files: the load
// and its outcomes, the link's token on both requests, reloads, and the
// review's route across a change of language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "backend.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/pages/route_page.h"
#include "feature/parts/recording/player/network_video_player.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "feature/parts/recording/view/recording_view_controller.h"
#include "state/persisted_store.h"
#include "testsupport/backend_process.h"
#include "testsupport/link_token.h"
#include "testsupport/no_log_uploads.h"
#include "testsupport/recording_cubit_window.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingStatus;
using testing::StartsWith;
using Json = nlohmann::ordered_json;

const QString kResourcesPath = QStringLiteral("/customer/training-room/vedio-resource");
const QString kRoomPath = QStringLiteral("/customer/training-room");
const std::string kInitFailed = "Failed to initialize recording resources. Please try again later.";
const std::string kLoadFailed = "Failed to load recording resources. Please try again later.";
// Real players run in real time: their waits end on the window's scheduler.
constexpr auto kRealTime = testsupport::RecordingCubitWindow::Time::realTime;
// Bounds for real players on a loaded machine; nothing waits for them to pass.
constexpr int kLoadBoundMs = 60'000;

// The review link of the back end's recorded training.
std::string reviewLocation() { return "/recording?token=" + testsupport::recordedTrainingReviewToken(); }

Json envelope(const Json& data) { return Json{{"code", "0"}, {"msg", "ok"}, {"data", data}}; }

// The back end as a program of its own, as the client meets it: its media
// reach the players' threads whatever the test's thread does.
class RecordingCubitMediaTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string started = backend.start();
        ASSERT_TRUE(started.empty()) << started;
    }
    void TearDown() override {
        // The players go first, while the back end still answers.
        made.clear();
        testsupport::drainEvents();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }
    app::RecordingParams params(testsupport::RecordingCubitWindow& window) const {
        auto p = app::RecordingParams::tryParse(reviewLocation(), window.log->logger);
        EXPECT_TRUE(p.has_value());
        return p.value_or(app::RecordingParams{});
    }
    // Controllers over the Qt players, each kept to look at.
    app::RecordingControllerFactory factory(testsupport::RecordingCubitWindow& window) {
        return [this, scheduler = &window.scheduler()](const QUrl& url) {
            auto controller = std::make_shared<app::RecordingVideoPlayerController>(app::createNetworkVideoPlayer(url),
                                                                                    *scheduler);
            made.push_back(controller);
            return controller;
        };
    }
    testsupport::AdjustableRecordingCubit& make(testsupport::RecordingCubitWindow& window) {
        return window.make(params(window), baseUrl(), factory(window));
    }
    bool load(testsupport::RecordingCubitWindow& window) { return window.initialize(kLoadBoundMs); }

    // One request to the back end's control routes; its answer's body.
    QByteArray control(const QByteArray& method, const QString& pathAndQuery, const Json& body = Json()) {
        QNetworkRequest request(QUrl(QString::fromStdString(baseUrl()) + pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.sendCustomRequest(
            request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
        reply->deleteLater();
        return reply->readAll();
    }
    // The requests the back end recorded at exactly this path.
    std::vector<Json> requestsTo(const QString& path) {
        std::vector<Json> out;
        const Json all = Json::parse(control("GET", "/__control/requests?path=" + path).toStdString(), nullptr, false);
        if (!all.is_array()) return out;
        for (const auto& r : all)
            if (r["path"] == path.toStdString()) out.push_back(r);
        return out;
    }
    // The back end answers the request with this envelope's data.
    void answer(const QString& path, const Json& data) {
        control("POST", "/__control/fault",
                Json{{"path", path.toStdString()}, {"mode", "body"}, {"body", envelope(data).dump()}});
    }

    testsupport::BackendProcess backend;
    QNetworkAccessManager network;
    std::vector<std::shared_ptr<app::RecordingVideoPlayerController>> made;
};

TEST_F(RecordingCubitMediaTest, LoadsFivePlayersAndIsReadyWithTheFourWhoseMediaAnswer) {
    testsupport::RecordingCubitWindow w{kRealTime};
    make(w);
    ASSERT_TRUE(load(w));
    using enum RecordingStatus;
    EXPECT_EQ(w.statuses(), (std::vector<RecordingStatus>{loading, loading, ready}));
    ASSERT_EQ(w.states.size(), 3u);
    EXPECT_EQ(w.states[1].totalClipCount, 5);
    EXPECT_EQ(w.states[2].readyClipCount, 4);
    EXPECT_EQ(made.size(), 5u);
    // The guardian's media answers 404: its entry keeps the error.
    std::set<std::string> failed;
    for (const auto& entry : w.cubit->entries())
        if (entry->error) failed.insert(entry->resource.id);
    EXPECT_EQ(failed, (std::set<std::string>{"r5"}));
    // Both requests carry the link's token as the bearer credential.
    for (const QString& path : {kResourcesPath, kRoomPath}) {
        const auto requests = requestsTo(path);
        ASSERT_EQ(requests.size(), 1u) << path.toStdString();
        EXPECT_EQ(requests[0]["headers"].value("Authorization", ""), "Bearer " + testsupport::recordedTrainingReviewToken());
    }
    // The players at position 0 settled where the timeline puts them: the
    // coach's recording began 5 s before the session.
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1", "r2"}));
}

// The load's first synchronisation seeks the learner's camera to 0, where
// the opened player already shows its first picture: no new picture comes
// for that seek, and it settles all the same.
TEST_F(RecordingCubitMediaTest, ASeekToThePictureAPlayerAlreadyShowsSettles) {
    testsupport::RecordingCubitWindow w{kRealTime};
    const auto controller = factory(w)(QUrl(QString::fromStdString(baseUrl() + "/media/rec-2001-r1.mp4")));
    async::Context::Scope scope(w.ctx());
    auto opened = testsupport::watch(controller->initialize());
    ASSERT_TRUE(testsupport::settle(opened, kLoadBoundMs));
    ASSERT_EQ(opened->error, nullptr) << opened->errorMessage();
    auto prepared = testsupport::watch(controller->prepareForPlayback(0ms));
    ASSERT_TRUE(testsupport::settle(prepared, kLoadBoundMs));
    EXPECT_EQ(prepared->error, nullptr) << prepared->errorMessage();
    EXPECT_FALSE(controller->value().isBuffering);
    testsupport::runTask(controller->close());
}

TEST_F(RecordingCubitMediaTest, WithoutARoomTheTimelineStartsAtTheFirstRecordingAndRunsThePlannedDuration) {
    answer(kRoomPath, Json());
    testsupport::RecordingCubitWindow w{kRealTime};
    make(w);
    ASSERT_TRUE(load(w));
    ASSERT_EQ(w.state().status, RecordingStatus::ready);
    ASSERT_NE(w.state().timeline, nullptr);
    // The coach's main camera began at T0 - 5 s.
    EXPECT_EQ(w.state().timeline->startTime(), 1'700'000'000'000 - 5'000);
    EXPECT_EQ(w.state().timeline->duration(), 1min + 600s);
    EXPECT_TRUE(w.state().timeline->users().empty());
}

TEST_F(RecordingCubitMediaTest, NoUsableRecordingIsEmptyAndEveryPlayerFailingIsTheInitialisationFailure) {
    const std::string media = baseUrl() + "/media/";
    const auto item = [](const std::string& id, const std::string& address) {
        return Json{{"id", id},
                    {"videoResource", address},
                    {"extra",
                     {{"userId", "learner-rec"},
                      {"trackType", "audioVideo"},
                      {"startTimeStamp", 1'700'000'000'000},
                      {"endTimeStamp", 1'700'000'060'000}}}};
    };
    struct Case {
        const char* name;
        Json records;
        RecordingStatus status;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"no resource", Json::array(), RecordingStatus::empty, std::nullopt},
        {"only an empty address", Json::array({item("x1", "")}), RecordingStatus::empty, std::nullopt},
        {"every media missing", Json::array({item("x1", media + "none-1.mp4"), item("x2", media + "none-2.mp4")}),
         RecordingStatus::failure, kInitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(kResourcesPath, c.records);
        testsupport::RecordingCubitWindow w{kRealTime};
        make(w);
        ASSERT_TRUE(load(w));
        EXPECT_EQ(w.state().status, c.status);
        EXPECT_EQ(w.state().errorMessage, c.error);
        EXPECT_EQ(w.state().readyClipCount, 0);
        if (c.status == RecordingStatus::empty) EXPECT_EQ(w.state().totalClipCount, 0);
    }
}

TEST_F(RecordingCubitMediaTest, AReloadKeepsMuteAndSpeedAndTwoReloadsAtOnceLoadOnce) {
    testsupport::RecordingCubitWindow w{kRealTime};
    auto& cubit = make(w);
    ASSERT_TRUE(load(w));
    ASSERT_EQ(w.state().status, RecordingStatus::ready);
    cubit.adjust(/*muted=*/true, /*rate=*/0.5);
    const auto before = made;
    made.clear();

    auto first = w.startInitialize();
    auto second = w.startInitialize();
    ASSERT_TRUE(testsupport::settle(first, kLoadBoundMs));
    EXPECT_TRUE(second->done);
    EXPECT_EQ(requestsTo(kResourcesPath).size(), 2u);
    EXPECT_EQ(requestsTo(kRoomPath).size(), 2u);
    EXPECT_EQ(made.size(), 5u);
    for (const auto& old : before) EXPECT_TRUE(old->isClosed());

    ASSERT_EQ(w.state().status, RecordingStatus::ready);
    EXPECT_TRUE(w.state().isMuted);
    EXPECT_EQ(w.state().playbackRate, 0.5);
    for (const auto& entry : w.cubit->entries()) {
        if (!entry->isPlayable()) continue;
        SCOPED_TRACE(entry->resource.id);
        EXPECT_EQ(entry->controller->value().volume, 0.0);
        EXPECT_EQ(entry->controller->value().playbackSpeed, 0.5);
        EXPECT_FALSE(entry->controller->value().isLooping);
    }
}

TEST(RecordingCubitServerErrors, AServerErrorOnEitherRequestFailsTheLoadAfterBothEnded) {
    struct Case {
        const char* name;
        QString failing;
        QString late;
    };
    const Case cases[] = {{"the resources fail", kResourcesPath, kRoomPath}, {"the room fails", kRoomPath, kResourcesPath}};
    // The back end in the test's process: its answers held back are counted.
    // No player is made.
    backend::Backend backend;
    ASSERT_TRUE(backend.listen(0));
    const std::string baseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.server().clearFaults();
        backend.server().setFault(c.failing, testsupport::Fault::status(500));
        backend.server().setFault(c.late, testsupport::Fault::delay(300));
        testsupport::RecordingCubitWindow w{kRealTime};
        auto params = app::RecordingParams::tryParse(reviewLocation(), w.log->logger);
        ASSERT_TRUE(params);
        w.make(*params, baseUrl, [](const QUrl&) -> std::shared_ptr<app::RecordingVideoPlayerController> {
            throw std::logic_error("no player is made");
        });
        std::optional<int> heldBackAtFailure;
        auto watch = w.cubit->listen([&](const app::RecordingCubitState& s) {
            if (s.status == RecordingStatus::failure) heldBackAtFailure = backend.server().delayedAnswers();
        });
        ASSERT_TRUE(w.initialize());
        EXPECT_EQ(w.state().status, RecordingStatus::failure);
        EXPECT_EQ(w.state().errorMessage, kLoadFailed);
        EXPECT_EQ(heldBackAtFailure, 0);
        ASSERT_FALSE(w.log->messagesAt(app::LogLevel::debug).empty());
        EXPECT_THAT(w.log->messagesAt(app::LogLevel::debug).back(),
                    StartsWith("Failed to initialize recording playback: "));
    }
}

// The "/recording" page with the review's screen, as the main window builds
// it, and again for another language while the review still loads.
TEST_F(RecordingCubitMediaTest, ALanguageChangeWhileLoadingKeepsTheScreenAndItsOneLoad) {
    testsupport::RecordingCubitWindow w{kRealTime};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    state::PersistedStore store;
    testsupport::runTask(store.open(dir.path()));
    app::Sls sls{w.ctx(), app::SlsConfig{}};
    auto autoLog = std::make_unique<app::AutoLogCubit>(w.ctx(), w.log->logger, &store,
                                                       std::make_unique<testsupport::NoLogUploads>(), 600s, nullptr);
    app::LinkParsers parsers;
    app::RouteViews views;
    int screens = 0;
    views.recording = [&](const app::RecordingParams& p) {
        ++screens;
        return std::make_unique<app::RecordingViewController>(app::ViewServices(w.ctx(), nullptr, nullptr, nullptr),
                                                              p, w.services(baseUrl(), factory(w)),
                                                              app::RecordingLeaveServices{});
    };
    const app::RoutePageContext context{w.log->logger, sls, *autoLog, w.locale, parsers, &views};
    auto page = std::make_unique<app::RecordingPage>(
        router::Location::parse(reviewLocation()), nullptr);
    {
        async::Context::Scope scope(w.ctx());
        page->build(context);
    }
    auto* screen = qobject_cast<app::RecordingViewController*>(page->view());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(page->parameters().empty());
    QObject* shown = screen->stateObject();
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kResourcesPath).size() == 1; }));
    EXPECT_EQ(shown->property("status").toString(), "loading");

    w.locale.setLocaleSync(app::AppLocale::zhHans);
    {
        async::Context::Scope scope(w.ctx());
        page->build(context);
    }
    EXPECT_EQ(page->view(), screen);
    EXPECT_EQ(screens, 1);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return shown->property("status").toString() == "ready"; }, kLoadBoundMs));
    EXPECT_EQ(shown->property("totalClipCount").toInt(), 5);
    EXPECT_EQ(screen->cubit().state().readyClipCount, 4);
    EXPECT_EQ(requestsTo(kResourcesPath).size(), 1u);
    EXPECT_EQ(requestsTo(kRoomPath).size(), 1u);
    EXPECT_EQ(made.size(), 5u);

    // The page goes: the screen, its holder and every player with it.
    {
        async::Context::Scope scope(w.ctx());
        page.reset();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
        for (const auto& c : made)
            if (!c->isClosed()) return false;
        return true;
    }));
    async::Context::Scope scope(w.ctx());
    autoLog->close();
}

}  // namespace
