// The window's logger: records to lines, the error handling and what it sends
// remotely, the HTTP, state-holder and route observers, and the switch-off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

#include "core/logger/http_log_interceptor.h"
#include "core/logger/logger.h"
#include "core/logger/logging_services.h"
#include "core/logger/route_log_observer.h"
#include "core/logger/state_change_log_observer.h"
#include "logging_test_support.h"
#include "state/cubit.h"
#include "testsupport/virtual_window.h"

namespace {

using loggingtest::at;

// A fixed zone keeps the expected texts independent of the zone of the machine that runs the
// tests.
const QTimeZone kZone("Asia/Shanghai");
// Must agree with the start time the fixture gives its window: 9:15:02 plus 123000 microseconds is
// written as 09:15:02.123, and the offset is that of kZone.
constexpr const char* kTimeText = "2025-01-07T09:15:02.123+08:00";

// One call of the store callback: the finished text and the record's time in microseconds, which
// is handed over separately from the time written in the text.
struct Line {
    std::string text;
    std::int64_t time;
};

// A logger on virtual time whose lines and remote records are captured.
class LoggerTest : public ::testing::Test {
protected:
    // The logger reads the window's virtual clock, so the window has to exist first. Members are
    // built in declaration order, which is why window must stay declared above logger.
    LoggerTest() : window(at(kZone, 2025, 1, 7, 9, 15, 2, 123000)), logger(window.scheduler.clock(), options()) {
        // Both vectors are declared after the logger but are already built when this body runs, so
        // the callbacks can append to them from the first record on.
        logger.lineObserver().setStore([this](std::string line, std::int64_t t) { lines.push_back({line, t}); });
        logger.lineObserver().setRemote([this](app::SlsLog log) { remote.push_back(std::move(log)); });
    }
    // The null console keeps ordinary tests from printing. A test that looks at printed text
    // passes its own file, either in these options or through setConsole.
    static app::LoggerOptions options(bool enabled = true) {
        app::LoggerOptions o;
        o.enabled = enabled;
        o.zone = kZone;
        o.console = nullptr;
        return o;
    }
    // The one stored line, without its "[title] | time | " header checked separately.
    std::string onlyLine() {
        // A failed EXPECT does not stop the test, so the next line still has to guard against
        // reading lines[0] of an empty vector. The text comes back with its header, ready to be
        // compared with the result of line().
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines[0].text;
    }

    testsupport::VirtualWindow window;
    app::Logger logger;
    std::vector<Line> lines;
    std::vector<app::SlsLog> remote;
};

// Builds a whole expected line: line("info", "i") gives "[info] | 2025-01-07T09:15:02.123+08:00 |
// i". One time text is enough because no test here advances the virtual clock.
std::string line(const std::string& title, const std::string& part) {
    return "[" + title + "] | " + kTimeText + " | " + part;
}

// Seven calls must give exactly seven lines in call order. The generic log() with an explicit
// level has to produce the same title as the method named after that level.
TEST_F(LoggerTest, EveryLevelWritesOneLineTitledByItsLevelAndSendsNothing) {
    logger.critical("c");
    logger.error("e");
    logger.warning("w");
    logger.info("i");
    logger.debug("d");
    logger.verbose("v");
    logger.log(app::LogLevel::info, "explicit");
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{line("critical", "c"), line("error", "e"), line("warning", "w"),
                                               line("info", "i"), line("debug", "d"), line("verbose", "v"),
                                               line("info", "explicit")}));
    EXPECT_EQ(lines[0].time, window.scheduler.clock().nowMicros());
    EXPECT_TRUE(remote.empty()) << "level records are never sent, also at error level";
}

// The parts are joined by newlines in the order message, error text, stack, and only the stack
// gets a prefix. Carrying an exception does not make a warning a remote record.
TEST_F(LoggerTest, WarningWithExceptionAndStackPutsThemOnTheirOwnLines) {
    logger.warning("Cache.load: stale", std::make_exception_ptr(std::runtime_error("bad header")), "#0 load");
    EXPECT_EQ(onlyLine(), line("warning", "Cache.load: stale\nbad header\nStackTrace: #0 load"));
    EXPECT_TRUE(remote.empty());
}

// One call of handle() and what it must cause. Without a message the line starts with the error's
// own text. The stack may be empty but not null, because the remote check reads its first
// character.
struct HandleCase {
    const char* name;
    std::exception_ptr error;
    const char* stack;
    std::optional<std::string> message;
    std::string expectedLine;
    std::optional<std::string> remoteEvent;  // none: nothing sent
};

// The type inside the exception_ptr decides the title. A runtime_error becomes "exception", while
// out_of_range and bad_optional_access count as programming faults and become "error". A thrown
// std::string is also titled "error", but its message is dropped and nothing is sent.
TEST_F(LoggerTest, HandleClassifiesErrorsAndSendsErrorsAndExceptions) {
    const HandleCase cases[] = {
        {"exception", std::make_exception_ptr(std::runtime_error("connection reset")), "#0 upload",
         "Uploading app logs failed.",
         line("exception", "Uploading app logs failed.\nconnection reset\nStackTrace: #0 upload"), "talker_exception"},
        {"programming fault", std::make_exception_ptr(std::out_of_range("index 3")), "#0 upload",
         "Uploading app logs failed.", line("error", "Uploading app logs failed.\nindex 3\nStackTrace: #0 upload"),
         "talker_error"},
        {"bad access is a fault", std::make_exception_ptr(std::bad_optional_access()), "", std::nullopt,
         line("error", "bad optional access"), "talker_error"},
        {"no message", std::make_exception_ptr(std::runtime_error("timeout")), "", std::nullopt,
         line("exception", "timeout"), "talker_exception"},
        {"neither error nor exception", std::make_exception_ptr(std::string("just text")), "#0", "ignored",
         line("error", "just text\nStackTrace: #0"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so what the previous case captured has to go before
        // onlyLine() and the size check can count this case alone.
        lines.clear();
        remote.clear();
        // The view points into the case's own string, which outlives the call to handle().
        std::optional<std::string_view> message;
        if (c.message) message = *c.message;
        logger.handle(c.error, c.stack, message);
        EXPECT_EQ(onlyLine(), c.expectedLine) << c.name;
        if (!c.remoteEvent) {
            EXPECT_TRUE(remote.empty()) << c.name;
            continue;
        }
        // This has to be an ASSERT, since remote[0] is read next and would be out of range if
        // nothing had been sent.
        ASSERT_EQ(remote.size(), 1u) << c.name;
        const app::SlsLog& r = remote[0];
        EXPECT_EQ(r.event, *c.remoteEvent) << c.name;
        // The remote title follows from the event: "talker_error" goes with "error", the other
        // event with "exception".
        EXPECT_EQ(r.title, *c.remoteEvent == "talker_error" ? "error" : "exception") << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;  // the error's own text is not sent
        // The remote stack keeps the prefix with its leading newline, so "#0 upload" is sent as
        // "\nStackTrace: #0 upload". An empty stack stays an empty string, without the prefix.
        EXPECT_EQ(r.stack, *c.stack ? std::string("\nStackTrace: ") + c.stack : std::string()) << c.name;
        EXPECT_TRUE(r.extra.empty()) << c.name;
    }
}

// A sink gets the record before it is joined into a line: message and error text arrive in
// separate fields, where the stored line would have them one below the other.
TEST_F(LoggerTest, SinksSeeTheRecord) {
    std::vector<app::LogRecord> records;
    logger.addSink([&](const app::LogRecord& r) { records.push_back(r); });
    logger.handle(std::make_exception_ptr(std::runtime_error("handler exploded")), {}, "Uncaught app exception");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "exception");
    EXPECT_EQ(records[0].message, "Uncaught app exception");
    EXPECT_EQ(records[0].error, "handler exploded");
    // Title and level are independent here: a record titled "exception" still has the level error.
    EXPECT_EQ(records[0].level, app::LogLevel::error);
}

// The same link goes in by three ways: in a plain message, in an exception's text and in the
// message given to handle(). Masking has to cover each of them.
TEST_F(LoggerTest, LinkTokenNeverReachesALineOrTheRemoteRecord) {
    const std::string link = "/classroom?token=eyJhbGciOiJIUzI1NiJ9.eyJ1IjoiNDIifQ.c2ln";
    logger.info("ClassroomParams.tryParse: location=" + link);
    logger.handle(std::make_exception_ptr(std::runtime_error("bad link " + link)), {}, "Open failed: " + link);
    // The first two parts of the token start with "eyJ", so one search covers both. The exact
    // comparison below shows that the value is replaced up to its end.
    for (const auto& l : lines) EXPECT_EQ(l.text.find("eyJ"), std::string::npos) << l.text;
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].message, "Open failed: /classroom?token=***");
}

// Each line of a text gets its own colour start and reset, so a colour never runs on into the next
// line. The printed header has the time of day only, without date and offset.
TEST_F(LoggerTest, ConsoleLinesAreColouredOneByOne) {
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    logger.setConsole(console);
    logger.error("first\nsecond");
    std::rewind(console);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, console);
    std::fclose(console);
    // Building the string from the count that was read compares exactly the printed bytes, not the
    // zeros that fill the rest of the buffer.
    EXPECT_EQ(std::string(buffer, n), "\x1b[31m[error] | 09:15:02.123 | first\x1b[0m\n\x1b[31msecond\x1b[0m\n");
}

TEST_F(LoggerTest, SwitchedOffLoggerStoresPrintsAndSendsNothing) {
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    // The console is set on purpose. With the null console of the default test options, an empty
    // output would not show that the switch itself silences the logger.
    app::LoggerOptions o = options(false);
    o.console = console;
    app::Logger off(window.scheduler.clock(), o);
    // These callbacks fill the fixture's own vectors. The fixture's logger is not used in this
    // test, so whatever appeared in them would come from the switched-off one.
    off.lineObserver().setStore([this](std::string l, std::int64_t t) { lines.push_back({l, t}); });
    off.lineObserver().setRemote([this](app::SlsLog log) { remote.push_back(std::move(log)); });
    int sinkCalls = 0;
    off.addSink([&](const app::LogRecord&) { ++sinkCalls; });
    off.info("i");
    off.handle(std::make_exception_ptr(std::runtime_error("x")), {}, "m");
    // The observers get the same logger and bring no switch of their own in this test, so their
    // records have to be stopped as well.
    app::createHttpLogInterceptor(off)->onRequest({"GET", "http://h/x", std::nullopt});
    app::RouteLogObserver(off).didPush({"/", "HomePage", std::nullopt});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(remote.empty());
    EXPECT_EQ(sinkCalls, 0);
    // The position in a freshly created file is still 0 only if nothing was written to it, so
    // there is no need to read it back.
    EXPECT_EQ(std::ftell(console), 0);
    std::fclose(console);
}

// The default of enabled is worked out anew for each LoggerOptions object. The first one is built
// while the variable exists, the second after its removal, and they must differ.
TEST(LoggerEnvironment, VantleTestSwitchesTheDefaultOff) {
    qputenv("VANTLE_TEST", "");
    // The result is kept in a variable so that the environment is restored before a check can
    // fail.
    const bool withVariable = app::LoggerOptions{}.enabled;
    qunsetenv("VANTLE_TEST");
    EXPECT_FALSE(withVariable) << "any value, even empty, switches logging off";
    EXPECT_TRUE(app::LoggerOptions{}.enabled);
}

TEST(LogPersistErrorReporter, SendsOneRecordWithTheErrorText) {
    std::vector<app::SlsLog> sent;
    // The reporter is built from a send function alone and needs no logger.
    auto report = app::makeLogPersistErrorReporter([&](app::SlsLog log) { sent.push_back(std::move(log)); });
    report(std::make_exception_ptr(std::runtime_error("No space left on device")), "#0 write");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the dumped text also fixes the order of the keys and shows that a record without
    // extra values has no member for them.
    EXPECT_EQ(sent[0].toMap().dump(),
              R"({"event":"log_persist_error","title":"Log persist failed","message":"No space left on device","stack":"#0 write"})");

    // Its texts are cut and masked like the logger's own.
    report(std::make_exception_ptr(std::runtime_error("open /x?token=abc " + std::string(100000, 'x'))), "#0 ?sign=s");
    ASSERT_EQ(sent.size(), 2u);
    // Masking a query value stops at the space, so the text behind "token=abc" survives.
    EXPECT_THAT(*sent[1].message, testing::StartsWith("open /x?token=*** xxx"));
    // The bound is twice the limit because the note about what was cut comes on top of the kept
    // text.
    EXPECT_LT(sent[1].message->size(), 2 * app::kMaxLogTextBytes);
    EXPECT_EQ(sent[1].stack, "#0 ?sign=***");
}

// ---- HTTP observer ----------------------------------------------------------

TEST_F(LoggerTest, HttpExchangeLinesWithoutHeadersAndWithCredentialsMasked) {
    auto http = app::createHttpLogInterceptor(logger);
    const app::HttpLogRequest get{"GET", "https://api.example/customer/training-room?bizId=b1&appId=2", std::nullopt};
    http->onRequest(get);
    // The empty status message and the absent body leave out their lines altogether, and the Date
    // header does not show up either.
    http->onResponse(get, {200, "", std::nullopt, {{"Date", "x"}}});

    const app::HttpLogRequest sig{"POST", "https://api.example/customer/rtc-rooms/usersig", "{}"};
    // The observer is given the request again with each response, so a response can be logged
    // without an earlier onRequest for it. Here userSig and privateMapKey are masked by key while
    // room stays readable.
    http->onResponse(sig, {200, "OK",
                           R"({"code":"0","msg":"ok","data":{"userSig":"S1","privateMapKey":"P1","room":"r"}})",
                           {}});
    const app::HttpLogRequest im{"POST", "https://api.example/customer/im/generate-token", std::nullopt};
    // The key "data" is not secret in itself. It is masked because of the address of this call, as
    // the usersig response above keeps its own data object.
    http->onResponse(im, {200, "", R"({"code":"0","msg":"ok","data":"im-secret"})", {}});
    const app::HttpLogRequest upload{"POST", "https://api.example/public/log-upload?name=a.zip",
                                     R"({"files":[{"uploadUrl":"https://bucket/signed?sig=1"}]})"};
    http->onRequest(upload);
    const app::HttpLogRequest zip{"PUT", "https://bucket/signed", std::string("PK\x03\x04\xff\xfe", 6)};
    // The byte 0xff cannot occur in UTF-8, so this body gives no Data part, yet the response line
    // itself is still written.
    http->onResponse(zip, {200, "", std::string("\xff\xfe", 2), {}});

    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    const std::vector<std::string> expected = {
        line("http-request", "[GET] https://api.example/customer/training-room?bizId=b1&appId=2"),
        line("http-response", "[GET] https://api.example/customer/training-room?bizId=b1&appId=2\nStatus: 200"),
        line("http-response", "[POST] https://api.example/customer/rtc-rooms/usersig\nStatus: 200\nMessage: OK\n"
                              "Data: {\n  \"code\": \"0\",\n  \"msg\": \"ok\",\n  \"data\": {\n"
                              "    \"userSig\": \"***\",\n    \"privateMapKey\": \"***\",\n    \"room\": \"r\"\n  }\n}"),
        line("http-response", "[POST] https://api.example/customer/im/generate-token\nStatus: 200\n"
                              "Data: {\n  \"code\": \"0\",\n  \"msg\": \"ok\",\n  \"data\": \"***\"\n}"),
        line("http-request", "[POST] https://api.example/public/log-upload?name=a.zip\n"
                             "Data: {\n  \"files\": [\n    {\n      \"uploadUrl\": \"***\"\n    }\n  ]\n}"),
        // A body that cannot be written as JSON is left out.
        line("http-response", "[PUT] https://bucket/signed\nStatus: 200"),
    };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(remote.empty()) << "HTTP records are stored and printed only";
}

TEST_F(LoggerTest, HttpFailureLineCarriesStatusMessageDataAndAllowedResponseHeaders) {
    auto http = app::createHttpLogInterceptor(logger);
    const app::HttpLogRequest req{"GET", "https://api.example/customer/training-room?token=abc", std::nullopt};
    // Only headers of the allow-list are shown; the rest never reach the line,
    // whatever they carry.
    http->onError(req, {"Not Found", app::HttpLogResponse{404, "Not Found", R"({"code":"404","msg":"no room"})",
                                                          {{"Content-Type", "application/json"},
                                                           {"Set-Cookie", "sid=1"},
                                                           {"X-Signature", "sig-secret"},
                                                           {"x-request-id", "r-1"},
                                                           {"X-Debug", "internal"},
                                                           {"x-request-id", "r-2"}}}});
    // Without a response there is no status to show, so the line goes straight from the address to
    // the message.
    http->onError(req, {"Connection refused", std::nullopt});
    // The only header is not on the allow-list, and then the whole Headers part is missing instead
    // of being written as an empty object. The message is the error's text, since the response has
    // none.
    http->onError(req, {"Bad Gateway", app::HttpLogResponse{502, "", std::nullopt, {{"X-Signature", "s"}}}});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text,
              line("http-error", "[GET] https://api.example/customer/training-room?token=***\nStatus: 404\n"
                                 "Message: Not Found\nData: {\n  \"code\": \"404\",\n  \"msg\": \"no room\"\n}\n"
                                 "Headers: {\n  \"Content-Type\": [\n    \"application/json\"\n  ],\n"
                                 "  \"x-request-id\": [\n    \"r-1\",\n    \"r-2\"\n  ]\n}"));
    EXPECT_EQ(lines[1].text,
              line("http-error", "[GET] https://api.example/customer/training-room?token=***\nMessage: Connection refused"));
    EXPECT_EQ(lines[2].text, line("http-error", "[GET] https://api.example/customer/training-room?token=***\n"
                                                "Status: 502\nMessage: Bad Gateway"));
    EXPECT_TRUE(remote.empty()) << "an HTTP failure produces no remote record";
}

// ---- Logged bodies ---------------------------------------------------------------

std::string logged(const std::string& body, const std::string& url = "https://api.example/x") {
    // The marker turns an absent result into a plain string, so a comparison fails with a readable
    // text instead of throwing.
    return app::httpLogBodyText(url, body).value_or("<none>");
}

// The library's dump with an indent of 2 is the reference. ordered_json is needed because the
// plain json type would sort the keys, while the log keeps the order of the body.
TEST(HttpLogBody, WritesTheSameIndentedFormAsTheJsonLibrary) {
    // The numbers sit at the edges of the 64-bit types: the largest unsigned value, the smallest
    // signed one, and 100000000000000000000, which fits neither and becomes a floating-point
    // number. The escapes reach the parser undecoded because these are raw strings.
    const std::string documents[] = {
        R"({"a":1,"b":[1,2,{"c":null,"d":true,"e":false}],"f":{},"g":[],"h":{"i":[[]]}})",
        R"([{"z":1,"a":2}, "two", -3, 18446744073709551615, -9223372036854775808])",
        R"({"reals":[12.0,12.5,-0.0,1e100,1.5e-7,3.141592653589793,100000000000000000000]})",
        R"({"text":"quote \" backslash \\ slash \/ tab \t nl \n cr \r bs \b ff \f nul \u0000 us \u001f del \u007f"})",
        R"({"unicode":"学员 é \ud83d\ude00","key with \"quotes\"":"v"})",
        R"("just a string")",
        R"(42)",
        R"(null)",
        "  {\n \"spaced\" : [ 1 , 2 ] }  ",
    };
    for (const auto& d : documents) {
        EXPECT_EQ(logged(d), nlohmann::ordered_json::parse(d).dump(2)) << d;
    }
}

TEST(HttpLogBody, MasksSecretValuesByKeyAtAnyDepth) {
    // Keys match in any letter case, and a secret value is replaced as a whole, even if it is an
    // object or a list. A null stays null, and keys that merely contain "sign", such as "signal"
    // and "design", are kept.
    const std::string body =
        R"({"userSig":"u","privateMapKey":{"k":[1]},"uploadUrl":["x"],"imToken":"t","ACCESS_TOKEN":"t",)"
        R"("signature":"s","X-Signature":"s","imageSignature":"s","sign":"s","Sign":"s","token":null,)"
        R"("UserSig":"u","sig":"s","PrivateMapKey":"p","uploadURL":"x","Set-Cookie":["sid=1"],)"
        R"("list":[{"deep":{"sessionToken":"t","signed":true,"signal":"kept","design":"kept"}}]})";
    EXPECT_EQ(logged(body),
              "{\n  \"userSig\": \"***\",\n  \"privateMapKey\": \"***\",\n  \"uploadUrl\": \"***\",\n"
              "  \"imToken\": \"***\",\n  \"ACCESS_TOKEN\": \"***\",\n  \"signature\": \"***\",\n"
              "  \"X-Signature\": \"***\",\n  \"imageSignature\": \"***\",\n  \"sign\": \"***\",\n"
              "  \"Sign\": \"***\",\n  \"token\": null,\n  \"UserSig\": \"***\",\n  \"sig\": \"***\",\n"
              "  \"PrivateMapKey\": \"***\",\n  \"uploadURL\": \"***\",\n  \"Set-Cookie\": \"***\",\n"
              "  \"list\": [\n    {\n      \"deep\": {\n"
              "        \"sessionToken\": \"***\",\n        \"signed\": true,\n        \"signal\": \"kept\",\n"
              "        \"design\": \"kept\"\n      }\n    }\n  ]\n}");
    // The instant-messaging token call: its data text is the token; other
    // calls' data, and data that is no text, stay.
    const std::string im = R"({"code":"0","data":"im-secret","more":{"data":"x"}})";
    // Only the outermost "data" is masked for this call; the one inside "more" keeps its "x".
    EXPECT_EQ(logged(im, "https://api.example/customer/im/generate-token"),
              "{\n  \"code\": \"0\",\n  \"data\": \"***\",\n  \"more\": {\n    \"data\": \"x\"\n  }\n}");
    EXPECT_EQ(logged(im), nlohmann::ordered_json::parse(im).dump(2));
    // A list under "data" is no token text, so it is written out even for the token call.
    EXPECT_EQ(logged(R"({"data":[1]})", "https://api.example/customer/im/generate-token"), "{\n  \"data\": [\n    1\n  ]\n}");
}

TEST(HttpLogBody, LongBodiesAreCutAtTheLimitWithTheCountOfWhatWasLeftOut) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < 200000; ++i) list.push_back(i);
    nlohmann::ordered_json members = nlohmann::ordered_json::object();
    // The keys mix three-byte and two-byte characters with ASCII, so the limit may fall in the
    // middle of a character. The list of numbers above is pure ASCII and has no such case.
    for (int i = 0; i < 20000; ++i) members["学员" + std::to_string(i)] = "é";
    for (const auto& document : {list, members}) {
        const std::string full = document.dump(2);
        const std::string text = logged(document.dump());
        // The search runs from the end because the note is the last thing in the text.
        const auto at = text.rfind("... [");
        ASSERT_NE(at, std::string::npos);
        EXPECT_LE(at, app::kMaxLoggedBodyBytes);
        // A UTF-8 character has at most four bytes, so at most three bytes of a split one are
        // dropped and the cut lies no lower than the limit minus 3.
        EXPECT_GT(at, app::kMaxLoggedBodyBytes - 4);  // only a split character is given back
        EXPECT_EQ(text.substr(0, at), full.substr(0, at));
        // The count refers to the indented form, not to the compact body that was passed in.
        EXPECT_EQ(text.substr(at), "... [" + std::to_string(full.size() - at) + " bytes more]");
    }
    // Not JSON: the text as a JSON string, cut the same way.
    const std::string plain(100000, 'p');
    // The opening quote uses one byte of the limit, which leaves room for the limit minus one
    // letters. The full form would be 100000 letters plus two quotes, hence the + 2. No closing
    // quote follows the cut.
    EXPECT_EQ(logged(plain), "\"" + std::string(app::kMaxLoggedBodyBytes - 1, 'p') + "... [" +
                                 std::to_string(plain.size() + 2 - app::kMaxLoggedBodyBytes) + " bytes more]");
}

TEST(HttpLogBody, DeepNestingBecomesAPlaceholderWithoutRecursion) {
    // nested(2) gives "[[]]", so the depth is the number of brackets that are open at once.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string placeholder = "\"[nested deeper than 32 levels]\"";
    // At the limit: written in full.
    const std::string atLimit = nested(app::kMaxLoggedBodyDepth);
    EXPECT_EQ(logged(atLimit), nlohmann::ordered_json::parse(atLimit).dump(2));
    // Deeper, up to far beyond any stack: the innermost written level holds
    // one placeholder, indented as its place says.
    for (std::size_t depth : {app::kMaxLoggedBodyDepth + 1, std::size_t(100000)}) {
        const std::string text = logged(nested(depth));
        const auto at = text.find(placeholder);
        // The position is used in a subtraction below, so the test has to stop here if the
        // placeholder is missing.
        ASSERT_NE(at, std::string::npos) << depth;
        EXPECT_EQ(at, text.rfind(placeholder)) << depth;
        // With 32 written levels the placeholder stands behind a newline and 64 spaces, two for
        // each level. The extra 1 in the offset and the length takes in that newline.
        EXPECT_EQ(text.substr(at - 2 * app::kMaxLoggedBodyDepth - 1, 2 * app::kMaxLoggedBodyDepth + 1),
                  "\n" + std::string(2 * app::kMaxLoggedBodyDepth, ' '));
        // Only the written levels count, so the size is about 2200 bytes for 33 brackets as well
        // as for 100000.
        EXPECT_LT(text.size(), 4000u) << depth;
    }
    std::string objects;
    // The same with objects: the key of the innermost written level stays, and the placeholder
    // takes the place of its value.
    for (int i = 0; i < 50000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(50000, '}');
    EXPECT_NE(logged(objects).find("\"a\": " + placeholder), std::string::npos);
}

TEST(HttpLogBody, TextThatIsNotUtf8IsLeftOut) {
    EXPECT_EQ(app::httpLogBodyText("https://a/x", std::string("PK\x03\x04\xff\xfe", 6)), std::nullopt);
    // The byte 0xc3 opens a two-byte character, but a quote follows it, so one broken character is
    // enough to drop the whole body.
    EXPECT_EQ(app::httpLogBodyText("https://a/x", std::string("{\"a\":\"\xc3\"}")), std::nullopt);
    EXPECT_EQ(app::httpLogBodyText("https://a/x", std::string("\xed\xa0\x80")), std::nullopt);  // a surrogate
    // These two bytes would decode to "/", which UTF-8 allows only as the single byte 0x2f.
    EXPECT_EQ(app::httpLogBodyText("https://a/x", std::string("\xc0\xaf")), std::nullopt);      // overlong
    EXPECT_EQ(app::httpLogBodyText("https://a/x", std::nullopt), std::nullopt);
    // A raw control character is no JSON, but still a text.
    EXPECT_EQ(logged(std::string("{\"a\":\"x\0y\"}", 11)), R"("{\"a\":\"x\u0000y\"}")");
}

TEST_F(LoggerTest, EveryOutputGetsTheSameMaskedBoundedText) {
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    logger.setConsole(console);
    std::vector<app::LogRecord> records;
    logger.addSink([&](const app::LogRecord& r) { records.push_back(r); });

    // Two of the three query values are secret, while Expires has to stay readable.
    const std::string photo = "https://cdn.example/p.jpg?Expires=9&Signature=sig-secret&x-oss-signature=oss-secret";
    // Long enough to push the texts it is added to far beyond the limit, so that masking and
    // cutting both take place.
    const std::string huge(1'000'000, 'h');
    const std::string message = "Photo failed: " + photo + " Bearer bearer-secret " + huge;
    // The link is in the error text, the stack and the message, so none of the three can pass
    // unmasked unnoticed. Of the three calls here, this is the one that sends a remote record.
    logger.handle(std::make_exception_ptr(std::runtime_error("load " + photo + " failed " + huge)), "#0 " + photo,
                  message);
    logger.warning("Photo " + photo, std::make_exception_ptr(std::runtime_error(photo)));
    app::createHttpLogInterceptor(logger)->onRequest({"GET", photo, std::nullopt});

    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    // The fields are checked on their own as well, since sinks do not receive the joined line.
    for (const auto& r : records) texts.insert(texts.end(), {r.message, r.error, r.stack});
    for (const auto& r : remote) texts.insert(texts.end(), {r.message.value_or(""), r.stack.value_or("")});
    std::rewind(console);
    std::string printed;
    char buffer[65536];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) printed.append(buffer, n);
    std::fclose(console);
    texts.push_back(printed);

    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_THAT(remote[0].message.value_or(""), testing::HasSubstr("Signature=***"));
    EXPECT_THAT(lines[2].text, testing::HasSubstr("[GET] https://cdn.example/p.jpg?Expires=9&Signature=***"));
    for (const auto& text : texts) {
        for (const char* secret : {"sig-secret", "oss-secret", "bearer-secret"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text.substr(0, 200);
    }
    // A line joins up to three texts that are each cut near the limit. The fourth share leaves
    // room for the header and the notes.
    for (const auto& l : lines) EXPECT_LT(l.text.size(), 4 * app::kMaxLogTextBytes);
    // Three records were printed, each allowed the four shares of a stored line.
    EXPECT_LT(printed.size(), 12 * app::kMaxLogTextBytes);
    // The note counts what was left out of the masked message.
    std::string masked = message;
    // Masking comes before cutting, so both the kept part and the count have to be worked out from
    // the masked text, whose length differs from that of the message.
    app::redactLogSecrets(masked);
    EXPECT_EQ(records[0].message, masked.substr(0, app::kMaxLogTextBytes) + "... [" +
                                      std::to_string(masked.size() - app::kMaxLogTextBytes) + " bytes more]");
}

// ---- State-holder and route observers ----------------------------------------

class CounterCubit : public state::Cubit<int> {
public:
    // Starts at 0 and reports to the observer it is given, so increment() is a real change from 0
    // to 1.
    explicit CounterCubit(state::StateObserver* observer) : Cubit("CounterCubit", 0, state::EmitMode::distinct, observer) {}
    void increment() { emit(state() + 1); }
};

TEST_F(LoggerTest, StateObserverLogsOnlyHolderErrors) {
    auto observer = app::createStateChangeLogObserver(logger);
    // The cubit is declared after the observer and therefore destroyed before it, so the pointer
    // it was given stays valid for its whole life.
    CounterCubit cubit(observer.get());
    // Neither this change nor the close() below may leave a line, which is why onlyLine() can
    // expect just the error.
    cubit.increment();
    cubit.addError(std::make_exception_ptr(std::runtime_error("load failed")));
    cubit.close();
    // The title is "error" although handle() would call a runtime_error an "exception", and
    // nothing is sent remotely.
    EXPECT_EQ(onlyLine(), line("error", "CounterCubit\nload failed"));
    EXPECT_TRUE(remote.empty());
}

TEST_F(LoggerTest, RouteLinesForPushAndPop) {
    app::RouteLogObserver routes(logger);
    // A route with a name is logged by that name, and "MaterialPage" does not appear. The
    // arguments are masked like other text.
    routes.didPush({"/classroom", "MaterialPage", "/classroom?token=eyJa.eyJb.c"});
    // Without a name the second field stands in for it, and absent arguments add no second line.
    routes.didPop({std::nullopt, "DialogRoute", std::nullopt});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, line("route", "Open route named /classroom\nArguments: /classroom?token=***"));
    EXPECT_EQ(lines[1].text, line("route", "Close DialogRoute"));
}

}  // namespace
