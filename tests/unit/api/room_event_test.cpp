/*
 * Checks room events in both directions, along with the id helpers and user types they sit beside.
 * On the way out, an extra is built, withExtra picks the event type from it, and toJson gives the
 * wire text. On the way in, fromJson either throws, which drops the event, or reports a bad extra
 * through a callback and keeps the event without it. Refusals are compared by their message text,
 * so a reworded error breaks these tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "feature/apis/api_json.h"
#include "feature/apis/tavrin_room_event.h"
#include "feature/apis/tavrin_user_type.h"
#include "core/i18n/locale_settings.h"

using namespace std::chrono_literals;
using app::TavrinApiPostEventInfo;
using app::TavrinApiRoomEventData;
using app::TavrinRoomConfigChangedExtra;
using app::TavrinRoomEventConfigKey;
using app::TavrinRoomEventType;
using app::TavrinRoomNetworkDegradedTillEndExtra;
using app::TavrinRoomNetworkQualityExtra;
using app::TavrinRoomNetworkStatisticsSample;
using app::TavrinUserType;
using Q = app::TavrinRoomNetworkQuality;
using json::Value;

namespace {

// The extra 999 us lie just under the next millisecond. Serialising must cut them off and give
// 1714528860123; rounding to the nearest would give 1714528860124 and fail the wire texts below.
const app::EventTime kAt{std::chrono::milliseconds(1714528860123) + 999us};

// Turns success and failure into one comparable text: what() of the exception, or "no error" when
// fn returns. Something thrown that is not a std::exception passes through and fails the calling
// test.
std::string messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Reaching or leaving "down" outranks the plain better-or-worse comparison. So bad to down is a
// disconnect, not a degradation, and down to excellent is a recovery, not an improvement. Between
// the other grades the order decides: excellent to veryBad is degraded, poor to good improved.
TEST(RoomEventBuild, WithExtraDerivesTheTypeFromTheChange) {
    struct Case {
        Q from, to;
        TavrinRoomEventType expected;
    };
    const std::vector<Case> cases = {
        {Q::good, Q::poor, TavrinRoomEventType::networkQualityDegraded},
        {Q::poor, Q::good, TavrinRoomEventType::networkQualityImproved},
        {Q::bad, Q::down, TavrinRoomEventType::networkDisconnected},
        {Q::down, Q::excellent, TavrinRoomEventType::networkRecovered},
        {Q::excellent, Q::veryBad, TavrinRoomEventType::networkQualityDegraded},
    };
    for (const auto& c : cases) {
        const auto item = TavrinApiPostEventInfo::withExtra("e", TavrinRoomNetworkQualityExtra(c.from, c.to), kAt);
        EXPECT_EQ(item.type, c.expected) << Q(c.from).toString() << " -> " << Q(c.to).toString();
    }
    // No from/to pair of grades exists here, so the kind of extra settles the type, even with a
    // quality as poor as bad.
    EXPECT_EQ(TavrinApiPostEventInfo::withExtra("e", TavrinRoomNetworkDegradedTillEndExtra(Q::bad), kAt).type,
              TavrinRoomEventType::networkDegradedTillEnd);
    EXPECT_EQ(TavrinApiPostEventInfo::withExtra(
                  "e", TavrinRoomConfigChangedExtra(TavrinRoomEventConfigKey::cameraDevice, "a", "b"), kAt)
                  .type,
              TavrinRoomEventType::configChanged);
}

TEST(RoomEventBuild, RefusesNoChangeAndSamplesOnAWorseningWithExactTexts) {
    // One sample in field order: offset 0 ms, round trip 120 ms, uplink loss 3 percent, and no
    // downlink figure.
    const std::vector<TavrinRoomNetworkStatisticsSample> samples = {{0, 120, 3, std::nullopt}};
    // The constructor itself throws, so an extra with equal ends cannot come into being and
    // withExtra has no such case to classify.
    EXPECT_EQ(messageOf([] { TavrinRoomNetworkQualityExtra(Q::down, Q::down); }),
              "网络质量没有变化，不应上报事件: TavrinRoomNetworkQuality.down -> TavrinRoomNetworkQuality.down");
    // Samples describe a stretch of bad network that has ended, so they fit a change for the
    // better. Good to poor opens such a stretch and is refused when it carries them.
    EXPECT_EQ(messageOf([&] { TavrinRoomNetworkQualityExtra(Q::good, Q::poor, samples); }),
              "只有变好才能收尾一段变差区间，带指标的事件必须是从差变好: TavrinRoomNetworkQuality.good -> "
              "TavrinRoomNetworkQuality.poor");
    // Settings are compared as their encoded texts. The message shows the key by its server value,
    // DECODER_STRATEGY, whereas the quality messages above use the enumeration's own names.
    EXPECT_EQ(messageOf([] {
                  TavrinRoomConfigChangedExtra(TavrinRoomEventConfigKey::decoderStrategy, "forceHardware",
                                               "forceHardware");
              }),
              "配置项没有变化，不应上报事件: DECODER_STRATEGY forceHardware -> forceHardware");
    // The counterpart of the refusals: the same samples pass with poor to good, and good to poor
    // passes without samples. It is the combination that is refused, not either part.
    EXPECT_EQ(messageOf([&] { TavrinRoomNetworkQualityExtra(Q::poor, Q::good, samples); }), "no error");
    EXPECT_EQ(messageOf([] { TavrinRoomNetworkQualityExtra(Q::good, Q::poor); }), "no error");
    // Degraded till end has no rule: samples with any quality.
    EXPECT_EQ(messageOf([&] { TavrinRoomNetworkDegradedTillEndExtra(Q::excellent, samples); }), "no error");
}

TEST(RoomEventBuild, EncodeValueTable) {
    // A type with nothing but name(), to show that encodeValue needs no more than that from an
    // enumeration-like value.
    struct Named {
        std::string_view name() const { return "forceHardware"; }
    };
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(std::nullopt), "DEFAULT");
    // An unset optional bool must stay apart from false: unset gives "DEFAULT", false gives "OFF".
    // Testing the optional as a condition would merge the two.
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(std::optional<bool>()), "DEFAULT");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(true), "ON");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(false), "OFF");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(std::optional<bool>(true)), "ON");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(Named{}), "forceHardware");
    // The user type goes out by its name, "guardian", not by its upper-case server value.
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(TavrinUserType(TavrinUserType::guardian)), "guardian");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(3), "3");
    // A string literal converts to bool more readily than to std::string in overload resolution.
    // Without care for that, this call would take the bool path and give "ON".
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue("mic-2"), "mic-2");
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(1.5), "1.5");
    // A whole real keeps its fraction, so 2.0 stays distinguishable from the integer 2; the
    // integer 3 above has none.
    EXPECT_EQ(TavrinRoomConfigChangedExtra::encodeValue(2.0), "2.0");
}

TEST(RoomEventJson, ItemsSerialiseToTheExactWireText) {
    // Whole texts are compared, so key order and left-out keys count as much as values. An event
    // without an extra still sends "extra":{}, and a quality change without samples has no
    // "statistics" key. Unset sample figures are omitted, not sent as null: in e-3 the second
    // sample {30000, none, none, 4} becomes just offsetMs 30000 and downlinkLossPercent 4.
    const std::vector<std::pair<TavrinApiPostEventInfo, std::string>> cases = {
        {TavrinApiPostEventInfo("e-1", TavrinRoomEventType::appBackgrounded, kAt),
         R"({"eventId":"e-1","type":"APP_BACKGROUNDED","occurrenceTime":1714528860123,"extra":{}})"},
        {TavrinApiPostEventInfo::withExtra("e-2", TavrinRoomNetworkQualityExtra(Q::good, Q::veryBad), kAt),
         R"({"eventId":"e-2","type":"NETWORK_QUALITY_DEGRADED","occurrenceTime":1714528860123,)"
         R"("extra":{"from":"GOOD","to":"VERY_BAD"}})"},
        {TavrinApiPostEventInfo::withExtra(
             "e-3",
             TavrinRoomNetworkQualityExtra(Q::bad, Q::good, {{0, 420, 12, std::nullopt}, {30000, std::nullopt, std::nullopt, 4}}),
             kAt),
         R"({"eventId":"e-3","type":"NETWORK_QUALITY_IMPROVED","occurrenceTime":1714528860123,"extra":{"from":"BAD",)"
         R"("to":"GOOD","statistics":[{"offsetMs":0,"rttMs":420,"uplinkLossPercent":12},)"
         R"({"offsetMs":30000,"downlinkLossPercent":4}]}})"},
        {TavrinApiPostEventInfo::withExtra("e-4", TavrinRoomNetworkDegradedTillEndExtra(Q::poor), kAt),
         R"({"eventId":"e-4","type":"NETWORK_DEGRADED_TILL_END","occurrenceTime":1714528860123,)"
         R"("extra":{"quality":"POOR"}})"},
        {TavrinApiPostEventInfo::withExtra(
             "e-5",
             TavrinRoomConfigChangedExtra(TavrinRoomEventConfigKey::networkQosPreference,
                                          TavrinRoomConfigChangedExtra::encodeValue(std::nullopt), "smooth"),
             kAt),
         R"({"eventId":"e-5","type":"CONFIG_CHANGED","occurrenceTime":1714528860123,)"
         R"("extra":{"key":"NETWORK_QOS_PREFERENCE","from":"DEFAULT","to":"smooth"}})"},
    };
    for (const auto& [item, text] : cases) EXPECT_EQ(item.toJson().dump(), text);

    // Times before the epoch round down too.
    const TavrinApiPostEventInfo early("e", TavrinRoomEventType::appResumed, app::EventTime(-1500us));
    // -1500 us is -1.5 ms. Flooring gives -2, while a cast that truncates towards zero would give
    // -1.
    EXPECT_EQ(early.toJson()["occurrenceTime"], -2);
}

TEST(RoomEventJson, EnumerationsReadTheirServerValuesExactly) {
    EXPECT_EQ(TavrinRoomEventType::fromServerValue("NETWORK_RECOVERED"), TavrinRoomEventType::networkRecovered);
    EXPECT_EQ(TavrinRoomEventConfigKey::fromServerValue("AI_NOISE_REDUCTION"), TavrinRoomEventConfigKey::aiNoiseReduction);
    EXPECT_EQ(Q::fromServerValue("VERY_BAD"), Q::veryBad);
    // Letter case matters for these three enumerations, unlike for user types further down, which
    // accept any case.
    EXPECT_EQ(messageOf([] { TavrinRoomEventType::fromServerValue("network_recovered"); }),
              "Invalid room event type: network_recovered");
    // A leading part of a real value, here of CAMERA_DEVICE, is no match.
    EXPECT_EQ(messageOf([] { TavrinRoomEventConfigKey::fromServerValue("CAMERA"); }),
              "Invalid room event config key: CAMERA");
    EXPECT_EQ(messageOf([] { Q::fromServerValue("Good"); }), "Invalid room network quality: Good");
    // Walking values() takes in grades added there later, so a new one whose server value does not
    // read back fails here without a new case.
    for (auto v : Q::values()) EXPECT_EQ(Q::fromServerValue(Q(v).serverValue()), v);
    for (auto v : TavrinRoomEventType::values()) EXPECT_EQ(TavrinRoomEventType::fromServerValue(TavrinRoomEventType(v).serverValue()), v);
    for (auto v : TavrinRoomEventConfigKey::values()) {
        EXPECT_EQ(TavrinRoomEventConfigKey::fromServerValue(TavrinRoomEventConfigKey(v).serverValue()), v);
    }
}

// One read event: the raw JSON and what it reads as ("dropped: <error>" when
// the element fails; the extra as JSON or "none"; warnings counted, and the
// error of the last one when given).
struct ReadCase {
    // Becomes part of the test's name, so it must be unique in the list and hold letters, digits
    // and underscores.
    const char* name;
    const char* raw;
    std::string expected;
    int warnings = 0;
    // Left empty, the error text is not compared and just the number of warnings is checked, as
    // for "unknown_key_drops_extra".
    std::string warningError = {};
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside ReadCase. Without it
// a failure would print the struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RoomEventReadTest : public testing::TestWithParam<ReadCase> {};

// Flattens the outcome into one line so that a kept event, a lost extra and a dropped event
// compare alike. A bad type, time, id or msg drops the event; a bad extra costs the extra and one
// warning.
TEST_P(RoomEventReadTest, ReadsOrDropsAsTheRulesSay) {
    const auto& c = GetParam();
    int warnings = 0;
    std::string warningError;
    std::string result;
    try {
        // The callback runs while fromJson is still reading, and reading goes on after it. The
        // counter tells an extra dropped with a report from one that was simply absent, since both
        // print as "none".
        const auto event = TavrinApiRoomEventData::fromJson(Value::parse(c.raw), [&](const std::string& message, std::exception_ptr error) {
            ++warnings;
            EXPECT_THAT(message, testing::StartsWith("_parseRoomEventExtra failed: ignoring extra of TavrinRoomEventType."));
            // An exception_ptr has no text of its own; rethrowing it inside messageOf is the way
            // to its what().
            warningError = messageOf([&] { std::rethrow_exception(error); });
        });
        // The time is floored to milliseconds, so 1000.9 in the JSON shows as at=1000. The extra
        // is written back to JSON, which makes rounded sample figures visible.
        result = std::string(event.type.name()) + " id=" + event.id + " user=" + event.userId +
                 " at=" + std::to_string(std::chrono::floor<std::chrono::milliseconds>(event.occurrenceTime).time_since_epoch().count()) +
                 " extra=" + (event.extra ? app::extraToJson(*event.extra).dump() : "none");
    } catch (const std::exception& e) {
        // Caught here means the event as a whole was refused. The cases that end this way expect
        // no warning, so one failure is not reported twice.
        result = std::string("dropped: ") + e.what();
    }
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(warnings, c.warnings);
    if (!c.warningError.empty()) EXPECT_EQ(warningError, c.warningError);
}

// Sample figures round half away from zero: 12.5 gives 13, -0.5 gives -1 and -12.5 gives -13,
// where adding a half and flooring would give 0 and -12 for the negative ones. A null figure
// counts as absent. An empty or non-object extra is no error and gives no warning, while a wrong
// value inside an object gives one. With several wrong values the reading order decides which is
// named: key "X" is reported before the number in "to", and a bad "from" before bad statistics.
INSTANTIATE_TEST_SUITE_P(
    Events, RoomEventReadTest,
    testing::Values(
        ReadCase{"full", R"({"id":7,"type":"NETWORK_QUALITY_IMPROVED","occurrenceTime":1000.9,"userId":"u","extra":{"from":"BAD","to":"GOOD","statistics":[{"offsetMs":1,"rttMs":12.5}]}})",
                 R"(networkQualityImproved id=7 user=u at=1000 extra={"from":"BAD","to":"GOOD","statistics":[{"offsetMs":1,"rttMs":13}]})"},
        ReadCase{"negative_half_rounds_away", R"({"type":"NETWORK_RECOVERED","occurrenceTime":5,"extra":{"from":"DOWN","to":"POOR","statistics":[{"offsetMs":-0.5,"rttMs":-12.5,"uplinkLossPercent":null}]}})",
                 R"(networkRecovered id= user= at=5 extra={"from":"DOWN","to":"POOR","statistics":[{"offsetMs":-1,"rttMs":-13}]})"},
        ReadCase{"empty_extra_is_none", R"({"type":"NETWORK_RECOVERED","occurrenceTime":5,"extra":{}})",
                 "networkRecovered id= user= at=5 extra=none"},
        ReadCase{"extra_not_object_is_none", R"({"type":"CONFIG_CHANGED","occurrenceTime":5,"extra":"x"})",
                 "configChanged id= user= at=5 extra=none"},
        ReadCase{"app_events_have_no_extra", R"({"type":"APP_RESUMED","occurrenceTime":5,"extra":{"from":"A"}})",
                 "appResumed id= user= at=5 extra=none"},
        ReadCase{"text_rtt_drops_extra_only", R"({"type":"NETWORK_QUALITY_IMPROVED","occurrenceTime":5,"extra":{"from":"BAD","to":"GOOD","statistics":[{"offsetMs":1,"rttMs":"12"}]}})",
                 "networkQualityImproved id= user= at=5 extra=none", 1, "网络指标不是数字: 12"},
        ReadCase{"unchanged_quality_drops_extra", R"({"type":"NETWORK_QUALITY_DEGRADED","occurrenceTime":5,"extra":{"from":"BAD","to":"BAD"}})",
                 "networkQualityDegraded id= user= at=5 extra=none", 1},
        ReadCase{"unknown_key_drops_extra", R"({"type":"CONFIG_CHANGED","occurrenceTime":5,"extra":{"key":"X","from":"a","to":"b"}})",
                 "configChanged id= user= at=5 extra=none", 1},
        ReadCase{"config_absent_from_reads_empty", R"({"type":"CONFIG_CHANGED","occurrenceTime":5,"extra":{"key":"CAMERA_DEVICE","to":"cam-2"}})",
                 R"(configChanged id= user= at=5 extra={"key":"CAMERA_DEVICE","from":"","to":"cam-2"})"},
        ReadCase{"till_end_statistics_not_list", R"({"type":"NETWORK_DEGRADED_TILL_END","occurrenceTime":5,"extra":{"quality":"BAD","statistics":{}}})",
                 "networkDegradedTillEnd id= user= at=5 extra=none", 1, "网络指标不是数组: {}"},
        // Several bad keys: the first in the form's order is the one reported.
        ReadCase{"config_bad_key_before_bad_to", R"({"type":"CONFIG_CHANGED","occurrenceTime":5,"extra":{"key":"X","from":"a","to":5}})",
                 "configChanged id= user= at=5 extra=none", 1, "Invalid room event config key: X"},
        ReadCase{"config_bad_from_before_bad_to", R"({"type":"CONFIG_CHANGED","occurrenceTime":5,"extra":{"key":"CAMERA_DEVICE","from":4,"to":5}})",
                 "configChanged id= user= at=5 extra=none", 1, "from: expected string, got integer"},
        ReadCase{"till_end_bad_quality_before_bad_statistics", R"({"type":"NETWORK_DEGRADED_TILL_END","occurrenceTime":5,"extra":{"quality":"NOPE","statistics":3}})",
                 "networkDegradedTillEnd id= user= at=5 extra=none", 1, "Invalid room network quality: NOPE"},
        ReadCase{"quality_bad_from_before_bad_statistics", R"({"type":"NETWORK_RECOVERED","occurrenceTime":5,"extra":{"from":"NOPE","to":"GOOD","statistics":3}})",
                 "networkRecovered id= user= at=5 extra=none", 1, "Invalid room network quality: NOPE"},
        ReadCase{"lower_case_type", R"({"type":"network_recovered","occurrenceTime":5})",
                 "dropped: Invalid room event type: network_recovered"},
        ReadCase{"missing_type", R"({"occurrenceTime":5})", "dropped: Invalid room event type: "},
        ReadCase{"text_time", R"({"type":"APP_RESUMED","occurrenceTime":"5"})",
                 "dropped: occurrenceTime: expected number, got string"},
        ReadCase{"bool_id", R"({"type":"APP_RESUMED","occurrenceTime":5,"id":true})", "dropped: Invalid ID type: boolean"},
        ReadCase{"number_msg", R"({"type":"APP_RESUMED","occurrenceTime":5,"msg":3})",
                 "dropped: msg: expected string, got integer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoomEventJson, SampleFailuresNameWhatIsWrong) {
    // Reads a single sample directly, without the event around it, so the error arrives as an
    // exception and not as a warning.
    const auto read = [](const char* raw) {
        return messageOf([&] { TavrinRoomNetworkStatisticsSample::fromJson(Value::parse(raw)); });
    };
    EXPECT_EQ(read("[1]"), "网络指标采样点不是对象: [1]");
    // The offset is the one figure a sample cannot do without. Absent or given as text, it yields
    // the same "missing offset" message with the sample quoted, whereas a wrong optional figure is
    // quoted alone.
    EXPECT_EQ(read(R"({"rttMs":1})"), R"(网络指标采样点缺少偏移: {"rttMs":1})");
    EXPECT_EQ(read(R"({"offsetMs":"0"})"), R"(网络指标采样点缺少偏移: {"offsetMs":"0"})");
    EXPECT_EQ(read(R"({"offsetMs":0,"downlinkLossPercent":true})"), "网络指标不是数字: true");
    // A text shows as itself, without JSON quotes.
    EXPECT_EQ(read(R"({"offsetMs":0,"rttMs":"12"})"), "网络指标不是数字: 12");
    EXPECT_EQ(read(R"("x")"), "网络指标采样点不是对象: x");
    // Called directly, readRoomEventExtra throws; turning that into a warning is the part fromJson
    // adds.
    EXPECT_EQ(messageOf([] { app::readRoomEventExtra(TavrinRoomEventType::networkDegradedTillEnd,
                                                     Value::parse(R"({"quality":"BAD","statistics":3})")); }),
              "网络指标不是数组: 3");
    EXPECT_EQ(messageOf([] { app::readRoomEventExtra(TavrinRoomEventType::networkDegradedTillEnd,
                                                     Value::parse(R"({"quality":"BAD","statistics":"none"})")); }),
              "网络指标不是数组: none");
}

TEST(IdHelpers, TextsAndIntegersOnly) {
    EXPECT_EQ(app::safeParseStringId(Value("a-1")), "a-1");
    EXPECT_EQ(app::safeParseStringId(Value(12345)), "12345");
    EXPECT_EQ(app::safeParseStringId(Value(-7)), "-7");
    // A real is refused even when whole: 12.0 is not taken as the id 12.
    EXPECT_EQ(messageOf([] { app::safeParseStringId(Value(12.0)); }), "Invalid ID type: real");
    EXPECT_EQ(messageOf([] { app::safeParseStringId(Value()); }), "Invalid ID type: null");
    const Value null;
    // A null pointer and a pointer to a JSON null both mean "no id", while the plain
    // safeParseStringId above refuses null.
    EXPECT_EQ(app::safeParseStringOrNullId(&null), std::nullopt);
    EXPECT_EQ(app::safeParseStringOrNullId(nullptr), std::nullopt);
    const Value list = Value::array();
    EXPECT_EQ(messageOf([&] { app::safeParseId(&list); }), "Invalid ID type: array");
}

// Case is ignored but blanks are not trimmed: "Teacher" is read, "TEACHER " is refused, and the
// message keeps the trailing blank.
TEST(UserType, ParsesServerValuesInAnyCaseOnly) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"TEACHER", "TavrinUserType.teacher"},
        {"teacher", "TavrinUserType.teacher"},
        {"Teacher", "TavrinUserType.teacher"},
        {"CONSULTANT", "TavrinUserType.consultant"},
        {"TEACHER ", "Invalid user type: TEACHER "},
        {"", "Invalid user type: "},
        {"coach", "Invalid user type: coach"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // Success and refusal land in the same string. Just std::invalid_argument is caught,
            // so a refusal by another exception type fails the test too.
            got = TavrinUserType::fromServerValue(c.text).toString();
        } catch (const std::invalid_argument& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
    }
    for (auto v : TavrinUserType::values()) {
        EXPECT_EQ(TavrinUserType::fromServerValue(TavrinUserType(v).toServerValue()), v);
    }
    EXPECT_EQ(TavrinUserType(TavrinUserType::auditor).toServerValue(), "AUDITOR");
}

TEST(UserType, DisplayNameFollowsTheWindowsLocale) {
    const std::vector<std::tuple<TavrinUserType, QString, QString>> names = {
        {TavrinUserType::teacher, "陪练", "Coach"},        {TavrinUserType::student, "用户", "User"},
        {TavrinUserType::auditor, "巡查", "Inspector"},    {TavrinUserType::guardian, "监护人", "Guardian"},
        {TavrinUserType::consultant, "顾问", "Consultant"},
    };
    // Two separate settings objects show that the locale belongs to the object passed in:
    // switching the second to English leaves the first with its Chinese texts.
    app::LocaleSettings window;  // no locale set yet: the base locale's texts
    app::LocaleSettings other;
    other.setLocaleSync(app::AppLocale::en);
    for (const auto& [type, chinese, english] : names) {
        EXPECT_EQ(type.displayName(window), chinese) << type.toString();
        EXPECT_EQ(type.displayName(other), english) << type.toString();
    }
    // The same object answers in the new language once the window switches.
    window.setLocaleSync(app::AppLocale::en);
    // The loop above got the Chinese name for this type from the same object. The name must
    // therefore be looked up at the time of the call; one remembered from earlier would fail here.
    EXPECT_EQ(TavrinUserType(TavrinUserType::teacher).displayName(window), "Coach");
    // Switching back is checked as well, now with an explicitly set locale instead of the initial
    // one.
    window.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_EQ(TavrinUserType(TavrinUserType::guardian).displayName(window), "监护人");
}

}  // namespace
