// The debug panel's texts for the link's parameters and the resources it is
// given, and its copy buttons.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "testsupport/recording_view_fixture.h"

namespace recordingview {
namespace {

// The ids here are what a resource's userId is matched against: "coach-1" brings the coach's role
// and name, "learner-1" the learner's, and another id brings neither. The expected texts below
// rest on these values, so a change here has to be carried into them.
app::RecordingParams linkParams() {
    app::RecordingParams p;
    p.appId = "app-1";
    p.bizId = "order-7";
    p.durationMinutes = 45;
    p.teacherId = "coach-1";
    p.teacherName = "Lin";
    p.studentId = "learner-1";
    p.studentName = "Mia";
    return p;
}

// Sets just the id, address, user and track type. The other fields stay as the struct makes them,
// and the panel is expected to show those as "—" unless a test fills them in.
app::RecordingResource resource(std::string id, std::optional<std::string> user, app::RecordingTrackType type) {
    app::RecordingResource r;
    r.id = std::move(id);
    // Built from r.id because id was moved from on the line above, so its value can no longer be
    // relied on.
    r.videoResource = "http://media.test/" + r.id + ".mp4";
    r.userId = std::move(user);
    r.trackType = type;
    return r;
}

// Turns the fields into plain pairs, which gtest can compare and print as a whole; one EXPECT_EQ
// then checks labels, values, order and count together.
std::vector<std::pair<QString, QString>> fields(const std::vector<app::RecordingDebugField>& list) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& f : list) out.emplace_back(f.label, f.value);
    return out;
}

// With an empty list the heading still carries its count, 0, and copyAllText is absent rather than
// an empty string, so a caller has to test for its presence.
TEST(RecordingDebugPanelContent, WithoutResourcesItShowsTheLinkAndNoStreams) {
    const auto c = app::recordingDebugPanelContent(linkParams(), {}, app::buildSync(app::AppLocale::en));
    using F = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(fields(c.basic), (F{{"App ID", "app-1"}, {"Training ID", "order-7"}, {"Standard Duration", "45 min"}}));
    EXPECT_EQ(c.coach.role, "Coach");
    EXPECT_EQ(c.coach.name, "Lin");
    EXPECT_EQ(c.learner.role, "User");
    EXPECT_EQ(c.learner.userId, "learner-1");
    EXPECT_EQ(c.streamsHeading, "Video Streams (0)");
    EXPECT_FALSE(c.copyAllText.has_value());
    EXPECT_TRUE(c.streams.empty());
}

// The three resources cover the three outcomes of matching the user: the coach with the optional
// details filled in, the learner, and a stranger with hardly anything set.
TEST(RecordingDebugPanelContent, EachStreamHasItsRoleNameFieldsAndKeys) {
    using Type = app::RecordingTrackType;
    auto full = resource("r1", "coach-1", Type::audioVideo);
    full.roomId = "room-1";
    full.trainingOrderId = "order-7";
    full.mediaId = "main";
    full.fileId = "f-1";
    full.cacheFile = "c-1";
    // The apostrophes merely group the digits; the panel is expected to print the plain number,
    // "1700000000000", and not a formatted date.
    full.startTimeStamp = 1'700'000'000'000;
    full.endTimeStamp = 1'700'000'060'000;
    auto bare = resource("r3", "stranger", Type::unknown);
    // Set but empty, unlike mediaId, which nothing here sets: both must come out as "—".
    bare.fileId = "";
    const std::vector<app::RecordingResource> list = {full, resource("r2", "learner-1", Type::audio), bare};
    const auto c = app::recordingDebugPanelContent(linkParams(), list, app::buildSync(app::AppLocale::en));

    EXPECT_EQ(c.streamsHeading, "Video Streams (3)");
    ASSERT_TRUE(c.copyAllText.has_value());
    // One address per line in the order of the list, with a newline between them and none after
    // the last.
    EXPECT_EQ(*c.copyAllText, "http://media.test/r1.mp4\nhttp://media.test/r2.mp4\nhttp://media.test/r3.mp4");
    ASSERT_EQ(c.streams.size(), 3u);
    using F = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(c.streams[0].heading, "Video Stream 1");
    // The key counts from 0 while the heading counts from 1: the first stream is "Video Stream 1"
    // with a key ending in 0, the third "Video Stream 3" with a key ending in 2.
    EXPECT_EQ(c.streams[0].copyKey, "copy-recording-url-0");
    EXPECT_EQ(fields(c.streams[0].fields), (F{{"Resource ID", "r1"},
                                               {"Role", "Coach"},
                                               {"Name", "Lin"},
                                               {"User ID", "coach-1"},
                                               {"Room ID", "room-1"},
                                               {"Training ID", "order-7"},
                                               {"Track Type", "Audio/Video (audioVideo)"},
                                               {"Media ID", "main"},
                                               {"File ID", "f-1"},
                                               {"Cache File", "c-1"},
                                               {"Start Timestamp", "1700000000000"},
                                               {"End Timestamp", "1700000060000"}}));
    EXPECT_EQ(c.streams[0].url, "http://media.test/r1.mp4");
    // The learner's, then one of neither: unknown, and "—" for what is absent or empty.
    EXPECT_EQ(fields(c.streams[1].fields)[1], std::make_pair(QString("Role"), QString("User")));
    EXPECT_EQ(fields(c.streams[1].fields)[2], std::make_pair(QString("Name"), QString("Mia")));
    // Index 6 follows the order of the full list above, where 0 is the resource id, 1 the role and
    // 2 the name. A field inserted before it would shift these indices, here and in the Chinese
    // test.
    EXPECT_EQ(fields(c.streams[1].fields)[6], std::make_pair(QString("Track Type"), QString("Audio (audio)")));
    EXPECT_EQ(c.streams[2].heading, "Video Stream 3");
    EXPECT_EQ(c.streams[2].copyKey, "copy-recording-url-2");
    EXPECT_EQ(fields(c.streams[2].fields), (F{{"Resource ID", "r3"},
                                               {"Role", "Unknown"},
                                               {"Name", "Unknown user"},
                                               {"User ID", "stranger"},
                                               {"Room ID", "—"},
                                               {"Training ID", "—"},
                                               {"Track Type", "Unknown (unknown)"},
                                               {"Media ID", "—"},
                                               {"File ID", "—"},
                                               {"Cache File", "—"},
                                               {"Start Timestamp", "—"},
                                               {"End Timestamp", "—"}}));
}

// The user matches neither the coach nor the learner, so the fallback texts are the ones
// translated. The track type keeps its raw name, "video", beside the translated one.
TEST(RecordingDebugPanelContent, InChineseTheRolesAndTrackTypesAreTranslated) {
    const auto c = app::recordingDebugPanelContent(
        linkParams(), {resource("r1", "nobody", app::RecordingTrackType::video)}, app::buildSync(app::AppLocale::zhHans));
    EXPECT_EQ(c.streamsHeading, QString::fromUtf8("视频流信息（1）"));
    EXPECT_EQ(c.streams[0].fields[1].value, QString::fromUtf8("未知"));
    EXPECT_EQ(c.streams[0].fields[2].value, QString::fromUtf8("未知用户"));
    EXPECT_EQ(c.streams[0].fields[6].value, QString::fromUtf8("视频（video）"));
    EXPECT_EQ(c.basic[2].value, QString::fromUtf8("45 分钟"));
}

class RecordingDebugPanelCopyTest : public RecordingViewFixture {};

// The newline in the text shows that it reaches the clipboard unchanged, and the count of exactly
// one toast would catch a copy that reports itself twice.
TEST_F(RecordingDebugPanelCopyTest, ACopyPutsTheTextOnTheClipboardThenToasts) {
    app::RecordingDebugPanelController panel(viewServices());
    panel.mount();
    panel.copy("http://a\nhttp://b", "All URLs copied");
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://a\nhttp://b");
    EXPECT_EQ(toastsOf(app::ToastType::success, "All URLs copied"), 1u);
}

}  // namespace
}  // namespace recordingview
