#pragma once
// A main window whose services talk to the local back end, run in the test's
// process on loopback, and the test's way to the back end's control routes.
//
//     class MyTest : public testsupport::LocalBackendWindowTest {};
//     TEST_F(MyTest, ...) {
//         control("POST", "/__control/fault", {{"path", "/x"}, {"mode", "stall"}});
//         ... main.runtime ..., backend.uploads() ...
//     }
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "http/http_client.h"
#include "testsupport/root_view_window.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace testsupport {

class LocalBackendWindowTest : public testing::Test {
protected:
    // The back end listening, then the window open with its API there.
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        ASSERT_TRUE(main.open([&](app::StartOptions& options) {
            options.services.apiBaseUrl = loopback(backend.port());
        }));
    }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    // A control request to the back end; its answer's JSON (discarded when
    // the body is none).
    nlohmann::ordered_json control(const std::string& method, const std::string& path,
                                   const nlohmann::ordered_json& body = nullptr) {
        http::HttpClient client(main.runtime->scheduler());
        http::RequestOptions r;
        r.method = method;
        r.path = loopback(backend.port()) + path;
        if (!body.is_null()) r.body = body;
        const http::Response response = runTask(client.fetch(std::move(r)));
        return nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    }

    backend::Backend backend;
    RootViewWindow main;
};

}  // namespace testsupport
