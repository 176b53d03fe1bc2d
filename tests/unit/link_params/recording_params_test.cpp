/*
 * Checks how a recording link becomes a RecordingParams: the token is taken from the location, its
 * payload decoded, the claims converted, and each step logged. The fixture parses one location at
 * a time and captures the log, so a test can check both the returned fields and the lines written
 * on the way. Most tests start from one good set of claims and change a claim or two. The log is
 * part of the contract: its last line tells at which step a link was refused, and the token must
 * not appear in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/logger/log_line.h"
#include "feature/parts/recording/recording_params.h"
#include "link_test_support.h"
#include "testsupport/captured_log.h"

using app::RecordingParams;
using json::Value;
using linktest::lastLogLine;
using linktest::logLines;

namespace {

const std::string kPrefix = "RecordingParams.tryParse: ";

// The claims each case starts from, built anew on every call so that a change does not leak into
// the next case. Both bizId and trainingOrderId are present, with different values, so the result
// shows which one was used.
Value reviewClaims() {
    return Value::parse(R"({
        "appId": "app-1", "bizId": "B-1", "trainingOrderId": "A-17", "duration": 45,
        "teacherId": "t-1", "studentId": "s-1", "teacherName": "Coach Kim", "studentName": "Lea",
        "isTrial": false})");
}

// The fields in order, "|" between them.
std::string render(const std::optional<RecordingParams>& p) {
    // The token is left out of the text, which lets links with different tokens compare equal.
    if (!p) return "none";
    return p->appId + "|" + p->bizId + "|" + std::to_string(p->durationMinutes) + "|" + p->teacherId + "|" +
           p->studentId + "|" + p->teacherName + "|" + p->studentName + "|" + (p->isTrial ? "true" : "false");
}

// What the unchanged claims give. A-17 is absent because bizId comes first.
const std::string kParsed = "app-1|B-1|45|t-1|s-1|Coach Kim|Lea|false";

// Fixture that parses links against a captured log. After each parse the log holds the lines of
// that one link, so tests may look at the first, the last or all of them.
class RecordingParamsTest : public ::testing::Test {
protected:
    std::optional<RecordingParams> parse(const std::string& location) {
        // Lines of an earlier link would otherwise remain, and the checks on the full list or the
        // first line would see them.
        log.records.clear();
        return RecordingParams::tryParse(location, log.logger);
    }
    std::optional<RecordingParams> parseClaims(const Value& claims) {
        return parse("/recording?token=" + linktest::signedToken(claims));
    }

    // Must stay declared before log: members are initialised in this order, and log takes the
    // clock of the scheduler.
    async::VirtualScheduler scheduler;
    testsupport::CapturedLog log{scheduler.clock()};
};

using Change = std::function<void(Value&)>;

// Makes a change that writes one claim, adding it if it is absent. The value is captured by copy
// because the change runs later, when the argument is gone; the name is kept as a bare pointer, so
// pass a literal.
Change set(const char* claim, Value value) {
    return [claim, value](Value& claims) { claims[claim] = value; };
}
// Makes a change that removes a claim altogether, which is a different input from setting it to
// null.
Change drop(const char* claim) {
    return [claim](Value& claims) { claims.erase(claim); };
}
// Joins two changes into one and applies a before b, so b wins if both touch the same claim.
Change both(Change a, Change b) {
    return [a, b](Value& claims) {
        a(claims);
        b(claims);
    };
}

TEST_F(RecordingParamsTest, ConvertsEachClaim) {
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    };
    // The order id steps in when the business id is null or missing, but not when it is empty. A
    // real duration loses its fraction towards zero, 45.9 to 45 and -45.9 to -45, and zero or
    // negative durations are kept. Names are trimmed, and one that is missing, blank or not a text
    // gives way to the id of that person. The trial is true for true, for a number other than zero
    // and for the text "true" in any case with blanks around; other values shown here give false.
    const std::vector<Case> cases = {
        {"all claims", [](Value&) {}, kParsed},
        // The business id.
        {"business id null: the order", set("bizId", nullptr), "app-1|A-17|45|t-1|s-1|Coach Kim|Lea|false"},
        {"business id missing: the order", drop("bizId"), "app-1|A-17|45|t-1|s-1|Coach Kim|Lea|false"},
        {"business id empty", set("bizId", ""), "app-1||45|t-1|s-1|Coach Kim|Lea|false"},
        {"business id a number", set("bizId", 88), "app-1|88|45|t-1|s-1|Coach Kim|Lea|false"},
        // Ids given as integers or empty texts.
        {"app id an integer", set("appId", 1001), "1001|B-1|45|t-1|s-1|Coach Kim|Lea|false"},
        {"app id empty", set("appId", ""), "|B-1|45|t-1|s-1|Coach Kim|Lea|false"},
        {"negative coach id", set("teacherId", -7), "app-1|B-1|45|-7|s-1|Coach Kim|Lea|false"},
        {"learner id beyond 63 bits", set("studentId", std::numeric_limits<std::uint64_t>::max()),
         "app-1|B-1|45|t-1|18446744073709551615|Coach Kim|Lea|false"},
        // The duration.
        {"duration a text", set("duration", "45"), kParsed},
        {"duration a real", set("duration", 45.9), kParsed},
        {"duration a negative real", set("duration", -45.9), "app-1|B-1|-45|t-1|s-1|Coach Kim|Lea|false"},
        {"duration zero", set("duration", 0), "app-1|B-1|0|t-1|s-1|Coach Kim|Lea|false"},
        {"duration negative", set("duration", "-5"), "app-1|B-1|-5|t-1|s-1|Coach Kim|Lea|false"},
        // The names.
        {"coach's name missing", drop("teacherName"), "app-1|B-1|45|t-1|s-1|t-1|Lea|false"},
        {"coach's name blank", set("teacherName", " \t "), "app-1|B-1|45|t-1|s-1|t-1|Lea|false"},
        {"coach's name a number", set("teacherName", 5), "app-1|B-1|45|t-1|s-1|t-1|Lea|false"},
        {"coach's name with blanks around", set("teacherName", "  Anna Berg \n"),
         "app-1|B-1|45|t-1|s-1|Anna Berg|Lea|false"},
        {"learner's name empty", set("studentName", ""), "app-1|B-1|45|t-1|s-1|Coach Kim|s-1|false"},
        {"learner's name null", set("studentName", nullptr), "app-1|B-1|45|t-1|s-1|Coach Kim|s-1|false"},
        // The trial.
        {"trial the text TRUE in blanks", set("isTrial", "  TRUE "), "app-1|B-1|45|t-1|s-1|Coach Kim|Lea|true"},
        {"trial the text yes", set("isTrial", "yes"), kParsed},
        {"trial the text false", set("isTrial", "false"), kParsed},
        {"trial 1", set("isTrial", 1), "app-1|B-1|45|t-1|s-1|Coach Kim|Lea|true"},
        {"trial 0", set("isTrial", 0), kParsed},
        {"trial 0.5", set("isTrial", 0.5), "app-1|B-1|45|t-1|s-1|Coach Kim|Lea|true"},
        {"trial true", set("isTrial", true), "app-1|B-1|45|t-1|s-1|Coach Kim|Lea|true"},
        {"trial missing", drop("isTrial"), kParsed},
        {"trial a list", set("isTrial", Value::array({true})), kParsed},
        {"other claims and an expiry long past", both(set("exp", 946684800), set("iss", "elsewhere")), kParsed},
    };
    for (const auto& c : cases) {
        Value claims = reviewClaims();
        c.change(claims);
        EXPECT_EQ(render(parseClaims(claims)), c.expected) << c.name;
    }
}

TEST_F(RecordingParamsTest, AMissingRequiredClaimNamesTheConvertedValues) {
    const std::string all = "appId=app-1, bizId=B-1, duration=45, teacherId=t-1, studentId=s-1";
    struct Case {
        const char* name;
        Change change;
        std::string fields;  // as the refusal line lists them
    };
    // The three ids, the business id and the duration are required; names and trial are not, so
    // they do not appear in the line. A duration that cannot be converted counts as missing and
    // shows as null: a text needs whole decimal digits, so "1.5" fails although the real 45.9 is
    // accepted. Ids are cut to 200 characters in this line too.
    const std::vector<Case> cases = {
        {"duration with a unit", set("duration", "45 min"), "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"duration a fraction text", set("duration", "1.5"), "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"duration a boolean", set("duration", true), "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"duration missing", drop("duration"), "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"duration beyond 64 bits", set("duration", 1e300), "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"duration text beyond 64 bits", set("duration", "9223372036854775808"),
         "appId=app-1, bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
        {"no business id at all", both(drop("bizId"), drop("trainingOrderId")),
         "appId=app-1, bizId=null, duration=45, teacherId=t-1, studentId=s-1"},
        {"both business ids null", both(set("bizId", nullptr), set("trainingOrderId", nullptr)),
         "appId=app-1, bizId=null, duration=45, teacherId=t-1, studentId=s-1"},
        {"app id null", set("appId", nullptr), "appId=null, bizId=B-1, duration=45, teacherId=t-1, studentId=s-1"},
        {"both people missing", both(drop("teacherId"), drop("studentId")),
         "appId=app-1, bizId=B-1, duration=45, teacherId=null, studentId=null"},
        {"a long app id and no duration", both(set("appId", std::string(300, 'a')), drop("duration")),
         "appId=" + std::string(200, 'a') + "..., bizId=B-1, duration=null, teacherId=t-1, studentId=s-1"},
    };
    // Shows first that the unchanged claims are accepted, so each refusal below is due to the
    // change of its case.
    ASSERT_EQ(render(parseClaims(reviewClaims())), kParsed);
    ASSERT_EQ(lastLogLine(log), "info: " + kPrefix + "successfully parsed, " + all + ", isTrial=false");
    for (const auto& c : cases) {
        Value claims = reviewClaims();
        c.change(claims);
        EXPECT_EQ(render(parseClaims(claims)), "none") << c.name;
        EXPECT_EQ(lastLogLine(log), "info: " + kPrefix + "missing required fields, " + c.fields + ", returning null")
            << c.name;
    }
}

TEST_F(RecordingParamsTest, AWronglyTypedIdEndsTheReadAfterTheClaimsLine) {
    struct Case {
        const char* claim;
        Value value;
    };
    // A wrong type differs from a missing claim: null leads to the line about missing fields,
    // while these end the read before that line. Integers are accepted as ids but reals are not,
    // not even the whole 12.0.
    const std::vector<Case> cases = {
        {"appId", true},
        {"bizId", false},
        {"trainingOrderId", 1.5},  // used: no business id
        {"teacherId", Value::object({{"id", 1}})},
        {"studentId", Value::array({"s-1"})},
        {"studentId", 12.0},
    };
    for (const auto& c : cases) {
        Value claims = reviewClaims();
        // The order id is read only when there is no business id; with bizId in place the bad
        // value would go unnoticed and the link would parse.
        if (std::string(c.claim) == "trainingOrderId") claims.erase("bizId");
        claims[c.claim] = c.value;
        EXPECT_EQ(render(parseClaims(claims)), "none") << c.claim << " " << c.value.dump();
        // The rest of this line lists the raw claims and differs from case to case. That it is the
        // last line proves that neither a success nor a refusal was logged after it.
        EXPECT_THAT(lastLogLine(log), ::testing::StartsWith("info: " + kPrefix + "JWT payload extracted, "))
            << c.claim << " " << c.value.dump();
    }
}

TEST_F(RecordingParamsTest, LogsEveryStepOfAReadLink) {
    const std::string token = linktest::signedToken(reviewClaims());
    const auto params = parse("/recording?token=" + token + "&from=home");
    ASSERT_TRUE(params);
    // The caller gets the token whole; only the log leaves it out.
    EXPECT_EQ(params->token, token);
    // ElementsAre fixes the number and the order of the lines as well as their text, so an extra
    // line fails the test.
    EXPECT_THAT(logLines(log),
                ::testing::ElementsAre(
                    "info: " + kPrefix + "starting, uri=/recording?token=&from=home",
                    "info: " + kPrefix +
                        "JWT payload extracted, appId=app-1, bizId/trainingOrderId=B-1, duration=45, teacherId=t-1, "
                        "studentId=s-1, teacherName=Coach Kim, studentName=Lea, isTrial=false",
                    "info: " + kPrefix +
                        "successfully parsed, appId=app-1, bizId=B-1, duration=45, teacherId=t-1, studentId=s-1, "
                        "isTrial=false"));
}

TEST_F(RecordingParamsTest, LogsRawClaimsThenConvertedValues) {
    Value claims = reviewClaims();
    claims["appId"] = 1001;
    claims["bizId"] = nullptr;
    claims["duration"] = 45.9;
    claims.erase("teacherName");
    claims["studentName"] = std::string(300, 'n');
    claims["isTrial"] = " TRUE ";
    const auto params = parseClaims(claims);
    // The long name comes back in full, all 300 characters; the cut to 200 applies to the log
    // alone.
    EXPECT_EQ(render(params), "1001|A-17|45|t-1|s-1|t-1|" + std::string(300, 'n') + "|true");
    // The claims line shows values as they came, 45.9, null and " TRUE " with its blanks, and the
    // last line shows them converted, 45 and true. The business id is the exception: the claims
    // line already shows A-17, the order id that replaced the null.
    EXPECT_THAT(logLines(log),
                ::testing::ElementsAre(
                    ::testing::StartsWith("info: " + kPrefix + "starting, uri=/recording?token="),
                    "info: " + kPrefix +
                        "JWT payload extracted, appId=1001, bizId/trainingOrderId=A-17, duration=45.9, "
                        "teacherId=t-1, studentId=s-1, teacherName=null, studentName=" + std::string(200, 'n') +
                        "..., isTrial= TRUE ",
                    "info: " + kPrefix +
                        "successfully parsed, appId=1001, bizId=A-17, duration=45, teacherId=t-1, studentId=s-1, "
                        "isTrial=true"));
}

TEST_F(RecordingParamsTest, RefusesUnusableLinksAtTheirStep) {
    // Both tokens are well-formed and decode without error, so they reach the later check that the
    // payload is an object.
    const std::string arrayToken = linktest::signedToken(Value::parse(R"([{"appId": "app-1"}])"));
    const std::string numberToken = linktest::signedToken(Value(45));
    struct Case {
        std::string location;
        std::string shown;  // the location as the first line shows it
        std::string refusal;
    };
    // An absent parameter, one without "=" and one with an empty value get the same refusal. The
    // type named in the payload refusal is that of the decoded JSON value.
    const std::vector<Case> cases = {
        {"/recording", "/recording", "token is null or empty, returning null"},
        {"/recording?from=home", "/recording?from=home", "token is null or empty, returning null"},
        {"/recording?token=", "/recording?token=", "token is null or empty, returning null"},
        {"/recording?token&x=1", "/recording?token&x=1", "token is null or empty, returning null"},
        {"/recording?token=not-a-jwt", "/recording?token=", "failed to decode JWT, returning null"},
        {"/recording?token=a.b", "/recording?token=", "failed to decode JWT, returning null"},
        {"/recording?token=" + arrayToken, "/recording?token=", "payload is not Map (type=array), returning null"},
        {"/recording?token=" + numberToken, "/recording?token=", "payload is not Map (type=integer), returning null"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.location)) << c.location;
        // Exactly two lines are expected: the start and the refusal. A third would mean that the
        // read went on after refusing.
        EXPECT_THAT(logLines(log), ::testing::ElementsAre("info: " + kPrefix + "starting, uri=" + c.shown,
                                                          "info: " + kPrefix + c.refusal))
            << c.location;
    }
}

TEST_F(RecordingParamsTest, AnyTokenSignatureReadsTheSameClaims) {
    const Value claims = reviewClaims();
    // Two different keys and no signature at all: the client cannot check the key, so the claims
    // must read the same.
    const std::vector<std::string> tokens = {
        linktest::signedToken(claims),
        linktest::signedToken(claims, "yet-another-key"),
        linktest::unsignedToken(claims),
    };
    for (const auto& token : tokens) {
        EXPECT_EQ(render(parse("/recording?token=" + token)), kParsed) << token;
    }
}

TEST_F(RecordingParamsTest, ALongAddressIsLoggedCutAfterTwoHundredCharacters) {
    const std::string token = linktest::signedToken(reviewClaims());
    // The lengths are those of the text as shown, without the token: at the limit, one past it and
    // well past it.
    for (const std::size_t length : {200u, 201u, 250u}) {
        const std::string head = "/recording?token=&pad=";
        const std::string shown = head + std::string(length - head.size(), 'p');
        // The head has 22 characters, so a length of 201 takes 179 of padding. The real location
        // is longer by the token, which must not count towards the limit.
        const std::string location = "/recording?token=" + token + "&pad=" + std::string(length - head.size(), 'p');
        EXPECT_EQ(render(parse(location)), kParsed) << length;
        const std::string expected = length <= 200 ? shown : shown.substr(0, 200) + "...";
        EXPECT_EQ(logLines(log).front(), "info: " + kPrefix + "starting, uri=" + expected) << length;
    }
}

TEST_F(RecordingParamsTest, TheTokenNeverReachesTheLog) {
    // A header that does not start like the usual one: the logger's own
    // masking of token-shaped text would not hide a leak.
    const std::string header = R"( {"alg":"HS256"})";
    Value noDuration = reviewClaims();
    noDuration.erase("duration");
    Value wrongId = reviewClaims();
    wrongId["appId"] = true;
    // One token for each way the read can end once a token is present: success, a missing claim, a
    // wrongly typed id, a payload that is no object, and a text that does not decode. Each way
    // logs different lines, so each could leak on its own. The last token has no dot, so the
    // helper searches for the whole text twice.
    const std::vector<std::string> tokens = {
        linktest::tokenOf(header, reviewClaims().dump(), "c2lnbmF0dXJl"),
        linktest::tokenOf(header, noDuration.dump(), "c2lnbmF0dXJl"),
        linktest::tokenOf(header, wrongId.dump(), "c2lnbmF0dXJl"),
        linktest::tokenOf(header, "[1]", "c2lnbmF0dXJl"),
        "opaque-credential-0123456789",
    };
    // The lambda goes through the fixture's parse, which clears the same log that is passed here;
    // each search therefore covers the lines of one location.
    linktest::expectTokensStayOutOfTheLog("/recording", tokens, [&](const std::string& l) { return parse(l); }, log);
}

TEST_F(RecordingParamsTest, HostileLinksNeverFail) {
    const std::string header = linktest::kHs256Header;
    std::string deep;
    // 3000 objects inside one another, all closed below, so it is the nesting or the size that is
    // refused and not the syntax.
    for (int i = 0; i < 3000; ++i) deep += R"({"a":)";
    deep += "1" + std::string(3000, '}');
    const std::string parsedLine = "info: " + kPrefix +
                                   "successfully parsed, appId=app-1, bizId=B-1, duration=45, teacherId=t-1, "
                                   "studentId=s-1, isTrial=false";
    const std::string undecodable = "info: " + kPrefix + "failed to decode JWT, returning null";
    struct Case {
        const char* name;
        std::string location;
        std::string lastLine;
    };
    // Padding sent as "%3D" is unescaped with the query and then read like a plain "=". Bad bytes
    // in the path do not stop the read, while bad bytes in the token or the payload end it at the
    // decoding step. The 4 MiB location holds no token and gets the ordinary refusal.
    const std::vector<Case> cases = {
        {"a huge token", "/recording?token=" + std::string(1 << 20, 'A') + ".e30.", undecodable},
        {"a huge location", "/recording?" + std::string(4 << 20, 'x'), "info: " + kPrefix + "token is null or empty, returning null"},
        {"deep JSON", "/recording?token=" + linktest::tokenOf(header, deep, ""), undecodable},
        {"payload not UTF-8", "/recording?token=" + linktest::tokenOf(header, "{\"appId\":\"\xc3\x28\"}", ""), undecodable},
        {"token not UTF-8", "/recording?token=\xff.\xfe.\x80", undecodable},
        {"location not UTF-8", "/recording/\xc3\x28?token=" + linktest::signedToken(reviewClaims()), parsedLine},
        {"padded payload", "/recording?token=" + linktest::paddedToken(reviewClaims(), "="), parsedLine},
        {"padding sent encoded", "/recording?token=" + linktest::paddedToken(reviewClaims(), "%3D"), parsedLine},
        {"wrong padding", "/recording?token=" + linktest::paddedToken(reviewClaims(), "=="), undecodable},
        {"many dots", "/recording?token=" + std::string(10000, '.'), undecodable},
    };
    for (const auto& c : cases) {
        (void)parse(c.location);
        EXPECT_EQ(lastLogLine(log), c.lastLine) << c.name;
        for (const auto& line : logLines(log)) {
            // Even megabytes of input must give short lines, because each logged value is cut.
            EXPECT_LE(line.size(), 4096u) << c.name;
            // Qt replaces invalid bytes when it reads UTF-8, so a line survives the round trip
            // unchanged only if it was valid before.
            EXPECT_TRUE(QString::fromStdString(line).toStdString() == line) << c.name << ": not UTF-8";
        }
    }
}

}  // namespace
