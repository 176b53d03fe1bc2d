// The waiting room in a real main window (its root view over a router, the
// step's page under the window's dialogs and toasts) with the session's IM
// holder on the local back end and other members joining as clients of
// their own: the coach alone waiting for the learner, the chips in centred
// runs, the duplicate-login dialogs and the removal dialog as the user sees
// and presses them; pictures in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "core/i18n/translation_provider.h"
#include "http/http_client.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomStep;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;
using imcubit::Member;

// The step's page: the view of the test's scope filling the window.
constexpr const char* kStepPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomPrepareView {
        anchors.fill: parent
        scope: testScope
    }
}
)";

// Runs the view against a back end on the loopback that serves both the API and the IM socket. A
// test connects its own session with open, brings in other members with join and puts the page up
// with show. open has to come before show, which hands the scope to the page; join may come before
// open, to have somebody there already, or after it.
class PrepareWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    PrepareWindowTest() {
        // Port 0 lets the system pick a free port. The number is known only once the back end
        // listens, so both addresses below are built after this line.
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~PrepareWindowTest() override {
        // The QML items are bound to the scope, so they go before it. root belongs to the base
        // fixture and would otherwise outlive the scope and the clients; the back end, a member,
        // is destroyed after this body and so goes last.
        root.reset();
        scope.reset();
        others.clear();
    }

    // The session of `me` at the prepare step, its IM connection attempted.
    void open(const Member& me, bool force, const std::string& order = "2077") {
        // The order number picks the room: a member who should meet this session has to join with
        // the same one, and "2077" is the default in both helpers.
        scope = makeScope(imcubit::paramsOf(me, order));
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::prepare);
        auto connected = testsupport::watch(scope->im().connect(force));
        // Settling only says that the attempt has ended, so its error is checked apart. A
        // duplicate login is no error here: the connect ends cleanly and the page shows a dialog.
        // The group may become ready later still, which is why tests wait for isGroupInitialized
        // on their own.
        ASSERT_TRUE(testsupport::settle(connected));
        ASSERT_EQ(connected->error, nullptr) << connected->errorMessage();
    }
    // The vector holds pointers, so the returned reference stays valid when later joins make it
    // grow; it ends with the fixture.
    imcubit::Client& join(const Member& who, const std::string& order = "2077") {
        others.push_back(imcubit::joinedClient(backend, who, order));
        return *others.back();
    }

    // The main window's root view in `language` with the step of the scope as its page.
    bool show(AppLocale language) {
        // The property name has to match the testScope that kStepPage reads. The result is false
        // both when the page does not come up and when it comes up without the view.
        return showPage(language, kStepPage, QSize(960, 640),
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}) &&
               item("classroomPrepareView") != nullptr;
    }

    // Looks only below the named parent, because the dialogs reuse inner names such as
    // confirmDialogTitle and notifyDialogButton. A missing parent gives null, which textOf turns
    // into an empty string, so a missing item shows up as a failed text comparison and not as a
    // crash.
    QQuickItem* in(const char* parent, const char* name) const {
        QQuickItem* p = item(parent);
        return p ? testsupport::findItem(p, QString::fromLatin1(name)) : nullptr;
    }
    QString textOf(QQuickItem* it) const { return it ? it->property("text").toString() : QString(); }
    // False for an item that does not exist as well as for a hidden one, so
    // EXPECT_FALSE(shown(...)) also holds when the item was never created.
    bool shown(const char* name) const {
        QQuickItem* it = item(name);
        return it && it->isVisible();
    }
    // Waits on the loopback and the window's due work until `condition`.
    bool waitFor(const std::function<bool()>& condition, int maxMs = 10000) {
        const bool met = testsupport::waitUntil(
            [&] {
                // Replies arrive over a real socket while the session's tasks run on the window's
                // scheduler, so the work that is due is run before each look at the condition.
                // Delays on virtual time do not pass here; they need advance.
                window.scheduler.runUntilIdle();
                return condition();
            },
            maxMs);
        // Some waits run before show, while the window is still hidden, and then there is nothing
        // on screen to settle. Afterwards the layout has to catch up, so that the clicks and
        // measurements that follow meet the current items.
        if (quick.isVisible()) settle();
        return met;
    }
    // The back end answers every room lookup with this status and body.
    void answerRoomLookups(int status, imcubit::Json body) {
        http::HttpClient client(window.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.baseUrl = apiBaseUrl;
        r.path = "/__control/api-answer";
        // The request has finished when this helper returns, so the prepared answer is in place
        // for whatever the test does next. Tests therefore call it before the coach's session is
        // opened.
        r.body = json::Value{{"path", "/customer/training-room"}, {"status", status}, {"body", std::move(body)}};
        testsupport::runTask(client.fetch(r));
    }
    // The coach's session at the prepare step, shown, the learner then joining:
    // the start sequence runs. The pause after each failed attempt passes on
    // virtual time once the attempt's failure is logged.
    void coachStartsWithTheLearner(AppLocale language, int failingAttempts) {
        open(imcubit::kCoach, true);
        // The coach's group is ready and the page is up before the learner joins, so the start
        // sequence runs with the view already watching. The ASSERT macros return without a value,
        // so this helper has to stay void.
        ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
        ASSERT_TRUE(show(language));
        join(imcubit::kLearner);
        ASSERT_TRUE(waitFor([&] { return scope->im().state().student().has_value(); }));
        // Waits only for failures that are followed by a pause. With 3 failing attempts the loop
        // handles attempts 1 and 2, and the caller waits for what the third one brings; with 0 it
        // does nothing.
        for (int attempt = 1; attempt < failingAttempts; ++attempt) {
            const std::string failed = "runStartWithRetry: attempt " + std::to_string(attempt) + "/3 failed";
            ASSERT_TRUE(waitFor([&] {
                for (const auto& r : log.records)
                    if (r.message.rfind(failed, 0) == 0) return true;
                return false;
            }));
            // Has to follow the log line. Time advanced before the attempt failed would be spent
            // before the pause began, and the next attempt would then not come due.
            advance(1s);
        }
    }
    // For example, state "reenter" in English gives prepare-reenter-en.png; a language other than
    // English is tagged zh.
    static QString pictureName(const char* state, AppLocale language) {
        return testsupport::screenshotDir() + "/classroom_prepare/prepare-" + state + "-" +
               (language == AppLocale::en ? "en" : "zh") + ".png";
    }

    // Declared before the clients and the scope, so it is destroyed after them and they never
    // outlive the server they are connected to.
    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> others;
    std::unique_ptr<TestClassroomScope> scope;
};

// Adds the language as a parameter, so each TEST_P below runs once in Chinese and once in English
// and saves a picture for each.
class PreparePictureTest : public PrepareWindowTest, public testing::WithParamInterface<AppLocale> {};

TEST_P(PreparePictureTest, ACoachAloneWaitsForTheLearnerWhoseChipThenJoinsTheRun) {
    const AppLocale language = GetParam();
    const bool en = language == AppLocale::en;
    open(imcubit::kCoach, true);
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    ASSERT_TRUE(show(language));
    advance(1s);

    EXPECT_EQ(textOf(item("prepareWelcomeTitle")),
              en ? QStringLiteral("Welcome to the Velmora Focus Practice Pod") : QStringLiteral("欢迎来到「维莫拉」知行学坞"));
    EXPECT_EQ(textOf(item("prepareStatusText")), en
                                                      ? QStringLiteral("The training engine is ready and waiting for the User…")
                                                      : QStringLiteral("训练引擎已就绪，正在等待用户..."));
    EXPECT_FALSE(shown("prepareReconnect"));
    // A chip's object name ends in the member's id, which lets a test address one member's chip
    // directly.
    ASSERT_TRUE(shown("prepareMember_coach-7"));
    EXPECT_EQ(textOf(in("prepareMember_coach-7", "classroomMemberName")), QStringLiteral("name of coach-7"));
    EXPECT_FALSE(shown("prepareAlreadyEnteredOverlay"));
    EXPECT_FALSE(shown("prepareReenterOverlay"));
    EXPECT_FALSE(shown("prepareKickedOutOverlay"));
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("coach-waiting", language)));

    // The learner joins: the coach's chip stays first, the run stays centred.
    join(imcubit::kLearner);
    ASSERT_TRUE(waitFor([&] { return item("prepareMember_learner-9") != nullptr; }));
    advance(100ms);
    QQuickItem* coach = item("prepareMember_coach-7");
    QQuickItem* learner = item("prepareMember_learner-9");
    ASSERT_NE(learner, nullptr);
    // Both chips are mapped to scene coordinates, so their edges can be compared with each other
    // and with the window's width.
    const QRectF a = coach->mapRectToScene(QRectF(0, 0, coach->width(), coach->height()));
    const QRectF b = learner->mapRectToScene(QRectF(0, 0, learner->width(), learner->height()));
    EXPECT_LT(a.left(), b.left());
    EXPECT_EQ(a.top(), b.top());
    // The middle between the first chip's left edge and the last chip's right edge is the middle
    // of the run. In a window 960 wide it has to lie at 480, give or take a pixel.
    EXPECT_NEAR((a.left() + b.right()) / 2, quick.width() / 2.0, 1.0);
    // Both in: the coach's start sequence starts the training.
    EXPECT_TRUE(waitFor([&] {
        return textOf(item("prepareStatusText")) ==
               (en ? QStringLiteral("Setup complete. Starting the training session automatically…")
                   : QStringLiteral("准备完成，将自动进入训练..."));
    }));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_P(PreparePictureTest, ACoachLoggedInElsewhereIsAskedToJoinHereAndContinueDisplacesTheOtherLogin) {
    const AppLocale language = GetParam();
    const bool en = language == AppLocale::en;
    // The other login has to be in the room first: the unforced open on the next line then finds
    // the account already present and the page asks, instead of joining.
    imcubit::Client& elsewhere = join(imcubit::kCoach);
    open(imcubit::kCoach, false);
    ASSERT_TRUE(show(language));
    advance(1s);

    ASSERT_TRUE(shown("prepareReenterOverlay"));
    EXPECT_EQ(textOf(in("prepareReenterOverlay", "confirmDialogTitle")),
              en ? QStringLiteral("Join on This Device?") : QStringLiteral("重复进入知行坞"));
    EXPECT_EQ(textOf(in("prepareReenterOverlay", "confirmDialogMessage")),
              en ? QStringLiteral("Your account is already in the Focus Practice Pod on another device. Do you want to "
                                  "join on this device instead?\n\nIf you continue, your session on the other device "
                                  "will be disconnected.")
                 : QStringLiteral("检测到当前账号已在其它设备上进入知行坞，要继续进入知行坞吗？\n\n注意！继续进入知行坞会把其它设备上的账号踢出房间！"));
    EXPECT_EQ(textOf(in("prepareReenterOverlay", "confirmDialogConfirm")),
              en ? QStringLiteral("Continue") : QStringLiteral("继续"));
    EXPECT_EQ(textOf(in("prepareReenterOverlay", "confirmDialogCancel")),
              en ? QStringLiteral("Leave") : QStringLiteral("离开"));
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("reenter", language)));

    // A click outside does not close it.
    clickAt(QPoint(20, 20));
    // The clicked point lies near the window's corner, outside the dialog's buttons, so only a
    // dialog that closes on outside clicks would react.
    EXPECT_TRUE(shown("prepareReenterOverlay"));

    // Leave (red) leaves; the dialog stays while the other login is there.
    QQuickItem* leave = in("prepareReenterOverlay", "confirmDialogCancel");
    EXPECT_EQ(leave->property("color").value<QColor>(), QColor(0xC7, 0x4C, 0x4C));
    click(leave);
    // The test's scope counts the leaves and the page stays up, which is what allows the same
    // dialog to be used again for Continue below.
    EXPECT_TRUE(waitFor([&] { return scope->leaves == 1; }));
    EXPECT_TRUE(shown("prepareReenterOverlay"));

    click(in("prepareReenterOverlay", "confirmDialogConfirm"));
    // Checked without waiting: the dialog closes with the click itself, while joining and
    // displacing the other login still have to travel over the loopback.
    EXPECT_FALSE(shown("prepareReenterOverlay"));
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return elsewhere.state().isKickedOut == true; }));
    // The count of 1 comes from the Leave click above; a second one would mean that Continue had
    // left too.
    EXPECT_EQ(scope->leaves, 1) << "Continue leaves nothing";
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_P(PreparePictureTest, ACoachWhoseStartIsRefusedSeesTheErrorWithRetry) {
    const AppLocale language = GetParam();
    // Set before the session opens, so that no room lookup of the start sequence can succeed.
    answerRoomLookups(502, imcubit::Json{{"code", "E502"}, {"msg", "Bad gateway"}, {"data", nullptr}});
    // Three failures use up the sequence's three attempts; the helper passes the two pauses
    // between them, and the retry button is awaited below.
    coachStartsWithTheLearner(language, 3);

    ASSERT_TRUE(waitFor([&] { return shown("startRetryButton"); }));
    EXPECT_EQ(textOf(item("startErrorText")), language == AppLocale::en
                                                   ? QStringLiteral("Failed to start the training. Please try again.")
                                                   : QStringLiteral("启动训练失败，请重试"));
    EXPECT_FALSE(shown("startTrainingButton"));
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::prepare);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("error-retry", language)));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_P(PreparePictureTest, ACoachPastTheTrainingsEndSeesTheTimedOutHint) {
    const AppLocale language = GetParam();
    // The clock gives microseconds, so dividing by 1000 yields milliseconds, and 3 * 3600 * 1000
    // takes off 10,800,000 of them. The window's own clock is used because the session runs on its
    // virtual time, not on the system's.
    const std::int64_t threeHoursAgo = window.scheduler.clock().nowMicros() / 1000 - 3 * 3600 * 1000;
    answerRoomLookups(200, imcubit::Json{{"code", "0"},
                                         {"msg", "ok"},
                                         {"data", {{"id", "room-2077"},
                                                   {"bizId", "2077"},
                                                   {"appId", "app-1"},
                                                   {"startTime", threeHoursAgo},
                                                   {"endTime", nullptr},
                                                   {"userList", imcubit::Json::array()},
                                                   {"eventList", imcubit::Json::array()}}}});
    // The lookup succeeds this time, so there are no failed attempts to wait for. The room has no
    // end time, and its early start alone makes the training count as over.
    coachStartsWithTheLearner(language, 0);

    ASSERT_TRUE(waitFor([&] { return shown("startTimedOut"); }));
    EXPECT_EQ(textOf(item("startTimedOut")),
              language == AppLocale::en
                  ? QStringLiteral("Your session has timed out. Please return to the home page to end the session.")
                  : QStringLiteral("训练已超时，请回到首页结束训练"));
    // Neither starting nor retrying is offered, and the step stays at prepare: the hint is the
    // only outcome.
    EXPECT_FALSE(shown("startTrainingButton"));
    EXPECT_FALSE(shown("startRetryButton"));
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::prepare);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("timed-out", language)));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PreparePictureTest, testing::Values(AppLocale::zhHans, AppLocale::en),
                         [](const testing::TestParamInfo<AppLocale>& info) {
                             // The returned text becomes the suffix of the test's name, so a
                             // failing run tells its language.
                             return info.param == AppLocale::en ? std::string("en") : std::string("zh");
                         });

TEST_F(PrepareWindowTest, AGuardiansOnlyWayOnIsLeave) {
    // Two different guardians with different ids, in the same room "2078": what blocks the second
    // is the role already being taken, not a second login of one account. The first has to be in
    // before open.
    join(Member{"guardian-2", TavrinUserType::guardian}, "2078");
    open(Member{"guardian-1", TavrinUserType::guardian}, false, "2078");
    ASSERT_TRUE(show(AppLocale::en));
    ASSERT_TRUE(shown("prepareAlreadyEnteredOverlay"));
    EXPECT_EQ(textOf(in("prepareAlreadyEnteredOverlay", "notifyDialogTitle")),
              QStringLiteral("Guardian has already entered the Focus Practice Pod"));
    EXPECT_EQ(textOf(in("prepareAlreadyEnteredOverlay", "notifyDialogMessage")),
              QStringLiteral("An inspector has been detected entering the Focus Practice Pod on another device, so you "
                             "cannot continue to enter."));
    clickAt(QPoint(20, 20));
    EXPECT_TRUE(shown("prepareAlreadyEnteredOverlay"));
    EXPECT_EQ(scope->leaves, 0);
    click(in("prepareAlreadyEnteredOverlay", "notifyDialogButton"));
    // The notice has a single button, and its click leaves at once, so the count is read without a
    // wait. It was still 0 after the click outside.
    EXPECT_EQ(scope->leaves, 1);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// A learner displaced by another login of the same account.
TEST_F(PrepareWindowTest, ARemovedLearnerSeesTheRemovalUntilOkThenReconnects) {
    open(imcubit::kLearner, true);
    ASSERT_TRUE(show(AppLocale::en));
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    // The back end sends the removal to the learner's connection itself, so no second client has
    // to log in. The group is ready by then, which makes sure that there is a running session to
    // lose.
    ASSERT_TRUE(backend.im().sendType(imcubit::kLearner.userId, -106));
    ASSERT_TRUE(waitFor([&] { return shown("prepareKickedOutOverlay"); }));
    EXPECT_EQ(textOf(in("prepareKickedOutOverlay", "notifyDialogTitle")),
              QStringLiteral("You’ve been removed from the Focus Practice Pod."));
    EXPECT_EQ(textOf(in("prepareKickedOutOverlay", "notifyDialogButton")), QStringLiteral("OK"));
    // The reconnect button appears while the notice is still open above it; OK only uncovers it.
    ASSERT_TRUE(waitFor([&] { return shown("prepareReconnect"); }));
    clickAt(QPoint(20, 20));
    EXPECT_TRUE(shown("prepareKickedOutOverlay"));

    click(in("prepareKickedOutOverlay", "notifyDialogButton"));
    EXPECT_FALSE(shown("prepareKickedOutOverlay"));
    // Closing the notice does not reconnect. The session stays lost, and says so, until the user
    // presses reconnect.
    EXPECT_EQ(textOf(item("prepareStatusText")), QStringLiteral("The training engine connection has been lost"));
    click(item("prepareReconnect"));
    ASSERT_TRUE(waitFor([&] { return scope->im().isConnected() && scope->im().state().isGroupInitialized; }));
    EXPECT_FALSE(shown("prepareReconnect"));
    EXPECT_FALSE(shown("prepareKickedOutOverlay"));
    EXPECT_EQ(textOf(item("prepareStatusText")),
              QStringLiteral("The training engine is ready and waiting for the Coach…"));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// The chips alone, five of them in 300 px: runs of two, two and one, each
// centred, 20 px apart both ways.
TEST_F(PrepareWindowTest, MemberChipsWrapIntoCentredRuns) {
    // This test needs no session, so it skips open and show and sets up the engine itself: import
    // path and translations first, since the component is loaded with them.
    locale.setLocaleSync(AppLocale::en);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    app::TranslationProvider::install(*engine, locale);
    QQmlComponent component(engine.get());
    component.setData(R"(
import QtQuick
import Velmora.App
Rectangle {
    color: "#FF0F172B"
    ClassroomPrepareMembersView {
        objectName: "members"
        width: 300
        memberSize: 90
        members: ["A", "B", "C", "D", "E"].map(n => ({ id: n, name: n, avatar: "" }))
    }
}
)",
                      QUrl(QStringLiteral("qrc:/prepare_test/Members.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    quick.resize(300, 400);
    // The parent item only places the item in the window's scene. root keeps the ownership, and
    // the size is set by hand in the next line to match the window.
    root->setParentItem(quick.contentItem());
    root->setSize(QSizeF(300, 400));
    quick.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));
    settle();
    settle();

    std::vector<QPointF> at;
    for (const char* n : {"prepareMember_A", "prepareMember_B", "prepareMember_C", "prepareMember_D", "prepareMember_E"}) {
        QQuickItem* chip = item(n);
        ASSERT_NE(chip, nullptr) << n;
        EXPECT_EQ(chip->width(), 90.0) << n;
        at.push_back(chip->position());
    }
    const double rowHeight = item("prepareMember_A")->height();
    // Two chips and a gap take 90 + 20 + 90 = 200 of 300, which leaves 50 on each side; the second
    // starts at 50 + 90 + 20 = 160. A third would need 310 and so wraps.
    EXPECT_EQ(at[0], QPointF(50, 0));
    EXPECT_EQ(at[1], QPointF(160, 0));
    EXPECT_EQ(at[2], QPointF(50, rowHeight + 20));
    EXPECT_EQ(at[3], QPointF(160, rowHeight + 20));
    // The last chip is alone in its run: (300 - 90) / 2 = 105. Two rows with their gaps lie above
    // it.
    EXPECT_EQ(at[4], QPointF(105, 2 * (rowHeight + 20)));
    // Three rows and the two gaps of 20 between them; no gap is added after the last row.
    EXPECT_EQ(item("members")->implicitHeight(), 3 * rowHeight + 40);
}

}  // namespace
