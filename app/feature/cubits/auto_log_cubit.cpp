/*
 * Uploads a window's log records in consecutive time ranges, driven by a timer that re-arms
 * itself, by explicit requests and by closing. All three meet in uploadCurrentPeriod, which begins
 * its range at the persisted lastUploadedAt. The flag uploading_ turns away overlapping uploads,
 * and runningUpload_ lets a forced request or a close wait for the current one. Once closing has
 * set disposed_, new periodic work is refused. Coroutines test the alive_ token after a suspension
 * before they touch members again.
 */
#include "feature/cubits/auto_log_cubit.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/growthbook/growthbook_flags.h"
#include "core/logger/logger.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// The range of a date: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxDateMillis = 8'640'000'000'000'000;
// 8.64e15 ms times 1000 is 8.64e18, still below the 64-bit signed maximum of about 9.22e18.
constexpr std::int64_t kMaxDateMicros = kMaxDateMillis * 1000;

// Fills up with leading zeros and leaves longer values whole: 7 with three digits gives "007",
// 12345 with four gives "12345".
void appendPadded(std::string& out, std::uint64_t value, int digits) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) out.append(digits - text.size(), '0');
    out += text;
}

// At least four digits, with the sign of a year before the common era.
void appendYear(std::string& out, int year) {
    // The sign is written apart so that it does not count as a digit: -44 gives "-0044". Widening
    // to 64 bits before negating keeps the lowest int from overflowing.
    if (year < 0) out.push_back('-');
    appendPadded(out, static_cast<std::uint64_t>(year < 0 ? -static_cast<std::int64_t>(year) : year), 4);
}

LocalDateTime utcFields(std::int64_t micros) {
    const LocalTimeZone utc(QTimeZone::utc());
    return utc.toLocal(micros);
}

// Strips whitespace at both ends and keeps it inside, so a text of blanks becomes empty.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// ---- The upload interval -------------------------------------------------

std::optional<std::chrono::seconds> parseAutoLogUploadInterval(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (std::isnan(number)) return std::nullopt;
    // Tested before rounding, so negative infinity ends here as "off" too and the cut below needs
    // no lower bound.
    if (number <= 0) return std::chrono::seconds(0);
    // Cut before converting, so that no number (1e300, infinity) overflows.
    const double rounded = std::min(std::round(number), static_cast<double>(kMaximumFlagInterval.count()));
    // Rounding comes before the minimum: 0.4 has become 0 here and means off, while 0.5 has become
    // 1 and is raised to 300 s.
    const auto normalized = normalizeAutoLogUploadInterval(std::chrono::seconds(static_cast<std::int64_t>(rounded)));
    return std::chrono::duration_cast<std::chrono::seconds>(normalized);
}

std::optional<std::chrono::seconds> getGrowthbookAutoLogUploadInterval(flags::Client* client) {
    if (!client) return std::nullopt;
    return parseAutoLogUploadInterval(lookupGrowthbookFlag(client, kGrowthbookFlagAutoLogUploadInterval));
}

std::chrono::seconds resolveAutoLogUploadInterval(flags::Client* client) {
    // A flag of 0 is a value, not an absence, so it is kept and upload stays off. The default
    // steps in when there is no client or no usable number.
    return getGrowthbookAutoLogUploadInterval(client).value_or(kDefaultAutoLogUploadInterval);
}

// Zero must be handled before the minimum, or an interval that means "off" would be raised to the
// minimum and switch upload on.
std::chrono::microseconds normalizeAutoLogUploadInterval(std::chrono::microseconds interval) {
    if (interval <= std::chrono::microseconds::zero()) return std::chrono::microseconds::zero();
    if (interval < kMinimumAutoLogUploadInterval) return kMinimumAutoLogUploadInterval;
    if (interval > kMaximumFlagInterval) return kMaximumFlagInterval;
    return interval;
}

// ---- State ---------------------------------------------------------------

std::string formatAutoLogTime(const AutoLogTime& time, const LocalTimeZone& zone) {
    // Instants beyond the range of dates are pulled to its edge before the calendar conversion, so
    // an extreme value prints as the nearest date.
    const std::int64_t micros = std::clamp(time.micros, -kMaxDateMicros, kMaxDateMicros);
    const LocalDateTime t = time.isUtc ? utcFields(micros) : zone.toLocal(micros);
    std::string out;
    appendYear(out, t.year);
    out.push_back('-');
    appendPadded(out, t.month, 2);
    out.push_back('-');
    appendPadded(out, t.day, 2);
    out.push_back(' ');
    appendPadded(out, t.hour, 2);
    out.push_back(':');
    appendPadded(out, t.minute, 2);
    out.push_back(':');
    appendPadded(out, t.second, 2);
    out.push_back('.');
    appendPadded(out, t.micros / 1000, 3);
    // The last three digits follow without a separator: 123456 prints as ".123456", while 123000
    // stops at ".123".
    if (t.micros % 1000 != 0) appendPadded(out, t.micros % 1000, 3);
    if (time.isUtc) out.push_back('Z');
    return out;
}

// Peels units off from the smallest up. For 3,725,000,001 µs the fraction is 1, leaving 3725 s;
// that gives 5 s and 62 min, then 2 min and 1 h, so the text is "1:02:05.000001".
std::string formatAutoLogDuration(std::chrono::microseconds duration) {
    const std::int64_t count = duration.count();
    // The magnitude without negating the most negative count.
    std::uint64_t rest = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string out = count < 0 ? "-" : "";
    const std::uint64_t micros = rest % kMicrosPerSecond;
    rest /= kMicrosPerSecond;
    const std::uint64_t seconds = rest % 60;
    rest /= 60;
    const std::uint64_t minutes = rest % 60;
    out += std::to_string(rest / 60);
    out.push_back(':');
    appendPadded(out, minutes, 2);
    out.push_back(':');
    appendPadded(out, seconds, 2);
    out.push_back('.');
    appendPadded(out, micros, 6);
    return out;
}

std::ostream& operator<<(std::ostream& os, const AutoLogState& s) {
    os << "AutoLogState(isRunning: " << (s.isRunning ? "true" : "false") << ", lastUploadedAt: ";
    if (s.lastUploadedAt) {
        // In UTC: the description does not depend on the machine's zone.
        os << formatAutoLogTime({s.lastUploadedAt->micros, true}, LocalTimeZone(QTimeZone::utc()));
    } else {
        os << "null";
    }
    return os << ", lastUserId: " << s.lastUserId.value_or("null") << ")";
}

// isRunning is left out, so a restored state starts as not running and start() can arm a timer.
Json autoLogStateToJson(const AutoLogState& s) {
    Json out = Json::object();
    if (s.lastUserId) out["lastUserId"] = *s.lastUserId;
    // Whole milliseconds, cut toward zero.
    if (s.lastUploadedAt) out["lastUploadedAt"] = s.lastUploadedAt->micros / 1000;
    return out;
}

AutoLogState autoLogStateFromJson(const Json& value) {
    if (!value.is_object()) throw json::ReadError("expected object, got " + json::kindName(value));
    AutoLogState s;
    if (auto it = value.find("lastUploadedAt"); it != value.end()) {
        std::optional<std::int64_t> millis;
        // Unsigned and signed numbers are read apart, because an unsigned value above the signed
        // maximum would turn negative if read as signed. A value out of range, or one with a
        // fraction, leaves millis empty.
        if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(kMaxDateMillis)) millis = static_cast<std::int64_t>(u);
        } else if (it->is_number_integer()) {
            const auto i = it->get<std::int64_t>();
            if (i >= -kMaxDateMillis && i <= kMaxDateMillis) millis = i;
        }
        // The range check above keeps this product within 64 bits.
        if (millis) s.lastUploadedAt = AutoLogTime{*millis * 1000, true};
    }
    // A wrong type or an empty text counts as no user, so one bad field does not cost the rest of
    // the stored state.
    if (auto it = value.find("lastUserId"); it != value.end() && it->is_string()) {
        std::string id = it->get<std::string>();
        if (!id.empty()) s.lastUserId = std::move(id);
    }
    return s;
}

std::string_view autoLogUploadResultName(AutoLogUploadResult result) {
    switch (result) {
        case AutoLogUploadResult::uploaded: return "uploaded";
        case AutoLogUploadResult::empty: return "empty";
        case AutoLogUploadResult::failure: return "failure";
        case AutoLogUploadResult::skipped: return "skipped";
        case AutoLogUploadResult::userIdUnavailable: return "userIdUnavailable";
    }
    // Reached for a value outside the enumerators, such as a cast integer.
    return "unknown";
}

// ---- The holder ----------------------------------------------------------

AutoLogCubit::AutoLogCubit(const async::Context& context, Logger& logger, state::PersistedStore* store,
                           std::unique_ptr<LogRangeUploader> uploader, std::chrono::microseconds requestedInterval,
                           state::StateObserver* observer, LocalTimeZone zone)
    : PersistedCubit("AutoLogCubit", kStorageKey, store, AutoLogState{}, autoLogStateToJson, autoLogStateFromJson,
                     state::EmitMode::distinct, observer),
      ctx_(&context),
      logger_(&logger),
      uploader_(std::move(uploader)),
      zone_(std::move(zone)),
      requested_(requestedInterval),
      effective_(normalizeAutoLogUploadInterval(requestedInterval)) {
    // Checked once here, so the other methods use uploader_ without a null test. As the
    // constructor throws, the destructor does not run and closeUploader() is not reached with a
    // null pointer.
    if (!uploader_) throw std::invalid_argument("AutoLogCubit needs a log range uploader");
}

AutoLogCubit::~AutoLogCubit() {
    cancelTimer();
    // The token ends before the uploader is closed, so a coroutine that resumes from here on
    // already finds the holder gone.
    alive_.end();
    closeUploader();
}

void AutoLogCubit::closeUploader() {
    if (uploaderClosed_) return;
    // Set before the call, so that an uploader whose close() throws is not closed a second time by
    // the destructor.
    uploaderClosed_ = true;
    try {
        uploader_->close();
    } catch (...) {
        // Nothing may escape: this also runs in the destructor, where an exception would end the
        // program.
        addError(std::current_exception());
    }
}

std::string AutoLogCubit::text(const AutoLogTime& time) const { return formatAutoLogTime(time, zone_); }

std::string AutoLogCubit::text(const std::optional<AutoLogTime>& time) const {
    return time ? text(*time) : std::string("null");
}

void AutoLogCubit::start() {
    if (isClosed()) {
        logger_->info("AutoLogCubit.start: skipped, already closed.");
        return;
    }
    if (disposed_) {
        logger_->info("AutoLogCubit.start: skipped, already disposed.");
        return;
    }
    // isRunning is the guard against a second timer; it stays true from start() until closeAsync()
    // clears it.
    if (state().isRunning) {
        logger_->info("AutoLogCubit.start: skipped, timer already running.");
        return;
    }
    // isRunning stays false when upload is off, so unforced uploadNow() calls are skipped as well.
    // Forced ones still go through.
    if (effective_ <= std::chrono::microseconds::zero()) {
        logger_->info("AutoLogCubit.start: auto upload is disabled (interval=" + formatAutoLogDuration(effective_) +
                      ").");
        return;
    }
    const std::string known = ", lastUploadedAt=" + text(state().lastUploadedAt) +
                              ", lastUserId=" + state().lastUserId.value_or("null") +
                              ", maxWindow=" + formatAutoLogDuration(kMaxWindow);
    if (requested_ == effective_) {
        logger_->info("AutoLogCubit.start: timer started, interval=" + formatAutoLogDuration(effective_) + known +
                      ", uploadImmediately=true.");
    } else {
        logger_->info("AutoLogCubit.start: interval requested=" + formatAutoLogDuration(requested_) +
                      ", effective=" + formatAutoLogDuration(effective_) + " (clamped to minimum)" + known + ".");
    }
    emit(state::copyWith(state(), [](AutoLogState& s) { s.isRunning = true; }));
    // Armed without waiting for the first upload. If that upload outlasts the interval, the next
    // tick finds uploading_ set and is skipped.
    armTimer();
    startPeriodUpload();
}

void AutoLogCubit::armTimer() {
    // Bound to the window: the tick never runs once the window has ended.
    async::Context::Scope scope(*ctx_);
    const std::weak_ptr<void> alive = alive_.weak();
    timer_ = ctx_->scheduler().callAfter(effective_, [this, alive] {
        if (!async::stillAlive(alive)) return;
        // This timer has fired, so its id is dropped before anything could try to cancel it.
        timer_.reset();
        if (disposed_ || isClosed()) return;
        // Re-armed first: the period counts from the tick, not from the end
        // of the upload.
        armTimer();
        startPeriodUpload();
    });
}

void AutoLogCubit::cancelTimer() {
    // The id is taken out of timer_ before the cancel, which makes a second call do nothing.
    if (timer_) ctx_->scheduler().cancel(*std::exchange(timer_, std::nullopt));
}

// The result is dropped here; what an upload did shows in the state and the log.
void AutoLogCubit::startPeriodUpload() {
    async::spawn(*ctx_, [this] { return uploadCurrentPeriod(false); });
}

// Fixes the range and the user first, then marks itself as running, yields, uploads and records
// the outcome. Failures of the uploader become a result and are not thrown to the caller. The flag
// allowAfterDispose is there for the final upload of closeAsync(), which runs when disposed_ is
// already set.
QCoro::Task<AutoLogUploadResult> AutoLogCubit::uploadCurrentPeriod(bool allowAfterDispose) {
    const std::weak_ptr<void> alive = alive_.weak();
    if (disposed_ && !allowAfterDispose) {
        logger_->info("AutoLogCubit._uploadCurrentPeriod: skipped, already disposed.");
        co_return AutoLogUploadResult::skipped;
    }
    // There is no suspension between this test and setting uploading_ below, so two calls cannot
    // both get through.
    if (uploading_) {
        logger_->info("AutoLogCubit._uploadCurrentPeriod: skipped, previous upload is still running.");
        co_return AutoLogUploadResult::skipped;
    }
    // Taken once and used both as the end of the range and as the new lastUploadedAt, so the next
    // range begins exactly where this one ended. Records written during the upload belong to that
    // next range.
    const AutoLogTime end{ctx_->clock().nowMicros(), false};
    const AutoLogTime floor{end.micros - std::chrono::microseconds(kMaxWindow).count(), false};
    AutoLogTime start = state().lastUploadedAt.value_or(floor);
    // With a last upload 10 days ago the range begins 7 days ago, and the 3 older days are given
    // up.
    if (start.micros < floor.micros) start = floor;
    // Also covers a clock that was set back: lastUploadedAt then lies after now, and nothing goes
    // up until the clock has passed it.
    if (start.micros >= end.micros) {
        logger_->info("AutoLogCubit._uploadCurrentPeriod: skipped, lastUploadedAt=" + text(state().lastUploadedAt) +
                      " not before end=" + text(end) + ".");
        co_return AutoLogUploadResult::empty;
    }
    // A copy, so a user change during the upload does not alter whose logs this range is sent for.
    const std::optional<std::string> userId = state().lastUserId;
    if (!userId || userId->empty()) {
        logger_->info("AutoLogCubit._uploadCurrentPeriod: skipped, userId is unavailable.");
        co_return AutoLogUploadResult::userIdUnavailable;
    }

    uploading_ = true;
    async::Completer<void> finished;
    // Waiters take their future from runningUpload_, while this frame completes its own copy,
    // which it still has when the holder is gone.
    runningUpload_ = finished;
    const std::string range = "[" + text(start) + ", " + text(end) + ")";
    logger_->info("AutoLogCubit._uploadCurrentPeriod: uploading logs for " + range +
                  ", lastUploadedAt=" + text(state().lastUploadedAt) + ".");
    // Stays in force when the uploader throws, as no outcome is set then.
    AutoLogUploadResult result = AutoLogUploadResult::failure;
    std::optional<UploadLogRangeResult> outcome;
    std::exception_ptr error;
    // Kept by this frame while the upload runs, even past the holder.
    std::shared_ptr<LogRangeUploader> uploader = uploader_;
    try {
        // The upload yields once before its work, so that whoever started
        // this upload goes on first, whether or not the uploader suspends.
        co_await ctx_->microtasks().yieldOnce();
        // If the holder went away during the yield, the uploader is not called at all.
        if (async::stillAlive(alive)) {
            auto upload = uploader->uploadRange(start.micros, end.micros, userId);
            outcome = co_await std::move(upload);
        }
    } catch (...) {
        // Kept for later instead of logged here: logger_ is a member and must not be read before
        // the life check below.
        error = std::current_exception();
    }
    if (!async::stillAlive(alive)) {
        // Waiters check the holder themselves.
        finished.complete();
        co_return result;
    }

    if (error) {
        logger_->error("Failed to auto upload app logs.", error);
    } else if (outcome) {
        switch (*outcome) {
            case UploadLogRangeResult::uploaded:
                emit(state::copyWith(state(), [&](AutoLogState& s) { s.lastUploadedAt = end; }));
                result = AutoLogUploadResult::uploaded;
                logger_->info("AutoLogCubit._uploadCurrentPeriod: upload completed for " + range +
                              ", lastUploadedAt=" + text(end) + ".");
                break;
            case UploadLogRangeResult::empty:
                result = AutoLogUploadResult::empty;
                logger_->info("AutoLogCubit._uploadCurrentPeriod: no logs in " + range + ", skipped upload.");
                break;
            case UploadLogRangeResult::failure:
                result = AutoLogUploadResult::failure;
                logger_->warning("AutoLogCubit._uploadCurrentPeriod: upload failed for " + range + ".");
                break;
            case UploadLogRangeResult::skipped:
                result = AutoLogUploadResult::skipped;
                logger_->info("AutoLogCubit._uploadCurrentPeriod: upload skipped for " + range + ".");
                break;
        }
    }
    // Cleared before the waiters resume: a forced request that waited for
    // this upload finds none running.
    uploading_ = false;
    // Emptied before complete(): a waiter that resumed at once could store its own completer here,
    // and a later reset would throw that away.
    runningUpload_.reset();
    finished.complete();
    co_return result;
}

QCoro::Task<AutoLogUploadResult> AutoLogCubit::uploadNow(bool force, std::optional<std::string> userId) {
    const std::weak_ptr<void> alive = alive_.weak();
    if (!force && !state().isRunning) {
        logger_->info("AutoLogCubit.uploadNow: skipped, auto upload is not running.");
        co_return AutoLogUploadResult::skipped;
    }
    // Kept apart from the user chosen below, because only an id that was passed in may change
    // lastUserId.
    std::optional<std::string> givenId;
    if (userId) {
        givenId = trimmed(*userId);
        if (givenId->empty()) {
            logger_->info("AutoLogCubit.uploadNow: skipped, userId is invalid.");
            co_return AutoLogUploadResult::userIdUnavailable;
        }
    }
    const std::optional<std::string> user = givenId ? givenId : state().lastUserId;
    if (!user || user->empty()) {
        logger_->info("AutoLogCubit.uploadNow: skipped, userId is unavailable.");
        co_return AutoLogUploadResult::userIdUnavailable;
    }
    // The previous id was noted before its upload ran, so an unforced repeat is skipped even if
    // that upload failed. The next tick covers the range again.
    if (!force && user == lastImmediateUserId_) co_return AutoLogUploadResult::skipped;
    // Emitted before any wait, because uploadCurrentPeriod() reads the user from the state. The
    // upload already running keeps the id it copied.
    if (givenId && givenId != state().lastUserId) {
        emit(state::copyWith(state(), [&](AutoLogState& s) { s.lastUserId = givenId; }));
    }
    // Without this wait uploadCurrentPeriod() would see uploading_ and answer skipped.
    if (force && uploading_ && runningUpload_) {
        logger_->info("AutoLogCubit.uploadNow: waiting for the previous upload before handling the explicit request.");
        auto previous = runningUpload_->future();
        co_await std::move(previous);
        // The wait may have outlasted the holder or seen it close, so both are tested again before
        // an upload starts.
        if (!async::stillAlive(alive) || isClosed() || disposed_) co_return AutoLogUploadResult::skipped;
    }
    lastImmediateUserId_ = user;
    auto upload = uploadCurrentPeriod(false);
    co_return co_await std::move(upload);
}

void AutoLogCubit::updateUserId(const std::string& userId) {
    if (userId.empty()) return;
    if (state().lastUserId != userId) {
        emit(state::copyWith(state(), [&](AutoLogState& s) { s.lastUserId = userId; }));
        // Forgetting the last immediate user makes a return count as new: after A, then B, A gets
        // an upload again.
        lastImmediateUserId_.reset();
    }
    // Passes no id, so uploadNow() takes the user from the state emitted above. Its own checks
    // decide whether anything is uploaded.
    async::spawn(*ctx_, [this] { return uploadNow(); });
}

QCoro::Task<void> AutoLogCubit::closeAsync() {
    if (disposed_) {
        // A second call does not wait for the final upload. It closes the holder at once, even
        // while the first call is suspended.
        PersistedCubit::close();
        co_return;
    }
    const std::weak_ptr<void> alive = alive_.weak();
    // Set before the first suspension, so that ticks, start() and new uploads are refused while
    // this coroutine waits.
    disposed_ = true;
    cancelTimer();
    if (!isClosed() && state().isRunning) emit(state::copyWith(state(), [](AutoLogState& s) { s.isRunning = false; }));
    logger_->info("AutoLogCubit.close: timer cancelled, uploading remaining logs.");
    // The running upload must end first, or the final one would be skipped and the records since
    // its end would stay behind.
    if (uploading_ && runningUpload_) {
        auto running = runningUpload_->future();
        co_await std::move(running);
        if (!async::stillAlive(alive)) co_return;
    }
    // A zero interval means upload is off, and closing then sends nothing either.
    if (effective_ > std::chrono::microseconds::zero()) {
        auto last = uploadCurrentPeriod(true);
        co_await std::move(last);
        if (!async::stillAlive(alive)) co_return;
    }
    // The uploader is closed after its last use, and the holder last of all, so that the final
    // upload can still emit its new lastUploadedAt.
    closeUploader();
    logger_->info("AutoLogCubit.close: completed.");
    PersistedCubit::close();
}

void AutoLogCubit::close() {
    if (disposed_) {
        // Names the base class: a plain close() would come back to this override.
        PersistedCubit::close();
        return;
    }
    async::spawn(*ctx_, [this] { return closeAsync(); });
}

}  // namespace app
