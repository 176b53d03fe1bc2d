#pragma once
// A web-view controller without a web view: it records what the app's code
// asks of the page and answers script evaluations from a script of replies.
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "async/async.h"
#include "feature/packages/webview/web_view_controller.h"

namespace testsupport {

class FakeWebViewController final : public app::WebViewController {
public:
    // The page's answer to one evaluation: a value, no value, or none ever
    // (a page that hangs).
    struct Hang {};
    using Answer = std::variant<std::optional<Json>, Hang>;

    struct Evaluation {
        std::string body;
        std::chrono::milliseconds timeout;
    };

    // Evaluations still hanging fail, as they do when a web view goes away.
    ~FakeWebViewController() override {
        if (!never.isCompleted()) never.completeError(std::make_exception_ptr(std::runtime_error("web view gone")));
    }

    QCoro::Task<std::optional<Json>> evaluateJavascript(std::string source,
                                                        std::chrono::milliseconds timeout) override {
        return callAsyncJavaScript(std::move(source), timeout);
    }

    QCoro::Task<std::optional<Json>> callAsyncJavaScript(std::string functionBody,
                                                         std::chrono::milliseconds timeout) override {
        evaluations.push_back({std::move(functionBody), timeout});
        steps.push_back("evaluate");
        Answer answer = std::optional<Json>{};
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        return answerWith(std::move(answer), never);
    }

    QCoro::Task<void> postWebMessage(std::string data) override {
        messages.push_back(std::move(data));
        steps.push_back("message");
        if (failingPosts > 0) {
            --failingPosts;
            throw std::runtime_error("the page cannot receive messages");
        }
        co_return;
    }

    void addJavaScriptHandler(const std::string& name, ScriptHandler handler) override {
        ++handlerAdds;
        handlers[name] = std::move(handler);
    }
    void removeJavaScriptHandler(const std::string& name) override { handlers.erase(name); }

    void stopLoading() override {}
    bool canGoBack() const override { return history > 0; }
    void goBack() override {
        if (history > 0) --history;
    }
    std::string url() const override { return "http://127.0.0.1/"; }

    std::deque<Answer> answers;
    std::vector<Evaluation> evaluations;
    std::vector<std::string> messages;
    // "message" and "evaluate" in the order they reached the page.
    std::vector<std::string> steps;
    std::map<std::string, ScriptHandler> handlers;
    int handlerAdds = 0;
    // How many of the next page messages fail to post.
    int failingPosts = 0;
    // Pages behind the current one.
    int history = 0;

private:
    static QCoro::Task<std::optional<Json>> answerWith(Answer answer, async::Completer<void> never) {
        if (std::holds_alternative<Hang>(answer)) co_await never.future();
        co_return std::get<std::optional<Json>>(answer);
    }
    async::Completer<void> never;
};

}  // namespace testsupport
