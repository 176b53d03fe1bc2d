/*
 * Turns one web-page download request into a file at a path the user picks. A request passes a
 * page and scheme check, then its bytes go into a temporary file, either decoded from a data
 * address or streamed from the network, and finally a save dialog decides where that file is
 * placed. The coroutines steer, while the disk work is handed to one shared worker, whose queue
 * keeps writes, closing and removal of a transfer in order. A transfer must be opened first,
 * finished before it is saved, and discarded on the way out; paths still open are remembered so
 * the destructor can remove them. The free functions at the top choose a name and place the
 * finished file.
 */
#include "feature/packages/webview/web_view_download_request_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "async/serial_worker.h"
#include "core/logger/http_log_interceptor.h"
#include "core/logger/logger.h"
#include "feature/apis/http_log_adapter.h"
#include "http/http_client.h"

namespace app {

namespace {

// Also caps the target paths quoted in error and log messages.
constexpr std::size_t kLoggedUrlLimit = 300;
// Counted in QString units (UTF-16), not bytes.
constexpr int kMaxNameChars = 200;
// One chunk is held in memory at a time, so copying a large file costs no more memory than a small
// one.
constexpr qint64 kCopyChunk = 1024 * 1024;

// Changes only A to Z, whatever the locale; the bytes of UTF-8 sequences pass through untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Only the text is lowered, so the prefix must be given in lower case or it can never match.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == prefix;
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// "text/plain; charset=utf-8" -> "text/plain".
std::string bareMimeType(const std::string& type) {
    return trimmed(type.substr(0, type.find(';')));
}

bool isDataUrl(const std::string& url) { return startsWithNoCase(url, "data:"); }

// Without a colon the scheme is empty, which run() refuses like any unsupported one.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    return lowerAscii(url.substr(0, colon));
}

// What a log line may show of an address: a data address by its head and
// length only, any other without its query (it may carry credentials), cut.
std::string loggedUrl(const std::string& url) {
    if (isDataUrl(url)) {
        // Without a comma find() gives npos, and the minimum brings the head down to 64
        // characters. For "data:text/plain,hi" the result is "data:text/plain,length=18": the
        // payload never reaches the log.
        const std::string head = url.substr(0, std::min<std::size_t>(url.find(','), 64));
        return head + ",length=" + std::to_string(url.size());
    }
    std::string shown = url.substr(0, url.find_first_of("?#"));
    if (shown.size() > kLoggedUrlLimit) shown = shown.substr(0, kLoggedUrlLimit) + "...";
    return shown;
}

// Names the web view gives when it has none of its own.
bool isPlaceholderName(const std::string& name) {
    const std::string n = trimmed(name);
    // The comparison is case-sensitive, and the last test is a prefix match: "qwe_download(1).bin"
    // counts as a placeholder, while "download.pdf" is kept as a real name.
    return n.empty() || n == "Unknown" || n == "download" || n.rfind("qwe_download", 0) == 0;
}

// The data address's MIME type: its header's text after "data:" up to the
// first ";".
std::string dataUrlMimeType(const std::string& url) {
    // The 5 is the length of "data:", so callers must have checked isDataUrl() first.
    // "data:image/png;base64,AAAA" gives "image/png"; "data:,hello" gives an empty type.
    const std::string header = url.substr(5, url.find(',') == std::string::npos ? std::string::npos : url.find(',') - 5);
    return header.substr(0, header.find(';'));
}

// The URL's last path segment, percent-decoded once.
std::string lastPathSegment(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    // The path is split while still encoded, so an encoded slash does not cut the name:
    // "/files/a%2Fb.pdf" yields "a/b.pdf", which sanitizedDownloadName() then turns into
    // "a_b.pdf". The query and fragment are not part of path().
    const QString path = parsed.path(QUrl::FullyEncoded);
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return QByteArray::fromPercentEncoding(last.toLatin1()).toStdString();
}

}  // namespace

const char* webViewDownloadOutcomeName(WebViewDownloadOutcome outcome) {
    switch (outcome) {
    case WebViewDownloadOutcome::saved: return "saved";
    case WebViewDownloadOutcome::nothing: return "nothing";
    case WebViewDownloadOutcome::cancelled: return "cancelled";
    case WebViewDownloadOutcome::refused: return "refused";
    case WebViewDownloadOutcome::failed: return "failed";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new outcome is not handled.
    return "failed";
}

// Parameters are dropped and the case lowered before the lookup, so "Text/Plain; charset=utf-8" is
// looked up as "text/plain". A type the MIME database does not know leaves the suffix empty, and
// the name ends in its dot.
std::string generatedDownloadName(const std::string& mimeType) {
    const std::string type = lowerAscii(bareMimeType(mimeType));
    QString suffix;
    if (!type.empty()) {
        const QMimeType found = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
        if (found.isValid()) suffix = found.preferredSuffix().toLower();
    }
    return "download." + suffix.toStdString();
}

std::string sanitizedDownloadName(const std::string& name) {
    QString out;
    for (const QChar c : QString::fromStdString(name)) {
        // Separators become underscores so that both parts of the name survive; control and
        // invisible format characters are dropped. This runs before the dots are collapsed,
        // because dropping a character between two dots would otherwise form a new "..".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            out += QLatin1Char('_');
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out += c;
    }
    while (out.contains(QLatin1String(".."))) out.replace(QLatin1String(".."), QLatin1String("."));
    // By now runs of dots have shrunk to one ("a...b" became "a.b"), so a name made only of dots
    // is a single "." here. It and an empty name return an empty string, which callers take as no
    // usable name.
    out = out.trimmed();
    if (out.isEmpty() || out == QLatin1String(".")) return {};
    if (out.size() > kMaxNameChars) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        // An extension is kept through the cut only if it has at most 16 characters with its dot
        // and does not start the name. A 250-character name ending in ".pdf" becomes its first 196
        // characters plus ".pdf", 200 in all.
        const QString suffix = dot > 0 && out.size() - dot <= 16 ? out.mid(dot) : QString();
        out = out.left(kMaxNameChars - suffix.size()) + suffix;
    }
    return out.toStdString();
}

// Tries the sources in order: the page's suggested name, then the URL's last segment, then a name
// made from the MIME type. A suggestion that sanitizes to nothing falls through to the next
// source.
std::string proposedDownloadName(const WebViewDownloadRequest& request, const std::string& answerMimeType) {
    if (!isPlaceholderName(request.suggestedFileName)) {
        std::string name = sanitizedDownloadName(request.suggestedFileName);
        if (!name.empty()) return name;
    }
    std::string type = bareMimeType(request.mimeType);
    // A data address has no path to take a name from, so only its type counts; the request's own
    // type wins over the one in the address.
    if (isDataUrl(request.url)) {
        if (type.empty()) type = dataUrlMimeType(request.url);
        return generatedDownloadName(type);
    }
    const std::string last = sanitizedDownloadName(lastPathSegment(request.url));
    // A segment without a dot, such as "export", has no extension to open the file by, so the type
    // decides instead. The server's Content-Type is used only when the request brought no type.
    if (!last.empty() && last.find('.') != std::string::npos) return last;
    if (type.empty()) type = bareMimeType(answerMimeType);
    return generatedDownloadName(type);
}

// Tries a rename first, since it needs no second copy of the data, and falls back to copying
// through QSaveFile. With mayRename false it goes straight to the copy. Each failure leaves by an
// exception.
void placeDownloadedFile(const QString& temporaryFile, const QString& target, bool mayRename,
                         const DownloadWrite& write) {
    if (target.isEmpty()) throw std::runtime_error("No path was chosen.");
    const QString shown = target.left(static_cast<qsizetype>(kLoggedUrlLimit));
    const QFileInfo existing(target);
    // Checked before anything is touched, so a directory or device at the target is never
    // replaced.
    if (existing.exists() && !existing.isFile())
        throw std::runtime_error("The chosen path is not a regular file: " + shown.toStdString());
    if (mayRename) {
        // Keeps what the user has on a replaced file; a new one gets the usual.
        const QFileDevice::Permissions permissions =
            existing.exists() ? existing.permissions()
                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Set before the rename, so the file already has its final permissions when it appears
        // under the target name.
        QFile::setPermissions(temporaryFile, permissions);
        std::error_code error;
        // The error_code overload reports failure without throwing, which is what lets the copy
        // below take over.
        std::filesystem::rename(temporaryFile.toStdString(), target.toStdString(), error);
        if (!error) return;
        // Another file system, most likely: copied below.
    }
    QFile in(temporaryFile);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("The downloaded file cannot be read: " + in.errorString().toStdString());
    // Written beside the target and put in its place only when complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot write " + shown.toStdString() + ": " + out.errorString().toStdString());
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(kCopyChunk);
        // An empty read alone is not an error; it counts as one only together with the file's
        // error state.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            throw std::runtime_error("The downloaded file cannot be read: " + in.errorString().toStdString());
        }
        // An empty `write` means the plain QSaveFile write. A short count and -1 both differ from
        // the chunk size, so the one comparison below catches either.
        const qint64 written = write ? write(out, chunk.constData(), chunk.size()) : out.write(chunk);
        if (written != chunk.size()) {
            // Read before cancelWriting(), so that the reason reported is the one from the failed
            // write.
            const std::string why = out.errorString().toStdString();
            out.cancelWriting();
            throw std::runtime_error("Writing " + shown.toStdString() + " failed" + (why.empty() ? "" : ": " + why) +
                                     " (is the disk full?)");
        }
    }
    // The target changes only here. Errors that show up late, when buffered data is flushed, also
    // surface here, so the result must be checked.
    if (!out.commit())
        throw std::runtime_error("Writing " + shown.toStdString() + " failed: " + out.errorString().toStdString() +
                                 " (is the disk full?)");
}

// A transfer's temporary file. Its file is opened, written, closed and
// removed on the worker only; `failed` is how the window's thread learns of
// a failed write while the body still comes in.
struct WebViewDownloadRequestHandler::Transfer {
    // Stays empty if opening failed, and remove() then has nothing to delete. It outlives `file`,
    // because it is still needed after the file is closed.
    QString path;  // set once opened
    std::unique_ptr<QTemporaryFile> file;
    // Plain, not atomic: append() and finish() both run on the worker, and other threads get the
    // count only as finish()'s result.
    qint64 written = 0;
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::string failure;

    // The first reason is kept, since later errors are usually its consequences. The text is
    // stored before the flag is raised, so whoever sees `failed` finds a text to go with it.
    void fail(std::string why) {
        {
            std::lock_guard lock(failureMutex);
            if (failure.empty()) failure = std::move(why);
        }
        failed = true;
    }
    std::string failureText() {
        std::lock_guard lock(failureMutex);
        return failure;
    }
    // Pieces still queued after a failure, or after the file was closed, are dropped. A short
    // write is a failure, because the bytes that follow would land at the wrong place.
    void append(const QByteArray& piece) {
        if (failed || !file) return;
        if (file->write(piece) != piece.size()) {
            fail("Writing the temporary file failed: " + file->errorString().toStdString());
            return;
        }
        written += piece.size();
    }
    // Closes the file; the bytes written, or the write failure.
    qint64 finish() {
        if (file) {
            // Flushed explicitly because QTemporaryFile buffers: a full disk may show only now,
            // after each write() reported success.
            if (!failed && !file->flush()) fail("Writing the temporary file failed: " + file->errorString().toStdString());
            file->close();
            file.reset();
        }
        if (failed) throw std::runtime_error(failureText());
        return written;
    }
    // Closes the file before deleting it, since some platforms will not delete an open file. May
    // be called in any state, even after the file was renamed away.
    void remove() {
        file.reset();
        if (!path.isEmpty()) QFile::remove(path);
    }
};

// The checks read services_, not the parameter, which has been moved from by then. They come
// before the HTTP client is built because that dereferences the context and the logger.
WebViewDownloadRequestHandler::WebViewDownloadRequestHandler(Services services)
    : services_(std::move(services)), worker_(std::make_shared<async::SerialWorker>("downloads")) {
    if (!services_.context) throw std::invalid_argument("The download handler needs the window's context.");
    if (!services_.logger) throw std::invalid_argument("The download handler needs the window's logger.");
    http_ = std::make_unique<http::HttpClient>(services_.context->scheduler(), services_.network,
                                               services_.context->alive());
    auto& options = http_->options();
    // The body is wanted as raw bytes; decoding it as text would damage binary files.
    options.responseType = http::ResponseType::bytes;
    options.totalTimeout = std::chrono::duration_cast<http::Micros>(kDownloadTimeout);
    options.maxResponseBytes = kMaxDownloadBytes;
    http_->interceptors().push_back(
        adaptHttpLog(createHttpLogInterceptor(*services_.logger), services_.context->alive()));
}

WebViewDownloadRequestHandler::~WebViewDownloadRequestHandler() {
    // Transfers cut short with the window: their files go all the same.
    for (const QString& path : open_) {
        try {
            // The path is captured by value, as the handler is gone by the time the worker may get
            // to it. Exceptions are swallowed because one leaving a destructor would end the
            // program.
            worker_->post([path] { QFile::remove(path); });
        } catch (...) {
        }
    }
}

void WebViewDownloadRequestHandler::warn(const std::string& message, std::exception_ptr error) const {
    services_.logger->warning(message, error);
}

// The outer net: whatever run() lets escape, such as a temporary file that could not be opened,
// becomes a logged `failed` response.
QCoro::Task<WebViewDownloadResponse> WebViewDownloadRequestHandler::handle(WebViewDownloadRequest request) {
    try {
        auto task = run(std::move(request));
        co_return co_await std::move(task);
    } catch (...) {
        warn("The web-view download failed; nothing was saved.", std::current_exception());
    }
    WebViewDownloadResponse response;
    response.outcome = WebViewDownloadOutcome::failed;
    co_return response;
}

QCoro::Task<WebViewDownloadResponse> WebViewDownloadRequestHandler::run(WebViewDownloadRequest request) {
    WebViewDownloadResponse refused;
    refused.outcome = WebViewDownloadOutcome::refused;
    // The page is judged before the address, so a page that may not download is refused whatever
    // it asks for.
    if (!request.pageAllowed) {
        warn("Refused a web-view download from a page that may not download: " + loggedUrl(request.pageUrl));
        co_return refused;
    }
    const std::string scheme = schemeOf(request.url);
    if (scheme == "data") co_return co_await fromData(std::move(request));
    // The request is passed by reference, which holds because it lives in this coroutine's frame
    // until the awaited call has ended.
    if (scheme == "http" || scheme == "https") co_return co_await fromRemote(request);
    warn("Refused a web-view download (scheme \"" + scheme.substr(0, 32) + "\"): " + loggedUrl(request.url));
    co_return refused;
}

QCoro::Task<WebViewDownloadResponse> WebViewDownloadRequestHandler::fromData(WebViewDownloadRequest request) {
    WebViewDownloadResponse response;
    const auto comma = request.url.find(',');
    // Answered with the default outcome `nothing`, before a temporary file is opened.
    if (comma == std::string::npos || comma + 1 == request.url.size()) {
        services_.logger->info("A web-view download of a data address without data; nothing was saved.");
        co_return response;
    }
    const std::string shown = loggedUrl(request.url);
    // Taken now because the address is moved out of the request further down.
    const std::string proposedName = proposedDownloadName(request);
    const std::string header = request.url.substr(5, comma - 5);
    // Only a marker at the very end of the header counts, in any case: "text/plain;base64" is
    // Base64, while without it the payload is percent-decoded.
    const bool base64 = header.size() >= 7 && lowerAscii(header.substr(header.size() - 7)) == ";base64";
    // Decoded and written on the worker: a large payload never holds up the
    // window's thread.
    auto url = std::make_shared<const std::string>(std::move(request.url));
    auto opening = openTransfer();
    std::shared_ptr<Transfer> transfer = co_await std::move(opening);
    // Sizes are never negative, so negative values are free to carry a refusal back from the
    // worker through the same qint64.
    enum Decoded : qint64 { invalidBase64 = -1, overLimit = -2 };
    std::function<qint64()> write = [transfer, url, comma, base64]() -> qint64 {
        // fromRawData() does not copy: the view is valid only while the string lives, which the
        // lambda ensures by sharing ownership of `url`.
        const QByteArray payload =
            QByteArray::fromRawData(url->data() + comma + 1, static_cast<qsizetype>(url->size() - comma - 1));
        QByteArray bytes;
        if (base64) {
            auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return invalidBase64;
            bytes = std::move(decoded.decoded);
        } else {
            bytes = QByteArray::fromPercentEncoding(payload);
        }
        // Packs the size into the code: 104857601 bytes, one over the limit, return as -2 -
        // 104857601 = -104857603. The message below recovers them as -2 + 104857603. Such values
        // lie far below invalidBase64, so the two cannot be confused.
        if (bytes.size() > kMaxDownloadBytes) return overLimit - bytes.size();
        transfer->append(bytes);
        return transfer->finish();
    };
    qint64 size = 0;
    std::exception_ptr failure;
    try {
        auto writing = worker_->run(std::move(write));
        size = co_await std::move(writing);
    } catch (...) {
        // Only stored here, because C++ does not allow co_await inside a catch block and the
        // cleanup below must await. The other coroutines keep their failures the same way.
        failure = std::current_exception();
    }
    if (failure || size < 0) {
        if (failure) {
            warn("The web-view download could not be kept; nothing was saved.", failure);
            response.outcome = WebViewDownloadOutcome::failed;
        } else if (size == invalidBase64) {
            warn("A web-view download of a data address that is not valid Base64; nothing was saved: " + shown);
            response.outcome = WebViewDownloadOutcome::failed;
        } else {
            warn("Refused a web-view download of " + std::to_string(overLimit - size) + " bytes, over the limit of " +
                 std::to_string(kMaxDownloadBytes) + " bytes: " + shown);
            response.outcome = WebViewDownloadOutcome::refused;
        }
        co_await discard(transfer);
        co_return response;
    }
    // The address had a payload, but it decoded to no bytes.
    if (size == 0) {
        services_.logger->info("A web-view download of a data address without data; nothing was saved.");
        co_await discard(transfer);
        co_return response;
    }
    co_return co_await save(transfer, proposedName);
}

QCoro::Task<WebViewDownloadResponse> WebViewDownloadRequestHandler::fromRemote(const WebViewDownloadRequest& request) {
    WebViewDownloadResponse response;
    auto opening = openTransfer();
    std::shared_ptr<Transfer> transfer = co_await std::move(opening);

    http::RequestOptions options;
    options.method = "GET";
    options.path = request.url;
    if (!request.userAgent.empty()) options.headers.set("User-Agent", request.userAgent);
    // Weak, so that a callback held by a running request does not keep the worker alive after the
    // handler is gone.
    std::weak_ptr<async::SerialWorker> worker = worker_;
    options.onReceiveData = [worker, transfer](const QByteArray& piece) {
        // Writes happen later on the worker, so a failed one can be reported only when the next
        // piece arrives, or by finish() if none does.
        if (transfer->failed) throw std::runtime_error(transfer->failureText());
        auto running = worker.lock();
        if (!running) throw std::runtime_error("The download handler is gone.");
        // The piece is captured by value because it is written after this callback has returned.
        running->post([transfer, piece] { transfer->append(piece); });
    };
    http::Response answer;
    std::exception_ptr failure;
    try {
        auto fetching = http_->fetch(std::move(options));
        answer = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    qint64 size = 0;
    if (!failure) {
        try {
            // Queued behind the appends posted above, so it closes the file only after the last
            // piece is written. This depends on the worker running its tasks in the order they
            // were posted.
            std::function<qint64()> finish = [transfer] { return transfer->finish(); };
            auto finishing = worker_->run(std::move(finish));
            size = co_await std::move(finishing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        bool overLimit = false;
        // An exception_ptr can be told apart by type only by rethrowing it. The original stays in
        // `failure` for the log.
        try {
            std::rethrow_exception(failure);
        } catch (const http::HttpError& e) {
            overLimit = e.kind() == http::HttpError::Kind::badData;
        } catch (...) {
        }
        if (overLimit) {
            warn("Refused a web-view download over the limit of " + std::to_string(kMaxDownloadBytes) +
                     " bytes: " + loggedUrl(request.url),
                 failure);
            response.outcome = WebViewDownloadOutcome::refused;
        } else {
            warn("A web-view download failed; nothing was saved: " + loggedUrl(request.url), failure);
            response.outcome = WebViewDownloadOutcome::failed;
        }
        co_await discard(transfer);
        co_return response;
    }
    if (size == 0) {
        services_.logger->info("A web-view download had an empty body; nothing was saved: " + loggedUrl(request.url));
        co_await discard(transfer);
        co_return response;
    }
    // The type is needed only now, as a fallback for naming; a missing header counts as an empty
    // type.
    const std::string answerType = answer.headers.value("Content-Type").value_or("");
    co_return co_await save(transfer, proposedDownloadName(request, answerType));
}

// Creates the temporary file on the worker and hands back its shared Transfer. If opening throws,
// nothing has been put into open_, and the exception goes on to handle().
QCoro::Task<std::shared_ptr<WebViewDownloadRequestHandler::Transfer>> WebViewDownloadRequestHandler::openTransfer() {
    auto transfer = std::make_shared<Transfer>();
    const QString folder =
        services_.temporaryDirectory.isEmpty() ? QDir::tempPath() : services_.temporaryDirectory;
    std::function<QString()> open = [transfer, folder] {
        auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("velmora-download-XXXXXX.part")));
        // Without this, closing the file in finish() would delete it before the user has picked a
        // path. Removal therefore falls to discard() or the destructor.
        file->setAutoRemove(false);
        if (!file->open())
            throw std::runtime_error("No temporary file for the download: " + file->errorString().toStdString());
        // Read after open(), which is when QTemporaryFile replaces the X's and the name becomes
        // definite.
        transfer->path = file->fileName();
        transfer->file = std::move(file);
        return transfer->path;
    };
    auto opening = worker_->run(std::move(open));
    const QString path = co_await std::move(opening);
    open_.insert(path);
    co_return transfer;
}

// Removes the temporary file and forgets its path. A failure is logged, not thrown, so it cannot
// change the outcome the caller has already decided.
QCoro::Task<void> WebViewDownloadRequestHandler::discard(std::shared_ptr<Transfer> transfer) {
    std::function<void()> remove = [transfer] { transfer->remove(); };
    try {
        auto removing = worker_->run(std::move(remove));
        co_await std::move(removing);
    } catch (...) {
        warn("The download's temporary file could not be removed.", std::current_exception());
    }
    // Erased only after the worker is done; if the handler goes before that, the destructor still
    // finds the path.
    open_.erase(transfer->path);
}

// Takes a transfer whose finish() has succeeded. Every early return discards it first, so no
// temporary file outlives the answer on these paths.
QCoro::Task<WebViewDownloadResponse> WebViewDownloadRequestHandler::save(std::shared_ptr<Transfer> transfer,
                                                                         std::string proposedName) {
    WebViewDownloadResponse response;
    response.proposedName = proposedName;
    // Set in advance, so an early return reports an error unless it says otherwise.
    response.outcome = WebViewDownloadOutcome::failed;
    if (!services_.dialog) {
        warn("No save dialog for a web-view download; nothing was saved.");
        co_await discard(transfer);
        co_return response;
    }
    std::optional<QString> start;
    // When the callback is set its answer is final: if it returns no folder, the dialog gets none,
    // and the platform's folder is not tried.
    if (services_.downloadsDirectory) {
        start = services_.downloadsDirectory();
    } else {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (!downloads.isEmpty()) start = downloads;
    }
    std::optional<QString> target;
    std::exception_ptr failure;
    try {
        auto asking = services_.dialog->pickSavePath(QString::fromStdString(proposedName), start);
        target = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn("The save dialog failed; the web-view download was not saved.", failure);
        co_await discard(transfer);
        co_return response;
    }
    // No path and an empty path both count as the user backing out, which is logged as
    // information, not as a warning.
    if (!target || target->isEmpty()) {
        services_.logger->info("The web-view download was not saved: the save dialog was cancelled.");
        response.outcome = WebViewDownloadOutcome::cancelled;
        co_await discard(transfer);
        co_return response;
    }
    const QString from = transfer->path;
    const QString to = *target;
    // This and the values around it are copied so that the lambda on the worker never reaches into
    // the handler.
    const bool mayRename = services_.mayRename;
    const DownloadWrite write = services_.write;
    std::function<void()> place = [transfer, from, to, mayRename, write] {
        // finish() has normally closed the file already; the file must not be open when it is
        // renamed.
        transfer->file.reset();
        placeDownloadedFile(from, to, mayRename, write);
    };
    try {
        auto placing = worker_->run(std::move(place));
        co_await std::move(placing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn("The web-view download could not be saved to " + to.left(kLoggedUrlLimit).toStdString() + ".", failure);
        co_await discard(transfer);
        co_return response;
    }
    // After a rename there is no file left at the temporary path, and the call then only clears
    // the entry in open_.
    co_await discard(transfer);  // what a copy left behind
    services_.logger->info("Saved a web-view download to " + to.left(kLoggedUrlLimit).toStdString());
    response.outcome = WebViewDownloadOutcome::saved;
    response.savedPath = to;
    co_return response;
}

}  // namespace app
