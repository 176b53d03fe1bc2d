// The participant cards' rows over a real session scope (the media room on
// the SDK stand-in, on virtual time): rows change in place as the room
// changes (never a reset that would re-make every native view), and the
// cards' native camera views are attached to and detached from the media
// holder when they are made, when they go, when their user leaves and when
// the cards go, as the holder's log lines show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/classroom/ongoing/cards/participant_cards_model.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ParticipantCardsModel;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kCoachKey = "teacher-" + holderwindow::kMe + "-participant-screen";
const std::string kOwnKey = "student-" + holderwindow::kPeer + "-participant-screen";

// The media holder's view lines logged since `from`.
std::vector<std::string> viewLines(const testsupport::CapturedLog& log, std::size_t from) {
    std::vector<std::string> out;
    const auto all = log.messages();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].rfind("attach", 0) == 0 || all[i].rfind("detach", 0) == 0) out.push_back(all[i]);
    }
    return out;
}

class CardsModelTest : public classroomscreen::ScopeFixture {
protected:
    void SetUp() override {
        scope = makeScope(params(TavrinUserType::student));
        model = std::make_unique<ParticipantCardsModel>();
        model->setScope(scope.get());
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    void TearDown() override {
        model.reset();
        scope.reset();
    }

    // The learner in the media room with the coach already there.
    void enterWithCoach(bool coachCamera) {
        trtc::test::addRemoteUser(holderwindow::kMe);
        trtc::test::setRemoteVideo(holderwindow::kMe, coachCamera);
        enterMediaRoom(*scope, holderwindow::kPeer);
    }
    std::vector<std::string> viewLines(std::size_t from) const { return ::viewLines(log, from); }
    std::string data(int row, const char* role) const {
        const QHash<int, QByteArray> names = model->roleNames();
        return model->data(model->index(row), names.key(role)).toString().toStdString();
    }
    bool flag(int row, const char* role) const {
        const QHash<int, QByteArray> names = model->roleNames();
        return model->data(model->index(row), names.key(role)).toBool();
    }
    const app::ClassroomTrtcRemoteUserState* coach() { return scope->trtc().state().remoteUsers.find(holderwindow::kMe); }

    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<ParticipantCardsModel> model;
    int resets = 0;
};

TEST_F(CardsModelTest, RowsChangeInPlaceAsTheRoomChanges) {
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(data(0, "key"), kCoachKey);
    EXPECT_EQ(data(1, "key"), kOwnKey);
    // Before the room is connected the own card is offline, and shows video.
    EXPECT_FALSE(flag(1, "isOnline"));
    EXPECT_TRUE(flag(1, "hasVideo"));
    EXPECT_FALSE(flag(0, "hasVideo"));
    EXPECT_EQ(data(0, "userType"), "teacher");
    EXPECT_EQ(data(0, "name"), "陪练");  // no member list: the role's name
    EXPECT_EQ(data(1, "name"), "Test user");
    // A new language renames the card in place.
    locale.setLocaleSync(app::AppLocale::en);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(data(0, "name"), "Coach");
    EXPECT_EQ(model->estimatedVideoSize(), QSizeF(480, 300));

    const QPersistentModelIndex coachRow(model->index(0));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    enterWithCoach(true);

    EXPECT_TRUE(flag(1, "isOnline"));
    EXPECT_TRUE(flag(0, "isOnline"));
    EXPECT_TRUE(flag(0, "cameraEnabled"));
    EXPECT_TRUE(flag(0, "hasVideo"));
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(coachRow.isValid());
    EXPECT_EQ(coachRow.row(), 0);

    trtc::test::removeRemoteUser(holderwindow::kMe);
    window.scheduler.runUntilIdle();
    EXPECT_FALSE(flag(0, "isOnline"));
    EXPECT_FALSE(flag(0, "hasVideo"));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(coachRow.isValid());
}

TEST_F(CardsModelTest, ViewsAttachWhenMadeAndDetachWhenTheyGo) {
    enterWithCoach(true);
    const std::size_t from = log.messages().size();
    model->viewCreated(QString::fromStdString(kCoachKey), 11);
    model->viewCreated(QString::fromStdString(kOwnKey), 12);
    EXPECT_EQ(coach()->cameraViewId, std::optional<std::int64_t>(11));
    EXPECT_EQ(scope->trtc().state().localUser.cameraViewId, std::optional<std::int64_t>(12));
    EXPECT_EQ(model->attachedView(kCoachKey), std::optional<std::int64_t>(11));

    model->viewDisposed(QString::fromStdString(kOwnKey), 12);
    model->viewDisposed(QString::fromStdString(kCoachKey), 11);
    model->viewDisposed(QString::fromStdString(kCoachKey), 11);  // once only
    EXPECT_THAT(viewLines(from), ElementsAre("attachRemoteVideoView: userId=coach-7, source=camera, viewId=11",
                                             "attachLocalCameraView: viewId=12", "detachLocalCameraView",
                                             "detachRemoteVideoView: userId=coach-7, source=camera"));
    EXPECT_EQ(coach()->cameraViewId, std::nullopt);
    EXPECT_EQ(scope->trtc().state().localUser.cameraViewId, std::nullopt);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsModelTest, ARemoteThatLeavesHasItsViewDetachedAndItsCardGreyed) {
    enterWithCoach(true);
    model->viewCreated(QString::fromStdString(kCoachKey), 11);
    const std::size_t from = log.messages().size();

    trtc::test::removeRemoteUser(holderwindow::kMe);
    window.scheduler.runUntilIdle();
    EXPECT_FALSE(flag(0, "isOnline"));
    EXPECT_THAT(viewLines(from), ElementsAre("detachRemoteVideoView: userId=coach-7, source=camera"));
    EXPECT_EQ(coach()->cameraViewId, std::nullopt);
    EXPECT_EQ(model->attachedView(kCoachKey), std::nullopt);

    // The card's view goes afterwards: nothing more.
    model->viewDisposed(QString::fromStdString(kCoachKey), 11);
    EXPECT_EQ(viewLines(from).size(), 1u);
}

// The card's native view is made while its user leaves: it is never
// attached, and its later dispose does nothing.
TEST_F(CardsModelTest, ARemoteLeavingMidAttachLeavesNothingAttached) {
    enterWithCoach(true);
    ASSERT_TRUE(flag(0, "hasVideo"));
    trtc::test::removeRemoteUser(holderwindow::kMe);
    window.scheduler.runUntilIdle();
    const std::size_t from = log.messages().size();

    model->viewCreated(QString::fromStdString(kCoachKey), 21);
    model->viewDisposed(QString::fromStdString(kCoachKey), 21);
    EXPECT_THAT(viewLines(from), IsEmpty());
    EXPECT_EQ(coach()->cameraViewId, std::nullopt);

    // Back with the camera on: a new view attaches as usual.
    trtc::test::addRemoteUser(holderwindow::kMe);
    trtc::test::setRemoteVideo(holderwindow::kMe, true);
    window.scheduler.runUntilIdle();
    model->viewCreated(QString::fromStdString(kCoachKey), 22);
    EXPECT_THAT(viewLines(from), ElementsAre("attachRemoteVideoView: userId=coach-7, source=camera, viewId=22"));
    EXPECT_EQ(coach()->cameraViewId, std::optional<std::int64_t>(22));
    EXPECT_THAT(uncaught, IsEmpty());
}

// A new view for a card replaces the old one; the old one's late dispose
// leaves the new one attached.
TEST_F(CardsModelTest, ALateDisposeOfAReplacedViewKeepsTheNewOne) {
    enterWithCoach(true);
    model->viewCreated(QString::fromStdString(kOwnKey), 31);
    model->viewCreated(QString::fromStdString(kOwnKey), 32);
    const std::size_t from = log.messages().size();
    model->viewDisposed(QString::fromStdString(kOwnKey), 31);
    EXPECT_THAT(viewLines(from), IsEmpty());
    EXPECT_EQ(scope->trtc().state().localUser.cameraViewId, std::optional<std::int64_t>(32));
}

TEST_F(CardsModelTest, TheCardsGoingDetachEveryAttachedView) {
    enterWithCoach(true);
    model->viewCreated(QString::fromStdString(kCoachKey), 11);
    model->viewCreated(QString::fromStdString(kOwnKey), 12);
    const std::size_t from = log.messages().size();
    model.reset();
    EXPECT_THAT(viewLines(from), ElementsAre("detachLocalCameraView",
                                             "detachRemoteVideoView: userId=coach-7, source=camera"));
    EXPECT_EQ(coach()->cameraViewId, std::nullopt);
}

// The scope going: the cards empty themselves without reading its holders.
TEST_F(CardsModelTest, AnUnmountedScopeLeavesNoCards) {
    enterWithCoach(false);
    model->viewCreated(QString::fromStdString(kOwnKey), 12);
    scope.reset();
    window.scheduler.runUntilIdle();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->scope(), nullptr);
    EXPECT_THAT(uncaught, IsEmpty());
}

// The member list on the local back end: a consultant card follows the
// first consultant member, so when that member goes and another stays the
// card's key changes: the old card's view is detached and the new card's
// view attaches for the new user.
class CardsMembersTest : public classroomscreen::ScopeFixture {
protected:
    CardsMembersTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~CardsMembersTest() override {
        model.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    imcubit::Client& join(const std::string& id) {
        peers.push_back(std::make_unique<imcubit::Client>(backend, imcubit::Member{id, TavrinUserType::consultant}));
        peers.back()->connect(true);
        EXPECT_TRUE(testsupport::waitUntil([&] { return isMember(id); }));
        return *peers.back();
    }
    bool isMember(const std::string& id) const {
        for (const auto& u : scope->im().state().users)
            if (u.id == id) return true;
        return false;
    }
    // Lets the member's exit run: its grace period and the check of the
    // member list on loopback, on the window's virtual time.
    bool untilGone(const std::string& id) {
        for (int i = 0; i < 100 && isMember(id); ++i) {
            window.scheduler.advance(100ms);
            testsupport::waitUntil([&] { return !isMember(id); }, 20);
        }
        return !isMember(id);
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& row : model->rows()) out.push_back(row.key);
        return out;
    }

    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<ParticipantCardsModel> model;
};

TEST_F(CardsMembersTest, AConsultantCardTakenOverByAnotherMemberMovesItsViewToTheNewUser) {
    scope = makeScope(imcubit::paramsOf(imcubit::kLearner));
    model = std::make_unique<ParticipantCardsModel>();
    model->setScope(scope.get());
    int resets = 0;
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    connectIm(*scope);
    imcubit::Client& first = join("consultant-a");
    join("consultant-b");
    for (const char* id : {"consultant-a", "consultant-b"}) {
        trtc::test::addRemoteUser(id);
        trtc::test::setRemoteVideo(id, true);
    }
    enterMediaRoom(*scope, imcubit::kLearner.userId);

    const std::string keyA = "consultant-consultant-a-participant-screen";
    const std::string keyB = "consultant-consultant-b-participant-screen";
    ASSERT_EQ(keys(), (std::vector<std::string>{"teacher-coach-7-participant-screen",
                                                "student-learner-9-participant-screen", keyA}));
    EXPECT_EQ(model->rows()[2].participant.user.name, QStringLiteral("name of consultant-a"));
    EXPECT_TRUE(model->rows()[2].hasVideo());
    const std::size_t from = log.messages().size();
    model->viewCreated(QString::fromStdString(keyA), 41);

    first.disconnect();
    ASSERT_TRUE(untilGone("consultant-a"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"teacher-coach-7-participant-screen",
                                                "student-learner-9-participant-screen", keyB}));
    model->viewDisposed(QString::fromStdString(keyA), 41);  // the old card's view goes: already detached
    model->viewCreated(QString::fromStdString(keyB), 42);
    EXPECT_THAT(viewLines(log, from), ElementsAre("attachRemoteVideoView: userId=consultant-a, source=camera, viewId=41",
                                   "detachRemoteVideoView: userId=consultant-a, source=camera",
                                   "attachRemoteVideoView: userId=consultant-b, source=camera, viewId=42"));
    EXPECT_EQ(resets, 0);
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
