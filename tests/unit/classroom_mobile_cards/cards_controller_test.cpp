// The floating window's cards controller over a real session scope on
// virtual time (IM on the local back end, the media room on the SDK
// stand-in, the tips in the fixture's SQLite store): the card order per
// role with and without a consultant and a guardian, taps that cycle and
// store the switch tip for good, a shown role that goes, the inspector
// banner, the own card's online state and collapsing and expanding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"
#include "feature/parts/classroom/mobile/cards/phone_screen_cards_controller.h"
#include "testsupport/classroom_session_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using app::PhoneScreenCardsController;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};
const imcubit::Member kGuardian{"guardian-5", TavrinUserType::guardian};
const imcubit::Member kInspector{"inspector-4", TavrinUserType::auditor};

// A test opens a session with open(), lets further members in with join() and reads the controller
// through order() and shown(). The view gets the scope as a raw pointer, so both the destructor
// and open() drop the view first.
class CardsControllerTest : public classroomscreen::SessionScopeFixture {
protected:
    // The order matters: the view goes before the scope it points to, and the scheduler then runs
    // what the teardown queued while the window and the other clients still exist. The clients go
    // last.
    ~CardsControllerTest() override {
        view.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    // Can be called again within a test, since the old view and scope are dropped first. The
    // clients in `peers` stay, so a caller that wants nobody else listed clears them itself.
    // Whether the session is a trial is fixed here, because the scope is built from these
    // parameters.
    void open(const imcubit::Member& who, bool trial = false) {
        view.reset();
        scope.reset();
        app::ClassroomParams p = imcubit::paramsOf(who);
        p.isTrial = trial;
        scope = makeScope(std::move(p));
        connectIm(*scope);
        mount();
    }
    // Builds a new controller on the current scope, which must exist by now. The window's context
    // is current just until this function returns, so creating, setting the scope and mounting all
    // happen inside it.
    void mount() {
        view.reset();
        async::Context::Scope s(window.ctx);
        view = std::make_unique<PhoneScreenCardsController>(viewServices());
        view->setScope(scope.get());
        view->mount();
    }
    // A type not named in one of the ifs is answered with the guardian's slot, so waiting for
    // another role needs a line of its own here.
    bool listed(TavrinUserType type) {
        const app::ClassroomImCubitState& im = scope->im().state();
        if (type == TavrinUserType::teacher) return im.teacher().has_value();
        if (type == TavrinUserType::student) return im.student().has_value();
        if (type == TavrinUserType::consultant) return im.consultant().has_value();
        if (type == TavrinUserType::auditor) return im.auditor().has_value();
        return im.guardian().has_value();
    }
    // Returns once this session's own IM state lists the role, so a test can check the cards right
    // after it. It looks at the role and not at the user id: a second member of a role already
    // listed would pass at once. A failed ASSERT leaves just this helper, and the test goes on.
    void join(const imcubit::Member& who) {
        peers.push_back(imcubit::joinedClient(backend, who));
        ASSERT_TRUE(testsupport::waitUntil([&] { return listed(who.type); }));
    }
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const QString& n : view->orderNames()) names.push_back(n.toStdString());
        return names;
    }
    std::string shown() const { return view->displayedTypeName().toStdString(); }

    // Holding a client keeps its member in the session, and clearing the vector is how members
    // leave.
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<PhoneScreenCardsController> view;
};

TEST_F(CardsControllerTest, TheOrderFollowsTheViewerAConsultantAndATrialsGuardian) {
    struct Case {
        imcubit::Member viewer;
        bool consultant;  // a consultant member is listed
        bool guardian;    // a guardian member is listed in a trial session
        std::vector<std::string> order;
    };
    const imcubit::Member& coach = imcubit::kCoach;
    const imcubit::Member& learner = imcubit::kLearner;
    // The first card is the other side of the lesson: the student for a coach or consultant, the
    // teacher for the rest. An inspector gets no consultant card although one is listed, and no
    // card for itself. A consultant has its own card in both of its rows, while a guardian sees
    // its own card just in the trial row.
    const Case cases[] = {
        {coach, false, false, {"student", "teacher"}},
        {coach, true, true, {"student", "teacher", "consultant", "guardian"}},
        {learner, false, false, {"teacher", "student"}},
        {learner, true, false, {"teacher", "student", "consultant"}},
        {learner, false, true, {"teacher", "student", "guardian"}},
        {kInspector, true, true, {"teacher", "student", "guardian"}},
        {kGuardian, false, false, {"teacher", "student"}},
        {kGuardian, true, true, {"teacher", "student", "consultant", "guardian"}},
        {kConsultant, false, false, {"student", "teacher", "consultant"}},
        {kConsultant, false, true, {"student", "teacher", "consultant", "guardian"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewer.userId << " consultant " << c.consultant << " guardian "
                                        << c.guardian);
        // The last case's members have to leave before the next session opens, or they would be
        // listed there too.
        peers.clear();
        // The guardian flag does two jobs: it makes the session a trial here and brings the member
        // in below.
        open(c.viewer, c.guardian);
        if (c.consultant) join(kConsultant);
        // A guardian who is the viewer is in the session through open() already, so no second
        // client joins for that role.
        if (c.guardian && c.viewer.type != TavrinUserType::guardian) join(kGuardian);
        // The order is polled because the cards may settle a little after the member is listed. On
        // a timeout the message prints the order reached last.
        ASSERT_TRUE(testsupport::waitUntil([&] { return order() == c.order; })) << testing::PrintToString(order());
        EXPECT_EQ(shown(), c.order.front());
        EXPECT_EQ(view->displayedKeys().size(), 1);
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsControllerTest, TapsCycleAndWrapAndTheFirstHidesTheTipForGood) {
    open(imcubit::kCoach);
    join(kConsultant);
    ASSERT_THAT(order(), ElementsAre("student", "teacher", "consultant"));
    EXPECT_TRUE(view->tipShown());
    // No student client has joined, yet the student card is there and its key names a user: the
    // two main cards do not depend on who is listed.
    EXPECT_EQ(view->displayed().value("key").toString().toStdString(), "student-learner-9-participant-screen");

    std::vector<std::string> seen{shown()};
    // Three taps over three cards lead back to the first one, so `seen` ends as it began. The tip
    // is checked after each tap, as the later ones must not bring it back.
    for (int i = 0; i < 3; ++i) {
        view->toggleDisplayedUser();
        EXPECT_FALSE(view->tipShown());
        seen.push_back(shown());
    }
    EXPECT_THAT(seen, ElementsAre("student", "teacher", "consultant", "student"));
    // Two more taps go from student over teacher to consultant, so that the card about to go is
    // the one on show.
    view->toggleDisplayedUser();
    view->toggleDisplayedUser();
    ASSERT_EQ(shown(), "consultant");

    // The consultant leaves: the first card of the order shows again.
    peers.clear();
    // Each poll moves the virtual clock on by 100 ms; waiting alone would not make work timed on
    // the window's scheduler due.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        window.scheduler.advance(std::chrono::milliseconds(100));
        return order().size() == 2;
    }));
    EXPECT_EQ(shown(), "student");

    // A later session of this user: the tip stays hidden.
    open(imcubit::kCoach);
    // open() has replaced both the scope and the controller, so the flag can only have come from
    // what was stored outside them.
    EXPECT_TRUE(scope->uiTip().state().isScreenCardViewToggleTipped);
    EXPECT_FALSE(view->tipShown());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsControllerTest, TheBannerAnnouncesAnInspectorOrACardlessGuardianInTheMediaRoom) {
    app::ClassroomTrtcCubitState media;
    media.localUser.userId = imcubit::kLearner.userId;
    // Builds a media state from the learner's own one with a single remote user added. with()
    // hands back the changed collection, which is why its result is assigned.
    const auto inRoom = [&](const std::string& id) {
        app::ClassroomTrtcCubitState s = media;
        s.remoteUsers = s.remoteUsers.with(id, [&](app::ClassroomTrtcRemoteUserState u) {
            u.userId = id;
            return u;
        });
        return s;
    };
    const app::ClassroomImUser inspector{kInspector.userId, "Ins", "", TavrinUserType::auditor};
    const app::ClassroomImUser guardian{kGuardian.userId, "Gua", "", TavrinUserType::guardian};
    // Here the inspector is the local user and there is no remote user at all, which is the state
    // on the inspector's own screen.
    app::ClassroomTrtcCubitState ownInspector = media;
    ownInspector.localUser.userId = kInspector.userId;
    struct Case {
        const char* what;
        std::optional<app::ClassroomImUser> inspector, guardian;
        bool hasGuardian;
        app::ClassroomTrtcCubitState media;
        bool shown;
    };
    // Being listed is not enough: the member must also be in the media room, and an inspector
    // counts there as the local user too. A guardian raises the banner only while hasGuardian is
    // false, because otherwise a card shows them. In the last row the inspector raises it whatever
    // the guardian's flag says.
    const Case cases[] = {
        {"nobody", std::nullopt, std::nullopt, false, media, false},
        {"inspector only listed", inspector, std::nullopt, false, media, false},
        {"inspector in the room", inspector, std::nullopt, false, inRoom(kInspector.userId), true},
        {"the inspector's own screen", inspector, std::nullopt, false, ownInspector, true},
        {"guardian listed", std::nullopt, guardian, false, media, false},
        {"guardian in the room", std::nullopt, guardian, false, inRoom(kGuardian.userId), true},
        {"trial guardian in the room", std::nullopt, guardian, true, inRoom(kGuardian.userId), false},
        {"inspector in, trial guardian", inspector, guardian, true, inRoom(kInspector.userId), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::phoneScreenBannerShown(c.inspector, c.guardian, c.hasGuardian, c.media), c.shown) << c.what;
    }

    // Through the controller: the inspector listed, then in the room.
    open(imcubit::kLearner);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    join(kInspector);
    EXPECT_FALSE(view->bannerShown());
    trtc::test::addRemoteUser(kInspector.userId);
    // The new remote user reaches the session's state through the window's scheduler, so the clock
    // has to move before the banner is read.
    window.scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(view->bannerShown());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsControllerTest, TheOwnCardIsOnlineOnlyWhileConnectedAndAlwaysHasItsVideo) {
    open(imcubit::kLearner);
    join(imcubit::kCoach);
    // A learner's order starts with the teacher, so one tap brings up the own card.
    view->toggleDisplayedUser();
    ASSERT_EQ(shown(), "student");
    // This map is a copy taken before the media room is entered; later checks call displayed()
    // again to see the new state.
    QVariantMap own = view->displayed();
    EXPECT_TRUE(own.value("isSelf").toBool());
    EXPECT_FALSE(own.value("isOnline").toBool()) << "not connected yet";
    EXPECT_FALSE(own.value("cameraEnabled").toBool());
    EXPECT_TRUE(own.value("hasVideo").toBool()) << "its view stays under the placeholder";

    enterMediaRoom(*scope, imcubit::kLearner.userId);
    EXPECT_TRUE(view->displayed().value("isOnline").toBool());
    // With two cards the next tap wraps back to the teacher. The coach is listed in IM but absent
    // from the media room, and unlike the own card this one has no video while offline.
    view->toggleDisplayedUser();
    EXPECT_FALSE(view->displayed().value("isOnline").toBool()) << "the coach is not in the media room";
    EXPECT_FALSE(view->displayed().value("hasVideo").toBool());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsControllerTest, CollapsingStoresItsTipAndExpandingShowsTheWindowAgain) {
    open(imcubit::kLearner);
    EXPECT_TRUE(view->expanded());
    // One call has three effects checked below: the view's expanded state, the session's
    // visibility flag and the tip that is marked as seen.
    view->collapse();
    EXPECT_FALSE(view->expanded());
    EXPECT_FALSE(scope->ongoing().state().isMobileScreenViewVisible);
    EXPECT_TRUE(scope->uiTip().state().isScreenCardsViewHideTipped);
    view->expand();
    EXPECT_TRUE(view->expanded());

    // A scope that goes under the view leaves it inert.
    scope.reset();
    // Work queued by the scope's teardown runs first, so the calls below meet a view whose scope
    // is completely gone.
    window.scheduler.runUntilIdle();
    view->toggleDisplayedUser();
    view->collapse();
    EXPECT_FALSE(view->expanded());
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
