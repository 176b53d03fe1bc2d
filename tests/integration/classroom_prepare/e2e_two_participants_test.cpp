// The prepare step end to end with two participants over the local back end
// program, whose room of the training exists only once it was started: the
// coach is a real main window of this process that walks its session link
// through the terms (accepted before) and the device permissions (the host's
// channel on this platform) to the prepare step; the learner is a session peer
// process that joins the training's IM room only. Real time throughout; every
// wait is on an event, a log line or a scene change, bounded only.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/log_record.h"
#include "embedder/window.h"
#include "feature/pages/app_router.h"
#include "feature/pages/route_page.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "plugins/tavrin_permission_plugin.h"
#include "runtime/app_runtime.h"
#include "runtime/window_apps.h"
#include "testsupport/backend_process.h"
#include "testsupport/error_text.h"
#include "testsupport/link_token.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/session_peer_process.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::SessionPeerProcess;

constexpr int kBoundMs = SessionPeerProcess::kWaitBoundMs;
const std::string kOrder = "order-prepare-e2e";
const std::string kCoach = "coach-7";
const std::string kLearner = "learner-9";
// The terms version of the local back end's global configuration.
const std::string kTermsVersion = "3";

const QString kWaiting = QStringLiteral("The training engine is ready and waiting for the User…");
const QString kStartButton = QStringLiteral("Start Training");
const QString kConfirmStart = QStringLiteral("Confirm start");
const std::string kSequenceStarts = "Starting classroom training with automatic retries.";
const std::string kStepOngoing = "Changing the classroom step to ongoing.";

std::string linkToken(const std::string& userId, const std::string& userType) {
    return testsupport::sessionMemberToken(kOrder, kCoach, kLearner, userId, userType);
}

// The first visible item below root whose QML type is `typeName`.
QQuickItem* findOfType(QQuickItem* root, const char* typeName, int depth = 0) {
    if (!root || depth > 40 || !root->isVisible()) return nullptr;
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String(typeName))) return root;
    if (!testsupport::walkableItem(root)) return nullptr;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findOfType(child, typeName, depth + 1)) return found;
    return nullptr;
}

// The visible "minutes : seconds" texts below root, in seconds, in tree order.
void clockValues(QQuickItem* root, std::vector<int>& out, int depth = 0) {
    static const QRegularExpression clock(QStringLiteral("^(\\d{2,}) : (\\d{2})$"));
    if (!root || depth > 40 || !root->isVisible()) return;
    const auto match = clock.match(root->property("text").toString());
    if (match.hasMatch()) out.push_back(match.captured(1).toInt() * 60 + match.captured(2).toInt());
    for (QQuickItem* child : root->childItems()) clockValues(child, out, depth + 1);
}

class ClassroomPrepareEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string started = backEnd.start();
        ASSERT_TRUE(started.empty()) << started;
        ASSERT_EQ(control("/__control/trainings", {{"trainingOrderId", kOrder}, {"roomOnlyOnceStarted", true}}), 200);

        const std::string base = testsupport::loopback(backEnd.port());
        const std::string socketBase = testsupport::loopback(backEnd.port(), "ws");
        ASSERT_TRUE(main.open([&](app::StartOptions& options) {
            options.makeScheduler = nullptr;  // real time: the back end and the peer run on it
            options.services.apiBaseUrl = base;
            options.services.webAppOrigin = base;
            options.services.slsEndpoint = base + "/sls";
            options.services.flagsApiHost = base + "/flags";
            options.services.imEndpoint = socketBase;
            options.services.roomRelay = socketBase + "/relay";
        }));
        window = main.window;
        runtime = main.runtime;
        // As the host sets the window up: this platform's media permissions.
        host::registerTavrinPermissionPlugin(window->messenger(), permissions);
        runtime->async().setUncaughtHandler(
            [this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
        runtime->logger().addSink([this](const app::LogRecord& r) { log.push_back(r); });
        window->control().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->view()));
    }
    void TearDown() override {
        if (learner) EXPECT_EQ(learner->quit(), 0) << learner->report();
        ASSERT_TRUE(main.close());
    }

    // A POST of body to the back end's control route; its HTTP status (0: no answer).
    int control(const std::string& path, const Json& body) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QString::fromStdString(testsupport::loopback(backEnd.port()) + path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray::fromStdString(body.dump())));
        if (!testsupport::waitUntil([&] { return reply->isFinished(); }, kBoundMs)) return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // The coach's session link opened as the first page, under the root view
    // on the window's own store (as the start-up opens it), where the coach
    // accepted the current terms before.
    void openCoachLink() {
        async::Context::Scope scope(runtime->async());
        runtime->localeSettings().setLocaleSync(app::AppLocale::en);
        testsupport::runTask(runtime->openPersistedStore());
        state::PersistedStore* store = runtime->persistedStore();
        ASSERT_NE(store, nullptr);
        testsupport::runTask(app::ClassroomAuthorizationStorage::writeVersion(store, kTermsVersion));
        testsupport::runTask(app::ClassroomAuthorizationStorage::accept(store, kCoach));
        runtime->router().router().go(router::Location::parse("/classroom?token=" + linkToken(kCoach, "teacher")));
        app::runTavrinApp(*runtime, *store);
    }

    QQuickItem* root() const { return window->rootItem(); }
    QQuickItem* text(const QString& shown) const { return testsupport::findText(root(), shown); }
    bool waitFor(const std::function<bool()>& pred) { return testsupport::waitUntil(pred, kBoundMs); }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window->view(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The clock card's elapsed time in seconds (its first value; the second is
    // the session's length); none while no card shows.
    std::optional<int> elapsedSeconds() const {
        QQuickItem* card = findOfType(root(), "ClassroomPrepareClockCard");
        std::vector<int> values;
        clockValues(card, values);
        if (values.size() != 2) return std::nullopt;
        return values.front();
    }
    // The window-clock times (ms) of the log records with this message.
    std::vector<std::int64_t> loggedAt(const std::string& message) const {
        std::vector<std::int64_t> out;
        for (const app::LogRecord& r : log)
            if (r.message == message) out.push_back(r.timeMicros / 1000);
        return out;
    }
    // The texts the window shows now, one a line (for a failed expectation).
    std::string shownTexts() const {
        std::string out;
        const std::function<void(QQuickItem*, int)> walk = [&](QQuickItem* item, int depth) {
            if (!item || depth > 40 || !item->isVisible() || !testsupport::walkableItem(item)) return;
            const QString shown = item->property("text").toString();
            if (!shown.isEmpty()) out += "  \"" + shown.toStdString() + "\"\n";
            for (QQuickItem* child : item->childItems()) walk(child, depth + 1);
        };
        walk(root(), 0);
        return "texts shown:\n" + out;
    }
    std::string logTail() const {
        std::string out;
        const std::size_t from = log.size() > 80 ? log.size() - 80 : 0;
        for (std::size_t i = from; i < log.size(); ++i) out += log[i].title + " " + log[i].message + " " + log[i].error + "\n";
        return out;
    }

    testsupport::BackendProcess backEnd;
    // What the window uses and reports into: they outlive it.
    host::MediaPermissionServices permissions = host::MediaPermissionServices::createDefault();
    std::vector<app::LogRecord> log;
    std::vector<std::string> uncaught;
    testsupport::RootViewWindow main;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    std::unique_ptr<SessionPeerProcess> learner;
};

TEST_F(ClassroomPrepareEndToEndTest, TheCoachStartsTheTimerAloneAndEntersOnceTheLearnerJoins) {
    ASSERT_NO_FATAL_FAILURE(openCoachLink());
    auto* page = qobject_cast<app::ClassroomPage*>(runtime->router().topPage());
    ASSERT_NE(page, nullptr);
    QPointer<app::ClassroomViewController> classroom = page->classroom();
    ASSERT_TRUE(classroom);
    const auto step = [&] { return classroom ? std::optional(classroom->classroom().state().step) : std::nullopt; };

    // Terms accepted, permissions given: the prepare step, alone in the room.
    ASSERT_TRUE(waitFor([&] { return step() == app::ClassroomStep::prepare; })) << logTail();
    ASSERT_TRUE(waitFor([&] { return text(kWaiting) && text(kStartButton); })) << shownTexts();
    EXPECT_FALSE(elapsedSeconds()) << "no clock before the training started";

    // Start Training, confirmed: the room is made and the clock runs.
    click(text(kStartButton));
    ASSERT_TRUE(waitFor([&] { return text(kConfirmStart) != nullptr; })) << logTail();
    click(text(kConfirmStart));
    ASSERT_TRUE(waitFor([&] { return elapsedSeconds().has_value(); })) << logTail();
    const int firstElapsed = *elapsedSeconds();
    ASSERT_TRUE(waitFor([&] { return elapsedSeconds().value_or(-1) > firstElapsed; })) << logTail();
    EXPECT_EQ(text(kStartButton), nullptr) << "the button hides once the training started";
    EXPECT_EQ(step(), app::ClassroomStep::prepare) << "the coach waits for the learner";
    EXPECT_EQ(loggedAt(kSequenceStarts).size(), 1u);

    // The learner joins the training's IM room: the coach enters.
    learner = std::make_unique<SessionPeerProcess>(kLearner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const std::string peerStarted = learner->start(testsupport::loopback(backEnd.port()), linkToken(kLearner, "student"), env);
    ASSERT_TRUE(peerStarted.empty()) << peerStarted;
    const std::optional<Json> joined = learner->command("im");
    ASSERT_TRUE(joined && joined->value("event", std::string()) == "done")
        << (joined ? joined->dump() : std::string("no outcome")) << "\n" << learner->report();

    ASSERT_TRUE(waitFor([&] { return step() == app::ClassroomStep::ongoing; })) << logTail();
    const std::vector<std::int64_t> starts = loggedAt(kSequenceStarts);
    const std::vector<std::int64_t> ongoing = loggedAt(kStepOngoing);
    ASSERT_EQ(starts.size(), 2u) << logTail();
    ASSERT_EQ(ongoing.size(), 1u) << logTail();
    EXPECT_GE(ongoing.front() - starts.back(), 2000) << "the step changes no sooner than 2 s after the sequence began";
    EXPECT_TRUE(uncaught.empty()) << uncaught.front();
}

}  // namespace
