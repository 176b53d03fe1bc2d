#pragma once
// What happens to a download a web page starts: the web view never downloads
// by itself; this handler fetches the file (or decodes a data: address),
// asks the user where it goes and puts it there.
//
// - Only pages at an allowed origin may download, and only http, https and
//   data addresses; anything else is refused (logged, nothing saved).
// - At most kMaxDownloadBytes per file (announced, streamed or decoded), and
//   kDownloadTimeout for the whole transfer, on the window's scheduler.
// - A remote body is streamed into a temporary file on a worker thread; the
//   window's thread never writes. The file is moved to the picked path at the
//   end (an existing file there is replaced whole, or not at all).
// - Every failure is caught and logged; every request is answered as handled.
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/packages/webview/save_file_dialog.h"
#include "feature/packages/webview/web_view_events.h"

class QNetworkAccessManager;
class QFileDevice;

namespace async {
class SerialWorker;
}
namespace http {
class HttpClient;
class Interceptor;
}  // namespace http

namespace app {

class Logger;

inline constexpr std::int64_t kMaxDownloadBytes = 100LL * 1024 * 1024;
inline constexpr std::chrono::seconds kDownloadTimeout{60};

// How a download ended.
enum class WebViewDownloadOutcome {
    saved,      // written at the picked path
    nothing,    // nothing to save (no data, empty body)
    cancelled,  // the user cancelled the dialog
    refused,    // not allowed (page, scheme, size)
    failed,     // an error (network, time-out, dialog, disk), logged
};
const char* webViewDownloadOutcomeName(WebViewDownloadOutcome outcome);

struct WebViewDownloadResponse {
    bool handled = true;  // always: the web view never downloads by itself
    WebViewDownloadOutcome outcome = WebViewDownloadOutcome::nothing;
    std::string proposedName;  // what the dialog proposed (empty: no dialog)
    QString savedPath;         // when saved
};

// Writes bytes into the file at the picked path; returns the count written
// or -1 (QIODevice::write's contract). Tests make it fail part-way.
using DownloadWrite = std::function<qint64(QFileDevice& file, const char* data, qint64 size)>;

// Puts a finished temporary file at target: renamed when both are on one
// file system, else copied into a file beside target that then replaces it.
// On failure it throws a clear error and target is as before (no partial
// file). Leaves the temporary file to the caller. Blocking: for a worker.
void placeDownloadedFile(const QString& temporaryFile, const QString& target, bool mayRename = true,
                         const DownloadWrite& write = {});

// The name the save dialog proposes, from the request (and, for a remote
// file without a type of its own, the answer's Content-Type).
std::string proposedDownloadName(const WebViewDownloadRequest& request, const std::string& answerMimeType = {});
// "download." + the preferred file extension of the MIME type, lower case
// ("download." when the type has none).
std::string generatedDownloadName(const std::string& mimeType);
// A name that stays one plain file name: no path separators, no "..", no
// control characters; empty or only dots gives "download".
std::string sanitizedDownloadName(const std::string& name);

class WebViewDownloadRequestHandler {
public:
    struct Services {
        const async::Context* context = nullptr;  // required: the window's (time-out, resumption)
        Logger* logger = nullptr;                 // required
        std::shared_ptr<QNetworkAccessManager> network;  // none: the handler's own
        std::shared_ptr<http::Interceptor> httpLog;      // the window's HTTP log; none: not logged
        std::shared_ptr<SaveFileDialog> dialog;          // none: nothing can be saved (logged)
        // Where the dialog starts; none: the platform's downloads folder.
        std::function<std::optional<QString>()> downloadsDirectory;
        // Where transfers are kept until saved; empty: the system's temp folder.
        QString temporaryDirectory;
        // The final move (tests: a copy that fails part-way).
        bool mayRename = true;
        DownloadWrite write;
    };

    explicit WebViewDownloadRequestHandler(Services services);
    ~WebViewDownloadRequestHandler();
    WebViewDownloadRequestHandler(const WebViewDownloadRequestHandler&) = delete;
    WebViewDownloadRequestHandler& operator=(const WebViewDownloadRequestHandler&) = delete;

    // Never throws; the response is always handled.
    QCoro::Task<WebViewDownloadResponse> handle(WebViewDownloadRequest request);

private:
    struct Transfer;
    QCoro::Task<WebViewDownloadResponse> run(WebViewDownloadRequest request);
    QCoro::Task<WebViewDownloadResponse> fromData(WebViewDownloadRequest request);
    QCoro::Task<WebViewDownloadResponse> fromRemote(const WebViewDownloadRequest& request);
    QCoro::Task<WebViewDownloadResponse> save(std::shared_ptr<Transfer> transfer, std::string proposedName);
    QCoro::Task<std::shared_ptr<Transfer>> openTransfer();
    QCoro::Task<void> discard(std::shared_ptr<Transfer> transfer);
    void warn(const std::string& message, std::exception_ptr error = nullptr) const;

    Services services_;
    std::shared_ptr<async::SerialWorker> worker_;
    std::unique_ptr<http::HttpClient> http_;
    // Temporary files not yet saved or removed; removed when the handler goes.
    std::set<QString> open_;
    async::LifeToken alive_;
};

}  // namespace app
