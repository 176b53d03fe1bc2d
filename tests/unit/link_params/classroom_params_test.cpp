/*
 * Checks how a classroom link becomes a set of parameters, or nothing, and what is logged on the
 * way. Most tests start from one good set of claims, change some of them, pack them into a token
 * and hand the link to the fixture, which empties the log before it calls tryParse. A result is
 * compared as one line of text, a refusal by the log lines it leaves, so the wording and order of
 * the messages are part of what is tested. The last test needs no link: it fills the parameters by
 * hand and asks them about the extended session.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/logger/log_line.h"
#include "feature/parts/classroom/classroom_params.h"
#include "link_test_support.h"
#include "testsupport/captured_log.h"

using app::ClassroomParams;
using app::TavrinUserType;
using json::Value;
using linktest::lastLogLine;
using linktest::logLines;

namespace {

// Log lines are compared with their level in front, so expectations read "info: " or "error: ",
// then this prefix, then the message.
const std::string kPrefix = "ClassroomParams.tryParse: ";

// Parsed anew at each call, so a test may change its copy freely. The duration is a text and
// isTrial a real boolean, as the reader demands, and userId equals studentId because the user is
// the student.
Value sessionClaims() {
    return Value::parse(R"({
        "appId": "app-1", "trainingOrderId": "T-100", "duration": "45", "isTrial": false,
        "teacherId": "t-1", "studentId": "s-1", "userId": "s-1", "userName": "Lea",
        "userPhotoUrl": "https://img.example/p.png", "userType": "STUDENT"})");
}

// The fields in order, "|" between them.
std::string render(const std::optional<ClassroomParams>& p) {
    // Gives a refusal a text of its own, so a case that should have been read fails with a clear
    // difference instead of touching an empty optional.
    if (!p) return "none";
    return p->appId + "|" + p->bizId + "|" + std::to_string(p->duration) + "|" + (p->isTrial ? "true" : "false") +
           "|" + p->teacherId + "|" + p->studentId + "|" + p->userId + "|" + p->userName + "|" + p->userPhotoUrl +
           "|" + std::string(p->userType.name());
}

// What sessionClaims() becomes: trainingOrderId is read into bizId, the text "45" into a number,
// and the role "STUDENT" into the value named "student".
const std::string kParsed = "app-1|T-100|45|false|t-1|s-1|s-1|Lea|https://img.example/p.png|student";

class ClassroomParamsTest : public ::testing::Test {
protected:
    std::optional<ClassroomParams> parse(const std::string& location) {
        // Drops the records of the call before, so the first and last lines a test looks at belong
        // to this link even when it parses many in a loop.
        log.records.clear();
        return ClassroomParams::tryParse(location, log.logger);
    }
    std::optional<ClassroomParams> parseClaims(const Value& claims) {
        return parse("/classroom?token=" + linktest::signedToken(claims));
    }

    // Declared before the log, which takes its clock from it, and so destroyed after it.
    async::VirtualScheduler scheduler;
    testsupport::CapturedLog log{scheduler.clock()};
};

struct ClaimCase {
    const char* name;
    std::function<void(Value&)> change;
    // Which of the two it is shows in the text itself: refused() starts with "error: ", and
    // rendered fields in this table do not.
    std::string expected;  // the rendered fields, or the error line of the refusal
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

// Returns a change to be applied later, so the value is captured by copy. An existing claim is
// replaced, a new one added.
std::function<void(Value&)> set(const char* claim, Value value) {
    return [claim, value](Value& claims) { claims[claim] = value; };
}
// Removes the claim altogether, which is a different input from set(claim, nullptr), though both
// are expected to be refused as "is null".
std::function<void(Value&)> drop(const char* claim) {
    return [claim](Value& claims) { claims.erase(claim); };
}
// Applies a first, then b. Nested calls join three changes, as in the case with the empty texts.
std::function<void(Value&)> both(std::function<void(Value&)> a, std::function<void(Value&)> b) {
    return [a, b](Value& claims) {
        a(claims);
        b(claims);
    };
}
// refused("isTrial is null") gives "error: ClassroomParams.tryParse: isTrial is null, returning
// null".
std::string refused(const std::string& line) { return "error: " + kPrefix + line + ", returning null"; }

// The checks run in a fixed order and the first fault decides: presence and type of the claims,
// then the duration as a whole number, then the role, then an empty user id. With duration "x" and
// no userType the refusal names userType; with duration "x" and role "ADMIN" it names the
// duration. The empty user id has to come last, since its message names the parsed role.
TEST_F(ClassroomParamsTest, ReadsEveryClaimOrRefusesWithTheFirstFault) {
    // Some rules to keep: the text "null" is refused like a fault, while an empty appId, userName
    // or userPhotoUrl is accepted. Roles match in any letter case, but "STUDENT " with a blank
    // does not. A missing userId is not replaced by the studentId that is present, and an old
    // "exp" does not matter.
    const std::vector<ClaimCase> cases = {
        {"all claims", [](Value&) {}, kParsed},
        {"a trial", set("isTrial", true), "app-1|T-100|45|true|t-1|s-1|s-1|Lea|https://img.example/p.png|student"},
        {"empty texts where a text may be empty",
         both(set("appId", ""), both(set("userName", ""), set("userPhotoUrl", ""))),
         "|T-100|45|false|t-1|s-1|s-1|||student"},
        {"role in lower case", set("userType", "student"), kParsed},
        {"role in mixed case", set("userType", "StUdEnT"), kParsed},
        {"coach", both(set("userType", "Teacher"), set("userId", "t-1")),
         "app-1|T-100|45|false|t-1|s-1|t-1|Lea|https://img.example/p.png|teacher"},
        {"guardian", set("userType", "GUARDIAN"), "app-1|T-100|45|false|t-1|s-1|s-1|Lea|https://img.example/p.png|guardian"},
        {"auditor", set("userType", "AUDITOR"), "app-1|T-100|45|false|t-1|s-1|s-1|Lea|https://img.example/p.png|auditor"},
        {"other claims and an expiry long past", both(set("exp", 946684800), set("iss", "elsewhere")), kParsed},
        {"a longer session", set("duration", "120"), "app-1|T-100|120|false|t-1|s-1|s-1|Lea|https://img.example/p.png|student"},

        {"trial as the text true", set("isTrial", "true"), refused("isTrial is not bool (type=string)")},
        {"trial as a number", set("isTrial", 1), refused("isTrial is not bool (type=integer)")},
        {"trial missing", drop("isTrial"), refused("isTrial is null")},
        {"trial null", set("isTrial", nullptr), refused("isTrial is null")},
        {"app id the text null", set("appId", "null"), refused("appId is \"null\" string")},
        {"picture the text null", set("userPhotoUrl", "null"), refused("userPhotoUrl is \"null\" string")},
        {"order missing", drop("trainingOrderId"), refused("trainingOrderId is null")},
        {"coach null", set("teacherId", nullptr), refused("teacherId is null")},
        {"learner a number", set("studentId", 42), refused("studentId is not String (type=integer)")},
        {"name a boolean", set("userName", true), refused("userName is not String (type=boolean)")},
        {"app id an object", set("appId", Value::object()), refused("appId is not String (type=object)")},
        {"role a list", set("userType", Value::array()), refused("userType is not String (type=array)")},
        {"user id empty", set("userId", ""), refused("userId is missing for userType=student")},
        {"coach's user id empty", both(set("userType", "TEACHER"), set("userId", "")),
         refused("userId is missing for userType=teacher")},
        {"user id missing, learner id present", drop("userId"), refused("userId is null")},
        {"unknown role", set("userType", "ADMIN"), refused("userType is null after parsing")},
        {"role with a blank", set("userType", "STUDENT "), refused("userType is null after parsing")},
        {"empty role", set("userType", ""), refused("userType is null after parsing")},
        {"duration a number", set("duration", 45), refused("duration is not String (type=integer)")},
        {"duration a real", set("duration", 45.0), refused("duration is not String (type=real)")},
        {"duration with a unit", set("duration", "45 min"), refused("duration is not a whole number")},
        {"duration a fraction", set("duration", "1.5"), refused("duration is not a whole number")},
        {"duration empty", set("duration", ""), refused("duration is not a whole number")},

        {"claims checked in order", both(drop("appId"), set("userType", "ADMIN")), refused("appId is null")},
        {"trial before coach", both(set("isTrial", "true"), drop("teacherId")), refused("isTrial is not bool (type=string)")},
        {"every claim before the number", both(set("duration", "x"), drop("userType")), refused("userType is null")},
        {"the number before the role", both(set("duration", "x"), set("userType", "ADMIN")),
         refused("duration is not a whole number")},
        {"the role before the user id", both(set("userType", "ADMIN"), set("userId", "")),
         refused("userType is null after parsing")},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so changes do not add up.
        Value claims = sessionClaims();
        c.change(claims);
        const auto params = parseClaims(claims);
        if (c.expected.starts_with("error: ")) {
            EXPECT_EQ(render(params), "none") << c.name;
            EXPECT_EQ(lastLogLine(log), c.expected) << c.name;
        } else {
            EXPECT_EQ(render(params), c.expected) << c.name;
        }
    }
}

// The fields come from the payload alone: another key, no signature or a made-up one gives the
// same result.
TEST_F(ClassroomParamsTest, AnyTokenSignatureReadsTheSameClaims) {
    const Value claims = sessionClaims();
    const std::vector<std::string> tokens = {
        linktest::signedToken(claims),
        linktest::signedToken(claims, "yet-another-key"),
        linktest::unsignedToken(claims),
        linktest::tokenOf(linktest::kHs256Header, claims.dump(), "AAAA"),
    };
    for (const auto& token : tokens) {
        const auto params = parse("/classroom?token=" + token);
        EXPECT_EQ(render(params), kParsed) << token;
        // The token is kept exactly as it came in the link. The check on params is needed because
        // a failed EXPECT above does not leave the loop.
        if (params) EXPECT_EQ(params->token, token);
    }
}

TEST_F(ClassroomParamsTest, LogsEveryStepOfAReadLink) {
    const std::string token = linktest::signedToken(sessionClaims());
    // Uses another path and a further query parameter. Both appear in the log, while the value of
    // the token is taken out and "token=" stays.
    const auto params = parse("/classroom_webonly?token=" + token + "&from=home");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->token, token);
    // Exactly three lines in this order. The second shows the claims as sent (trainingOrderId,
    // STUDENT), the third the values as read (bizId, student).
    EXPECT_THAT(logLines(log),
                ::testing::ElementsAre(
                    "info: " + kPrefix + "starting, uri=/classroom_webonly?token=&from=home",
                    "info: " + kPrefix +
                        "JWT payload extracted, appId=app-1, trainingOrderId=T-100, duration=45, isTrial=false, "
                        "teacherId=t-1, studentId=s-1, userId=s-1, userName=Lea, "
                        "userPhotoUrl=https://img.example/p.png, userType=STUDENT",
                    "info: " + kPrefix +
                        "successfully parsed, appId=app-1, bizId=T-100, duration=45, isTrial=false, userId=s-1, "
                        "userType=student"));
}

// The claims are logged before they are checked, so faulty ones must be printable too: the number
// 45 and the text "true" appear without quotes, null and a missing claim both as "null", and an
// object as compact JSON.
TEST_F(ClassroomParamsTest, LogsTheRawClaimsCutToTheirBound) {
    Value claims = sessionClaims();
    claims["duration"] = 45;
    claims["isTrial"] = "true";
    claims["teacherId"] = nullptr;
    claims.erase("studentId");
    claims["userName"] = std::string(300, 'n');
    claims["userPhotoUrl"] = Value::parse(R"({"u": [1, 2.5]})");
    // Several claims are wrong here, and the refusal names the duration, so it is checked before
    // isTrial and teacherId.
    EXPECT_FALSE(parseClaims(claims));
    EXPECT_THAT(logLines(log),
                ::testing::ElementsAre(
                    ::testing::StartsWith("info: " + kPrefix + "starting, uri=/classroom?token="),
                    "info: " + kPrefix +
                        "JWT payload extracted, appId=app-1, trainingOrderId=T-100, duration=45, isTrial=true, "
                        "teacherId=null, studentId=null, userId=s-1, userName=" + std::string(200, 'n') +
                        "..., userPhotoUrl={\"u\":[1,2.5]}, userType=STUDENT",
                    refused("duration is not String (type=integer)")));
}

// A link can fail at three steps before its claims are looked at: no token parameter, a token that
// cannot be decoded, and a payload that is no object. An empty "token=" counts as present and so
// fails at decoding.
TEST_F(ClassroomParamsTest, RefusesUnusableLinksAtTheirStep) {
    // The array holds an object with a userId, but the reader does not look inside: the payload
    // itself must be the object.
    const std::string arrayToken = linktest::signedToken(Value::parse(R"([{"userId": "s-1"}])"));
    const std::string textToken = linktest::signedToken(Value("s-1"));
    struct Case {
        std::string location;
        std::string shown;  // the location as the first line shows it
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"/classroom", "/classroom", "token is null, returning null"},
        {"/classroom?from=home", "/classroom?from=home", "token is null, returning null"},
        {"/classroom?token=", "/classroom?token=", "failed to decode JWT, returning null"},
        {"/classroom?token=not-a-jwt", "/classroom?token=", "failed to decode JWT, returning null"},
        {"/classroom?token=abc.def.ghi&x=1", "/classroom?token=&x=1", "failed to decode JWT, returning null"},
        {"/classroom?token=" + arrayToken, "/classroom?token=",
         "payload is not an object with text keys (type=array), returning null"},
        {"/classroom?token=" + textToken, "/classroom?token=",
         "payload is not an object with text keys (type=string), returning null"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.location)) << c.location;
        // These refusals are logged as info, unlike those for a bad claim, and with two lines in
        // total no claims are logged for them.
        EXPECT_THAT(logLines(log), ::testing::ElementsAre("info: " + kPrefix + "starting, uri=" + c.shown,
                                                          "info: " + kPrefix + c.refusal))
            << c.location;
    }
}

// An unknown role leaves two error records: one with the error and its stack, then the usual
// refusal line.
TEST_F(ClassroomParamsTest, AnUnknownRoleGoesToTheErrorHandlingWithItsStack) {
    Value claims = sessionClaims();
    claims["userType"] = "ADMIN";
    EXPECT_FALSE(parseClaims(claims));
    // Guards the index below, because size() - 2 would wrap around on a shorter log.
    ASSERT_GE(log.records.size(), 2u);
    // The last record is the refusal, so the handled error is the one before it.
    const auto& handled = log.records[log.records.size() - 2];
    EXPECT_EQ(handled.level, app::LogLevel::error);
    EXPECT_EQ(handled.error, "Invalid user type: ADMIN");
    EXPECT_FALSE(handled.stack.empty());

    // A role name of any length is named in at most 200 characters.
    claims["userType"] = std::string(5000, 'R');
    // The name of 5000 characters is expected as its first 200 and "...", and the refusal line
    // after it does not change.
    EXPECT_FALSE(parseClaims(claims));
    ASSERT_GE(log.records.size(), 2u);
    EXPECT_EQ(log.records[log.records.size() - 2].error, "Invalid user type: " + std::string(200, 'R') + "...");
    EXPECT_EQ(lastLogLine(log), refused("userType is null after parsing"));
}

// The limit applies to the location as shown, after the token's value is removed. A link whose
// full text is far longer is still logged whole if the rest has 200 characters.
TEST_F(ClassroomParamsTest, ALongLocationIsLoggedCutAfterTwoHundredCharacters) {
    const std::string token = linktest::signedToken(sessionClaims());
    // The lengths lie on both sides of the limit: 199 and 200 are logged whole, while 201 gives
    // 200 characters and "...", so the logged text is then longer than the original.
    for (const std::size_t length : {199u, 200u, 201u, 250u}) {
        const std::string head = "/classroom?token=&pad=";
        const std::string shown = head + std::string(length - head.size(), 'p');
        const std::string location = "/classroom?token=" + token + "&pad=" + std::string(length - head.size(), 'p');
        // The cut concerns the log alone: the link is still read in full.
        EXPECT_EQ(render(parse(location)), kParsed) << length;
        const std::string expected = length <= 200 ? shown : shown.substr(0, 200) + "...";
        EXPECT_EQ(logLines(log).front(), "info: " + kPrefix + "starting, uri=" + expected) << length;
    }
}

TEST_F(ClassroomParamsTest, TheTokenNeverReachesTheLog) {
    // A header that does not start like the usual one: the logger's own
    // masking of token-shaped text would not hide a leak.
    const std::string header = R"( {"alg":"HS256"})";
    Value missingRole = sessionClaims();
    missingRole.erase("userType");
    // The tokens end at different steps, so the different messages are all covered: one is read,
    // one lacks a claim, one has an array as payload, one has a payload that is not JSON, and one
    // is not shaped like such a token at all.
    const std::vector<std::string> tokens = {
        linktest::tokenOf(header, sessionClaims().dump(), "c2lnbmF0dXJl"),
        linktest::tokenOf(header, missingRole.dump(), "c2lnbmF0dXJl"),
        linktest::tokenOf(header, "[1]", "c2lnbmF0dXJl"),
        linktest::tokenOf(header, "not json", "c2lnbmF0dXJl"),
        "opaque-credential-0123456789",
    };
    linktest::expectTokensStayOutOfTheLog("/classroom", tokens, [&](const std::string& l) { return parse(l); }, log);
}

// Very large, deeply nested or badly encoded links must end in an ordinary result with its usual
// last line, and what they log must stay short and valid.
TEST_F(ClassroomParamsTest, HostileLinksNeverFail) {
    const std::string header = linktest::kHs256Header;
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    Value nested = sessionClaims();
    Value inner = 1;
    // Wraps the number in 200 objects, {"a": {"a": ... 1}}. Unlike the 5000 nested arrays above,
    // this depth still decodes, so the refusal comes later, from the type of appId.
    for (int i = 0; i < 200; ++i) inner = Value{{"a", inner}};
    nested["appId"] = inner;
    // Expected for the odd links that are still read: bytes that are not UTF-8 in the path, and
    // correct padding on the payload, whether sent as "=" or as "%3D".
    const std::string parsedLine = "info: " + kPrefix +
                                   "successfully parsed, appId=app-1, bizId=T-100, duration=45, isTrial=false, "
                                   "userId=s-1, userType=student";
    struct Case {
        const char* name;
        std::string location;
        std::string lastLine;
    };
    // The two huge inputs have over one and four million characters. The first carries a token and
    // fails at decoding, the second has no token parameter and stops one step earlier.
    const std::vector<Case> cases = {
        {"a huge token", "/classroom?token=" + std::string(1 << 20, 'A') + ".e30.", "info: " + kPrefix + "failed to decode JWT, returning null"},
        {"a huge location", "/classroom?" + std::string(4 << 20, 'x'), "info: " + kPrefix + "token is null, returning null"},
        {"deep JSON", "/classroom?token=" + linktest::tokenOf(header, deep, ""),
         "info: " + kPrefix + "failed to decode JWT, returning null"},
        {"a deep claim", "/classroom?token=" + linktest::signedToken(nested), refused("appId is not String (type=object)")},
        {"payload not UTF-8", "/classroom?token=" + linktest::tokenOf(header, "{\"appId\":\"\xff\"}", ""),
         "info: " + kPrefix + "failed to decode JWT, returning null"},
        {"token not UTF-8", "/classroom?token=\xff\xfe.\x80.", "info: " + kPrefix + "failed to decode JWT, returning null"},
        {"location not UTF-8", "/classroom/\xff\xfe?token=" + linktest::signedToken(sessionClaims()), parsedLine},
        {"padded payload", "/classroom?token=" + linktest::paddedToken(sessionClaims(), "="), parsedLine},
        {"padding sent encoded", "/classroom?token=" + linktest::paddedToken(sessionClaims(), "%3D"), parsedLine},
        {"wrong padding", "/classroom?token=" + linktest::paddedToken(sessionClaims(), "=="),
         "info: " + kPrefix + "failed to decode JWT, returning null"},
    };
    for (const auto& c : cases) {
        (void)parse(c.location);
        // The result is dropped above because the last line already tells a read link from a
        // refused one, and at which step.
        EXPECT_EQ(lastLogLine(log), c.lastLine) << c.name;
        for (const auto& line : logLines(log)) {
            // Measured in bytes over the complete line, so a huge token or location cannot make a
            // huge log entry.
            EXPECT_LE(line.size(), 4096u) << c.name;
            // QString replaces invalid bytes when it decodes, so a line comes back unchanged only
            // if it was valid UTF-8.
            EXPECT_TRUE(QString::fromStdString(line).toStdString() == line) << c.name << ": not UTF-8";
        }
    }
}

// Two conditions must hold together: the session is a trial, and the role is student, consultant
// or guardian. Teacher and auditor are refused even in a trial, and the three allowed roles are
// refused without one.
TEST(ClassroomParamsTerms, ATrialOfALearnerConsultantOrGuardianAllowsTheExtendedSession) {
    struct Case {
        TavrinUserType role;
        bool trial;
        bool extended;
    };
    const std::vector<Case> cases = {
        {TavrinUserType::student, true, true},     {TavrinUserType::consultant, true, true},
        {TavrinUserType::guardian, true, true},    {TavrinUserType::teacher, true, false},
        {TavrinUserType::auditor, true, false},    {TavrinUserType::student, false, false},
        {TavrinUserType::consultant, false, false}, {TavrinUserType::guardian, false, false},
    };
    for (const auto& c : cases) {
        // Filled by hand, with just the role and the trial flag set, so the answer is shown to
        // need no token and none of the other fields.
        ClassroomParams params;
        params.userType = c.role;
        params.isTrial = c.trial;
        EXPECT_EQ(params.allowsExtendedSessionAfterTrainingClosed(), c.extended)
            << c.role.name() << " trial=" << c.trial;
    }
}

}  // namespace
