#pragma once
// What the app's code may do with one embedded web view. One controller per
// web-view item; the platform layer implements it over the web engine, tests
// may fake it. Every call is made on the window's thread.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace app {

// Thrown by a script handler that gives the page no answer at all (what was
// to answer went away while the handler ran): the page's call stays unanswered.
class WebViewNoAnswer : public std::exception {
public:
    const char* what() const noexcept override { return "The page's call is left unanswered."; }
};

class WebViewController {
public:
    using Json = nlohmann::ordered_json;
    // A named script handler: takes the page's arguments (a JSON array) and
    // gives, possibly later, the value the page's promise resolves to; or
    // throws WebViewNoAnswer to give none.
    using ScriptHandler = std::function<QCoro::Task<Json>(Json arguments)>;

    virtual ~WebViewController() = default;

    // Evaluates an expression (or statements: the value of the last one) in
    // the page's main world, whatever the page's content security policy. Its
    // value as JSON, as the engine hands it over (an object's members in key
    // order); nothing when it gave none (an exception, undefined or null, a
    // value JSON cannot carry). Fails with async::TimeoutError when the page
    // does not answer in time (a dead renderer never does).
    virtual QCoro::Task<std::optional<Json>> evaluateJavascript(std::string source,
                                                                std::chrono::milliseconds timeout) = 0;
    // Evaluates `functionBody` as the body of an asynchronous function (it may
    // await) and gives the value it returns or resolves to as JSON.stringify
    // writes it (members in their order, null kept), or nothing as above.
    virtual QCoro::Task<std::optional<Json>> callAsyncJavaScript(std::string functionBody,
                                                                 std::chrono::milliseconds timeout) = 0;
    // Posts a text page message to the target origin "*" (the page receives a
    // window "message" event). Fails when the page cannot receive it.
    virtual QCoro::Task<void> postWebMessage(std::string data) = 0;

    // The page calls a handler through window.velmoraHost.callHandler(name, ...args);
    // a second handler of one name replaces the first.
    virtual void addJavaScriptHandler(const std::string& name, ScriptHandler handler) = 0;
    virtual void removeJavaScriptHandler(const std::string& name) = 0;

    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    // The committed URL of the main frame (empty before the first commit).
    virtual std::string url() const = 0;
    // Whether both controllers drive one and the same web view.
    virtual bool isSameWebView(const WebViewController& other) const { return this == &other; }
};

}  // namespace app
