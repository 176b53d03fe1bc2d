#pragma once
// The automatic log upload of the main window: the window's local log
// records go to the support back end without the user asking, once at
// start, then every interval, once more at close, and whenever the web app
// asks for it. Each upload covers the time since the last successful one
// (at most the last 7 days) for the user the window last learned. The
// packaging and transfer of one range are the uploader's job.
//
// One upload runs at a time: a tick, an unforced request or a second
// start-up upload is skipped while one runs; a forced request waits for it
// and then uploads the range since its end; close waits for it before the
// final upload. Only a successful upload moves lastUploadedAt, so an empty or
// failed range is covered again (grown by the time since) by the next one.
//
// Everything runs on the window's event loop; call it from the window's
// context. Timers and "now" come from the window's scheduler and clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/libraries/local_log_store/local_time.h"
#include "feature/cubits/upload_log_range.h"
#include "flags/client.h"
#include "state/persisted_cubit.h"

namespace app {

class Logger;

// ---- The upload interval -------------------------------------------------

// The flag's value in seconds: a number above 0 is rounded to whole seconds
// (halves away from zero) and normalised; any other number (0, negative)
// gives zero, which means off; a value that is not a number (absent, NaN
// included) gives none. Numbers beyond kMaximumFlagInterval are cut to it.
std::optional<std::chrono::seconds> parseAutoLogUploadInterval(const nlohmann::ordered_json& value);
// None without a client; else the flag
// "tavrin-classroom-ongoing-auto-log-upload-interval" read with
// parseAutoLogUploadInterval (the lookup logs its feature usage).
std::optional<std::chrono::seconds> getGrowthbookAutoLogUploadInterval(flags::Client* client);
// The above, or 600 s when it gives none.
std::chrono::seconds resolveAutoLogUploadInterval(flags::Client* client);
// Zero or less gives zero (off); under 300 s gives 300 s; longer intervals
// stay, up to kMaximumFlagInterval, which any timer can hold.
std::chrono::microseconds normalizeAutoLogUploadInterval(std::chrono::microseconds interval);

// ---- State ---------------------------------------------------------------

// An instant (wall time, microseconds since the epoch) and how it prints: a
// time read from the store is kept in UTC, one taken from the clock is local.
struct AutoLogTime {
    std::int64_t micros = 0;
    bool isUtc = false;

    bool operator==(const AutoLogTime&) const = default;
};

// The text forms of the log lines: "2025-03-07 09:05:00.000" (microsecond
// digits appended when not zero, "Z" appended for a UTC time); durations
// "0:10:00.000000" (hours are not wrapped: 7 days read "168:00:00.000000").
std::string formatAutoLogTime(const AutoLogTime& time, const LocalTimeZone& zone);
std::string formatAutoLogDuration(std::chrono::microseconds duration);

struct AutoLogState {
    bool isRunning = false;                     // the periodic timer runs; never restored
    std::optional<AutoLogTime> lastUploadedAt;  // end of the last range uploaded successfully
    std::optional<std::string> lastUserId;      // the user whose logs go up; never empty when read
    bool operator==(const AutoLogState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AutoLogState& s);

// The persisted form: {"lastUserId": text, "lastUploadedAt": whole
// milliseconds since the epoch}, each key only when present. Reading takes
// lastUploadedAt when it is a whole number within the range of dates (as that
// instant, in UTC) and lastUserId when it is a non-empty text; anything else
// in the object is ignored. A value that is not an object throws.
nlohmann::ordered_json autoLogStateToJson(const AutoLogState& s);
AutoLogState autoLogStateFromJson(const nlohmann::ordered_json& value);

// The result of every upload request.
enum class AutoLogUploadResult { uploaded, empty, failure, skipped, userIdUnavailable };

std::string_view autoLogUploadResultName(AutoLogUploadResult result);

// ---- The holder ----------------------------------------------------------

class AutoLogCubit final : public state::PersistedCubit<AutoLogState> {
public:
    static constexpr const char* kStorageKey = "autoLog:";
    static constexpr std::chrono::seconds kMaxWindow{7 * 24 * 3600};

    // Restores the stored state (isRunning is always false then). The context,
    // logger and store must outlive the holder; the uploader is owned. The
    // effective interval is normalizeAutoLogUploadInterval(requestedInterval).
    // Throws std::invalid_argument without an uploader, and what the
    // persisted holder throws for a missing store.
    AutoLogCubit(const async::Context& context, Logger& logger, state::PersistedStore* store,
                 std::unique_ptr<LogRangeUploader> uploader, std::chrono::microseconds requestedInterval,
                 state::StateObserver* observer = nullptr, LocalTimeZone zone = LocalTimeZone());
    // Stops the timer and closes the uploader unless close did. Work still
    // suspended (an upload in flight) finds the holder gone and touches
    // nothing of it.
    ~AutoLogCubit() override;

    std::chrono::microseconds requestedInterval() const { return requested_; }
    std::chrono::microseconds effectiveInterval() const { return effective_; }

    // Starts the periodic upload and runs one upload at once (not awaited);
    // only logs when upload is off, already running, closing or closed.
    void start();

    // One upload now. Unless forced it needs the timer running and is skipped
    // for the user of the previous immediate request. A given userId is
    // trimmed and becomes lastUserId; blanks only give userIdUnavailable. A
    // forced request waits for a running upload, then uploads from its end.
    QCoro::Task<AutoLogUploadResult> uploadNow(bool force = false, std::optional<std::string> userId = std::nullopt);

    // Records the user (an empty id is ignored) and starts an unforced
    // uploadNow without waiting for it: a new user gets an immediate upload
    // while the timer runs, the same id again does not.
    void updateUserId(const std::string& userId);

    // Stops the timer, waits for a running upload, runs the final upload
    // (when upload is on), closes the uploader and then the holder. Runs once;
    // a later call only closes the holder.
    QCoro::Task<void> closeAsync();

    // The holder's plain close starts closeAsync without waiting for it (once
    // it has begun, only the holder is closed).
    void close() override;

private:
    QCoro::Task<AutoLogUploadResult> uploadCurrentPeriod(bool allowAfterDispose);
    void armTimer();
    void cancelTimer();
    void startPeriodUpload();
    // Once; an error from it goes to the observer.
    void closeUploader();
    std::string text(const std::optional<AutoLogTime>& time) const;
    std::string text(const AutoLogTime& time) const;

    const async::Context* ctx_;
    Logger* logger_;
    // Shared with the upload in flight, which keeps it while it runs.
    std::shared_ptr<LogRangeUploader> uploader_;
    LocalTimeZone zone_;
    std::chrono::microseconds requested_;
    std::chrono::microseconds effective_;
    std::optional<async::TimerId> timer_;
    bool uploading_ = false;
    // Completed when the running upload has ended and cleared uploading_.
    std::optional<async::Completer<void>> runningUpload_;
    std::optional<std::string> lastImmediateUserId_;
    bool disposed_ = false;
    bool uploaderClosed_ = false;
    // Expires with the holder: work resumed after it checks this first.
    async::LifeToken alive_;
};

}  // namespace app
