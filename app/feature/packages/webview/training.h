#pragma once
// The host of the product's training web app: for every web view the
// guarding sentinel creates it makes one SDK object, tells the sentinel when
// that object is ready (the ready gate), answers the page's requests with its
// owner's callbacks and pushes the app's context (version, platform, audio
// support, finish-dialog switch, locale) to the page.
//
// This is the logic; the view that shows it (the sentinel and its web view)
// calls webViewCreated, loadStop, webError, loadFailure and consoleMessage
// as the web view reports them, and follows isReady() for the gate.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/packages/webview/web_view_events.h"

namespace app {

class DesktopWebViewMinimizeManager;
class Logger;
class UrlLauncher;
class WebViewController;

// A request the app cannot serve in its current state. Its text form is
// "Bad state: " + the message.
class TrainingStateError : public std::logic_error {
public:
    explicit TrainingStateError(const std::string& message) : std::logic_error("Bad state: " + message) {}
};

struct TrainingParams {
    AppLocale locale = AppLocale::zhHans;
    std::string url;
    // When set, the page's extra-duration, closed and finish requests for
    // another course order are ignored.
    std::optional<std::string> courseOrderId;

    // The page's requests (waited for); unset ones are not registered,
    // except the audio ones, which then fail.
    std::function<QCoro::Task<void>()> onGotoDevice;
    std::function<QCoro::Task<void>()> onGotoSettings;
    std::function<QCoro::Task<void>(std::string token)> onGotoClassroom;
    std::function<QCoro::Task<void>(std::string userId)> onReportUserId;        // required
    std::function<QCoro::Task<bool>(std::string userId)> onRequestUploadLog;    // required
    std::function<QCoro::Task<void>(std::string courseOrderId, std::int64_t extraDuration)> onExtraDurationChanged;
    std::function<QCoro::Task<void>(std::string courseOrderId)> onTrainingClosed;
    std::function<QCoro::Task<bool>(std::string courseOrderId, bool createSteadyRecall)> onConfirmFinishTraining;
    std::function<QCoro::Task<TavrinSdk::PlayAudioResult>(std::string url, double volume, double playbackRate)>
        onPlayAudio;
    std::function<QCoro::Task<void>(std::int64_t id)> onStopAudio;
    std::function<QCoro::Task<std::int64_t>(std::vector<std::string> urls)> onPrecacheAudio;

    // Notifications (not waited for).
    std::function<void(WebViewController&)> onWebViewCreated;  // required
    std::function<void(WebViewController&, const std::string& url)> onLoadStop;
    std::function<void(WebViewController&, const WebViewResourceError&)> onWebError;
    std::function<void(TavrinSdk&)> onReady;        // required
    std::function<void()> onOpenUploadLog;          // the failure screen's "Upload logs"
    std::function<void(TavrinSdk&)> onSdkDisposed;  // required; before the object is disposed

    bool injectDummyAudioContext = false;
    bool classroomFinishConfirmDialogEnabled = false;
};

class Training {
public:
    static constexpr int kContextPushAttempts = 5;
    static constexpr std::chrono::milliseconds kContextPushBackoff{500};
    // A page console line longer than this is cut.
    static constexpr std::size_t kConsoleLineLimit = 2048;

    struct Services {
        const async::Context* context = nullptr;  // the window's
        Logger* logger = nullptr;
        DesktopWebViewMinimizeManager* minimizeManager = nullptr;
        UrlLauncher* urlLauncher = nullptr;
        // Makes the SDK object of a web view; null: the product SDK object
        // over the JavaScript transport.
        std::function<std::shared_ptr<TavrinSdk>(WebViewController&)> makeSdk;
    };

    // The services must outlive this object; it may be destroyed with work
    // in flight.
    Training(Services services, TrainingParams params);
    ~Training();
    Training(const Training&) = delete;
    Training& operator=(const Training&) = delete;

    // New parameters from the owner (the view was built again).
    void update(TrainingParams params);
    const TrainingParams& params() const;

    // The ready gate: the current web view's SDK object is initialised.
    bool isReady() const;
    // Called with every change of the gate.
    void setReadyListener(std::function<void(bool)> listener);
    TavrinSdk* currentSdk() const;

    // The web view's reports.
    void webViewCreated(WebViewController& controller);
    void loadStop(WebViewController& controller, const std::string& url);
    void webError(WebViewController& controller, const WebViewResourceError& error);
    void consoleMessage(const WebViewConsoleMessage& message);
    // The sentinel's report of a failed load; kind: the failure kind's text.
    void loadFailure(const std::string& kind);
    // The web view is going away (a newer generation replaces it, or its
    // screen goes): its controller still answers now but not afterwards, so
    // nothing of this view may keep it. Its SDK object is given up now.
    void webViewGone(WebViewController& controller);

    // The scripts the web view runs at document start, in order.
    struct UserScript {
        std::string name;
        std::string source;
    };
    static std::vector<UserScript> userScripts(bool injectDummyAudioContext);

    // The view leaves the screen: nothing is done afterwards.
    void dispose();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app
