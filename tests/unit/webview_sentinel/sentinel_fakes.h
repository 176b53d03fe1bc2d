#pragma once
// Stand-ins for what a guarded web view stands on: a web view that only
// counts what it is asked, and a connectivity service the test drives.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/web_view_controller.h"

namespace sentinel_test {

class StubWebView final : public app::WebViewController {
public:
    QCoro::Task<std::optional<Json>> evaluateJavascript(std::string, std::chrono::milliseconds) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<Json>> callAsyncJavaScript(std::string, std::chrono::milliseconds) override {
        co_return std::nullopt;
    }
    QCoro::Task<void> postWebMessage(std::string) override { co_return; }
    void addJavaScriptHandler(const std::string&, ScriptHandler) override {}
    void removeJavaScriptHandler(const std::string&) override {}
    void stopLoading() override {
        ++stops;
        if (stopThrows) throw std::runtime_error("the web view is gone");
    }
    bool canGoBack() const override { return false; }
    void goBack() override {}
    std::string url() const override { return {}; }

    int stops = 0;
    bool stopThrows = false;
};

// Reports exactly what the test publishes (equal reports included), answers
// queries with `now` or fails them, and can refuse subscriptions.
class ScriptedConnectivity final : public app::Connectivity {
public:
    QCoro::Task<app::ConnectionKinds> current() override {
        ++queries;
        if (queryFails) throw std::runtime_error("no network service");
        co_return now;
    }
    async::Subscription changes(Listener onReport, ErrorListener onError) override {
        if (subscribeFails) throw std::runtime_error("no change feed");
        errorSinks.push_back(onError);
        return reports.listen(std::move(onReport));
    }
    void report(app::ConnectionKinds kinds) {
        now = kinds;
        reports.publish(kinds);
    }
    void fail(const std::string& why) {
        for (auto& sink : errorSinks)
            if (sink) sink(std::make_exception_ptr(std::runtime_error(why)));
    }

    app::ConnectionKinds now{app::ConnectionKind::wifi};
    bool queryFails = false;
    bool subscribeFails = false;
    int queries = 0;
    async::Broadcast<app::ConnectionKinds> reports;
    std::vector<ErrorListener> errorSinks;
};

}  // namespace sentinel_test
