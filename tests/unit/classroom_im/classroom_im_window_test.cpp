// A coach and a learner as two windows with their own runtimes in one
// process, each with the holders made from its window's services, meeting on
// the local back end's IM service: the shared state they change, the
// learner's presence reaching the coach, and sends without a connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "embedder/window.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"
#include "testsupport/im_cubit_client.h"
#include "im_service.h"
#include "main.h"
#include "runtime/classroom_services.h"
#include "testsupport/error_text.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using namespace std::chrono_literals;
using app::AppPresence;
using app::ClassroomTrainingAppSize;
using app::ImConnectionStatus;
using imcubit::Json;
using testing::HasSubstr;

// One participant's window: its runtime and the holders made from it.
struct Participant {
    // Null until open() has run; TearDown skips a participant whose window was never opened.
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    // Declared before presence, which is built on *im: members go in reverse order, so presence is
    // destroyed while im still exists.
    std::unique_ptr<app::ClassroomImCubit> im;
    std::unique_ptr<app::ClassroomPresenceCubit> presence;
    std::vector<app::LogRecord> records;

    // The cast is unchecked, so it holds only while the start options give the runtime a virtual
    // scheduler.
    async::VirtualScheduler& scheduler() const { return static_cast<async::VirtualScheduler&>(runtime->scheduler()); }
    // Runs inside the runtime's own async context. The ASSERTs return from this helper alone, so
    // after a failure the calling test still goes on to its next line.
    void connect() {
        async::Context::Scope scope(runtime->async());
        auto outcome = testsupport::watch(im->connect(true));
        ASSERT_TRUE(testsupport::settle(outcome));
        // The end of connect() is not enough to go on with: the tests send right afterwards, so
        // the group and the connection must both be up first.
        ASSERT_TRUE(testsupport::waitUntil([&] { return im->state().isGroupInitialized && im->isConnected(); }));
    }
};

class ClassroomImWindowTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system pick a free port; the entry below reads the real one back through
        // backend.port().
        ASSERT_TRUE(backend.listen(0));
        // One entry serves both windows and tells them apart by id: 0 gets the coach's directory,
        // any other id the learner's. The coach must therefore be the main window, opened first.
        registry.setEntry([this](embedder::WindowEngine& w) {
            app::StartOptions options =
                testsupport::isolatedStartOptions(w.id() == 0 ? coachDir.path() : learnerDir.path());
            options.services.apiBaseUrl = testsupport::loopback(backend.port());
            options.services.imEndpoint = testsupport::loopback(backend.port(), "ws");
            app::main(w, options);
        });
        open(coach, registry.createMainWindow(), imcubit::kCoach);
        open(learner, registry.createWindow(QString(), true), imcubit::kLearner);
    }
    void open(Participant& p, embedder::WindowEngine& window, const imcubit::Member& member) {
        // Stored before anything can fail, so TearDown still destroys this window when a later
        // step of open() gives up.
        p.window = &window;
        // This task has to finish before the runtime is asked for; the null check two lines on
        // relies on it.
        testsupport::runTask(app::windowKindOf(window));
        p.runtime = app::AppRuntime::of(window);
        ASSERT_NE(p.runtime, nullptr);
        // The sink keeps a reference to p, so p must stay at its address until the window is gone.
        // The fixture's own members do.
        p.runtime->logger().addSink([&p](const app::LogRecord& r) { p.records.push_back(r); });
        async::Context::Scope scope(p.runtime->async());
        p.im = std::make_unique<app::ClassroomImCubit>(imcubit::paramsOf(member),
                                                       app::classroomImCubitServices(*p.runtime));
        // Made after im because it takes *p.im. The callback writes lifecycle changes into the
        // same records as the log, so no outside reporter is called.
        p.presence = std::make_unique<app::ClassroomPresenceCubit>(
            *p.im, app::classroomPresenceCubitServices(*p.runtime, [&p](bool background) {
                p.records.push_back({app::LogLevel::info, "test", background ? "to background" : "to foreground"});
            }));
    }
    // The holders go before their window, since they were made from its runtime's services, and
    // presence goes before the im it refers to.
    void TearDown() override {
        for (Participant* p : {&learner, &coach}) {
            if (!p->window) continue;
            p->presence.reset();
            p->im.reset();
            // Copied first, because the window pointer is no longer usable once destroyWindow has
            // run.
            const auto id = p->window->id();
            ASSERT_TRUE(testsupport::destroyAndWait(p->window, [&] { registry.destroyWindow(id); }));
        }
    }

    // The state frames (type 101) one user sent, as JSON.
    std::vector<Json> stateFramesOf(const std::string& userId) {
        std::vector<Json> out;
        for (const auto& f : backend.im().framesOf("room-2077")) {
            // Direction "in" marks what the service took in from a user, so copies passed on to
            // the other participant are not counted.
            if (f["direction"] != "in" || f["userId"] != userId) continue;
            const Json frame = Json::parse(f["text"].get<std::string>());
            // A frame without a _type reads as 0 and is left out.
            if (frame.value("_type", 0) == 101) out.push_back(frame);
        }
        return out;
    }

    // Members are destroyed from the bottom up: the participants, the registry, the back end, and
    // last the directories the runtimes were started on.
    QTemporaryDir coachDir;
    QTemporaryDir learnerDir;
    backend::Backend backend;
    embedder::WindowRegistry registry;
    Participant coach;
    Participant learner;
};

TEST_F(ClassroomImWindowTest, TwoWindowsShareTheTrainingStateAndTheLearnersPresence) {
    coach.connect();
    learner.connect();

    {
        async::Context::Scope scope(coach.runtime->async());
        // Called twice on purpose: the second call finds the training already started and must
        // send nothing, which the count of one coach frame below checks.
        coach.im->markTrainingStarted();
        coach.im->markTrainingStarted();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner.im->state().state.isTrainingStarted == true; }));
    // This needs the whole round trip: the start reaches the learner, its reporter sends a
    // baseline, and the service carries that to the coach.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return coach.im->state().state.studentPresence == AppPresence::foreground; }));
    EXPECT_TRUE(learner.presence->state().isReporting);
    EXPECT_FALSE(coach.presence->state().isReporting);
    ASSERT_EQ(stateFramesOf("coach-7").size(), 1u);
    EXPECT_EQ(stateFramesOf("coach-7")[0].dump(), R"({"_type":101,"isTrainingStarted":true})");

    // Periodic reports on the learner's own virtual time.
    learner.scheduler().advance(5s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return stateFramesOf("learner-9").size() == 2; }));

    {
        async::Context::Scope scope(coach.runtime->async());
        // A ratio of 5 is cut to 2.5, both in the coach's state and in the frame the learner gets.
        coach.im->setTrainingAppSizeCustom(true, 5);
    }
    EXPECT_EQ(coach.im->state().localTrainingAppSize, ClassroomTrainingAppSize::custom);
    EXPECT_EQ(coach.im->state().state.trainingAppSizeCustomAspectRatio, 2.5);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return learner.im->state().state.trainingAppSize == ClassroomTrainingAppSize::custom; }));
    EXPECT_EQ(learner.im->state().state.trainingAppSizeCustomAspectRatio, 2.5);
    EXPECT_EQ(stateFramesOf("coach-7").back().dump(),
              R"({"_type":101,"trainingAppSize":"custom","trainingAppSizeCustomAspectRatio":2.5})");

    // The same layout again sends nothing.
    {
        async::Context::Scope scope(coach.runtime->async());
        // 3 is cut to 2.5 as well, equal to the layout already shared, so the coach stays at 2
        // frames: the start and the first layout.
        coach.im->setTrainingAppSizeCustom(true, 3);
    }
    EXPECT_EQ(stateFramesOf("coach-7").size(), 2u);

    // No token the service issued reaches either window's log.
    for (const Participant* p : {&coach, &learner})
        for (const auto& r : p->records) {
            EXPECT_THAT(r.message, testing::Not(HasSubstr("im-token-")));
            EXPECT_THAT(r.error, testing::Not(HasSubstr("im-token-")));
        }
}

TEST_F(ClassroomImWindowTest, SendsWithoutAConnectionRaiseAndLeaveTheSharedStateAsItWas) {
    coach.connect();
    {
        async::Context::Scope scope(coach.runtime->async());
        testsupport::runTask(coach.im->disconnect());
    }
    ASSERT_EQ(coach.im->state().status, ImConnectionStatus::disconnected);
    // A copy, not a reference, so the comparison after the failed sends is against the values from
    // before them.
    const app::ClassroomImState before = coach.im->state().state;

    async::Context::Scope scope(coach.runtime->async());
    app::ClassroomImState delta;
    delta.didEnterRoom = true;
    EXPECT_THROW(coach.im->syncState(delta), app::ImStateError);
    // The call raises, yet the local layout keeps custom and 1.2 while the shared state stays as
    // it was. 1.2 is under the 2.5 limit and so is not changed.
    EXPECT_THROW(coach.im->setTrainingAppSizeCustom(true, 1.2), app::ImStateError);
    EXPECT_EQ(coach.im->state().state.toJson(), before.toJson());
    EXPECT_EQ(coach.im->state().localTrainingAppSize, ClassroomTrainingAppSize::custom);
    EXPECT_EQ(coach.im->state().localTrainingAppSizeCustomAspectRatio, 1.2);
    EXPECT_THROW(coach.im->sendNormalMessage(Json{{"kind", "quality"}}), app::ImStateError);
    bool skippedLine = false;
    // rfind with position 0 tests for a prefix, so whatever follows the fixed sentence in the log
    // line does not matter.
    for (const auto& r : coach.records)
        if (r.message.rfind("Skipped a classroom IM state update because the IM is not connected. ", 0) == 0)
            skippedLine = true;
    EXPECT_TRUE(skippedLine);
}

}  // namespace
