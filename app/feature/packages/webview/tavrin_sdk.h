#pragma once
// The typed face of the web-view bridge towards the training web app: one
// object per embedded web view. It owns the bridge, names every action of the
// product protocol and shapes the data of each. App-to-page actions are
// methods that send a request and wait for the page's reply; page-to-app
// actions are registrations that turn the page's request into a call of an
// app callback and its result into the reply.
//
// Every reply to the page is {"success": true} with the callback's map laid
// over it. A callback that fails (or a request whose data cannot be read)
// gives the page an error reply; four registrations (precache, stop, play,
// upload log) answer {"success": false, "error": ...} themselves instead. The
// text the page reads of a TavrinSdkException is its error, without the
// type's name. A request whose callback is still running when the object is
// disposed or destroyed gets no reply at all.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/packages/webview/url_launch_mode.h"
#include "feature/packages/webview/web_view_rpc.h"

namespace app {

class Logger;
class WebViewController;

class TavrinSdkException : public std::exception {
public:
    explicit TavrinSdkException(std::string error);
    const std::string& error() const { return error_; }
    // "TavrinSdkException: " + error.
    const std::string& toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string error_;
    std::string text_;
};

class TavrinSdk {
public:
    using Json = nlohmann::ordered_json;
    using Subscription = WebViewRpcSubscription;

    static constexpr int kCallTimeoutMs = 5000;
    // What a page-to-app action receives: the request's data; gives the map
    // laid over {"success": true}.
    using CallHandler = std::function<QCoro::Task<Json>(Json data)>;

    struct PlayAudioResult {
        double duration = 0;
        std::int64_t id = 0;
    };

    // The context (its scheduler times the bridge), the logger and the
    // controller must outlive this object. It may be destroyed with work in
    // flight: that work then fails and touches nothing of it. transports:
    // null makes the JavaScript transport (another is for tests).
    TavrinSdk(const async::Context& ctx, Logger& logger, WebViewController& controller,
              WebViewRpc::TransportFactory transports = nullptr);
    ~TavrinSdk();
    TavrinSdk(const TavrinSdk&) = delete;
    TavrinSdk& operator=(const TavrinSdk&) = delete;

    // Single flight. A failed run forgets its bridge, so a later call starts
    // over with a new one.
    QCoro::Task<void> initialize();
    // The first call ends the object for good; later calls do nothing.
    QCoro::Task<void> dispose();

    bool isInitialized() const { return state_->initialized; }
    bool isDisposed() const { return state_->disposed; }
    WebViewController& controller() const { return controller_; }

    QCoro::Task<Json> call(std::string action, Json data);
    Subscription onCall(std::string action, CallHandler handler);

    // App to page.
    QCoro::Task<void> updateLocale(std::string locale);
    QCoro::Task<void> notifyNewVersionDetected(std::string newVersion, std::int64_t newVersionCode,
                                               std::string newVersionDescription, bool shouldForceUpdate);
    QCoro::Task<void> gotoCoursePage(std::string courseOrderId);
    QCoro::Task<void> setIsInsideClassroom();
    QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool enabled);
    QCoro::Task<void> setNativeAudioPlayerSupported(bool supported);
    // Sends the platform "macos": the web app knows the desktop client by it.
    QCoro::Task<void> setAppPlatform();
    QCoro::Task<void> setAppVersion(std::string version, std::string buildNumber, std::string gitCommitHash);

    // Page to app.
    Subscription onUpdateLocale(std::function<QCoro::Task<void>(std::string locale)> callback);
    Subscription onPrecacheAudio(std::function<QCoro::Task<std::int64_t>(std::vector<std::string> urls)> callback);
    Subscription onStopAudio(std::function<QCoro::Task<void>(std::int64_t id)> callback);
    Subscription onPlayAudio(
        std::function<QCoro::Task<PlayAudioResult>(std::string url, double volume, double playbackRate)> callback);
    Subscription onSaveImageToGallery(std::function<QCoro::Task<bool>(std::string imageUrl)> callback);
    Subscription onReloadWebApp(std::function<QCoro::Task<void>()> callback);
    Subscription onOpenUrl(std::function<QCoro::Task<Json>(std::string url, UrlLaunchMode mode)> callback);
    Subscription onOpenMarketApp(std::function<QCoro::Task<bool>()> callback);
    Subscription onConfirmFinishTraining(
        std::function<QCoro::Task<bool>(std::string courseOrderId, bool createSteadyRecall)> callback);
    Subscription onNotifyTrainingClosed(std::function<QCoro::Task<void>(std::string courseOrderId)> callback);
    Subscription onUpdateTrainingExtraDuration(
        std::function<QCoro::Task<void>(std::string courseOrderId, std::int64_t extraDuration)> callback);
    Subscription onRequestUploadLog(std::function<QCoro::Task<bool>(std::string userId)> callback);
    Subscription onReportUserId(std::function<QCoro::Task<void>(std::string userId)> callback);
    Subscription onGotoClassroom(std::function<QCoro::Task<void>(std::string token)> callback);
    Subscription onGotoSettings(std::function<QCoro::Task<void>()> callback);
    Subscription onGotoDevice(std::function<QCoro::Task<void>()> callback);

    // What the work in flight shares with the object.
    struct State {
        bool initialized = false;
        bool disposed = false;
        std::shared_ptr<WebViewRpc> rpc;
        std::optional<async::Completer<void>> pendingInit;
    };

private:
    static QCoro::Task<void> runInitialize(std::shared_ptr<State> state, const async::Context* ctx, Logger* logger,
                                           WebViewController* controller, WebViewRpc::TransportFactory transports,
                                           async::Completer<void> done);
    static QCoro::Task<std::optional<Json>> handleCall(std::string action, CallHandler handler, Logger* logger,
                                                       std::weak_ptr<const State> state, WebViewRpcPayload request);
    QCoro::Task<void> send(std::string action, Json data);

    async::ContextRef ctx_;
    Logger& logger_;
    WebViewController& controller_;
    WebViewRpc::TransportFactory transports_;
    // Shared with the work in flight, which checks it after every wait.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace app
