/*
 * Checks an HTTP date parser and a clock that corrects itself from the dates servers send. The
 * parser is held to a table of exact results, to a regular expression over randomly edited texts,
 * and to very long inputs. The clock tests run on virtual time, so elapsed time and round trips
 * are exact numbers rather than tolerances. They first feed dates to the clock by hand, then
 * through the interceptor's hooks, and at last through a real client and a loopback server, where
 * a failed answer must still deliver its date.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/libraries/server_clock/server_clock.h"
#include "testsupport/captured_log.h"
#include "testsupport/http_server.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using app::parseHttpDate;
using app::ServerClock;

namespace {

constexpr std::int64_t kRfcExampleMs = 784111777000;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDateTest, AcceptsRfc1123WithOrWithoutWeekdayOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Comparing optionals checks refusal and value at once. The last row shows that time fields
    // have no upper limit: 08:49:37 is 31777 s, so taking it off the example gives midnight, and
    // 99:99:99 adds 362439 s, which lands four days later.
    const std::vector<Case> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kRfcExampleMs},
        {"06 Nov 1994 08:49:37 GMT", kRfcExampleMs},
        {"  Sun, 06 Nov 1994 08:49:37 GMT \t", kRfcExampleMs},
        {"Sun,06 Nov 1994 08:49:37 GMT", kRfcExampleMs},
        {"Sun, 6 Nov 1994 08:49:37 GMT", kRfcExampleMs},
        {"Mon, 06 Nov 1994 08:49:37 GMT", kRfcExampleMs},  // the weekday is not checked
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 NOV 1994 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
        {"Sun, 106 Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
        // Fields carry over as calendar arithmetic does.
        {"31 Apr 2024 00:00:00 GMT", 1714521600000},          // 1 May 2024
        {"00 Mar 2024 00:00:00 GMT", 1709164800000},          // 29 Feb 2024
        {"29 Feb 2023 23:59:60 GMT", 1677715200000},          // 2 Mar 2023 00:00:00
        {"06 Nov 1994 99:99:99 GMT", kRfcExampleMs - (8 * 3600 + 49 * 60 + 37) * 1000LL +
                                         (99 * 3600 + 99 * 60 + 99) * 1000LL},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.expected) << "'" << c.text << "'";
}

// The pattern the parser follows, as a backtracking matcher would read it.
// Only fed short texts here.
std::optional<std::int64_t> referenceHttpDate(const std::string& text) {
    // Static because compiling a regular expression is costly and this function runs once for each
    // of thousands of texts.
    static const std::regex pattern(
        R"(^(?:[A-Za-z]{3},\s*)?(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT$)");
    // The pattern allows no outer blanks, so they are trimmed first. A text of blanks alone gives
    // npos, which substr would answer with an exception; it becomes an empty input instead and
    // fails to match.
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    const std::string input =
        first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
    std::smatch m;
    // The match results point into input, so input has to stay a named local for as long as m is
    // read.
    if (!std::regex_match(input, m, pattern)) return std::nullopt;
    // The pattern lets any three letters through; this case-sensitive lookup is what turns down
    // "nov" and "NOV".
    static const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find(months.begin(), months.end(), m[2].str());
    if (month == months.end()) return std::nullopt;
    // Only the first of the month is built as a calendar date. The day is then added as a plain
    // count, so 31 Apr 2024 is 1 April plus 30 days, which is 1 May, and day 00 is the last day of
    // the month before.
    const auto firstOfMonth = std::chrono::sys_days{std::chrono::year{std::stoi(m[3].str())} /
                                                    std::chrono::month{unsigned(month - months.begin() + 1)} / 1};
    const std::int64_t days = firstOfMonth.time_since_epoch().count() + std::stoi(m[1].str()) - 1;
    return (days * 86400 + std::stoll(m[4].str()) * 3600 + std::stoll(m[5].str()) * 60 + std::stoll(m[6].str())) * 1000;
}

TEST(HttpDateTest, AgreesWithThePatternOnMixedUpDates) {
    // Texts made of the pieces of a date, shuffled, dropped, doubled and
    // garbled; the parser must give what the pattern gives for each.
    const std::vector<std::string> pieces = {"Sun", ",", " ", "  ", "\t", "06", "6", "106", "Nov", "nov", "Nove",
                                             "1994", "94", "19945", "08", "8", ":", "49", "37", "GMT", "gmt", "x",
                                             "\n", "0", "Dec", "99"};
    const std::vector<std::string> valid = {"Sun", ",", " ", "06", " ", "Nov", " ", "1994", " ", "08", ":",
                                            "49", ":", "37", " ", "GMT"};
    // The seed is fixed and the standard defines this engine's output, so a failing text comes up
    // again on the next run.
    std::mt19937 random(20240501);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> parts = valid;
        // Zero to three edits: about a quarter of the rounds leave the valid date untouched, which
        // keeps the count of parsed dates well above the bound checked at the end.
        const int edits = int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % parts.size();
            // One edit removes a piece, puts one in front of an existing piece, or replaces one.
            // Since pieces are joined without separators, an edit can also merge fields, such as
            // "06" followed by "6".
            switch (random() % 3) {
            case 0: parts.erase(parts.begin() + at); break;
            case 1: parts.insert(parts.begin() + at, pieces[random() % pieces.size()]); break;
            default: parts[at] = pieces[random() % pieces.size()]; break;
            }
            if (parts.empty()) parts.push_back("x");
        }
        std::string text;
        for (const auto& p : parts) text += p;
        const auto expected = referenceHttpDate(text);
        if (expected) ++parsed;
        // An assertion, so the run stops at the first disagreement instead of reporting thousands.
        ASSERT_EQ(parseHttpDate(text), expected) << "'" << text << "'";
    }
    EXPECT_GT(parsed, 1000);  // the mix holds plenty of valid dates too
}

TEST(HttpDateTest, LongBlankRunsAreReadInOnePass) {
    // Blank runs between the fields are part of the form: tens of thousands
    // of them still parse, and broken values of that size fail cleanly.
    const std::string blanks(40000, ' ');
    const std::string tabs(40000, '\t');
    struct Case {
        // Owns its text, because the long inputs are temporaries that a plain pointer would
        // outlive.
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The refused rows with long blank runs go wrong only at their end, by a trailing "x" or a
    // missing GMT, so the parser has read the whole run before it can say no.
    const std::vector<Case> cases = {
        {"Sun," + blanks + "06 Nov 1994 08:49:37 GMT", kRfcExampleMs},
        {"Sun, 06" + tabs + "Nov" + blanks + "1994 08:49:37" + blanks + "GMT", kRfcExampleMs},
        {blanks + "06 Nov 1994 08:49:37 GMT" + blanks, kRfcExampleMs},
        {blanks, std::nullopt},
        {"Sun," + blanks + "06 Nov 1994 08:49:37 GMT" + blanks + "x", std::nullopt},
        {"Sun," + blanks + "06 Nov 1994 08:49:37" + blanks, std::nullopt},
        {std::string(40000, '1') + " Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov " + std::string(40000, '9') + " 08:49:37 GMT", std::nullopt},
        {std::string(40000, ','), std::nullopt},
    };
    // Prints the first 40 characters only, to keep a failure from dumping the whole input.
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.expected) << c.text.substr(0, 40);
}

// A clock on virtual time whose wall clock starts at a whole second.
class ServerClockTest : public testing::Test {
protected:
    // The HTTP date of a wall time in milliseconds (whole seconds).
    static std::string httpDate(std::int64_t ms) {
        // GMT is quoted because a bare M would be read as a month field. The format has no
        // milliseconds, so a time that is not a whole second would lose its fraction.
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
            .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toStdString();
    }
    std::int64_t wallMs() const { return env.scheduler.clock().nowMicros() / 1000; }

    // Declared first because the log and the clock below take this scheduler's clock, and members
    // are built in order of declaration.
    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    std::shared_ptr<ServerClock> clock = app::makeServerClock(env.scheduler.clock(), &log.logger, env.ctx.alive());
};

TEST_F(ServerClockTest, FollowsTheWallClockUntilTheFirstDateThenItsOwnStopwatch) {
    EXPECT_EQ(clock->nowMs(), wallMs());
    EXPECT_EQ(clock->offsetMs(), 0);

    // The first usable date anchors even when it matches the wall clock.
    EXPECT_FALSE(clock->syncFromHttp("not a date", 0ms));
    EXPECT_TRUE(clock->syncFromHttp(httpDate(wallMs()), 0ms));
    // One record after two calls: the refused text left none, the accepted date left one.
    EXPECT_EQ(log.records.size(), 1u);
    EXPECT_EQ(clock->offsetMs(), 0);

    env.scheduler.advance(10s);
    EXPECT_EQ(clock->nowMs(), wallMs());
    // Moving the computer's clock moves the offset, not the corrected time.
    const std::int64_t before = clock->nowMs();
    // Sets the wall clock back by 3,600,000,000 microseconds, one hour. The offset is corrected
    // time minus wall time, so it grows by 3,600,000 ms while the corrected time stands still.
    env.scheduler.setWallMicros(env.scheduler.clock().nowMicros() - 3'600'000'000);
    EXPECT_EQ(clock->nowMs(), before);
    EXPECT_EQ(clock->offsetMs(), 3'600'000);
}

TEST_F(ServerClockTest, MovesOnlyForADriftOfTwoSecondsOrMoreAfterHalfTheRoundTrip) {
    const std::int64_t start = wallMs();
    ASSERT_TRUE(clock->syncFromHttp(httpDate(start), 301ms));  // half the round trip, rounded down
    EXPECT_EQ(clock->nowMs(), start + 150);
    // Drops the record of the first sync, so that the emptiness checked below speaks for the
    // refused date alone.
    log.records.clear();

    // Running clock now at start + 150 + 850 = start + 1000; a date one second
    // later plus half of a 1998 ms round trip is 1999 ms away.
    env.scheduler.advance(850ms);
    EXPECT_FALSE(clock->syncFromHttp(httpDate(start + 2000), 1998ms));
    EXPECT_EQ(clock->nowMs(), start + 1000);
    EXPECT_TRUE(log.records.empty());

    // Half of 2000 ms puts the server at start + 3000, against a running clock at start + 1000.
    // The limit itself counts as a drift to correct.
    EXPECT_TRUE(clock->syncFromHttp(httpDate(start + 2000), 2000ms));  // exactly 2000 ms away
    EXPECT_EQ(clock->nowMs(), start + 3000);
    EXPECT_EQ(log.records.size(), 1u);

    // Behind by two seconds counts the same.
    EXPECT_TRUE(clock->syncFromHttp(httpDate(start + 1000), 0ms));
    EXPECT_EQ(clock->nowMs(), start + 1000);
}

TEST_F(ServerClockTest, SyncedLineShowsLocalTimeWithItsOffset) {
    // A null array means the variable was not set, which differs from set but empty; the restore
    // at the end depends on that.
    const QByteArray savedTz = qgetenv("TZ");
    struct Case {
        const char* tz;
        std::string expected;
    };
    // 2024-05-01T00:00:00.150Z with an offset of -1234 ms.
    const std::vector<Case> cases = {
        {"UTC0", "serverClock: server time synced, now=2024-05-01T00:00:00.150+00:00 offset=-1234ms"},
        {"CST-8", "serverClock: server time synced, now=2024-05-01T08:00:00.150+08:00 offset=-1234ms"},
        {"XYZ3:30", "serverClock: server time synced, now=2024-04-30T20:30:00.150-03:30 offset=-1234ms"},
    };
    for (const auto& c : cases) {
        qputenv("TZ", c.tz);
        // The C library rereads the zone when told to. The checks in this loop do not abort the
        // test, so the old zone is restored even after a mismatch.
        tzset();
        EXPECT_EQ(app::serverClockSyncedLine({1714521600150, -1234}), c.expected) << c.tz;
    }
    if (savedTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", savedTz);
    }
    tzset();
}

TEST_F(ServerClockTest, InterceptorMeasuresTheRoundTripFromItsRequestHook) {
    app::ServerClockHttpInterceptor interceptor(clock);
    auto request = std::make_shared<http::RequestOptions>();
    testsupport::runTask(interceptor.onRequest(*request));
    env.scheduler.advance(301ms);

    http::Response response;
    response.request = request;
    // The wall clock now has 301 ms on it, which an HTTP date cannot carry, so the time is cut to
    // a whole second first.
    const std::int64_t date = wallMs() / 1000 * 1000 + 5000;
    // Set in capitals here and as "Date" further down: the interceptor must find the header in
    // either spelling.
    response.headers.set("DATE", httpDate(date));
    testsupport::runTask(interceptor.onResponse(response));
    EXPECT_EQ(clock->nowMs(), date + 150);

    // Without a stopwatch the round trip counts as zero.
    http::Response bare;
    bare.request = std::make_shared<http::RequestOptions>();
    // A value of the wrong type under the interceptor's own key must be passed over, not fail the
    // response.
    bare.request->extras[app::ServerClockHttpInterceptor::kStopwatchKey] = std::string("not a stopwatch");
    bare.headers.set("Date", httpDate(date + 60000));
    testsupport::runTask(interceptor.onResponse(bare));
    EXPECT_EQ(clock->nowMs(), date + 60000);
}

TEST_F(ServerClockTest, RejectedAnswersCorrectTheClockAndMissingAnswersDoNot) {
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    server.route("GET", "/fail", [&](const testsupport::Request&) {
        auto r = testsupport::Response::json({{"code", "500"}, {"msg", "boom"}}, 500);
        r.headers.set("Date", QByteArray::fromStdString(date));
        return r;
    });
    server.route("GET", "/nodate", [&](const testsupport::Request&) {
        auto r = testsupport::Response::json({{"code", "0"}, {"msg", "ok"}});
        r.headers.set("Date", "yesterday");
        return r;
    });
    server.setFault("/dropped", testsupport::Fault::drop());

    http::HttpClient client(env.scheduler, nullptr, env.ctx.alive());
    client.options().baseUrl = server.baseUrl().toStdString();
    client.interceptors().push_back(std::make_shared<app::ServerClockHttpInterceptor>(clock));
    const auto call = [&](std::string path) {
        http::RequestOptions r;
        r.path = std::move(path);
        auto out = testsupport::watch(client.fetch(r));
        EXPECT_TRUE(testsupport::settle(out));
        return out;
    };

    // These two go first: once any answer has anchored the clock, nothing could show that they
    // left it alone.
    EXPECT_TRUE(call("/nodate")->error == nullptr);
    EXPECT_TRUE(call("/dropped")->error);
    EXPECT_FALSE(clock->isAnchored());

    const auto failed = call("/fail");
    ASSERT_TRUE(failed->errorAs<http::HttpError>());
    EXPECT_EQ(failed->errorAs<http::HttpError>()->status(), 500);
    EXPECT_TRUE(clock->isAnchored());
    // Virtual time stands still during the real request, so the round trip adds nothing and the
    // date comes out exact.
    EXPECT_EQ(clock->nowMs(), kRfcExampleMs);
}

}  // namespace
