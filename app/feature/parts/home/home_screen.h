#pragma once
// What the home screen does for the training web app it shows: the web
// app's requests (device page, settings, a session, the user id, a log
// upload), the page SDK's life with the locale sync and the version
// announcements, back navigation and its part in the application's exit.
// The view that shows it builds `Training` with trainingParams().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "feature/packages/webview/training.h"

namespace router {
class Router;
}

namespace app {

class AppLocaleSync;
class AutoLogCubit;
class DesktopAppExitManager;
class HomeVersionCubit;
class Logger;
class Sls;
class WebViewController;

class HomeScreen {
public:
    static constexpr std::chrono::milliseconds kUnloadSettle{300};

    struct Services {
        const async::Context* context = nullptr;  // the main window's
        Logger* logger = nullptr;
        Sls* sls = nullptr;
        AutoLogCubit* autoLog = nullptr;
        router::Router* router = nullptr;
        AppLocaleSync* localeSync = nullptr;
        HomeVersionCubit* version = nullptr;
        DesktopAppExitManager* exitManager = nullptr;  // none: no exit part
        // Completes at the end of the window's current frame.
        std::function<QCoro::Task<void>()> nextFrame;
    };

    enum class Back { ignored, inWebApp, toPlatform };

    // The services must outlive this object; work in flight may outlive it
    // and then does nothing more.
    explicit HomeScreen(Services services);
    ~HomeScreen();
    HomeScreen(const HomeScreen&) = delete;
    HomeScreen& operator=(const HomeScreen&) = delete;

    // Once, when the view is first built: the exit unloader is registered
    // and the version check started. unmount() undoes both (the destructor
    // too).
    void mount();
    void unmount();

    // The parameters of the home screen's `Training`, for this locale and
    // entry address.
    TrainingParams trainingParams(AppLocale locale, std::string url) const;

    bool showTraining() const;
    bool webViewCreated() const;
    // Called when showTraining or webViewCreated changed (the view builds again).
    void setChangeListener(std::function<void()> listener);

    // The web app's requests.
    QCoro::Task<void> openDevicePage();
    QCoro::Task<void> openSettingsPage();
    QCoro::Task<void> openClassroom(std::string token);
    QCoro::Task<void> reportUserId(std::string userId);
    QCoro::Task<bool> uploadLogs(std::string userId);
    void webViewCreatedBy(WebViewController& controller);
    void pageError(const WebViewResourceError& error);
    void sdkReady(TavrinSdk& sdk);
    void openUploadLogSettings();
    void sdkDisposed(TavrinSdk& sdk);

    // A back request: nothing while the terms are shown; back inside the web
    // app when it has history; else the platform's.
    Back back(bool termsShown);

    // The exit manager's main-content unloader: the web view goes, then the
    // end of the frame and 300 ms more.
    QCoro::Task<void> unload();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app
