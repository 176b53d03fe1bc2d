// The waiting room's controller over a session's real IM holder on the local
// back end, with other members joining as clients of their own: the status
// line and the members as they arrive, the duplicate-login dialog of each
// role, "Continue" displacing the other login, the removal dialog opening
// once per displacement, and the failures of the reconnect and of the leave
// as the user is told of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/prepare/prepare_view_controller.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"

namespace {

using app::AppLocale;
using app::ImConnectionStatus;
using app::PrepareViewController;
using app::TavrinUserType;
using imcubit::Member;

const Member kInspector{"auditor-1", TavrinUserType::auditor};
const Member kGuardian{"guardian-1", TavrinUserType::guardian};
const Member kConsultant{"consultant-1", TavrinUserType::consultant};

// Each test opens a session with open(), ends its connection attempt with connect(), and adds
// other members through join(); all of them talk to the one backend. The view reads the session
// through the scope, so the scope has to exist before the view and outlive it, except where a test
// removes it on purpose.
class PrepareViewTest : public classroomscreen::ScopeFixture {
protected:
    PrepareViewTest() {
        // Port 0 lets the system pick a free port, so both addresses can be built only after
        // listen() has succeeded.
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        locale.setLocaleSync(AppLocale::en);
    }
    // The view goes first because it was given a plain pointer to the scope; the session and the
    // other clients follow while the backend that serves them is still alive.
    ~PrepareViewTest() override {
        view.reset();
        scope.reset();
        others.clear();
    }

    // The session of `me` in room "room-<order>", its step's view mounted.
    void open(const Member& me, const std::string& order = "2077") {
        // Assigning the new scope destroys the previous one, so the view that points to it has to
        // go first.
        view.reset();
        scope = makeScope(imcubit::paramsOf(me, order));
        view = mountView();
    }
    // Can be called again on the same scope. In an assignment to `view` the new controller is
    // mounted before the old one is destroyed, so for a moment both watch the session.
    std::unique_ptr<PrepareViewController> mountView() {
        async::Context::Scope s(window.ctx);
        auto v = std::make_unique<PrepareViewController>(viewServices());
        // The scope is set before mount(), so the controller has its session when mounting reads
        // the state.
        v->setScope(scope.get());
        v->mount();
        return v;
    }
    // The session's IM connection, until its attempt ended.
    void connect(bool force) {
        // Waits for the attempt to end, not for a connection: a duplicate login also ends it
        // without an error. Callers therefore check the dialogs, isConnected() or the group state
        // afterwards.
        auto connected = start(scope->im().connect(force));
        ASSERT_TRUE(testsupport::settle(connected));
        ASSERT_EQ(connected->error, nullptr) << connected->errorMessage();
    }
    // Another member in the room (its own client and window).
    imcubit::Client& join(const Member& who, const std::string& order = "2077") {
        // The vector holds pointers, so the returned reference stays valid when later joins make
        // it grow.
        others.push_back(imcubit::joinedClient(backend, who, order));
        return *others.back();
    }
    bool waitFor(const std::function<bool()>& condition) {
        return testsupport::waitUntil([&] {
            // Work queued on this window runs before every check; without it, state that has
            // arrived would not reach the view and the wait would run out.
            window.scheduler.runUntilIdle();
            return condition();
        });
    }
    std::vector<std::string> memberIds() const {
        std::vector<std::string> ids;
        for (const app::ClassroomImUser& u : view->members()) ids.push_back(u.id);
        return ids;
    }
    // The error toasts shown, from the n-th toast on.
    std::vector<QString> errorToasts(std::size_t from = 0) const {
        // The toaster keeps earlier toasts. A test that repeats its steps notes the size
        // beforehand and passes it as `from`, so that only its own toasts are looked at.
        std::vector<QString> out;
        for (std::size_t i = from; i < toaster.toasts().size(); ++i)
            if (toaster.toasts()[i].item.type == app::ToastType::error) out.push_back(toaster.toasts()[i].item.message);
        return out;
    }
    std::vector<std::string> debugLines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& m : log.messagesAt(app::LogLevel::debug))
            if (m.rfind(prefix, 0) == 0) out.push_back(m);
        return out;
    }

    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> others;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<PrepareViewController> view;
};

TEST_F(PrepareViewTest, TheLineAndTheChipsFollowTheMembersAsTheyArriveWithTheUsersOwnChipFirst) {
    // The learner is in the room before the inspector, so plain arrival order would put learner-9
    // first; the list expected below shows that the user's own entry is moved ahead of it.
    join(imcubit::kLearner);
    open(kInspector);
    EXPECT_EQ(view->statusText(), QStringLiteral("Connecting to the training engine"));
    EXPECT_FALSE(view->showReconnect());

    connect(false);
    // Until the group is initialized the line tells only of the connection; the members and the
    // missing roles count after that.
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    EXPECT_EQ(view->statusText(), QStringLiteral("The training engine is ready and waiting for the Coach…"));
    EXPECT_THAT(memberIds(), testing::ElementsAre("auditor-1", "learner-9"));

    join(imcubit::kCoach);
    ASSERT_TRUE(waitFor([&] { return view->members().size() == 3; }));
    // A later arrival is added at the end and leaves the user's own chip in front.
    EXPECT_THAT(memberIds(), testing::ElementsAre("auditor-1", "learner-9", "coach-7"));
    EXPECT_EQ(view->statusText(), QStringLiteral("Ready. Training will start automatically once the coach begins…"));
    const QVariantMap first = view->membersList().front().toMap();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("name of auditor-1"));

    // The language changes: so does the line.
    locale.setLocaleSync(AppLocale::zhHans);
    ASSERT_TRUE(waitFor([&] { return view->statusText() == QStringLiteral("准备完成，陪练开始后将自动进入训练..."); }));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PrepareViewTest, EachRoleSeesItsDialogForAnotherLoginOfItselfOrOfItsRole) {
    struct Case {
        Member me;
        bool sameUser;  // else another member of the same role
        bool alreadyEntered;
        bool reenter;
        const char* title;
    };
    // Coach and learner get the re-enter dialog for their own login elsewhere and no dialog for a
    // colleague of the same role. Inspector, guardian and consultant are stopped in both
    // situations. A null title means that no title is checked.
    const Case cases[] = {
        {imcubit::kCoach, true, false, true, nullptr},
        {imcubit::kCoach, false, false, false, nullptr},
        {imcubit::kLearner, true, false, true, nullptr},
        {imcubit::kLearner, false, false, false, nullptr},
        {kInspector, true, true, false, "Inspector has already entered the Focus Practice Pod"},
        {kInspector, false, true, false, "Inspector has already entered the Focus Practice Pod"},
        {kGuardian, true, true, false, "Guardian has already entered the Focus Practice Pod"},
        {kGuardian, false, true, false, "Guardian has already entered the Focus Practice Pod"},
        {kConsultant, true, true, false, "Consultant has already entered the Focus Practice Pod"},
        {kConsultant, false, true, false, "Consultant has already entered the Focus Practice Pod"},
    };
    int room = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.me.userId + (c.sameUser ? " present elsewhere" : " role present elsewhere"));
        // Clients of earlier cases stay joined until the fixture ends, so each case has a room of
        // its own, "dup-1" to "dup-10"; in a shared room they would count as duplicates for later
        // cases.
        const std::string order = "dup-" + std::to_string(++room);
        // Either the same member joins first, or one with a derived id and the same role, such as
        // "coach-7-other" for coach-7.
        join(c.sameUser ? c.me : Member{c.me.userId + "-other", c.me.type}, order);
        open(c.me, order);
        connect(false);
        EXPECT_EQ(view->showAlreadyEntered(), c.alreadyEntered);
        EXPECT_EQ(view->showReenter(), c.reenter);
        EXPECT_FALSE(view->showKickedOut());
        if (c.title) EXPECT_EQ(view->alreadyEnteredTitle(), QString::fromUtf8(c.title));
        // Without a dialog the connection goes on.
        const bool blocked = c.alreadyEntered || c.reenter;
        // Both dialogs hold the connection back: the attempt has ended by now, but the session is
        // not connected while one of them is up.
        EXPECT_EQ(scope->im().isConnected(), !blocked);
    }
    // The title is in the current language.
    locale.setLocaleSync(AppLocale::zhHans);
    // The view of the last case is still open, so the title expected here is the consultant's.
    ASSERT_TRUE(waitFor([&] { return view->alreadyEnteredTitle() == QStringLiteral("已经有 顾问 进入知行坞"); }));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PrepareViewTest, ContinueConnectsHereAndDisplacesTheOtherLoginLeaveLeaves) {
    imcubit::Client& elsewhere = join(imcubit::kCoach);
    open(imcubit::kCoach);
    connect(false);
    ASSERT_TRUE(view->showReenter());

    view->continueEntry();
    // No scheduler run lies between the call and this check, so the dialog has to close
    // synchronously, before the forced connection is made.
    EXPECT_FALSE(view->showReenter()) << "the forced connection clears the duplicate at once";
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized && scope->im().isConnected(); }));
    // The displaced login is a client with a window of its own, so this waits on that client's
    // state and does not run this window's scheduler.
    EXPECT_TRUE(testsupport::waitUntil([&] { return elsewhere.state().isKickedOut == true; }));
    EXPECT_FALSE(view->showReenter());
    EXPECT_EQ(scope->leaves, 0);

    // Another session of a guardian whose role is present: "Leave" leaves.
    join(kGuardian, "2078");
    // A different id, guardian-2 beside guardian-1, so it is the role and not the user that is
    // already present. open() also makes a new scope, whose count of leaves is separate from the
    // coach's.
    open(Member{"guardian-2", TavrinUserType::guardian}, "2078");
    connect(false);
    ASSERT_TRUE(view->showAlreadyEntered());
    view->leave();
    window.scheduler.runUntilIdle();
    EXPECT_EQ(scope->leaves, 1);
    EXPECT_THAT(errorToasts(), testing::IsEmpty());
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PrepareViewTest, TheRemovalDialogOpensOncePerDisplacementAndOkClosesItUntilTheNext) {
    open(imcubit::kLearner);
    // Holds the changes of the dialog's visibility rather than every signal, since repeats of the
    // last value are dropped. A first value of false would be recorded, so the expected list also
    // shows that no signal came with the dialog closed before the first displacement.
    std::vector<bool> shown;
    QObject::connect(view.get(), &PrepareViewController::dialogsChanged, [&] {
        if (shown.empty() || shown.back() != view->showKickedOut()) shown.push_back(view->showKickedOut());
    });
    connect(true);
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    EXPECT_FALSE(view->showKickedOut());

    ASSERT_TRUE(backend.im().sendType(imcubit::kLearner.userId, -106));
    ASSERT_TRUE(waitFor([&] { return view->showKickedOut(); }));
    // The dialog and the connection status may change at different moments, so each has its own
    // wait.
    EXPECT_TRUE(waitFor([&] { return scope->im().state().status == ImConnectionStatus::disconnected; }));
    EXPECT_EQ(view->statusText(), QStringLiteral("The training engine connection has been lost"));
    EXPECT_TRUE(view->showReconnect());

    // "OK": hidden, and it stays hidden while the holder still says so.
    view->dismissKickedOut();
    EXPECT_FALSE(view->showKickedOut());
    {
        // The change is made with the window's context current, and the braces end that before the
        // scheduler runs.
        async::Context::Scope s(window.ctx);
        scope->im().setTrainingAppSizeCustom(false, 0.6);  // another state, still displaced
    }
    window.scheduler.runUntilIdle();
    // Makes sure the check below means something: the dialog is hidden because it was dismissed,
    // not because the holder stopped reporting the displacement.
    ASSERT_EQ(scope->im().state().isKickedOut, true);
    EXPECT_FALSE(view->showKickedOut());

    // Reconnect (the flag turns false), then displaced again: it shows again.
    view->reconnect();
    // The flag has to be seen as false before the second displacement, because it is the new turn
    // to true that opens the dialog again.
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isKickedOut == false && scope->im().isConnected(); }));
    EXPECT_FALSE(view->showKickedOut());
    ASSERT_TRUE(waitFor([&] { return scope->im().state().isGroupInitialized; }));
    ASSERT_TRUE(backend.im().sendType(imcubit::kLearner.userId, -106));
    ASSERT_TRUE(waitFor([&] { return view->showKickedOut(); }));
    // True at the first displacement, false at the dismissal, true at the second. The reconnect
    // adds nothing, as the dialog was already closed.
    EXPECT_THAT(shown, testing::ElementsAre(true, false, true));

    // A view mounted while the holder says so shows it from the start.
    view = mountView();
    EXPECT_TRUE(view->showKickedOut());
    EXPECT_THAT(errorToasts(), testing::IsEmpty());
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PrepareViewTest, AFailedReconnectOrLeaveIsLoggedWithItsStackAndToastedInTheCurrentLanguage) {
    struct Case {
        AppLocale language;
        const char* connectFailed;
        const char* leaveFailed;
    };
    const Case cases[] = {
        {AppLocale::en, "Failed to connect to the training engine. Please try again.",
         "Failed to leave the Focus Practice Pod. Please try again."},
        {AppLocale::zhHans, "连接训练引擎失败，请重试", "离开知行坞失败，请重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectFailed);
        locale.setLocaleSync(c.language);
        // Toasts pile up over both languages while the log is cleared, so the toasts are counted
        // from this mark and the log lines from zero.
        const std::size_t toasts = toaster.toasts().size();
        log.records.clear();

        // The leave fails: the step stays, the user is told.
        open(imcubit::kLearner);
        scope->leaveError = "The route did not change.";
        view->leave();
        window.scheduler.runUntilIdle();
        // The scope counts the leave although it fails, so one attempt was made and it was not
        // repeated.
        EXPECT_EQ(scope->leaves, 1);
        ASSERT_THAT(debugLines("Failed to leave classroom: "), testing::SizeIs(1));
        // The log line holds the message, then a line break, then the stack; only the part before
        // the stack is fixed.
        EXPECT_THAT(debugLines("Failed to leave classroom: ")[0],
                    testing::StartsWith("Failed to leave classroom: The route did not change.\n"));
        EXPECT_THAT(errorToasts(toasts), testing::ElementsAre(QString::fromUtf8(c.leaveFailed)));

        // The session went from under the view: its reconnect cannot start.
        scope.reset();
        view->reconnect();
        window.scheduler.runUntilIdle();
        const auto lines = debugLines("Failed to connect training engine: ");
        ASSERT_THAT(lines, testing::SizeIs(1));
        EXPECT_THAT(lines[0], testing::HasSubstr("went before the connection started.\n"));
        // Something has to follow the first line break: "ab\ncd" has it at 2 and a size of 5, and
        // 5 > 3. The check above requires a line break, so find() has a position to give.
        EXPECT_GT(lines[0].size(), lines[0].find('\n') + 1) << "the stack follows the line break";
        // The leave's toast is still in the list from earlier in this round, so the connect
        // failure comes second.
        EXPECT_THAT(errorToasts(toasts),
                    testing::ElementsAre(QString::fromUtf8(c.leaveFailed), QString::fromUtf8(c.connectFailed)));
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PrepareViewTest, ALeaveThatFailsAfterTheViewHasGoneIsOnlyLogged) {
    open(imcubit::kLearner);
    async::Completer<void> pending;
    // The lambda holds a copy of the completer, and completing the local one below ends the wait
    // it handed out; the leave is thus held open for as long as the test needs.
    scope->leaveWait = [pending] { return pending.future(); };
    scope->leaveError = "The route did not change.";
    const std::size_t toasts = toaster.toasts().size();
    view->leave();
    // Lets the leave get as far as its wait, so that the view is destroyed in the middle of the
    // operation and not before it began.
    window.scheduler.runUntilIdle();
    view.reset();
    // The failure arrives only now, with no view left. The log line must still be written, so the
    // pending leave cannot depend on the view being alive.
    pending.complete();
    window.scheduler.runUntilIdle();

    EXPECT_THAT(debugLines("Failed to leave classroom: "), testing::SizeIs(1));
    EXPECT_THAT(errorToasts(toasts), testing::IsEmpty()) << "no toast for a view that has gone";
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace
