// The local back end's upload target: raw uploads under /upload/ are kept
// and listed through its control interface, and its fault and answer
// controls reach them.
#include <gtest/gtest.h>

#include <string>

#include "backend.h"
#include "http/http_client.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using nlohmann::ordered_json;

// Sends real HTTP requests over loopback and checks the stored uploads from two sides: as JSON
// through the control interface and directly through backend.uploads().
class UploadTargetTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
    }

    // Blocks until the answer is in. The path and query are appended to the address as given, so
    // callers write them exactly as they should go out.
    http::Response send(const std::string& method, const std::string& pathAndQuery, http::Body body = {},
                        http::Headers headers = {}) {
        http::RequestOptions r;
        r.method = method;
        r.path = "http://127.0.0.1:" + std::to_string(backend.port()) + pathAndQuery;
        r.body = std::move(body);
        r.headers = std::move(headers);
        r.responseType = http::ResponseType::bytes;
        // Accepts every status, so that the 404, 403 and 503 answers come back as responses whose
        // status can be compared, not as failed requests.
        r.validateStatus = [](int) { return true; };
        return testsupport::runTask(client.fetch(std::move(r)));
    }
    // Reading the list is a plain GET and adds no upload of its own.
    ordered_json listed() {
        const http::Response response = send("GET", "/__control/uploads");
        EXPECT_EQ(response.status, 200);
        return ordered_json::parse(response.body.toStdString());
    }

    testsupport::VirtualWindow env;
    // Takes the scheduler from env, so env must stay declared above it.
    http::HttpClient client{env.scheduler};
    backend::Backend backend;
};

TEST_F(UploadTargetTest, KeepsEveryRawUploadAndListsItUntilReset) {
    // The length is given because the data has a zero byte in it: without the 10, the array would
    // end after the first four bytes. The zero and the 0xff also show that the body is not treated
    // as text.
    const QByteArray bytes("PK\x03\x04\0\xff zip", 10);
    const http::Response put = send("PUT", "/upload/logs/a.zip?signature=s1", bytes,
                                    {{"content-type", "application/zip"}});
    EXPECT_EQ(put.status, 200);
    EXPECT_TRUE(put.body.isEmpty());
    EXPECT_EQ(send("POST", "/upload/other/b.bin", QByteArray("second")).status, 200);
    // The refused GET must leave no entry either; the list below has just the PUT and the POST, in
    // the order sent.
    EXPECT_EQ(send("GET", "/upload/logs/a.zip").status, 404) << "only PUT and POST upload";

    const ordered_json uploads = listed();
    ASSERT_EQ(uploads.size(), 2u) << uploads.dump(2);
    EXPECT_EQ(uploads[0]["method"], "PUT");
    EXPECT_EQ(uploads[0]["path"], "/upload/logs/a.zip");
    // The query is kept apart from the path and without its question mark.
    EXPECT_EQ(uploads[0]["query"], "signature=s1");
    EXPECT_EQ(uploads[0]["headers"]["content-type"], "application/zip");
    EXPECT_EQ(uploads[0]["size"], 10);
    // JSON strings can't carry raw bytes such as 0xff, so the body is listed as base64 and decoded
    // before comparing.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(uploads[0]["bodyBase64"].get<std::string>())), bytes);
    EXPECT_EQ(uploads[1]["method"], "POST");
    EXPECT_EQ(uploads[1]["path"], "/upload/other/b.bin");
    EXPECT_EQ(uploads[1]["bodyBase64"], "c2Vjb25k");
    ASSERT_EQ(backend.uploads().size(), 2u);
    EXPECT_EQ(backend.uploads()[0].body, bytes);

    // One reset empties both views, since they show the same uploads.
    EXPECT_EQ(send("POST", "/__control/reset", ordered_json::object()).status, 200);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(backend.uploads().empty());
}

TEST_F(UploadTargetTest, FaultAndAnswerControlsReachTheUploadPath) {
    // The fault names the path alone, yet it catches the request with "?signature=s1": the query
    // plays no part in the match.
    const ordered_json fault = {{"path", "/upload/logs/a.zip"}, {"mode", "status"}, {"status", 503}};
    ASSERT_EQ(send("POST", "/__control/fault", fault).status, 200);
    EXPECT_EQ(send("PUT", "/upload/logs/a.zip?signature=s1", QByteArray("x")).status, 503);
    EXPECT_EQ(send("PUT", "/upload/logs/other.zip", QByteArray("x")).status, 200) << "the fault is for its path only";
    EXPECT_EQ(listed().size(), 2u) << "an upload answered with a fault status still arrived";

    // Clears the fault too, or the last PUT to this path would still get 503 and not 200.
    ASSERT_EQ(send("POST", "/__control/reset", ordered_json::object()).status, 200);
    const ordered_json answer = {
        {"path", "/upload/logs/a.zip"}, {"status", 403}, {"body", {{"error", "SignatureDoesNotMatch"}}}};
    ASSERT_EQ(send("POST", "/__control/api-answer", answer).status, 200);
    const http::Response denied = send("PUT", "/upload/logs/a.zip", QByteArray("x"));
    EXPECT_EQ(denied.status, 403);
    // The JSON body given to the control comes back in compact form, with no spaces, so it can be
    // compared as text.
    EXPECT_EQ(denied.body, R"({"error":"SignatureDoesNotMatch"})");

    // Removes the prepared answer for this one path, after which uploads to it succeed again.
    ASSERT_EQ(send("POST", "/__control/api-answer", ordered_json{{"path", "/upload/logs/a.zip"}, {"clear", true}}).status,
              200);
    EXPECT_EQ(send("PUT", "/upload/logs/a.zip", QByteArray("x")).status, 200);
}

}  // namespace
