// Screen share: which capture source a capture id or the default rules
// select, the SDK calls of a start and a stop, and what the listeners hear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using trtc::TRTCScreenCaptureSourceInfo;
using trtc::TRTCScreenCaptureSourceType;
using trtcenginetest::EngineTest;

// The main flag is what the default rules look at: a screen with false is taken ahead of one with
// true, whatever their order in the list. The id is repeated in the name, so screen 2 is "Display
// 2".
TRTCScreenCaptureSourceInfo screenSource(std::int64_t id, bool main) {
    TRTCScreenCaptureSourceInfo s;
    s.type = TRTCScreenCaptureSourceType::screen;
    s.sourceId = id;
    s.sourceName = "Display " + std::to_string(id);
    s.isMainScreen = main;
    return s;
}

// The minimized flag matters to the default rules, which pass over such a window. A lookup by
// capture id ignores it, so a minimized window can still be selected by its number.
TRTCScreenCaptureSourceInfo windowSource(std::int64_t id, bool minimized = false) {
    TRTCScreenCaptureSourceInfo s;
    s.type = TRTCScreenCaptureSourceType::window;
    s.sourceId = id;
    s.sourceName = "Window " + std::to_string(id);
    s.isMinimizeWindow = minimized;
    return s;
}

// Name and flags stay at the SDK struct's defaults; type and id are enough for an entry that must
// be passed over.
TRTCScreenCaptureSourceInfo other(TRTCScreenCaptureSourceType type, std::int64_t id) {
    TRTCScreenCaptureSourceInfo s;
    s.type = type;
    s.sourceId = id;
    return s;
}

// The selected source as "screen 2" / "window 4242"; "" when none was.
std::string selectedSource() {
    // Reads the last selection in the call log, so a test that starts twice has to clear the log
    // in between, or an earlier selection could answer for a start that made none.
    const auto calls = trtc::test::callsNamed("selectScreenCaptureTarget");
    if (calls.empty()) return "";
    const auto& args = calls.back().args;
    // The fallback -9 is neither 0 nor 1, so a logged call without a type comes out as "other ..."
    // and cannot match an expected screen or window.
    const int type = args.value("type", -9);
    return std::string(type == 0 ? "window " : type == 1 ? "screen " : "other ") +
           std::to_string(args.value("sourceId", std::int64_t{0}));
}

// Adds nothing to the shared fixture; it gives these tests their own suite name. The engine, the
// log, the heard events and the run helper come from the base class.
class TrtcEngineScreenShareTest : public EngineTest {};

TEST_F(TrtcEngineScreenShareTest, CaptureIdAndDefaultRulesSelectTheSource) {
    struct Case {
        const char* name;
        std::vector<TRTCScreenCaptureSourceInfo> screens;
        std::vector<TRTCScreenCaptureSourceInfo> windows;
        // A null, an empty string and a string of blanks all lead to the default rules. Other text
        // must parse as a whole to a number other than zero once the blanks around it are removed.
        std::optional<std::string> captureId;
        std::string selected;  // "" with an error
        std::string error;
        // False for an id that is rejected by its text alone, such as "0", "abc" or "12x": the
        // start then fails before the SDK is asked for its sources.
        bool asksForSources;
    };
    // Default rules, traced: screens 1 (main) and 2 (not main) give screen 2; with neither of them
    // main, list order decides and gives screen 1. Windows count when no screen is listed: 5
    // minimized, 6 and 7 give window 6. An id is matched against windows alone, so 4242 listed as
    // a screen is an error.
    const Case cases[] = {
        {"no id: the only screen", {screenSource(1, true)}, {}, std::nullopt, "screen 1", "", true},
        {"blanks: default", {screenSource(1, true)}, {windowSource(4242)}, "  ", "screen 1", "", true},
        {"a display that is not main wins", {screenSource(1, true), screenSource(2, false)}, {}, "", "screen 2", "", true},
        {"first non-main display", {screenSource(1, false), screenSource(2, false)}, {}, "", "screen 1", "", true},
        {"screen before windows", {screenSource(1, true)}, {windowSource(5)}, "", "screen 1", "", true},
        {"first window not minimized", {}, {windowSource(5, true), windowSource(6), windowSource(7)}, "", "window 6", "", true},
        {"only a minimized window", {}, {windowSource(5, true)}, "", "", "No available screen capture source.", true},
        {"nothing at all", {}, {}, "", "", "No available screen capture source.", true},
        {"unknown and custom sources are never chosen",
         {},
         {other(TRTCScreenCaptureSourceType::unknown, 3), other(TRTCScreenCaptureSourceType::custom, 4)},
         "",
         "",
         "No available screen capture source.",
         true},
        {"training window by id", {screenSource(1, true)}, {windowSource(41), windowSource(4242)}, "4242", "window 4242", "", true},
        {"id with blanks around", {screenSource(1, true)}, {windowSource(4242)}, " 4242 ", "window 4242", "", true},
        {"minimized training window still matches", {}, {windowSource(4242, true)}, "4242", "window 4242", "", true},
        {"id listed only as a screen",
         {screenSource(4242, false)},
         {},
         "4242",
         "",
         "Cannot find training app window screen share source.",
         true},
        {"id of no window", {screenSource(1, true)}, {windowSource(5)}, "77", "",
         "Cannot find training app window screen share source.", true},
        {"zero", {screenSource(1, true)}, {windowSource(0)}, "0", "", "Training app window screen share source is not ready.",
         false},
        {"not a number", {screenSource(1, true)}, {}, "abc", "",
         "Training app window screen share source is not ready.", false},
        {"trailing text", {screenSource(1, true)}, {windowSource(12)}, "12x", "",
         "Training app window screen share source is not ready.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up and torn down by hand around each row, so sources, call log and
        // running capture from one row cannot reach the next.
        SetUp();
        // The source lists are put in place before the start, which reads them when it asks the
        // SDK for its sources.
        trtc::test::setCaptureScreens(c.screens);
        trtc::test::setCaptureWindows(c.windows);
        initialized();
        auto out = run(engine->startLocalScreenShare(c.captureId, std::nullopt));
        // An expected "" means that no selection call was made at all, so the error rows also
        // check that the SDK was given no target.
        EXPECT_EQ(selectedSource(), c.selected);
        EXPECT_EQ(!trtc::test::callsNamed("getScreenCaptureSources").empty(), c.asksForSources);
        if (c.error.empty()) {
            EXPECT_FALSE(out->error) << out->errorMessage();
            EXPECT_TRUE(trtc::test::screenCaptureRunning());
        } else {
            const auto error = out->errorAs<app::TrtcOperationError>();
            // Has to stop the test on failure, because the next lines dereference the optional.
            ASSERT_TRUE(error.has_value()) << out->errorMessage();
            EXPECT_EQ(error->message(), c.error);
            // The action tells which path failed. The default rules finding nothing report "select
            // screen capture target"; a capture id that is malformed or matches no window reports
            // "select desktop screen share target".
            EXPECT_EQ(error->action(), c.error == "No available screen capture source."
                                           ? "select screen capture target"
                                           : "select desktop screen share target");
            EXPECT_EQ(error->platform(), app::TrtcOperationErrorPlatform::native);
            // A failed selection ends the operation, so capture is not started on whatever target
            // the SDK had before.
            EXPECT_THAT(trtc::test::callsNamed("startScreenCapture"), IsEmpty());
        }
        TearDown();
    }
}

TEST_F(TrtcEngineScreenShareTest, StartMakesItsSdkCallsInOrder) {
    trtc::test::setCaptureScreens(std::vector<TRTCScreenCaptureSourceInfo>{screenSource(1, true)});
    initialized();
    auto out = run(engine->startLocalScreenShare(std::nullopt, std::nullopt));
    ASSERT_FALSE(out->error) << out->errorMessage();
    const auto calls = sdkCalls();
    // The size is asserted first because the checks below index up to calls[4].
    ASSERT_EQ(calls.size(), 5u) << testing::PrintToString(calls);
    EXPECT_EQ(calls[0],
              R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"screenEncodingAspectRatio":0}})");
    EXPECT_EQ(calls[1], R"(getScreenCaptureSources {"thumbWidth":160,"thumbHeight":90,"iconWidth":32,"iconHeight":32})");
    // The arguments are looked up by call name and then compared as dumped text, so the order of
    // the keys counts as well as their values.
    const auto select = trtc::test::callsNamed("selectScreenCaptureTarget").at(0).args;
    EXPECT_EQ(select.at("rect").dump(), R"({"left":0,"top":0,"right":0,"bottom":0})");
    EXPECT_EQ(select.at("property").dump(),
              R"({"enableCaptureMouse":true,"enableHighLight":true,"enableHighPerformance":true,)"
              R"("highLightColor":0,"highLightWidth":0,"enableCaptureChildWindow":false})");
    const auto capture = trtc::test::callsNamed("startScreenCapture").at(0).args;
    // The start was given no view id: the SDK receives 0 for it, while the log line checked at the
    // end writes null.
    EXPECT_EQ(capture.at("viewId"), 0);
    // Stream type 2 is the number the engine uses for screen share; the camera is sent as 0.
    EXPECT_EQ(capture.at("streamType"), 2);
    EXPECT_FALSE(capture.at("encParam").is_null());
    // The second encoder call comes last, after capture has started. A prefix and the stream type
    // are compared, which leaves its other parameters free to change without breaking this test.
    EXPECT_THAT(calls[4], testing::StartsWith(R"(callExperimentalAPI {"api":"setVideoEncodeParamEx")"));
    EXPECT_THAT(calls[4], testing::HasSubstr(R"("streamType":2)"));
    EXPECT_TRUE(log.has("TrtcEngineNative.startLocalScreenShare: viewId=null, captureId=null"));
}

TEST_F(TrtcEngineScreenShareTest, TheApplicationsOwnWindowIsFoundByItsNativeId) {
    // The window must outlive the first start, since its native id has to be found among the
    // sources while it exists.
    QWindow own;
    own.setTitle("Training");
    own.resize(320, 200);
    own.show();
    initialized();
    // Asking for winId makes Qt create the native window if there is none yet. The number is
    // passed on as decimal text, the form in which a capture id arrives.
    const std::string id = std::to_string(static_cast<std::int64_t>(own.winId()));
    auto out = run(engine->startLocalScreenShare(id, std::nullopt));
    ASSERT_FALSE(out->error) << out->errorMessage();
    EXPECT_EQ(selectedSource(), "window " + id);
    // Without an id the default rules pick one of the process's screens.
    trtc::test::clearCallLog();
    // Starts again without a stop in between, and this is expected to succeed too.
    out = run(engine->startLocalScreenShare(std::nullopt, std::nullopt));
    ASSERT_FALSE(out->error) << out->errorMessage();
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    // The screen's number depends on the machine that runs the test, so the prefix alone is
    // compared.
    EXPECT_THAT(selectedSource(), testing::StartsWith("screen "));
}

TEST_F(TrtcEngineScreenShareTest, StopAnnouncesOnlyWhenACaptureRan) {
    trtc::test::setCaptureScreens(std::vector<TRTCScreenCaptureSourceInfo>{screenSource(1, true)});
    initialized();
    // Nothing shared: the SDK is still asked to stop, nobody hears anything.
    auto out = run(engine->stopLocalScreenShare());
    ASSERT_FALSE(out->error) << out->errorMessage();
    // The exact list shows that stopping while idle makes this one SDK call and nothing more.
    EXPECT_THAT(sdkCalls(), ElementsAre("stopScreenCapture {}"));
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_TRUE(log.has("TrtcEngineNative.stopLocalScreenShare"));

    out = run(engine->startLocalScreenShare(std::nullopt, std::nullopt));
    ASSERT_FALSE(out->error) << out->errorMessage();
    EXPECT_THAT(heard, ElementsAre("onScreenShareStarted()"));
    // Drops the start event, so the next match covers just what the stop announces.
    heard.clear();
    out = run(engine->stopLocalScreenShare());
    ASSERT_FALSE(out->error) << out->errorMessage();
    // A stop requested by the application also raises the "by system" event, and it comes before
    // the plain one. Listeners therefore cannot take that event as proof that the system ended the
    // share.
    EXPECT_THAT(heard, ElementsAre("onScreenShareStoppedBySystem()", "onScreenShareStopped()"));
    EXPECT_FALSE(trtc::test::screenCaptureRunning());
}

// The initialize step is left out on purpose. Both operations report the missing cloud through the
// task's error, with the same text.
TEST_F(TrtcEngineScreenShareTest, OperationsFailBeforeInitialize) {
    auto out = run(engine->startLocalScreenShare(std::nullopt, std::nullopt));
    EXPECT_EQ(out->errorMessage(), "TRTCCloud is not initialized");
    out = run(engine->stopLocalScreenShare());
    EXPECT_EQ(out->errorMessage(), "TRTCCloud is not initialized");
}

}  // namespace
