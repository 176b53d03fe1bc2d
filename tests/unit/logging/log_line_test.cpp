// The stored log line: its time and offset across zones and precisions, the
// message part, and credentials kept out of it.
#include <gtest/gtest.h>

#include <cctype>

#include "core/logger/log_line.h"
#include "logging_test_support.h"

namespace {

using loggingtest::at;

struct LineCase {
    const char* zone;  // IANA id, or "" with fixedOffset
    int fixedOffsetSeconds;
    int y, mo, d, h, mi, s, micros;
    const char* expectedTime;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.expectedTime; }

QTimeZone zoneOf(const LineCase& c) {
    return *c.zone ? QTimeZone(QByteArray(c.zone)) : QTimeZone(c.fixedOffsetSeconds);
}

class LogLineFormat : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineFormat, TitleLocalTimeOffsetAndMessage) {
    const LineCase& c = GetParam();
    const QTimeZone zone = zoneOf(c);
    ASSERT_TRUE(zone.isValid()) << c.zone;
    app::LogLineFormatter formatter(zone);
    const std::int64_t t = at(zone, c.y, c.mo, c.d, c.h, c.mi, c.s, c.micros);
    EXPECT_EQ(formatter.buildLine("info", t, "Widget.load: id=7"),
              std::string("[info] | ") + c.expectedTime + " | Widget.load: id=7");
}

INSTANTIATE_TEST_SUITE_P(
    ZonesAndPrecisions, LogLineFormat,
    ::testing::Values(
        LineCase{"Asia/Shanghai", 0, 2025, 1, 7, 9, 15, 2, 123000, "2025-01-07T09:15:02.123+08:00"},
        LineCase{"Asia/Shanghai", 0, 2025, 1, 7, 9, 15, 2, 123456, "2025-01-07T09:15:02.123456+08:00"},
        LineCase{"Asia/Shanghai", 0, 2025, 1, 7, 9, 15, 2, 1, "2025-01-07T09:15:02.000001+08:00"},
        LineCase{"Asia/Shanghai", 0, 2025, 12, 31, 23, 59, 59, 999999, "2025-12-31T23:59:59.999999+08:00"},
        LineCase{"America/St_Johns", 0, 2025, 1, 7, 9, 15, 2, 0, "2025-01-07T09:15:02.000-03:30"},
        // The offset is the zone's at the record's time (daylight saving).
        LineCase{"America/St_Johns", 0, 2025, 7, 7, 9, 15, 2, 0, "2025-07-07T09:15:02.000-02:30"},
        LineCase{"", -(3 * 3600 + 1800), 2024, 2, 29, 0, 0, 0, 5000, "2024-02-29T00:00:00.005-03:30"},
        LineCase{"UTC", 0, 2025, 1, 7, 9, 15, 2, 123000, "2025-01-07T09:15:02.123+00:00"},
        LineCase{"", 0, 1999, 12, 31, 23, 59, 59, 0, "1999-12-31T23:59:59.000+00:00"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        std::string name = *info.param.zone ? info.param.zone : "Fixed" + std::to_string(info.param.fixedOffsetSeconds);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(LogLineFormatter, FollowsTheOffsetAcrossATransition) {
    // St. John's moves from -03:30 to -02:30 at 02:00 local on 9 March 2025.
    const QTimeZone zone("America/St_Johns");
    app::LogLineFormatter formatter(zone);
    const std::int64_t before = at(zone, 2025, 3, 9, 1, 59, 59, 999999);
    EXPECT_EQ(formatter.formatTime(before), "2025-03-09T01:59:59.999999-03:30");
    EXPECT_EQ(formatter.formatTime(before + 1), "2025-03-09T03:00:00.000-02:30");
    // And back again, with the cached offset of the later period in place.
    EXPECT_EQ(formatter.formatTime(before), "2025-03-09T01:59:59.999999-03:30");
}

TEST(LogMessagePart, JoinsMessageAttachedErrorAndStack) {
    struct Case {
        const char* message;
        std::optional<std::string> attached;
        const char* stack;
        const char* expected;
    } cases[] = {
        {"Uploading app logs failed.", "disk full", "#0 main", "Uploading app logs failed.\ndisk full\nStackTrace: #0 main"},
        {"", "disk full", "", "disk full"},  // no message: starts with the error
        {"", std::nullopt, "", ""},
        {"plain", std::nullopt, "", "plain"},
        {"with empty stack", "e", "", "with empty stack\ne"},
        {"  \n indented", std::nullopt, "", "indented"},
        {"multi\nline", std::nullopt, "#1", "multi\nline\nStackTrace: #1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::buildLogMessagePart(c.message, c.attached, c.stack), c.expected) << c.message;
}

TEST(LogSecrets, CredentialsAreMaskedAndOtherTextIsKept) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiI0MiJ9.c2lnbmF0dXJl";
    const std::pair<std::string, std::string> cases[] = {
        {"Open route named /classroom?token=" + jwt + "&x=1", "Open route named /classroom?token=***&x=1"},
        {"tavrin://host/classroom#token=abc", "tavrin://host/classroom#token=***"},
        {"imToken=abc,next", "imToken=***,next"},
        {"Authorization: Bearer abc.def", "Authorization: Bearer ***"},
        {"ClassroomParams: location=" + jwt + " done", "ClassroomParams: location=*** done"},
        {"{\"link\":\"" + jwt + "\"}", "{\"link\":\"***\"}"},
        {"Widget.load: id=7, tokens=3", "Widget.load: id=7, tokens=3"},
        {"eyJ alone is not a token; a.b.c neither", "eyJ alone is not a token; a.b.c neither"},
        {"Signature=*** stays", "Signature=*** stays"},
        // Header, quoted and JSON forms, in any case.
        {"X-Signature: v1\nnext", "X-Signature: ***\nnext"},
        {"token: v2, more", "token: ***, more"},
        {"token=\"v 3\" after", "token=\"***\" after"},
        {"token='v4'", "token='***'"},
        {"token= v5 after", "token= *** after"},
        {"TOKEN = v6", "TOKEN = ***"},
        {"Cookie: sid=v7; theme=dark\nnext", "Cookie: ***\nnext"},
        {"Set-Cookie: sid=v8; Path=/; HttpOnly", "Set-Cookie: ***"},
        {"sent {\"userSig\":\"v9\",\"room\":\"r\"}", "sent {\"userSig\":\"***\",\"room\":\"r\"}"},
        {"{\"UserSig\" : \"v\\\"10\", \"n\":1}", "{\"UserSig\" : \"***\", \"n\":1}"},
        {"{\"PrivateMapKey\":{\"k\":[\"v11\"]},\"n\":1}", "{\"PrivateMapKey\":***,\"n\":1}"},
        {"{\"uploadURL\":\"https://b/x?a=1\"}", "{\"uploadURL\":\"***\"}"},
        {"{\"sig\":12345}", "{\"sig\":***}"},
        // JSON inside a JSON string, and a text cut before its closing quote.
        {"{\"body\":\"{\\\"userSig\\\":\\\"v12\\\"}\"}", "{\"body\":\"{\\\"userSig\\\":\\\"***\\\"}\"}"},
        {"{\"token\":\"v13 cut", "{\"token\":\"***"},
        // Percent-encoded names and an encoded "=" (an address inside a query).
        {"?user%53ig=v14&%73ig=v15&x=1", "?user%53ig=***&%73ig=***&x=1"},
        {"next=%2Fhome%3Ftoken%3Dv16&y=2", "next=%2Fhome%3Ftoken%3D***&y=2"},
        // Not credentials.
        {"Token::refresh failed: expired", "Token::refresh failed: expired"},
        {"at 09:15:02 sign-in: ok", "at 09:15:02 sign-in: ok"},
        {"token:", "token:"},
        // Signatures of signed addresses, in any case and vendor spelling.
        {"GET https://cdn.example/p.jpg?Expires=9&OSSAccessKeyId=k&Signature=abc%2Bdef%3D",
         "GET https://cdn.example/p.jpg?Expires=9&OSSAccessKeyId=k&Signature=***"},
        {"?X-Amz-Credential=c&X-Amz-Signature=0a1b&x-oss-signature=zz", "?X-Amz-Credential=c&X-Amz-Signature=***&x-oss-signature=***"},
        {"u?sign=s1&SIGN=s2&sig=s3&imageSignature=s4", "u?sign=***&SIGN=***&sig=***&imageSignature=***"},
        {"designation=a&signed=1&assign=b&signal=c", "designation=a&signed=1&assign=b&signal=c"},
        {"a?X-Amz-Security-Token=t&b=1", "a?X-Amz-Security-Token=***&b=1"},
    };
    for (auto [in, expected] : cases) {
        std::string text = in;
        app::redactLogSecrets(text);
        EXPECT_EQ(text, expected) << in;
    }
}

TEST(LogText, LongTextsAreCutWithANoteAndMaskedWhole) {
    const std::size_t max = app::kMaxLogTextBytes;
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiI0MiJ9.c2lnbmF0dXJl";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"at the limit", std::string(max, 'a'), std::string(max, 'a')},
        {"one past", std::string(max + 1, 'a'), std::string(max, 'a') + "... [1 bytes more]"},
        {"far past", std::string(max + 1'000'000, 'a'), std::string(max, 'a') + "... [1000000 bytes more]"},
        // A three-byte character across the cut goes whole.
        {"no split character", std::string(max - 1, 'a') + "学" + "b", std::string(max - 1, 'a') + "... [4 bytes more]"},
        // A credential across the cut is masked before anything is cut.
        {"token across the cut", std::string(max - 8, 'a') + " " + jwt + " " + std::string(10, 'b'),
         std::string(max - 8, 'a') + " *** " + std::string(3, 'b') + "... [7 bytes more]"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        app::prepareLogText(text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

}  // namespace
