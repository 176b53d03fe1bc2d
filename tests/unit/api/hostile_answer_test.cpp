// Hostile answers through the API client as the window builds it: the real
// HTTP client with the window's HTTP log, identity header and server clock,
// against a loopback server that misbehaves. Each answer ends in a clear error
// or a bounded log line; the event loop keeps running during the call; the
// client never takes a huge body whole, however it is framed and however fast
// it comes (a server on a thread of its own outruns the client: the process's
// memory stays bounded); credentials reach no log output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/logger/http_log_interceptor.h"
#include "core/logger/logger.h"
#include "feature/apis/http_log_adapter.h"
#include "feature/apis/tavrin_public_api.h"
#include "http_test_support.h"
#include "testsupport/http_server.h"
#include "testsupport/sanitizer.h"

using namespace std::chrono_literals;
using http::HttpError;
using testsupport::settle;
using testsupport::watch;
using testsupport::Fault;

namespace {

constexpr std::int64_t kRfcExampleMs = 784111777000;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr qint64 k512MiB = 512LL * 1024 * 1024;
constexpr qint64 k1GiB = 1024LL * 1024 * 1024;
// How far the process's resident memory may grow while a huge answer is refused.
constexpr std::int64_t kMaxMemoryGrowth = 64LL * 1024 * 1024;
// Under AddressSanitizer freed memory stays resident in its quarantine (256 MB
// by default), so the resident size says nothing about what the client holds:
// the bound is measured in the plain build only.
constexpr bool kResidentMemoryMeaningful = !testsupport::kAddressSanitizerBuild;
// A line holds at most one cut body and a few short texts around it.
constexpr std::size_t kLongestLine = app::kMaxLoggedBodyBytes + 2048;
// Credentials the answers and requests below carry; none may reach a log.
const std::vector<std::string> kSecrets = {"url-secret", "amz-secret", "oss-secret", "sign-secret",
                                           "hdr-secret", "body-secret", "nested-secret"};

testsupport::Response jsonText(const QByteArray& body, int status = 200) {
    return testsupport::Response::text(body, status, "application/json");
}

QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QByteArray longList() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < 200000; ++i) list.push_back({{"id", i}, {"userSig", "body-secret"}});
    return QByteArray::fromStdString(list.dump());
}

QByteArray blankDate(int blanks) { return "Sun," + QByteArray(blanks, ' ') + "06 Nov 1994 08:49:37 GMT"; }

// A size line of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when absent.
std::int64_t processMemory(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

// Sets the kernel's peak of resident memory (VmHWM) to the present size;
// false when the kernel does not allow it.
bool resetMemoryPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

class HostileAnswerTest;

struct HostileCase {
    const char* name;
    std::function<void(testsupport::HttpServer&)> serve;  // routes and faults of "/hostile"
    // "ok", or "error:<kind>" and a part of the error's message.
    std::string outcome;
    std::string messagePart;
    // The body comes a byte at a time: virtual time moves a second per byte.
    bool trickled = false;
    // Further checks of the case.
    std::function<void(HostileAnswerTest&)> also = {};
    // Served from a thread of its own, as fast as the connection takes it;
    // the growth of the process's memory during the call is measured.
    bool fast = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The cases' own checks reach into the fixture: everything is public.
class HostileAnswerTest : public testing::TestWithParam<HostileCase> {
public:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_NE(console, nullptr);
        logger.lineObserver().setStore([this](std::string line, std::int64_t) { stored.push_back(std::move(line)); });
        logger.lineObserver().setRemote([this](app::SlsLog log) { remote.push_back(std::move(log)); });
        logger.addSink([this](const app::LogRecord& r) { sunk.insert(sunk.end(), {r.message, r.error, r.stack}); });
    }
    void TearDown() override { std::fclose(console); }

    app::ApiServices services() {
        app::ApiServices s;
        s.scheduler = &env.scheduler;
        s.alive = env.ctx.alive();
        s.serverClock = clock;
        s.network = network;
        s.httpLog = app::adaptHttpLog(app::createHttpLogInterceptor(logger), env.ctx.alive());
        s.logger = &logger;
        s.baseUrl = baseUrl.toStdString();
        s.appVersion = []() -> QCoro::Task<std::string> { co_return "1.4.2"; };
        return s;
    }

    // Everything every output of the logger received.
    std::vector<std::string> allLogTexts() {
        std::vector<std::string> texts = stored;
        texts.insert(texts.end(), sunk.begin(), sunk.end());
        for (const auto& r : remote) texts.insert(texts.end(), {r.message.value_or(""), r.stack.value_or("")});
        std::rewind(console);
        std::string printed;
        char buffer[65536];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) printed.append(buffer, n);
        texts.push_back(std::move(printed));
        return texts;
    }

    std::string storedLine(const std::string& title) const {
        for (const auto& line : stored) {
            if (line.starts_with("[" + title + "]")) return line;
        }
        return {};
    }

    testsupport::VirtualWindow env;
    testsupport::HttpServer server;
    testsupport::ServerThread fastServer;
    QString baseUrl;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::FILE* console = std::tmpfile();
    app::Logger logger{env.scheduler.clock(), app::LoggerOptions{true, QTimeZone::utc(), console}};
    std::shared_ptr<app::ServerClock> clock = app::makeServerClock(env.scheduler.clock(), &logger, env.ctx.alive());
    std::vector<std::string> stored;
    std::vector<std::string> sunk;
    std::vector<app::SlsLog> remote;
    std::optional<HttpError> error;
};

TEST_P(HostileAnswerTest, EndsInAClearErrorOrABoundedLogLine) {
    const HostileCase& c = GetParam();
    baseUrl = server.baseUrl();
    if (c.fast) {
        c.serve(fastServer.server());
        ASSERT_TRUE(fastServer.start());
        baseUrl = fastServer.baseUrl();
    } else {
        c.serve(server);
    }
    app::TavrinPublicApi api(services());

    // A photo address as the server hands them out: signed in its query.
    http::RequestOptions request;
    request.path = "/hostile";
    request.query = {{"Expires", "1700000000"},        {"OSSAccessKeyId", "key-id"},
                     {"Signature", "url-secret"},      {"X-Amz-Signature", "amz-secret"},
                     {"x-oss-signature", "oss-secret"}, {"sign", "sign-secret"}};

    // The peak is the kernel's where it can be reset, and the highest
    // sample taken between events in any case.
    const std::int64_t memoryBefore = processMemory("VmRSS");
    const bool kernelPeak = c.fast && resetMemoryPeak();
    std::int64_t memoryPeak = memoryBefore;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (c.fast) memoryPeak = std::max(memoryPeak, processMemory("VmRSS"));
    });
    ticker.start();
    auto out = watch(api.apiClient().fetch(request));
    if (c.fast) {
        // The window's thread is busy for a while (a long frame) once the
        // answer flows: nothing of it may pile up meanwhile. The stretch ends
        // when the server got 256 MiB away, which only a client that reads
        // ahead without bound lets it do, or after half a second.
        ASSERT_TRUE(testsupport::waitUntil([&] { return fastServer.bytesSent() > 0; }));
        QElapsedTimer busy;
        busy.start();
        while (fastServer.bytesSent() < k512MiB / 2 && busy.elapsed() < 500) {
        }
    }
    if (c.trickled) EXPECT_GT(httptest::advancePerReceivedStep(env, *network, out), 10);
    ASSERT_TRUE(settle(out, 60000));
    ticker.stop();
    EXPECT_GT(ticks, 0) << "the event loop ran during the call";
    if (c.fast && kResidentMemoryMeaningful) {
        if (kernelPeak) memoryPeak = std::max(memoryPeak, processMemory("VmHWM"));
        ASSERT_GT(memoryBefore, 0) << "no resident size in /proc/self/status";
        EXPECT_LT(memoryPeak - memoryBefore, kMaxMemoryGrowth)
            << "resident memory grew from " << memoryBefore << " to " << memoryPeak << " bytes";
    }

    if (c.outcome == "ok") {
        EXPECT_FALSE(out->error) << out->errorMessage();
    } else {
        error = out->errorAs<HttpError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ("error:" + std::string(http::kindName(error->kind())), c.outcome) << error->what();
        EXPECT_THAT(error->what(), testing::HasSubstr(c.messagePart));
        EXPECT_LT(std::string(error->what()).size(), 512u);
    }
    if (c.also) c.also(*this);

    // The call was logged, and no line of it is long.
    EXPECT_FALSE(storedLine("http-request").empty());
    EXPECT_FALSE(storedLine(c.outcome == "ok" ? "http-response" : "http-error").empty());
    std::size_t longest = 0;
    for (const auto& line : stored) longest = std::max(longest, line.size());
    EXPECT_LE(longest, kLongestLine);
    // The server never had to send anywhere near a huge body.
    EXPECT_LT(c.fast ? fastServer.bytesSent() : server.bytesSent(), 64 * 1024 * 1024);

    for (const auto& text : allLogTexts()) {
        for (const auto& secret : kSecrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text.substr(0, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswerTest,
    testing::Values(
        HostileCase{"nested_100000_deep",
                    [](auto& s) { s.route("GET", "/hostile", [](auto&) { return jsonText(nested(100000)); }); },
                    "error:badData", "the answer is not valid JSON: nested deeper than 256 levels", false,
                    [](HostileAnswerTest& t) {
                        EXPECT_THAT(t.storedLine("http-error"), testing::HasSubstr("[nested deeper than 32 levels]"));
                    }},
        HostileCase{"announced_512_mib",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText({}); });
                        s.setFault("/hostile", Fault::stream(k512MiB, "[0,", true));
                    },
                    "error:badData", "the answer announces 536870912 bytes, over the limit of 16777216 bytes"},
        HostileCase{"streamed_512_mib",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText({}); });
                        s.setFault("/hostile", Fault::stream(k512MiB, "[0,", false));
                    },
                    "error:badData", "the answer is larger than the limit of 16777216 bytes", false,
                    [](HostileAnswerTest& t) { EXPECT_TRUE(t.error->response()->body.isEmpty()); }},
        HostileCase{"chunked_512_mib",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText({}); });
                        s.setFault("/hostile", Fault::chunkedStream(k512MiB, "[0,"));
                    },
                    "error:badData", "the answer is larger than the limit of 16777216 bytes", false,
                    [](HostileAnswerTest& t) { EXPECT_TRUE(t.error->response()->body.isEmpty()); }},
        HostileCase{"chunked_1_gib_as_fast_as_it_goes",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText({}); });
                        s.setFault("/hostile", Fault::chunkedStream(k1GiB, "[0,"));
                    },
                    "error:badData", "the answer is larger than the limit of 16777216 bytes", false,
                    [](HostileAnswerTest& t) { EXPECT_TRUE(t.error->response()->body.isEmpty()); }, true},
        HostileCase{"streamed_1_gib_as_fast_as_it_goes",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText({}); });
                        s.setFault("/hostile", Fault::stream(k1GiB, "[0,", false));
                    },
                    "error:badData", "the answer is larger than the limit of 16777216 bytes", false, {}, true},
        HostileCase{"list_of_200000",
                    [](auto& s) {
                        const QByteArray body = longList();
                        s.route("GET", "/hostile", [body](auto&) { return jsonText(body); });
                    },
                    "ok", "", false,
                    [](HostileAnswerTest& t) {
                        EXPECT_THAT(t.storedLine("http-response"), testing::HasSubstr(" bytes more]"));
                    }},
        HostileCase{"invalid_utf8",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText("{\"name\":\"\xff\xfe\"}"); });
                    },
                    "error:badData", "the answer is not valid JSON: "},
        HostileCase{"nul_inside_a_string",
                    [](auto& s) {
                        s.route("GET", "/hostile",
                                [](auto&) { return jsonText(QByteArray("{\"name\":\"a\0b\"}", 14)); });
                    },
                    "error:badData", "the answer is not valid JSON: ", false,
                    [](HostileAnswerTest& t) {
                        EXPECT_THAT(t.storedLine("http-error"), testing::HasSubstr("a\\u0000b"));
                    }},
        HostileCase{"date_with_40000_blanks",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) {
                            auto r = jsonText("{}");
                            r.headers.set("Date", blankDate(40000));
                            return r;
                        });
                    },
                    "ok", "", false,
                    [](HostileAnswerTest& t) { EXPECT_FALSE(t.clock->isAnchored()) << "over-long header dropped"; }},
        HostileCase{"date_with_7000_blanks",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) {
                            auto r = jsonText("{}");
                            r.headers.set("Date", blankDate(7000));
                            return r;
                        });
                    },
                    "ok", "", false,
                    [](HostileAnswerTest& t) {
                        EXPECT_TRUE(t.clock->isAnchored());
                        EXPECT_EQ(t.clock->nowMs(), kRfcExampleMs);
                    }},
        HostileCase{"trickled_a_byte_at_a_time",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText(QByteArray(5000, ' ') + "{}"); });
                        s.setFault("/hostile", Fault::trickle(5));
                    },
                    "error:receiveTimeout", "the call took longer than its overall limit of 30000 ms", true},
        HostileCase{"reset_mid_body",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) { return jsonText("[" + QByteArray(100000, '1') + "]"); });
                        s.setFault("/hostile", Fault::reset(1000));
                    },
                    "error:connectionError", "connection failed"},
        HostileCase{"signed_answer_rejected",
                    [](auto& s) {
                        s.route("GET", "/hostile", [](auto&) {
                            auto r = jsonText(R"({"signature":"body-secret","photo":"https://cdn.example/p.jpg?)"
                                              R"(Signature=url-secret&X-Amz-Signature=amz-secret",)"
                                              R"("deep":{"sign":{"nested":"nested-secret"}}})",
                                              500);
                            r.headers.set("X-Signature", "hdr-secret");
                            r.headers.set("X-Request-Id", "req-1");
                            return r;
                        });
                    },
                    "error:badResponse", "status 500 rejected", false,
                    [](HostileAnswerTest& t) {
                        // The caller reports it with the address it loaded.
                        t.logger.handle(std::make_exception_ptr(*t.error), {},
                                        "Loading photo failed: " + t.error->request()->url().toString().toStdString());
                        ASSERT_EQ(t.remote.size(), 1u);
                        EXPECT_THAT(t.remote[0].message.value_or(""), testing::HasSubstr("Signature=***"));
                        const std::string line = t.storedLine("http-error");
                        EXPECT_THAT(line, testing::HasSubstr("\"X-Request-Id\""));
                        EXPECT_THAT(line, testing::Not(testing::HasSubstr("X-Signature")));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
