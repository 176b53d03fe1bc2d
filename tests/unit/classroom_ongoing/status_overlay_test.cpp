// The connection-status overlay of the running session: its rows by first
// match (the trial's closing exclusion included), the failed entry kept shown
// after the media holder clears its flag, Retry over the SDK stand-in (and
// without a user signature), and the leave failing, over the session's real
// holders on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/ongoing/status/status_overlay_model.h"
#include "testsupport/classroom_scope_fixture.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::StatusOverlayInputs;
using app::StatusOverlayRow;
using app::TavrinUserType;
using app::TrtcEngineConnectionStatus;
using testing::ElementsAre;
using testing::IsEmpty;

// Tests the overlay from the inside out: the function that picks a row from plain inputs, then the
// latch that remembers a failed entry, then the model mounted over a session scope. In the model
// tests, SDK events are injected and the virtual clock is moved on so that they reach the holders,
// after which row() gives the visible outcome. Retry and leave go through the model and are judged
// by the SDK call log, the log records and the toasts.
constexpr TrtcEngineConnectionStatus kConnecting = TrtcEngineConnectionStatus::connecting;
constexpr TrtcEngineConnectionStatus kConnected = TrtcEngineConnectionStatus::connected;
constexpr TrtcEngineConnectionStatus kReconnecting = TrtcEngineConnectionStatus::reconnecting;
constexpr TrtcEngineConnectionStatus kDisconnected = TrtcEngineConnectionStatus::disconnected;

// The cases fix a priority: kicked out, then dismissed, then closed, then a failed entry, then the
// bare connection status. A row added to the function needs a case that pits it against its
// neighbours in that order.
TEST(StatusOverlayRowTest, TheFirstMatchingRowIsShown) {
    struct Case {
        const char* what;
        StatusOverlayInputs in;
        StatusOverlayRow row;
    };
    // Everything but the status keeps its default, so the plain cases also rely on the flags being
    // off by default.
    auto in = [](TrtcEngineConnectionStatus status) {
        StatusOverlayInputs i;
        i.status = status;
        return i;
    };
    // Takes the inputs by value and returns the changed copy, so calls nest:
    // with(with(in(kDisconnected), failed), closed) sets both flags and leaves no trace in other
    // cases.
    auto with = [](StatusOverlayInputs i, auto change) {
        change(i);
        return i;
    };
    const auto kicked = [](StatusOverlayInputs& i) { i.kickedOut = true; };
    const auto dismissed = [](StatusOverlayInputs& i) { i.roomDismissed = true; };
    const auto closed = [](StatusOverlayInputs& i) { i.trainingClosed = true; };
    const auto failed = [](StatusOverlayInputs& i) { i.connectErrorLatched = true; };
    // Sets the closed flag itself, so a trial case needs no separate closed step.
    const auto trialAs = [](TavrinUserType role) {
        return [role](StatusOverlayInputs& i) {
            i.trainingClosed = true;
            i.isTrial = true;
            i.userType = role;
        };
    };
    // Disconnected by itself reads as reconnecting; it takes the latched error to turn it into
    // connectFailed. Connected hides that error, and a trial closed for anyone but the coach falls
    // through to whatever the status would show.
    const std::vector<Case> cases = {
        {"connected", in(kConnected), StatusOverlayRow::none},
        {"connecting", in(kConnecting), StatusOverlayRow::connecting},
        {"reconnecting", in(kReconnecting), StatusOverlayRow::reconnecting},
        {"disconnected without a failed entry", in(kDisconnected), StatusOverlayRow::reconnecting},
        {"a failed entry", with(in(kDisconnected), failed), StatusOverlayRow::connectFailed},
        {"a failed entry while connected", with(in(kConnected), failed), StatusOverlayRow::none},
        {"kicked while reconnecting", with(in(kReconnecting), kicked), StatusOverlayRow::kickedOut},
        {"kicked after a failed entry, dismissed and closed",
         with(with(with(with(in(kDisconnected), failed), dismissed), closed), kicked), StatusOverlayRow::kickedOut},
        {"dismissed while connected", with(in(kConnected), dismissed), StatusOverlayRow::roomDismissed},
        {"dismissed and closed", with(with(in(kConnecting), closed), dismissed), StatusOverlayRow::roomDismissed},
        {"closed while connected", with(in(kConnected), closed), StatusOverlayRow::trainingClosed},
        {"closed after a failed entry", with(with(in(kDisconnected), failed), closed),
         StatusOverlayRow::trainingClosed},
        {"a trial closed for the coach", with(in(kConnected), trialAs(TavrinUserType::teacher)),
         StatusOverlayRow::trainingClosed},
        {"a trial closed for the learner", with(in(kConnected), trialAs(TavrinUserType::student)),
         StatusOverlayRow::none},
        {"a trial closed for a guardian, reconnecting", with(in(kReconnecting), trialAs(TavrinUserType::guardian)),
         StatusOverlayRow::reconnecting},
        {"a trial closed for an inspector, connecting", with(in(kConnecting), trialAs(TavrinUserType::auditor)),
         StatusOverlayRow::connecting},
        {"a trial closed for a consultant after a failed entry",
         with(with(in(kDisconnected), failed), trialAs(TavrinUserType::consultant)), StatusOverlayRow::connectFailed},
    };
    for (const Case& c : cases) {
        // Compared by name so that a mismatch prints readable rows.
        EXPECT_EQ(app::statusOverlayRowName(app::statusOverlayRow(c.in)),
                  app::statusOverlayRowName(c.row))
            << c.what;
    }
}

// The latch is set by an update that carries the error and is released by a later change of
// status, not by the error flag going away.
TEST(StatusOverlayRowTest, AFailedEntryStaysLatchedUntilTheStatusChanges) {
    auto state = [](TrtcEngineConnectionStatus status, bool error) {
        app::ClassroomTrtcCubitState s;
        s.status = status;
        s.isConnectError = error;
        return s;
    };
    app::ConnectErrorLatch latch;
    latch.update(state(kConnecting, false));
    EXPECT_FALSE(latch.latched());
    // The status changes in this same update, yet the error it carries wins and sets the latch.
    latch.update(state(kDisconnected, true));
    EXPECT_TRUE(latch.latched());
    latch.update(state(kDisconnected, false));
    EXPECT_TRUE(latch.latched()) << "an unrelated emission clears the holder's flag only";
    // Connecting differs from the disconnected status the latch was set under, so it lets go.
    latch.update(state(kConnecting, false));
    EXPECT_FALSE(latch.latched());
    // Coming back to disconnected does not bring the old failure back; a new error is needed.
    latch.update(state(kDisconnected, false));
    EXPECT_FALSE(latch.latched()) << "a loss without a failed entry";
    latch.update(state(kDisconnected, true));
    // Reaching connected directly, with no connecting update in between, releases it as well.
    latch.update(state(kConnected, false));
    EXPECT_FALSE(latch.latched());
}

class StatusOverlayTest : public classroomscreen::ScopeFixture {
protected:
    // Toast texts are compared in English, so the locale is fixed before any model exists.
    StatusOverlayTest() { locale.setLocaleSync(app::AppLocale::en); }
    ~StatusOverlayTest() override {
        // The model points into the scope and must be gone before it.
        model.reset();
        scope.reset();
    }

    // Room info is stored before the model mounts, so retry() can find its signature there.
    // Passing std::nullopt gives a room without a signature. A second call in one test needs
    // model.reset() first, because the old scope is destroyed on assignment.
    void open(app::ClassroomParams p, std::optional<std::string> userSig = "sig-1") {
        scope = makeScope(std::move(p));
        app::ClassroomRoomInfo info;
        info.roomId = "room-1";
        info.userSig = std::move(userSig);
        info.privateMapKey = "key-1";
        scope->classroom().setRoomInfo(info);
        async::Context::Scope s(window.ctx);
        model = std::make_unique<app::StatusOverlayModel>(viewServices());
        model->setScope(scope.get());
        model->mount();
    }
    std::string row() const { return model->rowName().toStdString(); }

    // An entry into the media room by the holder itself (as the start does).
    void enter(std::optional<int> errorCode = std::nullopt) {
        // The entry goes through the holder and not through the model, so a failure here sets up
        // the state without using the model's own retry path.
        auto entry = tryEnterMediaRoom(*scope, errorCode);
        ASSERT_TRUE(entry->done);
        // The entry must fail exactly when an error code was passed; otherwise the rows checked
        // afterwards would rest on the wrong state.
        EXPECT_EQ(entry->error != nullptr, errorCode.has_value()) << entry->errorMessage();
    }
    // The injected event shows in the row after the scheduler has run, so the clock moves on 10 ms
    // before the caller looks.
    void inject(trtc::TRTCCloudListener event, const trtc::Json& params) {
        trtc::test::injectEvent(event, params);
        window.scheduler.advance(10ms);
    }
    std::vector<std::string> errorToasts() const {
        std::vector<std::string> out;
        for (const auto& t : toaster.toasts())
            if (t.item.type == app::ToastType::error) out.push_back(t.item.message.toStdString());
        return out;
    }
    // The pointers lead into log.records, so use them before more is logged.
    std::vector<const app::LogRecord*> recordsOf(const std::string& message) const {
        std::vector<const app::LogRecord*> out;
        for (const auto& r : log.records)
            if (r.message == message) out.push_back(&r);
        return out;
    }

    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<app::StatusOverlayModel> model;
};

TEST_F(StatusOverlayTest, TheRowFollowsTheMediaRoomFromConnectingToConnectedToALoss) {
    open(params(TavrinUserType::student));
    // No entry has been made yet; a freshly opened session already counts as connecting.
    EXPECT_EQ(row(), "connecting");
    enter();
    EXPECT_EQ(row(), "none");
    inject(trtc::TRTCCloudListener::onTryToReconnect, trtc::Json::object());
    EXPECT_EQ(row(), "reconnecting");
    inject(trtc::TRTCCloudListener::onConnectionRecovery, trtc::Json::object());
    EXPECT_EQ(row(), "none");
    inject(trtc::TRTCCloudListener::onConnectionLost, trtc::Json::object());
    EXPECT_EQ(row(), "reconnecting") << "disconnected without a failed entry";
    // Recovery comes first so that the exit below is seen while connected, which proves that the
    // dismissed row needs no lost connection.
    inject(trtc::TRTCCloudListener::onConnectionRecovery, trtc::Json::object());
    inject(trtc::TRTCCloudListener::onExitRoom, trtc::Json{{"reason", 2}});
    EXPECT_EQ(row(), "roomDismissed") << "while still connected";
}

TEST_F(StatusOverlayTest, AClosedTrainingShowsItsDialogExceptToATrialsMembersOtherThanTheCoach) {
    struct Case {
        TavrinUserType role;
        bool trial;
        std::string row;
    };
    const std::vector<Case> cases = {
        {TavrinUserType::student, false, "trainingClosed"},
        {TavrinUserType::teacher, true, "trainingClosed"},
        {TavrinUserType::student, true, "connecting"},
        {TavrinUserType::guardian, true, "connecting"},
        {TavrinUserType::consultant, true, "connecting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role.name()) + (c.trial ? " in a trial" : ""));
        // open() replaces the scope, so the model of the previous case has to go before it.
        model.reset();
        open(params(c.role, c.trial));
        // With no entry made, connecting is the row to fall back to. A trial's other members must
        // still see it after the closing, while the others move to the dialog.
        EXPECT_EQ(row(), "connecting");
        // The shared state changes here first; its sending fails without IM.
        EXPECT_ANY_THROW(scope->im().markTrainingClosed());
        EXPECT_EQ(row(), c.row);
    }
}

TEST_F(StatusOverlayTest, AFailedEntryStaysShownThroughAnUnrelatedEmissionAndRetryEntersTheRoom) {
    open(params(TavrinUserType::teacher));
    enter(-3301);
    EXPECT_EQ(row(), "connectFailed");

    // Someone else entering makes the holder emit a state without the error flag, though nothing
    // about the connection has changed.
    inject(trtc::TRTCCloudListener::onRemoteUserEnterRoom, trtc::Json{{"userId", holderwindow::kPeer}});
    // These two conditions give the check below its meaning: with the flag gone and the status
    // still disconnected, the latch alone can keep the failure shown.
    ASSERT_FALSE(scope->trtc().state().isConnectError) << "the holder cleared its flag";
    ASSERT_EQ(scope->trtc().state().status, kDisconnected);
    EXPECT_EQ(row(), "connectFailed");

    // Without a new script the retry would fail again, as in the next test. Emptying the call log
    // leaves just the retry's enterRoom to be counted.
    trtc::test::scriptEnterRoom({});
    trtc::test::clearCallLog();
    model->retry();
    window.scheduler.advance(10ms);
    // The retry first moves the status to connecting, which releases the latch; the result of the
    // entry comes later on the virtual clock.
    EXPECT_EQ(row(), "connecting");
    window.scheduler.advance(1s);
    EXPECT_EQ(row(), "none");
    const auto entries = trtc::test::callsNamed("enterRoom");
    ASSERT_EQ(entries.size(), 1u);
    // The signature from the stored room info must reach the SDK call.
    EXPECT_EQ(entries[0].args.dump().find("sig-1") != std::string::npos, true) << entries[0].args.dump();
    EXPECT_TRUE(recordsOf("Failed to enter the TRTC room.").empty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(StatusOverlayTest, ARetryThatFailsAgainShowsTheFailureAgain) {
    open(params(TavrinUserType::auditor));
    enter(-3301);
    EXPECT_EQ(row(), "connectFailed");
    model->retry();
    window.scheduler.advance(10ms);
    // The old failure disappears while the retry runs, so the connectFailed row further down comes
    // from a newly set latch.
    EXPECT_EQ(row(), "connecting");
    window.scheduler.advance(1s);
    EXPECT_EQ(row(), "connectFailed");
    const auto lines = recordsOf("Failed to enter the TRTC room.");
    // The single record belongs to the retry; the first failure went through the holder and adds
    // none. The overlay shows the failure, and no error toast is raised beside it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->level, app::LogLevel::error);
    EXPECT_THAT(errorToasts(), IsEmpty());
}

TEST_F(StatusOverlayTest, RetryWithoutAUserSignatureOnlyLogsAndTheFailureStays) {
    open(params(TavrinUserType::student), std::nullopt);
    enter(-3301);
    // The first entry may have left its own enterRoom in the log, which would spoil the check that
    // the retry makes no such call.
    trtc::test::clearCallLog();
    model->retry();
    window.scheduler.advance(1s);

    const auto lines = recordsOf("Failed to enter the TRTC room.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->level, app::LogLevel::error);
    EXPECT_FALSE(lines[0]->stack.empty());
    // The retry gives up before reaching the SDK, so the status never changes and the latch keeps
    // the failure on screen.
    EXPECT_THAT(trtc::test::callsNamed("enterRoom"), IsEmpty());
    EXPECT_EQ(row(), "connectFailed");
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(StatusOverlayTest, AFailingLeaveIsLoggedAndToastedAndTheOverlayStays) {
    open(params(TavrinUserType::student));
    enter(-3301);
    // Makes the test scope's leave fail with this text; leaves still counts the attempt.
    scope->leaveError = "leave refused";
    model->leave();
    window.scheduler.advance(10ms);

    EXPECT_EQ(scope->leaves, 1);
    EXPECT_EQ(row(), "connectFailed");
    EXPECT_THAT(errorToasts(), ElementsAre("Failed to leave the Focus Practice Pod. Please try again."));
    std::vector<std::string> lines;
    for (const std::string& m : log.messagesAt(app::LogLevel::debug))
        if (m.rfind("Failed to leave classroom: ", 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), 1u);
    // The error text has to be followed by a line break within the same message, so the record
    // holds more than the bare error.
    EXPECT_NE(lines[0].find("leave refused\n"), std::string::npos) << lines[0];
}

TEST_F(StatusOverlayTest, ALeaveFailingAfterTheOverlayHasGoneIsOnlyLogged) {
    open(params(TavrinUserType::student));
    scope->leaveError = "leave refused";
    // Holds the leave open so that the model can be destroyed in the middle of it. The lambda
    // refers to this local, so it must be completed before the test returns.
    async::Completer<void> held;
    scope->leaveWait = [&]() -> QCoro::Task<void> { co_await held.future(); };
    model->leave();
    window.scheduler.advance(10ms);
    // Destroying the model does not cancel the leave, which still runs to its end and logs its
    // failure; the toast is what gets dropped.
    model.reset();
    held.complete();
    window.scheduler.advance(10ms);

    EXPECT_EQ(scope->leaves, 1);
    EXPECT_THAT(errorToasts(), IsEmpty());
    int lines = 0;
    for (const std::string& m : log.messagesAt(app::LogLevel::debug))
        if (m.rfind("Failed to leave classroom: ", 0) == 0) ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
