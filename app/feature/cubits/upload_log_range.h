#pragma once
// One upload of the local log records of a time range, as the automatic log
// upload drives it: the outcome values and the uploader it talks to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace app {

// uploaded: the archive was transferred and accepted; empty: the range holds
// no record, nothing was sent; failure: packaging, the upload-target request
// or the transfer failed (already logged); skipped: the uploader was busy,
// cancelled, closed or superseded before it finished.
enum class UploadLogRangeResult { uploaded, empty, failure, skipped };

constexpr std::string_view uploadLogRangeResultName(UploadLogRangeResult result) {
    switch (result) {
        case UploadLogRangeResult::uploaded: return "uploaded";
        case UploadLogRangeResult::empty: return "empty";
        case UploadLogRangeResult::failure: return "failure";
        case UploadLogRangeResult::skipped: return "skipped";
    }
    return "unknown";
}

class LogRangeUploader {
public:
    virtual ~LogRangeUploader() = default;
    // Packages the records of [startMicros, endMicros] (wall time,
    // microseconds since the epoch) and uploads them for userId, marked as an
    // automatic upload. Upload problems are results, not exceptions.
    virtual QCoro::Task<UploadLogRangeResult> uploadRange(std::int64_t startMicros, std::int64_t endMicros,
                                                          std::optional<std::string> userId) = 0;
    // Cancels a transfer under way (its run then ends as skipped) and ends
    // the uploader.
    virtual void close() = 0;
};

}  // namespace app
