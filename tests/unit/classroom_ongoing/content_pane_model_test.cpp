// The content pane's model over a real session scope: the coach's presence
// from the member list on the local back end, the media room on the SDK
// stand-in (on virtual time): the consultant's dismissed coach-left dialog
// comes back once the coach has returned and gone again, and the learner's
// player follows the coach's share from the shared layout to the share's
// own size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/classroom/ongoing/content/content_pane_model.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ContentPaneModel;
using app::TavrinUserType;

const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};

class ContentPaneModelTest : public classroomscreen::ScopeFixture {
protected:
    ContentPaneModelTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~ContentPaneModelTest() override {
        model.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        coach.reset();
    }

    void open(const imcubit::Member& who) {
        scope = makeScope(imcubit::paramsOf(who));
        async::Context::Scope s(window.ctx);
        model = std::make_unique<ContentPaneModel>(viewServices());
        model->setScope(scope.get());
        model->mount();
    }
    bool coachIsMember() const { return scope->im().state().teacher().has_value(); }
    void coachJoins() {
        coach = std::make_unique<imcubit::Client>(backend, imcubit::kCoach);
        coach->connect(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return coachIsMember(); }));
    }
    // Lets the coach's exit run: its grace period and the check of the
    // member list on loopback, on the window's virtual time.
    void coachLeaves() {
        coach->disconnect();
        for (int i = 0; i < 100 && coachIsMember(); ++i) {
            window.scheduler.advance(100ms);
            testsupport::waitUntil([&] { return !coachIsMember(); }, 20);
        }
        ASSERT_FALSE(coachIsMember());
    }
    std::string overlay() const { return model->overlayName().toStdString(); }

    backend::Backend backend;
    std::unique_ptr<imcubit::Client> coach;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<ContentPaneModel> model;
};

TEST_F(ContentPaneModelTest, TheConsultantsDismissedDialogComesBackWhenTheCoachReturnsAndLeavesAgain) {
    open(kConsultant);
    connectIm(*scope);
    EXPECT_EQ(model->paneName(), "consultant");
    EXPECT_FALSE(model->coachPresent());
    EXPECT_EQ(overlay(), "memberLeft");
    EXPECT_TRUE(model->showMemberLeft());

    model->dismissMemberLeft();
    EXPECT_TRUE(model->memberLeftDismissed());
    EXPECT_EQ(overlay(), "shareCard");

    coachJoins();
    EXPECT_TRUE(model->coachPresent());
    EXPECT_FALSE(model->memberLeftDismissed()) << "reset while the coach is present";
    EXPECT_EQ(overlay(), "shareCard");
    model->dismissMemberLeft();
    EXPECT_FALSE(model->memberLeftDismissed()) << "no dialog to dismiss while the coach is present";

    coachLeaves();
    EXPECT_EQ(overlay(), "memberLeft");
    EXPECT_TRUE(model->showMemberLeft());
}

TEST_F(ContentPaneModelTest, TheLearnersPlayerFollowsTheSharedLayoutUntilTheShareReportsItsSize) {
    open(imcubit::kLearner);
    EXPECT_EQ(model->paneName(), "learner");
    EXPECT_EQ(overlay(), "memberLeft");
    const QSizeF pane(1000, 700);
    EXPECT_EQ(model->playerTarget(pane), QSizeF(525, 700)) << "tabletPortrait's 0.75 when no layout is shared";
    EXPECT_EQ(model->playerTarget(QSizeF(0, 700)), QSizeF(0, 0)) << "nothing";

    trtc::test::addRemoteUser(imcubit::kCoach.userId);
    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, true);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    EXPECT_EQ(model->activeShareUserId(), QString::fromStdString(imcubit::kCoach.userId));
    EXPECT_EQ(overlay(), "none") << "only the player while somebody shares";
    EXPECT_EQ(model->playerTarget(pane), QSizeF(525, 700)) << "a share of unknown size";

    QSignalSpy changes(model.get(), &ContentPaneModel::changed);
    trtc::test::injectEvent(trtc::TRTCCloudListener::onUserVideoSizeChanged,
                            trtc::Json{{"userId", imcubit::kCoach.userId},
                                       {"streamType", 2},
                                       {"newWidth", 1600},
                                       {"newHeight", 800}});
    window.scheduler.advance(10ms);
    EXPECT_FALSE(changes.isEmpty());
    EXPECT_EQ(model->playerTarget(pane), QSizeF(1000, 500));
    changes.clear();
    trtc::test::setNetworkQuality(2, {{imcubit::kCoach.userId, 3}});
    window.scheduler.advance(3s);
    EXPECT_TRUE(changes.isEmpty()) << "nothing the pane shows changed";

    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, false);
    window.scheduler.advance(10ms);
    EXPECT_TRUE(model->activeShareUserId().isEmpty());
    EXPECT_EQ(overlay(), "memberLeft");
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace
