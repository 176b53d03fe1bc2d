#pragma once
// The training web app on screen: the guarding sentinel (Training.qml shows
// it), a new embedded web view for each of its generations, and the host
// logic (`Training`) that each web view's events reach.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "feature/packages/webview/training.h"
#include "feature/packages/webview/web_view_permission_request_handler.h"
#include "feature/packages/webview/web_view_sentinel.h"

class QUrl;

namespace app {

class Connectivity;
class WebViewDownloadRequestHandler;

class TrainingView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The training web app's view is made by the screen that shows it.")
    Q_PROPERTY(app::WebViewSentinel* sentinel READ sentinel CONSTANT)

public:
    struct Services {
        const async::Context* context = nullptr;  // the window's
        Logger* logger = nullptr;
        std::shared_ptr<Connectivity> connectivity;
        // The web views' hosts: the origins their pages may be and the
        // system browser for pages that lead elsewhere.
        std::vector<std::string> allowedOrigins;
        std::function<void(const QUrl&)> openExternal;
        std::weak_ptr<WebViewDownloadRequestHandler> downloads;
        // Camera and microphone requests of the pages; none: denied.
        std::shared_ptr<WebViewPermissionRequestHandler> permissions;
        DesktopWebViewMinimizeManager* minimizeManager = nullptr;
        UrlLauncher* urlLauncher = nullptr;
    };

    // The services must outlive this object.
    TrainingView(Services services, TrainingParams params, QObject* parent = nullptr);
    ~TrainingView() override;

    // The owner built the view again with these parameters.
    void update(TrainingParams params);
    // The view leaves the screen: the SDK object is given up, the web view
    // no longer reports.
    void dispose();

    Training& training() { return *training_; }
    WebViewSentinel* sentinel() const { return sentinel_; }

private:
    void build(WebEngineViewHost& host, QQuickItem& webView);

    Services services_;
    // Shared with the web views' event handlers, which may outlive the view.
    std::shared_ptr<Training> training_;
    std::shared_ptr<WebViewSentinelReadyGate> gate_ = std::make_shared<WebViewSentinelReadyGate>();
    WebViewSentinel* sentinel_ = nullptr;
    bool disposed_ = false;
};

}  // namespace app
