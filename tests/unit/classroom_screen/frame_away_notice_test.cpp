// The learner-away notice of a coach's classroom screen, in the real QML
// type under a forced layout class, with the coach's IM holder and a learner
// on the local back end: what the coach is toasted in the tablet layout as
// the learner's application goes to the background and comes back, that
// the desktop layout only logs, and that the away toast goes with the
// notice or when the training closes.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/components/kit/responsive/responsive.h"
#include "feature/parts/classroom/screen/frame/classroom_student_away_notice.h"
#include "frame_fixture.h"
#include "testsupport/im_cubit_client.h"

namespace {

using namespace std::chrono_literals;
using app::AppPresence;
using app::ResponsiveSize;
using app::ToastType;

const QString kAway = QStringLiteral("The user has switched away from the Focus Practice Pod. Please remind them to return.");
const QString kBack = QStringLiteral("The user has returned to the Focus Practice Pod.");

std::string decision(const char* presence, bool away, bool enabled, bool joined, bool closed, bool desktop) {
    const auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    return std::string("ClassroomStudentAwayNotice: student presence is ") + presence + " (isStudentAway=" + b(away) +
           ", isEnabled=" + b(enabled) + ", studentJoined=" + b(joined) + ", isTrainingClosed=" + b(closed) +
           ", isNoticeEnabled=true, isNoticeHandledByTrainingWindow=" + b(desktop) + ").";
}

class FrameAwayNoticeTest : public classroomscreen::FrameFixture {
protected:
    FrameAwayNoticeTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::ViewServices::install(engine, viewServices());
    }
    ~FrameAwayNoticeTest() override {
        notice.reset();
        learner.reset();
    }

    // The coach's screen in the ongoing step, its IM holder in the room.
    void openCoachScreen() {
        scope = makeScope(imcubit::paramsOf(imcubit::kCoach));
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(app::ClassroomStep::ongoing);
        auto connected = testsupport::watch(scope->im().connect(true));
        ASSERT_TRUE(testsupport::settle(connected));
        ASSERT_EQ(connected->error, nullptr) << connected->errorMessage();
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().isGroupInitialized; }));
    }
    // ClassroomStudentAwayNotice {scope} in a window of this layout class.
    void showNotice(ResponsiveSize size) {
        app::ResponsiveResolver::setForced(engine, size);
        async::Context::Scope s(window.ctx);
        QQmlComponent component(&engine);
        component.setData("import Velmora.App\nClassroomStudentAwayNotice {}",
                          QUrl(QStringLiteral("qrc:/frame_test/Notice.qml")));
        notice.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("scope"), QVariant::fromValue<QObject*>(scope.get())}})));
        ASSERT_NE(notice, nullptr) << component.errorString().toStdString();
    }
    void learnerJoins() {
        learner = std::make_unique<imcubit::Client>(backend, imcubit::kLearner);
        learner->connect(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().student().has_value(); }));
    }
    // The learner's application as the learner's holder reports it, heard by the coach.
    void learnerIs(AppPresence presence) {
        {
            async::Context::Scope s(learner->env.ctx);
            app::ClassroomImState delta;
            delta.studentPresence = presence;
            learner->cubit->syncState(delta);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().state.studentPresence == presence; }));
        window.scheduler.runUntilIdle();
    }
    std::size_t awayShown() const {
        std::size_t n = 0;
        for (const auto& t : toaster.toasts())
            if (t.item.message == kAway && !t.closing) ++n;
        return n;
    }
    std::vector<std::string> decisions() const {
        std::vector<std::string> out;
        for (const auto& r : log.records)
            if (r.level == app::LogLevel::info && r.message.rfind("ClassroomStudentAwayNotice:", 0) == 0)
                out.push_back(r.message);
        return out;
    }

    backend::Backend backend;
    QQmlEngine engine;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<imcubit::Client> learner;
    std::unique_ptr<QQuickItem> notice;
};

TEST_F(FrameAwayNoticeTest, ATabletCoachIsToldWhenTheLearnerLeavesAndOnceWhenTheLearnerIsBack) {
    openCoachScreen();
    showNotice(ResponsiveSize::tablet);
    learnerJoins();
    EXPECT_EQ(awayShown(), 0u);

    learnerIs(AppPresence::background);
    ASSERT_EQ(awayShown(), 1u);
    ASSERT_EQ(toaster.toasts().size(), 1u);
    EXPECT_EQ(toaster.toasts()[0].item.type, ToastType::warning);
    EXPECT_FALSE(toaster.toasts()[0].duration.has_value()) << "persistent";

    learnerIs(AppPresence::foreground);
    EXPECT_EQ(awayShown(), 0u);
    EXPECT_EQ(toastsOf(ToastType::success, kBack), 1u);
    // The success toast times out; another return (no longer away) says nothing.
    window.scheduler.advance(4s);
    learnerIs(AppPresence::inactive);
    EXPECT_EQ(toastsOf(ToastType::success, kBack), 1u);

    // Away again, then the notice goes: so does its toast.
    learnerIs(AppPresence::background);
    EXPECT_EQ(awayShown(), 1u);
    notice.reset();
    EXPECT_EQ(awayShown(), 0u);
    EXPECT_EQ(toastsOf(ToastType::success, kBack), 1u);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(FrameAwayNoticeTest, TheAwayToastGoesWhenTheTrainingCloses) {
    openCoachScreen();
    showNotice(ResponsiveSize::tablet);
    learnerJoins();
    learnerIs(AppPresence::background);
    ASSERT_EQ(awayShown(), 1u);
    {
        async::Context::Scope s(window.ctx);
        scope->im().markTrainingClosed();
    }
    EXPECT_EQ(awayShown(), 0u);
    EXPECT_EQ(toastsOf(ToastType::success, kBack), 0u);
    EXPECT_EQ(decisions().back(), decision("background", false, true, true, true, false));
}

TEST_F(FrameAwayNoticeTest, OnTheDesktopTheNoticeOnlyLogsEachChange) {
    openCoachScreen();
    showNotice(ResponsiveSize::desktop);
    learnerJoins();
    learnerIs(AppPresence::background);
    learnerIs(AppPresence::foreground);
    notice.reset();

    EXPECT_TRUE(toaster.toasts().empty());
    EXPECT_EQ(decisions(), (std::vector<std::string>{
                               decision("unknown", false, false, false, false, true),
                               decision("unknown", false, false, true, false, true),
                               decision("background", true, false, true, false, true),
                               decision("foreground", false, false, true, false, true),
                           }));
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
