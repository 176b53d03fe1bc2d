// Credentials in every form a log line meets them (header lines, quoted and
// JSON values, cookies, percent-encoded names, page console lines, logged
// request and answer bodies) through the window's real logger, HTTP log and
// local log store: the hourly files on disk keep each line with its
// credential masked, and neither the console nor the remote record shows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/libraries/local_log_store/native_log_persistor.h"
#include "core/logger/http_log_interceptor.h"
#include "core/logger/logger.h"
#include "feature/apis/http_log_adapter.h"
#include "feature/packages/webview/training.h"
#include "http/http_client.h"
#include "testsupport/http_server.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

namespace fs = std::filesystem;

// Declared ahead because the two types need each other: MaskCase holds a function that takes the
// fixture, and the fixture is parameterised on the complete MaskCase.
class StoredSecretsTest;

// One form of a credential. The log function writes it through the fixture, after which no secret
// may be found in any output and each kept text must be found in the stored files.
struct MaskCase {
    const char* name;
    // Numbered across all the cases, so a value found in a failing output points to the case it
    // came from.
    std::vector<std::string> secrets;
    std::function<void(StoredSecretsTest&)> log;
    // What a stored line still shows around a mask.
    std::vector<std::string> kept;
};

// Found by GoogleTest through the argument's namespace. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// Joins one logger to three outputs: a temporary file as its console, the local store on disk, and
// a list in place of the remote client. Cases log through the logger, the HTTP log or the training
// page's console, and the test reads back all three. The members are public because the case
// functions are lambdas outside the class.
class StoredSecretsTest : public testing::TestWithParam<MaskCase> {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(server.listen());
        // The observer hands each line to the store and each remote record to the list, so both
        // receive what the real pipeline would pass on.
        logger.lineObserver().setStore([this](std::string line, std::int64_t t) { store->post(std::move(line), t); });
        logger.lineObserver().setRemote([this](app::SlsLog log) { remote.push_back(std::move(log)); });
    }
    void TearDown() override {
        // The test body has already disposed of the store in storedText, so dispose must bear a
        // second call. This one covers a test that stops before that point.
        store->dispose();
        std::fclose(console);
    }

    // The store ends as with its window (what is pending is written), then
    // every hourly file is read.
    std::string storedText() {
        // Ends the store for good, so everything a case wants to find on disk has to be logged
        // before this call.
        store->dispose();
        std::string text;
        const fs::path logs = fs::path(dir.path().toStdString()) / "logs";
        // Iterating over a missing directory would throw. Empty text makes the checks for kept
        // text fail with a readable message instead.
        if (!fs::exists(logs)) return text;
        // Files come in no fixed order, so callers may search the joined text for pieces of lines
        // but not rely on the order of hours.
        for (const auto& entry : fs::directory_iterator(logs)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            text += s.str();
        }
        return text;
    }
    std::string printedText() {
        // The stream was last written to, and C requires a flush or a reposition before it is
        // read. The rewind also takes it back to the first line.
        std::fflush(console);
        std::rewind(console);
        std::string printed;
        char buffer[65536];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) printed.append(buffer, n);
        return printed;
    }

    // One call of the real HTTP client with the window's HTTP log.
    void fetch(http::RequestOptions request) {
        http::HttpClient client(window.scheduler, network, window.ctx.alive());
        client.options().baseUrl = server.baseUrl().toStdString();
        client.interceptors().push_back(app::adaptHttpLog(httpLog, window.ctx.alive()));
        auto out = testsupport::watch(client.fetch(std::move(request)));
        // The client is local to this call, so the exchange has to finish before it goes out of
        // scope.
        ASSERT_TRUE(testsupport::settle(out));
    }

    void pageConsole(app::WebViewConsoleLevel level, const std::string& text) {
        training.consoleMessage({level, text, 1, "https://web.example/app.js"});
    }

    QTemporaryDir dir;
    testsupport::VirtualWindow window;
    // Members are built in the order they are declared: this file has to come before the logger
    // that writes to it, and dir and window before the store that uses both.
    std::FILE* console = std::tmpfile();
    app::Logger logger{window.scheduler.clock(), app::LoggerOptions{true, QTimeZone::utc(), console}};
    // Uses UTC like the logger above, so neither depends on the time zone of the machine.
    std::shared_ptr<app::NativeLogPersistor> store = [this] {
        app::LogPersistorConfig config;
        config.zone = QTimeZone::utc();
        return std::make_shared<app::NativeLogPersistor>(window.ctx, config, dir.path());
    }();
    std::vector<app::SlsLog> remote;
    // Writes to the same logger, so logged requests and answers reach the same three outputs as
    // plain messages.
    std::shared_ptr<app::HttpLogInterceptor> httpLog = app::createHttpLogInterceptor(logger);
    app::Training training{{&window.ctx, &logger}, app::TrainingParams{}};
    testsupport::HttpServer server;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
};

TEST_P(StoredSecretsTest, StoredLinesKeepEveryFormOfACredentialMasked) {
    const MaskCase& c = GetParam();
    c.log(*this);
    // Read first, since it is the step that makes the store write out its pending lines.
    const std::string stored = storedText();
    const std::string printed = printedText();
    // Looking only for missing secrets would also pass if whole lines were thrown away. The kept
    // text proves that the line was stored and that just the credential was replaced.
    for (const auto& kept : c.kept) EXPECT_THAT(stored, testing::HasSubstr(kept)) << stored;
    for (const auto& secret : c.secrets) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " stored in:\n" << stored;
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " printed in:\n" << printed;
        for (const auto& r : remote) {
            // Message and stack are optional, and an absent one is searched as empty text, which
            // holds no secret.
            EXPECT_EQ(r.message.value_or("").find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.stack.value_or("").find(secret), std::string::npos) << secret;
        }
    }
}

http::RequestOptions post(std::string path, std::string body) {
    http::RequestOptions r;
    r.method = "POST";
    r.path = std::move(path);
    r.body = QByteArray::fromStdString(body);
    r.headers.set("Content-Type", "application/json");
    return r;
}

// Each case runs as a test of its own, named after its first field by the function at the end.
// Those names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredSecretsTest,
    testing::Values(
        MaskCase{"header_line",
                 {"k-01"},
                 [](auto& t) { t.logger.info("Upload refused (403)\nX-Signature: k-01\nX-Request-Id: r-1"); },
                 {"X-Signature: ***\nX-Request-Id: r-1"}},
        MaskCase{"name_colon_value",
                 {"k-02"},
                 [](auto& t) { t.logger.warning("Reconnect with token: k-02 refused"); },
                 {"token: *** refused"}},
        MaskCase{"quoted_and_blank_values",
                 {"k-03", "k-04"},
                 [](auto& t) { t.logger.info("IM login token=\"k-03\" then imToken= k-04 sent"); },
                 {"token=\"***\" then imToken= *** sent"}},
        MaskCase{"cookie_lines",
                 {"k-05", "k-06"},
                 [](auto& t) {
                     // A cookie line is masked to its end, not just at the value of sid: lang=en
                     // and Path=/ go too, while the header name stays.
                     t.logger.error("Proxy headers:\nCookie: sid=k-05; lang=en\nSet-Cookie: sid=k-06; Path=/");
                 },
                 {"Cookie: ***\nSet-Cookie: ***"}},
        MaskCase{"json_in_a_message",
                 {"k-07"},
                 [](auto& t) { t.logger.info(R"(Room joined with {"userSig":"k-07","roomId":"r1"})"); },
                 {R"({"userSig":"***","roomId":"r1"})"}},
        MaskCase{"percent_encoded_names",
                 {"k-08", "k-09"},
                 [](auto& t) { t.logger.info("Opened /x?user%53ig=k-08&X%2DSignature=k-09&a=1"); },
                 {"user%53ig=***&X%2DSignature=***&a=1"}},
        MaskCase{"error_text_and_stack",
                 {"k-10", "k-11"},
                 [](auto& t) {
                     // Puts one credential in the text of the exception and another in the stack,
                     // as the two are separate fields of the remote record and both are searched
                     // there.
                     t.logger.handle(std::make_exception_ptr(std::runtime_error("login refused, sig: k-10")),
                                     "#0 open(\"?PrivateMapKey=k-11\")", "Login failed.");
                 },
                 {"sig: ***", "PrivateMapKey=***"}},
        MaskCase{"page_console_lines",
                 {"k-12", "k-13", "k-14"},
                 [](auto& t) {
                     // UserSig is spelled with a capital here and userSig in the case of JSON in a
                     // message, and both have to be masked. The neighbouring sdkAppId must come
                     // through unchanged.
                     t.pageConsole(app::WebViewConsoleLevel::error, R"(trtc enter {"UserSig":"k-12","sdkAppId":1})");
                     t.pageConsole(app::WebViewConsoleLevel::warning, "fetch /api token: k-13");
                     t.pageConsole(app::WebViewConsoleLevel::info, "cookie=k-14");
                 },
                 {R"([WebView] | trtc enter {"UserSig":"***","sdkAppId":1})", "[WebView] | fetch /api token: ***",
                  "[WebView] | cookie=***"}},
        MaskCase{"logged_body_keys",
                 {"k-15", "k-16", "k-17", "k-18"},
                 [](auto& t) {
                     const app::HttpLogRequest sig{"POST", "https://api.example/customer/rtc-rooms/usersig", "{}"};
                     // Calls the HTTP log directly, without a client. The body goes in compact and
                     // is expected back with a space after each colon, so the kept texts have one
                     // although this input has none.
                     t.httpLog->onResponse(
                         sig, {200, "", R"({"data":{"UserSig":"k-15","sig":"k-16","PrivateMapKey":"k-17"}})", {}});
                     const app::HttpLogRequest upload{"POST", "https://api.example/customer/app-log-files/upload-url",
                                                      std::nullopt};
                     // Here k-18 is part of the address and has no name of its own, so the whole
                     // value of uploadURL is replaced.
                     t.httpLog->onResponse(upload, {200, "", R"({"data":{"uploadURL":"https://b/k-18"}})", {}});
                 },
                 {"\"UserSig\": \"***\"", "\"sig\": \"***\"", "\"PrivateMapKey\": \"***\"", "\"uploadURL\": \"***\""}},
        MaskCase{"json_inside_a_logged_string",
                 {"k-19"},
                 [](auto& t) {
                     // The payload is a string that itself contains JSON. The inner value must be
                     // masked with its escaped quotes intact, so that the outer body still reads
                     // as JSON.
                     t.httpLog->onRequest({"POST", "https://api.example/report", R"({"payload":"{\"userSig\":\"k-19\"}"})"});
                 },
                 {R"("payload": "{\"userSig\":\"***\"}")"}},
        MaskCase{"exchange_through_the_http_client",
                 {"k-20", "k-21", "k-22", "k-23", "k-24"},
                 [](auto& t) {
                     t.server.route("POST", "/echo", [](const testsupport::Request&) {
                         return testsupport::Response::json(
                             {{"code", "0"}, {"data", {{"Token", "k-22"}, {"Set-Cookie", "sid=k-23"}}}});
                     });
                     // Sends credentials in three places at once: the query, the request body and,
                     // through the route above, the answer. %53 is S and %2D is a hyphen, so the
                     // query names are userSig and X-Signature once decoded. The room and the
                     // status must still be readable.
                     t.fetch(post("/echo?user%53ig=k-20&X%2DSignature=k-21",
                                  R"({"Cookie":"sid=k-24","room":"r-7"})"));
                 },
                 {"\"room\": \"r-7\"", "\"Token\": \"***\"", "Status: 200"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
