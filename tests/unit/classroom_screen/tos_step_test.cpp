// The terms step's controller over the local back end's configuration and a
// real store: which terms show, when the stored acceptances are forgotten,
// and what agreeing and declining do (tos_scroll_end_test.cpp: the end of
// the text).
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "feature/parts/classroom/tos/tos_step_controller.h"
#include "http/http_client.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/network_waits.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomAuthorizationStorage;
using app::ClassroomStep;
using app::TosStepController;
using json::Value;

// Both the prepared answers and the faults are set for this one path, so they meet the step's
// configuration request and leave other calls alone.
constexpr const char* kConfigurationPath = "/customer/global/configuration";
// The back end's own terms: version "3".
const std::string kServerTerms = "<p>Recording of the session is used for quality review only.</p>";
// A second user's acceptance tells a cleared list apart from a list that merely lacks the learner.
const std::string kOtherUser = "someone-else";

class TosStepTest : public classroomscreen::ScopeFixture {
protected:
    // Listening comes first because base() needs the port in use; port 0 lets the system pick a
    // free one.
    TosStepTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = base();
    }
    ~TosStepTest() override { controller.reset(); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }

    // Posts a setting to the back end and waits for the reply, so it has been answered before the
    // step starts. The client is not given `network`, which keeps these calls out of the tests'
    // checks for replies in flight.
    void control(const std::string& path, const Value& body) {
        http::HttpClient client(window.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.baseUrl = base();
        r.path = path;
        r.body = body;
        testsupport::runTask(client.fetch(r));
    }
    // The configuration answers this data (none: the back end's own).
    void serveConfiguration(const std::optional<Value>& data) {
        if (!data) {
            control("/__control/api-answer", Value{{"path", kConfigurationPath}, {"clear", true}});
            return;
        }
        // The data goes into the code, msg and data envelope here, so a test passes only the part
        // that varies.
        control("/__control/api-answer",
                Value{{"path", kConfigurationPath}, {"body", Value{{"code", "0"}, {"msg", "ok"}, {"data", *data}}}});
    }
    void fault(const Value& f) {
        Value body = f;
        body["path"] = kConfigurationPath;
        control("/__control/fault", body);
    }
    // The version is a string here; the table row that writes the number 4 builds its JSON by hand
    // to break exactly that.
    static Value terms(const std::string& version, const std::string& content) {
        return Value{{"agreements", Value::array({Value{{"type", "CLASSROOM_AUTHORIZATION"}, {"version", version},
                                                        {"content", content}}})}};
    }

    // The stored state before the step: a version and who accepted.
    void storeBefore(std::optional<std::string> version, const std::vector<std::string>& accepted) {
        // The store lives as long as the fixture, so a loop's rows share it. Without these
        // removals the learner accepted in one row would still be accepted in the next, which may
        // expect the terms to show.
        store.remove(ClassroomAuthorizationStorage::kAcceptedUserIdsKey);
        store.remove(ClassroomAuthorizationStorage::kHtmlVersionKey);
        if (version) testsupport::runTask(ClassroomAuthorizationStorage::writeVersion(&store, *version));
        for (const auto& id : accepted) testsupport::runTask(ClassroomAuthorizationStorage::accept(&store, id));
    }

    // A learner's scope whose API calls go through `network`.
    std::unique_ptr<classroomscreen::TestClassroomScope> makeLearnerScope() {
        // The guard lasts until the return, so building and mounting the scope both happen with
        // the window's context entered.
        async::Context::Scope in(window.ctx);
        app::ClassroomWindowServices w = windowServices();
        // Sharing this manager lets the tests see the step's request: whether it was sent, whether
        // a reply is in flight and when the reply is gone.
        w.api.network = network;
        auto s = std::make_unique<classroomscreen::TestClassroomScope>(params(app::TavrinUserType::student),
                                                                      std::move(w), holderServices());
        s->mount();
        return s;
    }
    // The scope is set before mount, which starts the work. The returned reference ends with the
    // controller, at the next reset or the next call of this method.
    TosStepController& startStep(classroomscreen::TestClassroomScope& scope) {
        async::Context::Scope in(window.ctx);
        controller = std::make_unique<TosStepController>(viewServices());
        controller->setScope(&scope);
        controller->mount();
        return *controller;
    }
    // Until the terms show or the session moved on.
    static bool settled(TosStepController& c, classroomscreen::TestClassroomScope& scope) {
        // Both conditions are needed. A learner whose acceptance counts goes straight to
        // `permission` with the loading flag still set, so waiting for the flag alone would run
        // out of time.
        return testsupport::waitUntil([&] {
            return !c.isLoading() || scope.classroom().state().step != ClassroomStep::tos;
        });
    }
    std::string learner() const { return holderwindow::kPeer; }

    backend::Backend backend;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::unique_ptr<TosStepController> controller;
};

// A configured version that differs from the stored one clears every acceptance and replaces the
// version: with "3" stored and "4" configured, the learner who accepted sees the new terms and the
// other user's acceptance goes too. Without a usable configured version the stored "2" and its
// acceptances stand, and the built-in text shows to those who have not accepted.
TEST_F(TosStepTest, TheConfiguredVersionDecidesWhetherStoredAcceptancesStillCount) {
    const std::string fallback = app::classroomTosDefaultContent(locale);
    // The back end's own answer has version "3"; custom serves the row's data; failing gives
    // status 503; malformed gives HTML where JSON is expected.
    enum class Answer { own, custom, failing, malformed, noAgreement };
    const struct {
        const char* what;
        Answer answer;
        std::optional<Value> data;  // Answer::custom
        std::optional<std::string> storedVersion;
        bool learnerAccepted;
        // Expected: the terms shown (none: straight to `permission`).
        std::optional<std::string> shown;
        std::optional<std::string> versionAfter;
        bool othersKept;  // the other user's acceptance stays
        // A failed request, an unreadable body and a version of the wrong type are logged as
        // failed fetches. An answer without an agreement is not, although the step then falls back
        // in the same way.
        bool fetchLogged;
    } cases[] = {
        {"new version, nothing stored, accepted", Answer::own, {}, std::nullopt, true, kServerTerms, "3", false, false},
        {"new version, older stored, accepted", Answer::custom, terms("4", "New terms"), "3", true, "New terms", "4",
         false, false},
        {"same version, accepted", Answer::own, {}, "3", true, std::nullopt, "3", true, false},
        {"same version, not accepted", Answer::own, {}, "3", false, kServerTerms, "3", true, false},
        {"same version, blank text", Answer::custom, terms("3", " \n "), "3", false, fallback, "3", true, false},
        {"failing, accepted", Answer::failing, {}, "2", true, std::nullopt, "2", true, true},
        {"failing, not accepted", Answer::failing, {}, "2", false, fallback, "2", true, true},
        {"malformed, accepted", Answer::malformed, {}, "2", true, std::nullopt, "2", true, true},
        {"malformed, not accepted", Answer::malformed, {}, "2", false, fallback, "2", true, true},
        {"a wrongly typed version, not accepted", Answer::custom, Value::parse(R"({"agreements":[{"type":
            "CLASSROOM_AUTHORIZATION","version":4,"content":"x"}]})"), "2", false, fallback, "2", true, true},
        {"no agreement, accepted", Answer::custom, Value::object(), "2", true, std::nullopt, "2", true, false},
        {"no agreement, not accepted", Answer::custom, Value::object(), "2", false, fallback, "2", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the row from a clean back end, so that a 503 or a broken body set for an earlier
        // row cannot reach this one.
        control("/__control/reset", Value::object());
        serveConfiguration(c.answer == Answer::custom ? c.data : std::nullopt);
        if (c.answer == Answer::failing) fault(Value{{"mode", "status"}, {"status", 503}});
        if (c.answer == Answer::malformed) fault(Value{{"mode", "body"}, {"body", "<html>oops</html>"}});
        // The other user has accepted in every row, so othersKept shows whether the list was
        // cleared, whatever the learner did.
        std::vector<std::string> accepted{kOtherUser};
        if (c.learnerAccepted) accepted.push_back(learner());
        storeBefore(c.storedVersion, accepted);
        // The log is shared by the rows too; an old fetch failure would satisfy or break the
        // checks below.
        log.records.clear();

        auto scope = makeLearnerScope();
        TosStepController& step = startStep(*scope);
        ASSERT_TRUE(settled(step, *scope));

        if (c.shown) {
            EXPECT_EQ(scope->classroom().state().step, ClassroomStep::tos);
            EXPECT_FALSE(step.isLoading());
            EXPECT_EQ(step.content().toStdString(), *c.shown);
        } else {
            EXPECT_EQ(scope->classroom().state().step, ClassroomStep::permission);
            EXPECT_TRUE(step.isLoading()) << "the ring stays until the step's view goes";
        }
        // The stored version is checked after the step settled, so a row also fails if the version
        // was written when the fetch had failed.
        EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), c.versionAfter);
        EXPECT_EQ(ClassroomAuthorizationStorage::hasAccepted(&store, kOtherUser), c.othersKept);
        EXPECT_EQ(log.has(TosStepController::kFetchFailedMessage), c.fetchLogged);
        EXPECT_FALSE(log.has(TosStepController::kStoreFailedMessage));
        // The controller was given a plain pointer to the scope, so it goes first.
        controller.reset();
        scope.reset();
    }
    // Read once after the loop, which covers all rows.
    EXPECT_TRUE(uncaught.empty());
}

// The stall never answers, so only the client's time limit can end the loading. The two advances
// place that limit after 9 s and no later than 11 s on the test clock.
TEST_F(TosStepTest, AStalledConfigurationEndsAtTheHttpLimitWithTheStoredVersionKept) {
    fault(Value{{"mode", "stall"}});
    storeBefore("2", {learner()});
    auto scope = makeLearnerScope();
    TosStepController& step = startStep(*scope);
    // The request has to be under way before the clock moves; otherwise the 9 s could pass before
    // the limit began to count.
    ASSERT_TRUE(backend.server().waitForRequests(1));
    ASSERT_TRUE(testsupport::waitUntilSent(*network));
    window.scheduler.advance(9s);
    EXPECT_TRUE(step.isLoading());
    EXPECT_FALSE(log.has(TosStepController::kFetchFailedMessage));
    window.scheduler.advance(2s);
    ASSERT_TRUE(settled(step, *scope));
    EXPECT_TRUE(log.has(TosStepController::kFetchFailedMessage));
    // The stored acceptance still counts after the timeout. The back end's own version is "3", so
    // the "2" read next shows that nothing was taken from it.
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::permission);
    EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), "2");
}

// The configuration still answers here, so the server's text shows and not the built-in one; only
// the store's fault is logged. With no readable acceptance the learner has to agree again.
TEST_F(TosStepTest, WithoutAnOpenStoreTheFaultIsLoggedAndTheTermsShow) {
    closeStore();
    auto scope = makeLearnerScope();
    TosStepController& step = startStep(*scope);
    ASSERT_TRUE(settled(step, *scope));
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::tos);
    EXPECT_EQ(step.content().toStdString(), kServerTerms);
    EXPECT_TRUE(log.has(TosStepController::kStoreFailedMessage));

    // Agreeing still moves on; the acceptance that could not be stored is logged.
    step.reachEnd();
    step.setChecked(true);
    step.agree();
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::permission);
    // The move to `permission` is checked without waiting, but the failed write is reported later,
    // so the log needs a wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(TosStepController::kAcceptFailedMessage); }));
    EXPECT_TRUE(uncaught.empty());
}

// Both endings of an open request are tried after the controller is destroyed: an answer that
// arrives, and a time limit that runs out. Neither may touch the store, the session's step or the
// log.
TEST_F(TosStepTest, AStepGoneWhileLoadingDoesNothingMore) {
    // The answer comes after the step went: a new version, which would reset
    // the store, and a learner who accepted, who would move on.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "stalled");
        control("/__control/reset", Value::object());
        // Version "9" against the stored "3" makes a late answer visible: if it were still
        // handled, the stored version would change and the acceptance would vanish.
        serveConfiguration(terms("9", "Later terms"));
        // Answered: held back a little by the server, so that the answer
        // cannot come in before the step has gone (the server shares this
        // thread and could answer while the test waits for the request).
        fault(answered ? Value{{"mode", "delay"}, {"delayMs", 200}} : Value{{"mode", "stall"}});
        storeBefore("3", {learner()});
        log.records.clear();
        auto scope = makeLearnerScope();
        startStep(*scope);
        // A reply in flight proves that the step is destroyed in the middle of its request, not
        // before it or after it.
        QNetworkReply* reply = testsupport::replyInFlight(*network);
        ASSERT_NE(reply, nullptr);
        ASSERT_TRUE(testsupport::waitUntilSent(*network));
        controller.reset();
        if (answered) {
            // The manager's list of replies empties once the answer has come in and the reply
            // object is deleted, so the checks do not run too early.
            ASSERT_TRUE(testsupport::waitUntil([&] { return network->findChildren<QNetworkReply*>().isEmpty(); }));
        } else {
            // The stalled request is taken past the HTTP limit, which the test above places within
            // 11 s.
            window.scheduler.advance(11s);
        }
        // One more second lets leftover timed work run, since the checks below are about things
        // that must not happen.
        window.scheduler.advance(1s);
        EXPECT_EQ(ClassroomAuthorizationStorage::readVersion(&store), "3");
        EXPECT_TRUE(ClassroomAuthorizationStorage::hasAccepted(&store, learner()));
        EXPECT_EQ(scope->classroom().state().step, ClassroomStep::tos);
        EXPECT_FALSE(log.has(TosStepController::kFetchFailedMessage));
        scope.reset();
    }
    EXPECT_TRUE(uncaught.empty());
}

// Agreeing needs two conditions in order: the end of the text reached, then the box ticked. Each
// is tried without the other, and only then both together.
TEST_F(TosStepTest, OnlyAReadAndTickedConsentAgreesAndTheAcceptanceIsStoredWithoutWaiting) {
    auto scope = makeLearnerScope();
    TosStepController& step = startStep(*scope);
    ASSERT_TRUE(settled(step, *scope));
    ASSERT_FALSE(step.isLoading());

    // Before the end: the box ignores clicks, Agree does nothing.
    step.setChecked(true);
    EXPECT_FALSE(step.isChecked());
    step.agree();
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::tos);

    step.reachEnd();
    EXPECT_TRUE(step.hasReachedEnd());
    // Reaching the end unlocks the box but does not tick it; the earlier click, made too soon, is
    // not remembered either.
    step.agree();
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::tos) << "not ticked";
    step.setChecked(true);
    step.setChecked(false);
    EXPECT_FALSE(step.isChecked()) << "unticking while read";
    step.setChecked(true);
    EXPECT_TRUE(step.isChecked());

    step.agree();
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::permission) << "moves on at once";
    // The step has already moved on, so the write is awaited separately; an immediate read could
    // come before it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ClassroomAuthorizationStorage::hasAccepted(&store, learner()); }));
    EXPECT_EQ(scope->leaves, 0);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(TosStepTest, DecliningLeavesTheClassroomAndAFailedLeaveIsLoggedAndToasted) {
    // The failing case runs last because the toaster is not cleared between the rows; the other
    // way round, its toast could still be found in the row that expects none.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing leave" : "leave");
        log.records.clear();
        auto scope = makeLearnerScope();
        if (fails) scope->leaveError = "room exit failed";
        TosStepController& step = startStep(*scope);
        ASSERT_TRUE(settled(step, *scope));
        step.decline();
        // The leave is counted in both rows, so a failing leave is one that was tried and not one
        // that was skipped.
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->leaves == 1; }));
        // No time passes, but work that is due gets a turn before the log and the toasts are read.
        window.scheduler.advance(0ms);
        EXPECT_EQ(log.has(TosStepController::kDeclineFailedMessage), fails);
        bool toasted = false;
        for (const auto& t : toaster.toasts())
            toasted = toasted || t.item.message == locale.t().classroom.layout.leaveFailed();
        EXPECT_EQ(toasted, fails) << "the user, left on the terms, is told";
        // Declining must not leave an acceptance behind, even when the leave fails and the user
        // stays on the terms.
        EXPECT_FALSE(ClassroomAuthorizationStorage::hasAccepted(&store, learner()));
        controller.reset();
        scope.reset();
    }
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
