/*
 * Packages the app's logs for a time range, asks for an upload target and sends the archive there,
 * reporting status and progress as states. uploadRangeWith starts a run, bounds it with a time
 * limit and turns its end into a result, while runSteps does the work. Runs share a block with the
 * holder and carry a generation number; after each wait the steps check it, so a run that was
 * cancelled, closed or timed out stops without touching the holder. The default collaborators
 * supply the metadata, the target request and the HTTP transfer.
 */
#include "feature/parts/settings/cubits/upload_log_cubit.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/apis/tavrin_public_api.h"
#include "feature/apis/xua_interceptor.h"
#include "feature/parts/settings/utils/upload_log_formatters.h"

namespace app {

namespace {

constexpr const char* kAppId = "10001";
constexpr const char* kPlatform = "macos";
constexpr const char* kUploadType = "app_log_zip";
constexpr const char* kAutoSource = "app_auto";
constexpr const char* kDefaultMethod = "PUT";
constexpr const char* kDefaultContentType = "application/zip";
// The bar stands at 0.18 once the logs are packaged and at 0.35 once the target is known; the
// transfer fills the remaining 0.65.
constexpr double kPackagedProgress = 0.18;
constexpr double kTargetProgress = 0.35;

// "2025.01.07-1736212500000-log.zip": the local date of the range's end and
// the time of packaging.
std::string buildLogName(const LocalDateTime& end, std::int64_t nowMillis) {
    return std::to_string(end.year) + "." + pad2(end.month) + "." + pad2(end.day) + "-" + std::to_string(nowMillis) +
           "-log.zip";
}

// Only ASCII letters change, whatever the locale: "put" becomes "PUT", and other bytes stay as
// they are.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// An empty field in a response is treated like a missing one.
bool presentAndNotEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Aborts the transfer when the upload routine ends, whichever way it ends
// (closing the client forcefully); the caller's token cancels it as well, with
// the caller's reason.
class TransferCloser {
public:
    // The transfer gets a token of its own, so ending it does not cancel the caller's token. A
    // caller's token that is already cancelled is carried over at once, without registering a
    // listener.
    explicit TransferCloser(std::optional<http::CancelToken> outer) : outer_(std::move(outer)) {
        if (!outer_) return;
        if (outer_->isCancelled()) {
            own_.cancel(outer_->reason());
        } else {
            listener_ = outer_->addListener([this] { own_.cancel(outer_->reason()); });
        }
    }
    // The listener captures `this`, so it is removed before the object goes. The cancel also runs
    // after a successful transfer, when the response is already in hand.
    ~TransferCloser() {
        if (listener_) outer_->removeListener(*listener_);
        own_.cancel("The upload client was closed.");
    }
    // A copy would remove the same listener a second time, while the listener itself still points
    // at the original.
    TransferCloser(const TransferCloser&) = delete;
    TransferCloser& operator=(const TransferCloser&) = delete;

    const http::CancelToken& token() const { return own_; }

private:
    std::optional<http::CancelToken> outer_;
    http::CancelToken own_;
    std::optional<std::uint64_t> listener_;
};

}  // namespace

// ---- State -----------------------------------------------------------------------

std::string_view uploadLogStatusName(UploadLogStatus status) {
    switch (status) {
        case UploadLogStatus::editing: return "editing";
        case UploadLogStatus::uploading: return "uploading";
        case UploadLogStatus::success: return "success";
        case UploadLogStatus::failure: return "failure";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new status is not handled above.
    return "unknown";
}

// All times are microseconds: with a range of one hour (3,600,000,000) and now at 10,000,000,000,
// the range starts at 6,400,000,000.
UploadLogState UploadLogState::initial(std::int64_t nowMicros) {
    UploadLogState s;
    s.timeRange = kDefaultUploadLogTimeRange;
    s.rangeStart = nowMicros - s.timeRange.count();
    s.rangeEnd = nowMicros;
    return s;
}

std::ostream& operator<<(std::ostream& os, const UploadLogState& s) {
    // Of the description only its length in bytes is printed, so the user's own words do not get
    // into a log through this operator.
    os << "UploadLogState(status: " << uploadLogStatusName(s.status) << ", progress: " << s.progress
       << ", timeRange: " << s.timeRange.count() / 1'000'000 << " s, rangeStart: " << s.rangeStart
       << ", rangeEnd: " << s.rangeEnd << ", description: " << s.description.size() << " bytes";
    if (s.uploadedLogName) os << ", uploadedLogName: " << *s.uploadedLogName;
    if (s.failureMessage) os << ", failureMessage: " << *s.failureMessage;
    return os << ")";
}

// ---- Default collaborators ---------------------------------------------------------

QCoro::Task<UploadLogAppMetadata> defaultLoadAppMetadata(VersionLookup lookup) {
    // An empty function would throw when called, so the compiled-in version stands in for it.
    if (!lookup) lookup = compiledInVersion;
    auto lookingUp = lookup();
    std::string version = co_await std::move(lookingUp);
    co_return UploadLogAppMetadata{kAppId, std::move(version), kPlatform};
}

QCoro::Task<TavrinPublicApiRequestAppLogFilesUploadUrlResponseData> defaultRequestUploadUrl(
    ApiServices services, TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body, http::CancelToken cancelToken) {
    // `api` lives in this coroutine's frame, and awaiting the call here instead of returning its
    // task keeps it alive until the response has arrived.
    TavrinPublicApi api(services);
    auto call = api.requestAppLogFilesUploadUrl(std::move(body), std::move(cancelToken));
    co_return co_await std::move(call);
}

QCoro::Task<void> defaultUploadArchive(ApiServices services, UploadArchiveRequest request) {
    if (!services.scheduler) throw std::invalid_argument("The archive upload needs the window's scheduler");
    // The window's network manager, and none of the API clients' interceptors:
    // the HTTP log would show the target's address.
    http::HttpClient client(*services.scheduler, services.network, services.alive);
    // The response's body is not read here; its status alone decides the outcome.
    client.options().responseType = http::ResponseType::bytes;
    client.options().connectTimeout = kUploadConnectTimeout;
    client.options().sendTimeout = kUploadStallTimeout;
    client.options().receiveTimeout = kUploadStallTimeout;
    client.options().totalTimeout = kUploadTransferTimeLimit;
    // Declared after the client, so it is destroyed first and cancels the transfer while the
    // client still exists.
    TransferCloser closer(std::move(request.cancelToken));

    http::RequestOptions r;
    r.method = std::move(request.method);
    r.path = std::move(request.url);
    r.headers.set("content-type", request.contentType);
    // The length must be taken before the next line moves the bytes away.
    r.headers.set("content-length", std::to_string(request.bytes.size()));
    r.body = std::move(request.bytes);
    r.cancelToken = closer.token();
    r.onSendProgress = std::move(request.onSendProgress);
    auto call = client.fetch(std::move(r));
    const http::Response response = co_await std::move(call);
    // 204 passes, 304 and 404 throw. In a run the exception ends up in uploadRangeWith, which logs
    // it and emits the failure state.
    if (response.status < 200 || response.status > 299) {
        throw std::runtime_error("Unexpected upload status code: " + std::to_string(response.status));
    }
}

// ---- The holder --------------------------------------------------------------------

// What the holder shares with its runs: a run may still be waiting when its
// holder is gone, and then only looks here.
struct UploadLogCubit::Runs {
    explicit Runs(UploadLogCollaborators c) : collaborators(std::move(c)) {}

    // Kept here and not in the holder, so that a run outliving the holder can still use the logger
    // and the scheduler.
    const UploadLogCollaborators collaborators;
    // The number of the newest run. A new run, cancelUpload and close each raise it, which makes
    // earlier runs stale.
    std::uint64_t generation = 0;
    // Set by close() and not cleared again, so no run of a closed holder becomes current.
    bool closed = false;
    // The token of the run that holds one.
    std::shared_ptr<http::CancelToken> currentToken;
};

// One run as its steps see it: its generation, and the holder it emits on
// while it is current. Copies go into the progress callback.
class UploadLogCubit::Run {
public:
    // Creating a Run supersedes the one before it: with the generation at 3 the new run takes 4,
    // and a run still holding 3 is stale from then on. runs_ must be declared before generation_,
    // whose initialiser reads it after the parameter has been moved from.
    Run(std::shared_ptr<Runs> runs, UploadLogCubit* holder)
        : runs_(std::move(runs)),
          holder_(holder),
          generation_(++runs_->generation),
          abandoned_(std::make_shared<bool>(false)) {}

    // Superseded, cancelled, closed or abandoned. A closed holder may be
    // gone: nothing touches it once this holds.
    bool stale() const { return *abandoned_ || runs_->closed || runs_->generation != generation_; }
    // The same run for its steps, which may be abandoned (past the time
    // limit) while the routine itself still reports the outcome.
    Run steps() const {
        // Copying keeps the generation, where constructing a Run would raise it and make this one
        // stale. Only the flag is new, so abandoning the steps does not silence the outer run.
        Run copy = *this;
        copy.abandoned_ = std::make_shared<bool>(false);
        return copy;
    }
    // Writes through the shared pointer, so copies already handed out, such as the one in the
    // progress callback, see it too.
    void abandon() const { *abandoned_ = true; }
    const UploadLogCollaborators& collaborators() const { return runs_->collaborators; }

    void emit(const std::function<void(UploadLogState&)>& change) const {
        if (!stale()) holder_->emit(state::copyWith(holder_->state(), change));
    }
    void emitProgress(double value) const {
        emit([&](UploadLogState& s) { s.progress = std::clamp(value, 0.0, 1.0); });
    }
    void emitFailure(const QString& message) const {
        if (stale()) return;
        emit([&](UploadLogState& s) {
            s.status = UploadLogStatus::failure;
            s.progress = 0.0;
            s.uploadedLogName.reset();
            s.failureMessage = message.toStdString();
        });
    }

private:
    std::shared_ptr<Runs> runs_;
    UploadLogCubit* holder_;
    std::uint64_t generation_;
    std::shared_ptr<bool> abandoned_;
};

namespace {

// Gives up the run's token on every way out of the run, unless a later run
// or cancelUpload/close already replaced or dropped it.
template <typename Runs>
class TokenRelease {
public:
    TokenRelease(std::shared_ptr<Runs> runs, std::shared_ptr<http::CancelToken> token)
        : runs_(std::move(runs)), token_(std::move(token)) {}
    ~TokenRelease() {
        // The pointers are compared, not the tokens' contents, so a token a later run has stored
        // stays in place.
        if (runs_->currentToken == token_) runs_->currentToken.reset();
    }
    TokenRelease(const TokenRelease&) = delete;
    TokenRelease& operator=(const TokenRelease&) = delete;

private:
    std::shared_ptr<Runs> runs_;
    std::shared_ptr<http::CancelToken> token_;
};

}  // namespace

// The base is built before the body can check anything, hence the null test on the scheduler:
// without one the state starts at time 0, and the body then throws.
UploadLogCubit::UploadLogCubit(UploadLogCollaborators collaborators, std::optional<std::string> userId,
                               state::StateObserver* observer)
    : state::Cubit<UploadLogState>(
          "UploadLogCubit",
          UploadLogState::initial(collaborators.scheduler ? collaborators.scheduler->clock().nowMicros() : 0),
                                   state::EmitMode::distinct, observer),
      userId_(std::move(userId)) {
    const auto& c = collaborators;
    if (!c.packageLogs || !c.requestUploadUrl || !c.uploadArchive || !c.loadAppMetadata || !c.scheduler || !c.logger ||
        !c.track || !c.texts) {
        throw std::invalid_argument("UploadLogCubit needs every collaborator");
    }
    // Moved only now, since the base's initialiser and the checks above still read the parameter.
    runs_ = std::make_shared<Runs>(std::move(collaborators));
}

// Closing marks the shared block before the holder's memory goes, so runs that are still waiting
// find themselves stale and leave it alone.
UploadLogCubit::~UploadLogCubit() { close(); }

const LocalTimeZone& UploadLogCubit::zone() const { return runs_->collaborators.zone; }

// The quiet variant: no description, the automatic source, and a range without logs puts the state
// back to editing instead of showing a failure.
QCoro::Task<UploadLogRangeResult> UploadLogCubit::uploadRange(std::int64_t startMicros, std::int64_t endMicros,
                                                              std::optional<std::string> userId) {
    return uploadRangeWith(std::string(), startMicros, endMicros, std::move(userId), false, std::string(kAutoSource));
}

// The description and range are copied into the run at the call, so later edits do not alter an
// upload under way. The result is dropped; the outcome shows in the state.
QCoro::Task<void> UploadLogCubit::upload() {
    const UploadLogState& s = state();
    auto run = uploadRangeWith(s.description, s.rangeStart, s.rangeEnd, userId_);
    co_await std::move(run);
}

QCoro::Task<UploadLogRangeResult> UploadLogCubit::uploadRangeWith(std::string description, std::int64_t startMicros,
                                                                  std::int64_t endMicros,
                                                                  std::optional<std::string> userId,
                                                                  bool announceEmptyFailure,
                                                                  std::optional<std::string> source) {
    // A second call during an upload changes nothing. After cancelUpload the status is editing
    // again, so a new run may start while the old one is still waiting, and the generation then
    // tells them apart.
    if (state().status == UploadLogStatus::uploading) co_return UploadLogRangeResult::skipped;

    // From here on the holder is reached only through the run, which stops
    // touching it once the run is stale.
    const Run run(runs_, this);
    auto token = std::make_shared<http::CancelToken>();
    runs_->currentToken = token;
    const TokenRelease<Runs> release(runs_, token);
    // The reference stays valid without the holder, because `run` shares ownership of the block it
    // points into.
    const UploadLogCollaborators& c = run.collaborators();
    run.emit([&](UploadLogState& s) {
        s.status = UploadLogStatus::uploading;
        s.progress = 0.0;
        s.uploadedLogName.reset();
        s.failureMessage.reset();
    });

    const Run steps = run.steps();
    std::exception_ptr error;
    std::string stack;
    bool cancelled = false;
    try {
        auto working = runSteps(steps, token, std::move(description), startMicros, endMicros, std::move(userId),
                                announceEmptyFailure, std::move(source));
        // The time limit covers the whole run, from packaging to the end of the transfer, not each
        // step separately.
        auto bounded = async::withTimeout(*c.scheduler, std::move(working), kUploadLogTimeLimit);
        co_return co_await std::move(bounded);
    } catch (const async::TimeoutError&) {
        // The steps still waiting find themselves abandoned; a transfer under
        // way is aborted.
        steps.abandon();
        token->cancel("The log upload took longer than its time limit.");
        error = std::current_exception();
        stack = currentStackTrace();
    } catch (const http::HttpError& e) {
        // A cancelled request is not an error: it is neither logged nor shown, and the call
        // returns skipped.
        if (e.kind() == http::HttpError::Kind::cancel) {
            cancelled = true;
        } else {
            error = std::current_exception();
            stack = currentStackTrace();
        }
    } catch (...) {
        error = std::current_exception();
        stack = currentStackTrace();
    }
    // The canceller has already set the state, or closed the holder.
    if (cancelled) co_return UploadLogRangeResult::skipped;
    // The error is logged even when the run has gone stale meanwhile; emitFailure then does
    // nothing, and the result is still failure.
    c.logger->handle(error, stack, "Uploading app logs failed.");
    run.emitFailure(c.texts().settings.uploadLog.failed());
    co_return UploadLogRangeResult::failure;
}

// Everything is taken by value because the steps may still be waiting after uploadRangeWith has
// timed out and returned.
QCoro::Task<UploadLogRangeResult> UploadLogCubit::runSteps(Run run, std::shared_ptr<http::CancelToken> token,
                                                           std::string description, std::int64_t startMicros,
                                                           std::int64_t endMicros, std::optional<std::string> userId,
                                                           bool announceEmptyFailure,
                                                           std::optional<std::string> source) {
    const UploadLogCollaborators& c = run.collaborators();
    // The clock gives microseconds and the name uses milliseconds: 1736212500000000 becomes
    // 1736212500000.
    const std::string name = buildLogName(c.zone.toLocal(endMicros), c.scheduler->clock().nowMicros() / 1000);
    auto packaging = c.packageLogs(startMicros, endMicros, name);
    const LogPersistorArchive archive = co_await std::move(packaging);
    if (run.stale()) co_return UploadLogRangeResult::skipped;

    // Without logs no target is requested and nothing is sent. Both branches leave the uploading
    // status, so another upload can start.
    if (archive.isEmpty()) {
        if (announceEmptyFailure) {
            run.emitFailure(c.texts().settings.uploadLog.noLogs());
        } else {
            run.emit([&](UploadLogState& s) {
                s.status = UploadLogStatus::editing;
                s.progress = 0.0;
                s.uploadedLogName.reset();
                s.failureMessage.reset();
            });
        }
        co_return UploadLogRangeResult::empty;
    }
    run.emitProgress(kPackagedProgress);

    auto loading = c.loadAppMetadata();
    const UploadLogAppMetadata metadata = co_await std::move(loading);
    if (run.stale()) co_return UploadLogRangeResult::skipped;

    TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body;
    body.appId = kAppId;
    body.appVersion = metadata.appVersion;
    body.platform = kPlatform;
    body.uploadType = kUploadType;
    body.fileSize = std::to_string(archive.bytes.size());
    body.userId = userId;
    auto requesting = c.requestUploadUrl(std::move(body), *token);
    const TavrinPublicApiRequestAppLogFilesUploadUrlResponseData target = co_await std::move(requesting);
    if (run.stale()) co_return UploadLogRangeResult::skipped;

    // Thrown out of the steps and caught in uploadRangeWith, where it becomes an ordinary failure.
    if (!presentAndNotEmpty(target.uploadUrl)) throw std::runtime_error("App log upload URL is missing.");
    UploadArchiveRequest request;
    request.url = *target.uploadUrl;
    request.method = presentAndNotEmpty(target.method) ? upperCase(*target.method) : kDefaultMethod;
    request.contentType = presentAndNotEmpty(target.contentType) ? *target.contentType : kDefaultContentType;
    request.bytes = archive.bytes;
    request.cancelToken = *token;
    // The captured run is a copy sharing the generation and the abandoned flag, so a progress
    // report that arrives after a cancel or time-out is dropped.
    request.onSendProgress = [run, archiveBytes = std::int64_t(archive.bytes.size())](std::int64_t sent,
                                                                                       std::int64_t total) {
        if (run.stale()) return;
        // A total below 1 is no usable size, so the archive's own size takes its place.
        if (total < 1) total = archiveBytes;
        const double fraction = total > 0 ? std::clamp(double(sent) / double(total), 0.0, 1.0) : 0.0;
        // With 500 of 1000 bytes sent the fraction is 0.5 and the bar stands at 0.35 + 0.65 × 0.5
        // = 0.675.
        run.emitProgress(kTargetProgress + (1.0 - kTargetProgress) * fraction);
    };
    run.emitProgress(kTargetProgress);

    auto transfer = c.uploadArchive(std::move(request));
    co_await std::move(transfer);
    // If the run went stale while the last bytes were sent, the archive has been delivered, yet
    // nothing is tracked and no success is shown.
    if (run.stale()) co_return UploadLogRangeResult::skipped;

    // The file named in the response is preferred; the archive's own name is used when there is
    // none. The same id goes into the tracked event and the success state.
    const std::string logId = presentAndNotEmpty(target.file) ? *target.file : name;
    SlsLog log;
    log.event = "app_log_upload";
    log.extra["logId"] = logId;
    log.extra["range"] = formatUploadLogDateTime(c.zone.toLocal(startMicros)) + " ~ " +
                         formatUploadLogDateTime(c.zone.toLocal(endMicros));
    // The reason and the source are left out of the event entirely when there is none, not sent as
    // empty text.
    if (!description.empty()) log.extra["reason"] = description;
    if (source) log.extra["source"] = *source;
    c.track(std::move(log));
    run.emit([&](UploadLogState& s) {
        s.status = UploadLogStatus::success;
        s.progress = 1.0;
        s.uploadedLogName = logId;
        s.failureMessage.reset();
    });
    co_return UploadLogRangeResult::uploaded;
}

// Raising the generation first makes the run stale before its token is cancelled, so nothing the
// cancellation sets off can overwrite the editing state emitted below. Taking the token out of the
// block also leaves the run's TokenRelease nothing to clear. Without a run only the state is
// reset.
void UploadLogCubit::cancelUpload() {
    ++runs_->generation;
    if (auto token = std::exchange(runs_->currentToken, nullptr)) token->cancel("Upload canceled by user.");
    emit(state::copyWith(state(), [&](UploadLogState& s) {
        s.status = UploadLogStatus::editing;
        s.progress = 0.0;
        s.uploadedLogName.reset();
        s.failureMessage.reset();
    }));
}

void UploadLogCubit::updateTimeRange(std::chrono::microseconds duration) {
    // One clock reading serves both ends, so the range is exactly `duration` long and ends at the
    // moment of the call.
    const std::int64_t now = runs_->collaborators.scheduler->clock().nowMicros();
    emit(state::copyWith(state(), [&](UploadLogState& s) {
        s.timeRange = duration;
        s.rangeStart = now - duration.count();
        s.rangeEnd = now;
        s.status = UploadLogStatus::editing;
        s.failureMessage.reset();
    }));
}

void UploadLogCubit::updateDescription(std::string_view text) {
    // The limit counts UTF-16 units, not bytes, hence the way through QString: "é" takes two bytes
    // in UTF-8 but one unit, an emoji such as 😀 four bytes and two units.
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const std::string kept = all.left(kMaxUploadLogDescriptionUnits).toStdString();
    emit(state::copyWith(state(), [&](UploadLogState& s) {
        s.description = kept;
        s.status = UploadLogStatus::editing;
        s.failureMessage.reset();
    }));
}

// Also called by the destructor, so it can run twice; the second time there is no token left to
// cancel. The block is marked closed before the cancel, so whatever that sets off already finds
// the run stale.
void UploadLogCubit::close() {
    if (runs_) {
        ++runs_->generation;
        runs_->closed = true;
        if (auto token = std::exchange(runs_->currentToken, nullptr)) token->cancel("UploadLogCubit closed.");
    }
    state::Cubit<UploadLogState>::close();
}

}  // namespace app
