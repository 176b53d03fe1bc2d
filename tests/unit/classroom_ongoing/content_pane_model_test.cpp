// The content pane's model over a real session scope: the coach's presence
// from the member list on the local back end, the media room on the SDK
// stand-in (on virtual time): the consultant's dismissed coach-left dialog
// comes back once the coach has returned and gone again; the learner's
// player follows the coach's share from the shared layout to the share's
// own size; the share's native view is attached for the active sharer only
// and detached before the next sharer's; the consultant's share toggle
// updates the shared layout and the sub-stream only once sharing started,
// and toasts its failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/ongoing/content/content_pane_model.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/screen_share_view_calls.h"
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
        locale.setLocaleSync(app::AppLocale::en);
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
    void share(const std::string& userId, bool on) {
        trtc::test::setRemoteSubStream(userId, on);
        window.scheduler.advance(10ms);
    }
    // The error toasts shown after the mark.
    std::vector<std::string> errorToasts() const {
        std::vector<std::string> out;
        for (const auto& t : toaster.toasts())
            if (t.id > toastMark && t.item.type == app::ToastType::error) out.push_back(t.item.message.toStdString());
        return out;
    }
    void markToasts() {
        for (const auto& t : toaster.toasts()) toastMark = std::max(toastMark, t.id);
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.rfind(prefix, 0) == 0) out.push_back(m);
        return out;
    }
    std::size_t indexOfLine(const std::string& prefix) const {
        const std::vector<std::string> all = log.messages();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return all.size();
    }
    void toggle() {
        model->toggleShare();
        window.scheduler.advance(100ms);
    }
    bool sharing() const { return scope->trtc().state().localUser.screenShareEnabled; }

    backend::Backend backend;
    std::unique_ptr<imcubit::Client> coach;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<ContentPaneModel> model;
    testsupport::ScreenShareViewCalls shareViews;
    std::int64_t toastMark = -1;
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

TEST_F(ContentPaneModelTest, TheShareViewIsAttachedForTheActiveSharerOnlyAndTheOldOneDetachedBeforeTheNext) {
    const std::string a = imcubit::kCoach.userId;
    const std::string b = kConsultant.userId;
    trtc::test::addRemoteUser(a);
    trtc::test::addRemoteUser(b);
    open(imcubit::kLearner);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    share(a, true);
    ASSERT_EQ(model->activeShareUserId().toStdString(), a);
    shareViews.next();

    model->shareViewCreated(QString::fromStdString(a), 101);
    window.scheduler.advance(10ms);
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"start " + a + " 101"});

    // b starts too (a stays the active one), then a stops: a's view is
    // detached at once, before b's view exists.
    share(b, true);
    EXPECT_TRUE(shareViews.next().empty());
    share(a, false);
    ASSERT_EQ(model->activeShareUserId().toStdString(), b);
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"stop " + a});
    // The old view's disposal comes later and does nothing more; b's view
    // attaches; a view made for a in between shows nothing.
    model->shareViewCreated(QString::fromStdString(a), 102);
    model->shareViewDisposed(QString::fromStdString(a), 101);
    model->shareViewCreated(QString::fromStdString(b), 103);
    window.scheduler.advance(10ms);
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"start " + b + " 103"});

    // a shares again and comes first: b's view goes, a's new view attaches,
    // and the late disposal of a's first view (and of b's) leaves it alone.
    share(a, true);
    ASSERT_EQ(model->activeShareUserId().toStdString(), a);
    model->shareViewCreated(QString::fromStdString(a), 104);
    model->shareViewDisposed(QString::fromStdString(a), 102);
    model->shareViewDisposed(QString::fromStdString(b), 103);
    window.scheduler.advance(10ms);
    EXPECT_EQ(shareViews.next(), (std::vector<std::string>{"stop " + b, "start " + a + " 104"}));

    // The model goes: the attached view is detached.
    model.reset();
    window.scheduler.advance(10ms);
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"stop " + a});
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ContentPaneModelTest, TheConsultantsShareSetsTheDesktopLayoutAndTheSubStreamOnlyOnceSharingStarted) {
    open(kConsultant);
    connectIm(*scope);
    enterMediaRoom(*scope, kConsultant.userId);
    const std::string profileLine = "TrtcEngineNative.setSubStreamProfile: ";

    toggle();
    ASSERT_TRUE(sharing());
    EXPECT_TRUE(model->localShareOn());
    const app::ClassroomImState& shared = scope->im().state().state;
    EXPECT_EQ(shared.trainingAppSize, app::ClassroomTrainingAppSize::custom);
    EXPECT_EQ(shared.trainingAppSizeCustomAspectRatio, 1.6);
    const std::vector<std::string> profiles = linesStartingWith(profileLine);
    ASSERT_EQ(profiles.size(), 1u);
    // The settings are unset here: 921600 pixels at 10 fps.
    const std::int64_t bitrate = app::calculateTrainingAppResizeProfile({1280, 720}, 921600, 10).bitrate;
    EXPECT_EQ(profiles[0],
              profileLine + "size.width=1280.0, size.height=720.0, fps=10, bitrate=" + std::to_string(bitrate));
    EXPECT_LT(indexOfLine("setLocalScreenShareEnabled: startLocalScreenShare completed"), indexOfLine(profileLine));
    EXPECT_EQ(overlay(), "shareCard") << "the card now offers to stop";

    // Stopping touches neither the layout nor the stream.
    toggle();
    EXPECT_FALSE(sharing());
    EXPECT_EQ(linesStartingWith(profileLine).size(), 1u);
    EXPECT_EQ(linesStartingWith("Changing the custom classroom training app size.").size(), 1u);
    EXPECT_THAT(errorToasts(), testing::IsEmpty());
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ContentPaneModelTest, AFailedShareToggleIsLoggedAndToastedAndChangesNothingAfterIt) {
    struct Case {
        const char* what;
        bool im;                // the IM channel is up
        bool failStart;         // the engine refuses the capture
        bool sharingAfter;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {"the engine refuses the capture", true, true, false, "Failed to start screen sharing. Please try again"},
        {"no IM channel for the layout", false, false, true, "Failed to start screen sharing. Please try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        scope.reset();
        trtc::test::reset();
        // A toast still shown would take the next one of the same text in.
        for (const auto& t : toaster.toasts()) toaster.dismiss(t.id);
        window.scheduler.advance(1s);
        markToasts();
        log.records.clear();
        open(kConsultant);
        if (c.im) connectIm(*scope);
        enterMediaRoom(*scope, kConsultant.userId);
        if (c.failStart) trtc::test::failCall("startScreenCapture", -1308);

        const app::ClassroomImState before = scope->im().state().state;
        toggle();
        EXPECT_EQ(sharing(), c.sharingAfter);
        EXPECT_EQ(errorToasts(), std::vector<std::string>{c.toast});
        const std::vector<std::string> debug = log.messagesAt(app::LogLevel::debug);
        ASSERT_EQ(std::count_if(debug.begin(), debug.end(),
                                [](const std::string& m) { return m.rfind("Failed to toggle screen share: ", 0) == 0; }),
                  1);
        EXPECT_TRUE(linesStartingWith("TrtcEngineNative.setSubStreamProfile: ").empty());
        EXPECT_EQ(scope->im().state().state.trainingAppSize, before.trainingAppSize) << "the shared layout stays";
        EXPECT_EQ(scope->im().state().state.trainingAppSizeCustomAspectRatio, before.trainingAppSizeCustomAspectRatio);
        EXPECT_FALSE(scope->ongoing().state().isTogglingScreenShare);
        trtc::test::clearFailures();
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ContentPaneModelTest, ALearnersPaneHasNoShareToggle) {
    open(imcubit::kLearner);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    toggle();
    EXPECT_TRUE(linesStartingWith("Toggling screen sharing.").empty());
    EXPECT_FALSE(sharing());
}

}  // namespace
