#pragma once
// The log upload for support: packages the local log records of a time range
// into a zip archive, asks the public API for a pre-signed upload target,
// sends the archive raw to it with progress and reports the upload to the
// remote log service.
//
// Two kinds of owner: every upload-log panel has a holder with the user id of
// its settings screen and drives it through upload(), cancelUpload() and the
// update methods; the automatic log upload owns one holder without a user id
// and calls uploadRange() for each period (the LogRangeUploader side).
//
// One run at a time: a run is refused while the state is `uploading`. A run
// that passes kUploadLogTimeLimit ends as a failure, so that a stalled
// transfer never holds the holder in `uploading`. Every
// run, cancelUpload() and close() move the generation on; a run whose
// generation is no longer current (or whose holder was closed) stops at its
// next check without touching the state, and its progress reports are
// ignored. Times are wall-clock microseconds since the epoch; they are shown
// in the log store's local time zone.
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "core/libraries/local_log_store/local_time.h"
#include "core/libraries/local_log_store/log_persistor.h"
#include "core/sls/sls_log.h"
#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api_records.h"
#include "feature/cubits/upload_log_range.h"
#include "http/http_client.h"
#include "state/cubit.h"

namespace app {

class Logger;

enum class UploadLogStatus { editing, uploading, success, failure };

// "editing", "uploading", "success", "failure".
std::string_view uploadLogStatusName(UploadLogStatus status);

struct UploadLogState {
    // The length of the chosen range.
    std::chrono::microseconds timeRange{0};
    // The range itself (wall time, microseconds since the epoch).
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 0;
    // The issue summary, UTF-8, at most kMaxUploadLogDescriptionUnits UTF-16 code units.
    std::string description;
    UploadLogStatus status = UploadLogStatus::editing;
    double progress = 0;  // 0..1
    // The log id shown after a successful upload.
    std::optional<std::string> uploadedLogName;
    // The user-facing message of the last failure.
    std::optional<std::string> failureMessage;

    // The last three days up to now, empty summary, editing, no progress.
    static UploadLogState initial(std::int64_t nowMicros);

    bool operator==(const UploadLogState&) const = default;
};

// The state without the summary's text (its length only).
std::ostream& operator<<(std::ostream& os, const UploadLogState& s);

inline constexpr std::chrono::seconds kDefaultUploadLogTimeRange{3 * 24 * 3600};
inline constexpr int kMaxUploadLogDescriptionUnits = 1000;

// One whole upload (packaging, the target request and the transfer) that
// takes longer than this ends as a failure; its transfer is abandoned.
inline constexpr std::chrono::minutes kUploadLogTimeLimit{6};
// The transfer's own limits: a connection within kUploadConnectTimeout, no
// stall longer than kUploadStallTimeout while sending or waiting for the
// answer, and the whole transfer within kUploadTransferTimeLimit.
inline constexpr std::chrono::seconds kUploadConnectTimeout{30};
inline constexpr std::chrono::seconds kUploadStallTimeout{60};
inline constexpr std::chrono::minutes kUploadTransferTimeLimit{5};

struct UploadLogAppMetadata {
    std::string appId;
    std::string appVersion;  // the application's version name
    std::string platform;
};

// One raw transfer of an archive to its pre-signed target.
struct UploadArchiveRequest {
    std::string url;  // the pre-signed target: a secret, never logged
    std::string method;
    std::string contentType;
    QByteArray bytes;
    std::optional<http::CancelToken> cancelToken;
    // (bytes sent, bytes in total) as the transfer goes; may be null.
    http::ProgressFn onSendProgress;
};

// What a holder works with, fixed at construction.
struct UploadLogCollaborators {
    using PackageLogs =
        std::function<QCoro::Task<LogPersistorArchive>(std::int64_t startMicros, std::int64_t endMicros, std::string name)>;
    using RequestUploadUrl = std::function<QCoro::Task<TavrinPublicApiRequestAppLogFilesUploadUrlResponseData>(
        TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body, http::CancelToken cancelToken)>;
    using UploadArchive = std::function<QCoro::Task<void>(UploadArchiveRequest request)>;
    using LoadAppMetadata = std::function<QCoro::Task<UploadLogAppMetadata>()>;
    using Track = std::function<void(SlsLog log)>;
    // The text tree of the window's current locale.
    using Texts = std::function<const Translations&()>;

    PackageLogs packageLogs;            // the window's local log store
    RequestUploadUrl requestUploadUrl;  // defaultRequestUploadUrl
    UploadArchive uploadArchive;        // defaultUploadArchive
    LoadAppMetadata loadAppMetadata;    // defaultLoadAppMetadata
    async::Scheduler* scheduler = nullptr;  // the window's: its clock and the upload's time limit
    LocalTimeZone zone;                   // the log store's zone: archive name and range text
    Logger* logger = nullptr;             // the window's logger
    Track track;                          // the window's remote log client
    Texts texts;
};

// {"10001", the version name from lookup (null: the compiled-in one), "macos"}.
QCoro::Task<UploadLogAppMetadata> defaultLoadAppMetadata(VersionLookup lookup = {});

// The upload target from a fresh public API client of the window's services.
QCoro::Task<TavrinPublicApiRequestAppLogFilesUploadUrlResponseData> defaultRequestUploadUrl(
    ApiServices services, TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body, http::CancelToken cancelToken);

// Sends the archive raw through a fresh HTTP client on the window's scheduler
// and network manager: no base address, the transfer's own time limits
// (kUploadConnectTimeout, kUploadStallTimeout, kUploadTransferTimeLimit), the
// answer kept as plain bytes, only a status in 200..299 accepted. The client has no HTTP log
// (the target's address carries its signature) and is closed on every way
// out: a transfer still under way is aborted.
QCoro::Task<void> defaultUploadArchive(ApiServices services, UploadArchiveRequest request);

class UploadLogCubit final : public state::Cubit<UploadLogState>, public LogRangeUploader {
public:
    // Throws std::invalid_argument when a collaborator is missing.
    explicit UploadLogCubit(UploadLogCollaborators collaborators, std::optional<std::string> userId = std::nullopt,
                            state::StateObserver* observer = nullptr);
    ~UploadLogCubit() override;

    const std::optional<std::string>& userId() const { return userId_; }
    const LocalTimeZone& zone() const;

    // The automatic upload: [start, end] for userId, marked "app_auto", an
    // empty range not announced. The state's range and summary stay.
    QCoro::Task<UploadLogRangeResult> uploadRange(std::int64_t startMicros, std::int64_t endMicros,
                                                  std::optional<std::string> userId) override;
    // The panel's upload of the state's range and summary for this holder's user.
    QCoro::Task<void> upload();
    // Abandons the run under way (its transfer is cancelled) and goes back to
    // editing.
    void cancelUpload();
    // The range of that length ending now.
    void updateTimeRange(std::chrono::microseconds duration);
    // The summary, cut to its first kMaxUploadLogDescriptionUnits UTF-16 code
    // units (text that is not UTF-8 is read with replacement characters).
    void updateDescription(std::string_view text);
    // Abandons the run under way and closes the holder.
    void close() override;

private:
    struct Runs;
    class Run;

    // The one upload routine: its steps under the time limit, and what ends them.
    QCoro::Task<UploadLogRangeResult> uploadRangeWith(std::string description, std::int64_t startMicros,
                                                      std::int64_t endMicros, std::optional<std::string> userId,
                                                      bool announceEmptyFailure = true,
                                                      std::optional<std::string> source = std::nullopt);
    // The steps from packaging to the report; an error ends them.
    static QCoro::Task<UploadLogRangeResult> runSteps(Run run, std::shared_ptr<http::CancelToken> token,
                                                      std::string description, std::int64_t startMicros,
                                                      std::int64_t endMicros, std::optional<std::string> userId,
                                                      bool announceEmptyFailure, std::optional<std::string> source);

    std::optional<std::string> userId_;
    // Shared with the runs, which may outlive the holder.
    std::shared_ptr<Runs> runs_;
};

}  // namespace app
