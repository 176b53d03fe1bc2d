/*
 * Keeps one session connected to the IM service and folds the frames it receives into the cubit's
 * state. A connect may first check the member list for duplicates, then runs a single shared
 * attempt that fetches a token and opens the client. Failed attempts and dropped links lead to a
 * delayed retry, while a settled network change forces a new connect. The `wanted_` flag records
 * whether a connection is desired, so it must be cleared before a deliberate stop. Coroutines and
 * timers hold a weak `life_` token and test it after suspending, before touching members; closing
 * is final.
 */
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "core/sls/sls.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/classroom/classroom_training_app_size.h"
#include "json/strict.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Frame values quoted in log lines are cut to this.
constexpr std::size_t kMaxLoggedValueChars = 500;

// The replace handler matters because the default one throws on invalid UTF-8, and a log line must
// not fail on a bad frame. The limit counts bytes: a 600-byte dump becomes its first 500 bytes
// plus "...".
std::string quoted(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kMaxLoggedValueChars) text = text.substr(0, kMaxLoggedValueChars) + "...";
    return text;
}

// A member id as log lines show it (ids come from the service).
std::string logged(const std::string& id) {
    constexpr std::size_t kMaxLoggedIdChars = 200;
    // An id of exactly 200 bytes is shown whole; one of 201 is cut to 200 and gets the dots.
    return id.size() > kMaxLoggedIdChars ? id.substr(0, kMaxLoggedIdChars) + "..." : id;
}

std::string statusName(ImConnectionStatus status) {
    switch (status) {
        case ImConnectionStatus::disconnected:
            return "disconnected";
        case ImConnectionStatus::connecting:
            return "connecting";
        case ImConnectionStatus::connected:
            return "connected";
        case ImConnectionStatus::error:
            return "error";
    }
    // Reached only by a value outside the enumerators; without it, control would run off the end
    // of a function that must return a string.
    return "disconnected";
}

// The kinds of a report as a set, without `none`.
std::set<ConnectionKind> linkKinds(const ConnectionKinds& kinds) {
    // As a set, order and repeats stop mattering, so [A, B] equals [B, A]. A report holding just
    // `none` becomes the empty set, which onConnectivity reads as offline.
    std::set<ConnectionKind> out;
    for (ConnectionKind k : kinds)
        if (k != ConnectionKind::none) out.insert(k);
    return out;
}

// Unlike linkKinds, this keeps the reported order, repeats and `none`, so the log shows the report
// as it came. An empty report gives "[]".
std::string kindNames(const ConnectionKinds& kinds) {
    std::string out = "[";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i) out += ", ";
        out += connectionKindName(kinds[i]);
    }
    return out + "]";
}

// Reads a text without throwing: a non-object, a missing key and a value of another type all give
// nullopt. {"id": 7} therefore has no text id; the number is not converted.
std::optional<std::string> textAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Two shared layouts are the same when their size classes (absent reads as
// tabletPortrait) are equal and, for custom, their clamped ratios too.
bool sameLayout(const ClassroomImState& a, const ClassroomImState& b) {
    const auto sizeA = a.trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    const auto sizeB = b.trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    if (sizeA != sizeB) return false;
    // For the fixed size classes a ratio left over from an earlier custom layout is ignored, so it
    // can't make two equal layouts look different.
    if (sizeA != ClassroomTrainingAppSize::custom) return true;
    return a.trainingAppSizeCustomAspectRatioOrDefault() == b.trainingAppSizeCustomAspectRatioOrDefault();
}

}  // namespace

// ---- Records ----------------------------------------------------------------

ClassroomImUserInfo ClassroomImUserInfo::fromJson(const nlohmann::ordered_json& json) {
    // This is the strict reader: it throws instead of filling gaps. checkDuplicates catches the
    // ReadError for each member, so one malformed entry doesn't end the scan. addMember reads its
    // fields leniently with textAt instead.
    if (!json.is_object())
        throw json::ReadError("ClassroomImUserInfo: expected an object, got " + json::kindName(json));
    const json::Reader r(json);
    return ClassroomImUserInfo{r.requireString("name"), r.requireString("avatar"), r.requireString("type")};
}

// The size set here is the one sameLayout assumes when none is present, so an untouched state and
// one without a size compare as the same layout.
ClassroomImState ClassroomImCubitState::initialSharedState() {
    ClassroomImState s;
    s.isTrainingStarted = false;
    s.trainingAppSize = ClassroomTrainingAppSize::tabletPortrait;
    return s;
}

std::optional<ClassroomImUser> ClassroomImCubitState::firstOf(TavrinUserType type) const {
    // With several members of one type, the earliest in the list wins. addMember appends newcomers
    // and updates known members in place, so a refreshed entry keeps its position.
    for (const auto& u : users)
        if (u.type == type) return u;
    return std::nullopt;
}

bool ClassroomImCubitState::isAllowedToEnterRoom() const {
    // Once the shared flag is true, entry stays allowed even if the teacher or the student later
    // leaves the list; before that, both must be present.
    return state.didEnterRoom == true || (teacher().has_value() && student().has_value());
}

double ClassroomImCubitState::localTrainingAppSizeCustomAspectRatioOrDefault() const {
    // The fallback of 0.75 goes through the same clamp as a stored ratio, so callers get a value
    // within the clamp's range either way.
    return clampClassroomTrainingAppSizeAspectRatio(localTrainingAppSizeCustomAspectRatio.value_or(0.75));
}

// ---- Holder -----------------------------------------------------------------

ClassroomImCubit::ClassroomImCubit(ClassroomParams params, ClassroomImCubitServices services)
    : state::Cubit<ClassroomImCubitState>("ClassroomImCubit", ClassroomImCubitState{}, state::EmitMode::always,
                                          services.observer),
      params_(std::move(params)),
      services_(std::move(services)) {
    // The checks read `services_` because the parameter has already been moved from. Connectivity
    // is not required: without it there is no network subscription and no baseline read.
    if (!services_.context || !services_.logger || !services_.sls || !services_.api.scheduler)
        throw std::invalid_argument("ClassroomImCubit needs a context, a logger, a remote log client and API services");
    // The client and every subscription belong to the window's context.
    async::Context::Scope scope(*services_.context);
    api_ = std::make_unique<TavrinApi>(params_.token, services_.api);
    im_ = std::make_unique<Im>(services_.imOrigin, *services_.logger);
    // Subscribed before any connect can run, so the first attempt's statuses are heard. The
    // callbacks capture a bare `this`, which is why close() must cancel both subscriptions before
    // the members go away.
    statusSub_ = im_->listenStatus([this](ImConnectionStatus s) { onClientStatus(s); });
    if (services_.connectivity)
        connectivitySub_ = services_.connectivity->changes([this](const ConnectionKinds& k) { onConnectivity(k); });
}

ClassroomImCubit::~ClassroomImCubit() {
    // Order matters: close() first stops timers and subscriptions, then ending `life_` makes
    // suspended coroutines return when they resume instead of touching destroyed members.
    close();
    life_.end();
}

std::chrono::milliseconds ClassroomImCubit::reconnectDelayForAttempt(int attempt) {
    // Doubles from one second up to four: attempt 0 waits 1000 ms, attempt 1 waits 2000, attempt 2
    // and later wait 4000. The loop stops at the cap, so a large attempt number can't overflow the
    // delay.
    std::int64_t delay = 1000;
    for (int i = 0; i < attempt && delay < 4000; ++i) delay *= 2;
    return std::chrono::milliseconds(std::min<std::int64_t>(delay, 4000));
}

std::int64_t ClassroomImCubit::wallMillis() const { return services_.context->clock().nowMicros() / 1000; }

void ClassroomImCubit::spawnTask(QCoro::Task<void> task) { async::spawn(*services_.context, std::move(task)); }

bool ClassroomImCubit::isConnected() const {
    // Asks the client, not the cubit's status. The two differ after a reconnect: the link may be
    // open while state().status still says connecting, until the group-initialisation frame
    // arrives.
    return im_ && im_->isOpen() && im_->status() == ImConnectionStatus::connected;
}

void ClassroomImCubit::emitStatus(ImConnectionStatus status) {
    // The cubit is built with EmitMode::always, so repeated statuses have to be filtered here or
    // listeners would be notified again for no change.
    if (state().status == status) return;
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.status = status; }));
}

void ClassroomImCubit::cancelReconnectTimer() {
    // The exchange empties the field as it cancels. requestReconnect treats a filled
    // `reconnectTimer_` as a retry already planned, so a stale id left here would block later
    // retries.
    if (reconnectTimer_) services_.context->scheduler().cancel(*std::exchange(reconnectTimer_, std::nullopt));
}

void ClassroomImCubit::cancelDebounceTimer() {
    if (debounceTimer_) services_.context->scheduler().cancel(*std::exchange(debounceTimer_, std::nullopt));
}

// ---- Connect ----------------------------------------------------------------

QCoro::Task<void> ClassroomImCubit::connect(bool force) {
    // Deliberately not a coroutine: QCoro tasks start eagerly, so connectInContext runs up to its
    // first suspension while this scope is in place, and the scope ends when the task is returned.
    async::Context::Scope scope(*services_.context);
    return connectInContext(force);
}

QCoro::Task<void> ClassroomImCubit::connectInContext(bool force) {
    const std::weak_ptr<void> life = life_.weak();
    if (closed_) co_return;
    services_.logger->info("Connecting to the classroom IM service.");
    // Answers from an earlier check are cleared first. A forced connect skips the check, so both
    // fields then stay unset rather than showing an old result.
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.isCurrentUserAlreadyInRoom.reset(); }));
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.isCurrentUserTypeAlreadyInRoom.reset(); }));
    // A forced connect bypasses the check because the member list may still show this user from
    // the previous link; a teacher or student found there would be refused and the reconnect would
    // end.
    if (!force) {
        QCoro::Task<bool> check = checkDuplicates();
        const bool goOn = co_await std::move(check);
        // The holder may have been closed or destroyed during the lookup. A refused check leaves
        // before `wanted_` is set, so no retry follows from it.
        if (!async::stillAlive(life) || closed_ || !goOn) co_return;
    }
    // Only the change from unwanted to wanted starts a new baseline. A forced connect after a
    // network change finds `wanted_` already true and keeps the last report.
    if (!wanted_) {
        // The network as it is now is the baseline of later changes: the
        // feed reports changes only, so the first one must count.
        wanted_ = true;
        lastReport_.reset();
        // Outdates a baseline read still running for an earlier period: its generation no longer
        // matches, so its late answer is dropped.
        ++wantedGeneration_;
        seedBaseline();
    }
    // An explicit or forced connect starts with the full retry allowance and replaces a retry that
    // was waiting on its timer. Clearing `reconnecting_` also lets the client's connected status
    // through without waiting for group initialisation.
    attempts_ = 0;
    reconnecting_ = false;
    reconnectPending_ = false;
    cancelReconnectTimer();
    emitStatus(ImConnectionStatus::connecting);
    QCoro::Task<void> operation = runConnectOperation();
    co_await std::move(operation);
}

// Returns true when connecting may go on, and an absent room or a failed request counts as true.
// The rules differ by role: an auditor is refused when another auditor is listed, while a teacher
// is refused only when their own id is listed, so a second teacher with another id gets through.
QCoro::Task<bool> ClassroomImCubit::checkDuplicates() {
    const std::weak_ptr<void> life = life_.weak();
    try {
        QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> lookup =
            api_->getRtcRoom({params_.bizId, params_.appId});
        const std::optional<TavrinApiGetRtcRoomResponseData> room = co_await std::move(lookup);
        if (!async::stillAlive(life)) co_return false;
        if (!room || room->id.empty()) co_return true;
        // Remembered for isStillInRoom, which can then skip the room lookup when it verifies an
        // exit.
        roomId_ = room->id;
        QCoro::Task<std::vector<TavrinApiUserInImRoom>> listing = api_->getAllUsersInImRoom({room->id});
        const std::vector<TavrinApiUserInImRoom> members = co_await std::move(listing);
        if (!async::stillAlive(life)) co_return false;
        if (closed_) co_return false;

        const std::string role = params_.userType.toServerValue();
        bool present = false;
        bool roleTaken = false;
        for (const auto& member : members) {
            // The id was read with the list; a member whose other fields cannot
            // be read still counts by its id, and by its role when that is text.
            if (member.userId == params_.userId) {
                present = true;
                // The user's own entry takes the role even if its listed type differs or can't be
                // read.
                roleTaken = true;
            }
            try {
                if (ClassroomImUserInfo::fromJson(member.info).type == role) roleTaken = true;
            } catch (const json::ReadError& e) {
                services_.logger->warning(
                    "Skipped a malformed member entry in the classroom IM duplicate check. userId=" +
                    logged(member.userId) + ", error=" + e.what());
                if (json::Reader(member.info).ifString("type") == role) roleTaken = true;
            }
        }
        // Emitted before the refusal below, so listeners can see why no connection follows. On
        // that path `isCurrentUserAlreadyInRoom` is never filled in and stays unset.
        emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.isCurrentUserTypeAlreadyInRoom = roleTaken; }));
        if (roleTaken && (params_.userType == TavrinUserType::auditor || params_.userType == TavrinUserType::guardian ||
                          params_.userType == TavrinUserType::consultant)) {
            services_.logger->warning(
                "Skipping the classroom IM connection because the user type is already in the room.");
            co_return false;
        }
        emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.isCurrentUserAlreadyInRoom = present; }));
        if (present && (params_.userType == TavrinUserType::teacher || params_.userType == TavrinUserType::student)) {
            services_.logger->warning("Skipping the classroom IM connection because the user is already in the room.");
            co_return false;
        }
    } catch (...) {
        if (!async::stillAlive(life)) co_return false;
        services_.logger->error(
            "Failed to check if the current user is already in the classroom IM room. Proceeding to connect anyway.",
            std::current_exception());
    }
    co_return true;
}

QCoro::Task<void> ClassroomImCubit::runConnectOperation() {
    const std::weak_ptr<void> life = life_.weak();
    // One attempt runs at a time. A second caller waits for the running one and returns without
    // starting its own. Completion says only that the attempt ended, not that it succeeded, since
    // attempt() turns its failures into reconnect requests.
    if (inFlight_) {
        QCoro::Task<void> joined = inFlight_->future();
        co_await std::move(joined);
        co_return;
    }
    if (!acting()) co_return;
    async::Completer<void> done;
    inFlight_ = done;
    QCoro::Task<void> work = attempt();
    co_await std::move(work);
    // The holder is gone, so the member `inFlight_` can't be touched, but the local completer
    // still works and releases the callers that joined.
    if (!async::stillAlive(life)) {
        done.complete();
        co_return;
    }
    // Cleared before completing, so a waiter that resumes finds no attempt in flight and can start
    // one. The life test is repeated afterwards in case such a waiter destroyed the holder.
    inFlight_.reset();
    done.complete();
    if (!async::stillAlive(life)) co_return;
    // Requests made while the attempt was in flight were only noted. However many there were, they
    // turn into one here, now that requestReconnect no longer sees an attempt running.
    if (reconnectPending_) {
        reconnectPending_ = false;
        requestReconnect();
    }
}

void ClassroomImCubit::startConnectOperation() {
    async::Context::Scope scope(*services_.context);
    // The retry timer enters here rather than through connectInContext, so there is no duplicate
    // check and `attempts_` keeps its count; resetting it on each retry would defeat the limit.
    spawnTask(runConnectOperation());
}

QCoro::Task<void> ClassroomImCubit::attempt() {
    const std::weak_ptr<void> life = life_.weak();
    // Listening starts before the client opens, so frames that arrive right after opening, such as
    // group initialisation, are not missed. A failure below cancels the subscription.
    frameSub_ = im_->listenMessage([this](const ImIncomingMessage& m) { onMessage(m); });
    try {
        services_.logger->info("Requesting a classroom IM token.");
        std::string token;
        // The inner handler only adds a message specific to the token request, then rethrows so
        // that the outer one handles a failed token and a failed opening through the same retry
        // path.
        try {
            QCoro::Task<TavrinApiGenerateImTokenResponseData> request = api_->generateImToken();
            token = (co_await std::move(request)).token;
        } catch (...) {
            if (async::stillAlive(life) && acting())
                services_.logger->handle(std::current_exception(), {}, "Failed to request a classroom IM token.");
            throw;
        }
        if (!async::stillAlive(life)) co_return;
        services_.logger->info("Received the classroom IM token successfully.");
        if (!acting()) co_return;
        QCoro::Task<void> opening = im_->connect(std::move(token));
        co_await std::move(opening);
        if (!async::stillAlive(life)) co_return;
        // disconnect() or a displacement may have come while the client was opening. The fresh
        // link is then closed again instead of staying open although nobody wants it.
        if (!acting()) {
            QCoro::Task<void> closing = im_->disconnect();
            co_await std::move(closing);
            co_return;
        }
        // A kick-out is cleared only once a connection has succeeded. Comparing with false also
        // turns a still unset value into an explicit false on the first connect.
        if (state().isKickedOut != false)
            emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.isKickedOut = false; }));
        // If the group-initialisation frame arrived during the opening, onGroupInit has already
        // cleared `reconnecting_`, and the client's own status is published below rather than
        // connecting.
        services_.logger->info("Connected to the classroom IM service successfully.");
        // After a reconnect the status turns `connected` with the next
        // group-initialisation frame.
        emitStatus(reconnecting_ ? ImConnectionStatus::connecting : im_->status());
    } catch (...) {
        if (!async::stillAlive(life)) co_return;
        frameSub_.cancel();
        if (!acting()) co_return;
        services_.logger->handle(std::current_exception(), {}, "Failed to connect to the classroom IM service.");
        // `inFlight_` is still set at this point, so this call merely marks the request as
        // pending; runConnectOperation plans the actual retry once the attempt has ended.
        requestReconnect();
    }
}

void ClassroomImCubit::requestReconnect() {
    if (!acting() || isClosed()) return;
    reconnecting_ = true;
    emitStatus(ImConnectionStatus::connecting);
    // An attempt in flight may ask more than once as it fails (the client's
    // status and the attempt's own failure): its end makes one request.
    if (inFlight_) {
        reconnectPending_ = true;
        return;
    }
    // The count covers retries planned since the last connect or completed recovery. Nothing here
    // clears `wanted_`, so after giving up, a later network change can still force a connect,
    // which sets the count back to zero.
    if (attempts_ >= kMaxReconnectAttempts) {
        services_.logger->info("Stopping classroom IM reconnect attempts after reaching the retry limit.");
        reconnecting_ = false;
        reconnectPending_ = false;
        cancelReconnectTimer();
        emitStatus(ImConnectionStatus::disconnected);
        return;
    }
    const ImConnectionStatus client = im_->status();
    // A failure may be reported more than once; a timer already waiting, or a client that is
    // connected or connecting, makes another retry unnecessary.
    if (reconnectTimer_ || client == ImConnectionStatus::connected || client == ImConnectionStatus::connecting) return;
    services_.logger->info("Scheduling a classroom IM reconnect attempt. Attempt=" + std::to_string(attempts_));
    // The delay is taken before the count rises, so the first retry uses attempt 0 and waits one
    // second, the second waits two.
    const auto delay = reconnectDelayForAttempt(attempts_);
    ++attempts_;
    async::Context::Scope scope(*services_.context);
    const std::weak_ptr<void> life = life_.weak();
    reconnectTimer_ = services_.context->scheduler().callAfter(delay, [this, life] {
        if (!async::stillAlive(life)) return;
        // The timer has fired, so its id is dropped; otherwise the next requestReconnect would
        // take it for a planned retry and do nothing.
        reconnectTimer_.reset();
        if (!acting()) return;
        startConnectOperation();
    });
}

// ---- Disconnect and the client's statuses ------------------------------------

QCoro::Task<void> ClassroomImCubit::disconnect() {
    async::Context::Scope scope(*services_.context);
    return stopConnection(true);
}

QCoro::Task<void> ClassroomImCubit::stopConnection(bool forgetBaseline) {
    const std::weak_ptr<void> life = life_.weak();
    // Cleared before the client is told to close. The disconnected status that follows then
    // reaches onClientStatus as an expected stop and doesn't start a reconnect.
    wanted_ = false;
    cancelReconnectTimer();
    cancelDebounceTimer();
    reconnecting_ = false;
    reconnectPending_ = false;
    if (forgetBaseline) lastReport_.reset();
    if (!im_->isDisposed()) {
        QCoro::Task<void> closing = im_->disconnect();
        co_await std::move(closing);
    }
    if (!async::stillAlive(life)) co_return;
    // connect() may have been called while the close was awaited. Its connecting status must not
    // be overwritten, so disconnected is published only if the connection is still unwanted.
    if (!wanted_) emitStatus(ImConnectionStatus::disconnected);
}

QCoro::Task<void> ClassroomImCubit::stopConnectionLater() {
    const std::weak_ptr<void> life = life_.weak();
    // Tasks start eagerly, so without this yield stopConnection would run inside onDisplaced,
    // ahead of its own emit.
    co_await services_.context->microtasks().yieldOnce();
    if (!async::stillAlive(life)) co_return;
    QCoro::Task<void> stopping = stopConnection(true);
    co_await std::move(stopping);
}

void ClassroomImCubit::onClientStatus(ImConnectionStatus status) {
    if (closed_) return;
    services_.logger->info("Received a classroom IM status update: " + statusName(status) + ".");
    switch (status) {
        case ImConnectionStatus::connected:
            cancelReconnectTimer();
            // During a reconnect an open link isn't yet counted as recovery. `attempts_` is kept
            // until group initialisation, so a link that keeps opening and dropping before that
            // frame still runs into the retry limit.
            if (!reconnecting_) {
                attempts_ = 0;
                emitStatus(ImConnectionStatus::connected);
            } else {
                emitStatus(ImConnectionStatus::connecting);
            }
            break;
        case ImConnectionStatus::connecting:
            emitStatus(ImConnectionStatus::connecting);
            break;
        case ImConnectionStatus::disconnected:
        case ImConnectionStatus::error:
            if (wanted_) {
                requestReconnect();
            } else {
                // A stop that was asked for ends any reconnect in progress and publishes the
                // client's status unchanged, so an error stays visible as an error.
                reconnecting_ = false;
                reconnectPending_ = false;
                emitStatus(status);
            }
            break;
    }
}

// ---- Network changes --------------------------------------------------------

void ClassroomImCubit::seedBaseline() {
    if (!services_.connectivity) return;
    async::Context::Scope scope(*services_.context);
    spawnTask(readBaseline(wantedGeneration_));
}

QCoro::Task<void> ClassroomImCubit::readBaseline(std::uint64_t generation) {
    const std::weak_ptr<void> life = life_.weak();
    // The coroutine holds its own reference, so the source outlives the read even if the holder is
    // destroyed while it is pending.
    const std::shared_ptr<Connectivity> connectivity = services_.connectivity;
    ConnectionKinds kinds;
    try {
        QCoro::Task<ConnectionKinds> reading = connectivity->current();
        kinds = co_await std::move(reading);
    } catch (...) {
        // A failure from an outdated or unwanted period is dropped without a warning. In the
        // current one `lastReport_` stays empty, and onConnectivity takes the next report as the
        // baseline.
        if (!async::stillAlive(life) || !acting() || generation != wantedGeneration_) co_return;
        services_.logger->warning(
            "Failed to read the current network for the classroom IM; the next network report is the baseline.",
            std::current_exception());
        co_return;
    }
    if (!async::stillAlive(life) || !acting() || generation != wantedGeneration_) co_return;
    // A report heard meanwhile is newer than this answer.
    if (!lastReport_) lastReport_ = std::move(kinds);
}

void ClassroomImCubit::onConnectivity(const ConnectionKinds& kinds) {
    if (!acting()) return;
    // The report is stored even when it leads to no reconnect, so the next comparison is with the
    // latest one. Going from [A] to [none] does nothing; from [none] back to [A] differs from the
    // stored offline report and schedules a reconnect.
    const std::optional<ConnectionKinds> previous = std::exchange(lastReport_, kinds);
    if (!previous) return;  // the baseline
    const auto before = linkKinds(*previous);
    const auto now = linkKinds(kinds);
    if (before == now || now.empty()) return;
    services_.logger->info("Detected a classroom IM network change (" + kindNames(*previous) + " -> " +
                           kindNames(kinds) + "). Scheduling a reconnect.");
    // Each further change restarts the wait, so a burst of reports leads to a single forced
    // reconnect after the last one.
    cancelDebounceTimer();
    async::Context::Scope scope(*services_.context);
    const std::weak_ptr<void> life = life_.weak();
    debounceTimer_ = services_.context->scheduler().callAfter(kConnectivityDebounce, [this, life] {
        if (!async::stillAlive(life)) return;
        debounceTimer_.reset();
        onDebounceFired();
    });
}

void ClassroomImCubit::onDebounceFired() {
    if (!acting()) return;
    const std::int64_t now = wallMillis();
    // With the 10000 ms cooldown, a reconnect forced at 50000 makes a change at 57000 be skipped
    // (7000 elapsed) and one at 61000 go through (11000). A skipped change is not retried when the
    // cooldown ends.
    if (lastForcedReconnectAt_ && now - *lastForcedReconnectAt_ < kForcedReconnectCooldown.count()) {
        services_.logger->info(
            "Skipping the classroom IM reconnect after a network change because the cooldown has not elapsed. "
            "Cooldown=10000ms.");
        return;
    }
    lastForcedReconnectAt_ = now;
    services_.logger->info("Forcing a classroom IM reconnect after a network change.");
    async::Context::Scope scope(*services_.context);
    spawnTask(connectInContext(true));
}

// ---- Frames -----------------------------------------------------------------

void ClassroomImCubit::onMessage(const ImIncomingMessage& message) {
    // Frames may still be delivered while the holder is shutting down; they must not emit on a
    // closed cubit. A frame matching none of the branches below is logged and otherwise ignored.
    if (closed_) return;
    services_.logger->info("Received a classroom IM message. internalType=" + std::to_string(message.type));
    if (const auto* init = message.as<ImGroupInitIncomingMessage>()) {
        onGroupInit(*init);
    } else if (const auto* join = message.as<ImUserJoinIncomingMessage>()) {
        services_.logger->info("Handling a classroom IM user join message. userId=" + logged(join->userId));
        if (join->userInfo) addMember(join->userId, *join->userInfo);
    } else if (const auto* exit = message.as<ImUserExitIncomingMessage>()) {
        // Missing user info becomes a JSON null, for which textAt gives no id, so such an exit is
        // logged but removes nobody.
        const Json info = exit->userInfo.value_or(Json());
        const std::optional<std::string> id = textAt(info, "id");
        // Logs a non-text id in its JSON form. The contains() test is required: indexing a const
        // object with a missing key is undefined behaviour in nlohmann::json.
        std::string shown = id.value_or(info.is_object() && info.contains("id") ? quoted(info["id"]) : "null");
        services_.logger->info("Handling a classroom IM user exit message. userId=" + logged(shown));
        // The member isn't removed yet. The grace period lets a quick rejoin cancel the exit
        // before listeners see the user disappear.
        if (id) scheduleExit(*id);
    } else if (const auto* sync = message.as<ImStateSyncIncomingMessage>()) {
        if (sync->state.is_object()) {
            services_.logger->info("Handling a classroom IM state sync message. state=" + quoted(sync->state));
            const ClassroomImState merged = ClassroomImState::copyFromJson(state().state, sync->state);
            emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.state = merged; }));
        } else {
            services_.logger->warning(
                "Handling a classroom IM state sync message: ignored, unexpected state payload. state=" +
                quoted(sync->state));
        }
    } else if (message.as<ImDisplacedIncomingMessage>()) {
        onDisplaced();
    } else if (message.as<ImServiceRebalanceIncomingMessage>()) {
        services_.logger->info("Handling a classroom IM service rebalance message.");
        // Forced, so the duplicate check is skipped and an own entry left over in the member list
        // can't block the return.
        if (acting()) restart(true);
    } else if (message.as<ImChannelClosedIncomingMessage>()) {
        services_.logger->info("Handling a classroom IM channel closed message.");
        // Not forced: the duplicate check runs again. If it refuses, the connection stays down,
        // because stopConnection has already cleared `wanted_`.
        if (acting()) restart(false);
    } else if (message.as<ImNormalIncomingMessage>()) {
        normalMessages_.publish(message);
    }
}

void ClassroomImCubit::onGroupInit(const ImGroupInitIncomingMessage& init) {
    services_.logger->info("Handling the classroom IM group initialization message.");
    // This frame, not the open link, marks a reconnect as complete: only now is the retry count
    // reset and connected published.
    if (reconnecting_) {
        reconnecting_ = false;
        reconnectPending_ = false;
        attempts_ = 0;
        cancelReconnectTimer();
        emitStatus(ImConnectionStatus::connected);
    }
    // The user's own entry may also be among the online users. addMember works by id, so the
    // second occurrence updates the first instead of adding a duplicate.
    if (init.userInfo) {
        if (const auto id = textAt(*init.userInfo, "id")) addMember(*id, *init.userInfo);
    }
    for (const auto& online : init.onlineUsers) addMember(online.id, online.userInfo);
    const ClassroomImState merged = ClassroomImState::copyFromJson(state().state, init.state);
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) {
        s.isGroupInitialized = true;
        s.state = merged;
    }));
}

void ClassroomImCubit::onDisplaced() {
    // Clearing `wanted_` further down also makes a repeated displacement frame stop here, so one
    // displacement is tracked once.
    if (!acting()) return;
    services_.logger->info("Handling a classroom IM kick-out message.");
    SlsLog log;
    log.event = kKickedOutEvent;
    log.extra = {{"bizId", params_.bizId}, {"userType", std::string(params_.userType.name())}};
    services_.sls->track(std::move(log));
    // Must happen now rather than in the delayed stop: if the client reports the drop first, a
    // connection still marked as wanted would reconnect and compete with the one that displaced
    // it.
    wanted_ = false;
    cancelReconnectTimer();
    // The disconnect starts after this turn: the displacement is announced
    // before the status that follows from it.
    async::Context::Scope scope(*services_.context);
    spawnTask(stopConnectionLater());
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.isKickedOut = true; }));
}

void ClassroomImCubit::restart(bool force) {
    async::Context::Scope scope(*services_.context);
    spawnTask(restartInContext(force));
}

QCoro::Task<void> ClassroomImCubit::restartInContext(bool force) {
    const std::weak_ptr<void> life = life_.weak();
    QCoro::Task<void> stopping = stopConnection(false);
    co_await std::move(stopping);
    // close() may have run while the old link was being stopped; a closed holder must not open a
    // new one.
    if (!async::stillAlive(life) || closed_) co_return;
    QCoro::Task<void> connecting = connectInContext(force);
    co_await std::move(connecting);
}

// ---- Members ----------------------------------------------------------------

// A member entry whose name or avatar is missing or not a text keeps an empty
// text there; one whose role cannot be read is dropped (the coach and the
// learner take their role from the session instead).
void ClassroomImCubit::addMember(const std::string& id, const nlohmann::ordered_json& info) {
    // Comes before the role is read, so a sign of presence cancels the pending exit even when the
    // entry itself is then dropped.
    cancelPendingExit(id);
    std::optional<TavrinUserType> type;
    // The session's ids take precedence over the entry's own type, so the teacher and the student
    // get the right role even if their frame carries none.
    if (id == params_.teacherId) {
        type = TavrinUserType::teacher;
    } else if (id == params_.studentId) {
        type = TavrinUserType::student;
    } else {
        try {
            type = TavrinUserType::fromServerValue(textAt(info, "type").value_or(""));
        } catch (const std::invalid_argument&) {
            return;
        }
    }
    ClassroomImUser user{id, textAt(info, "name").value_or(""), textAt(info, "avatar").value_or(""), *type};
    std::vector<ClassroomImUser> users = state().users;
    const auto it = std::find_if(users.begin(), users.end(), [&](const ClassroomImUser& u) { return u.id == id; });
    if (it != users.end())
        *it = std::move(user);
    else
        users.push_back(std::move(user));
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.users = std::move(users); }));
}

void ClassroomImCubit::cancelPendingExit(const std::string& id) {
    // An entry may be found after its timer has fired, while verifyExit awaits its answer. Erasing
    // it still cancels the exit, because verifyExit looks for the entry again before removing
    // anyone.
    const auto it = pendingExits_.find(id);
    if (it == pendingExits_.end()) return;
    services_.context->scheduler().cancel(it->second.timer);
    pendingExits_.erase(it);
    services_.logger->info("Cancelled the pending classroom IM user exit because the user joined again. userId=" +
                           logged(id));
}

void ClassroomImCubit::scheduleExit(const std::string& id) {
    // A repeated exit for the same id restarts the grace period instead of leaving two timers.
    cancelPendingExit(id);
    // The number distinguishes this exit from an earlier one of the same user, whose verification
    // may still be running and must not act on the new entry.
    const std::uint64_t generation = ++nextExitGeneration_;
    async::Context::Scope scope(*services_.context);
    const std::weak_ptr<void> life = life_.weak();
    const async::TimerId timer =
        services_.context->scheduler().callAfter(kExitGracePeriod, [this, life, id, generation] {
            if (!async::stillAlive(life) || closed_) return;
            async::Context::Scope inner(*services_.context);
            spawnTask(verifyExit(id, generation));
        });
    pendingExits_[id] = PendingExit{timer, generation};
    services_.logger->info("Scheduled the classroom IM user exit after the grace period. userId=" + logged(id) +
                           ", delayMs=2000.");
}

QCoro::Task<void> ClassroomImCubit::verifyExit(std::string id, std::uint64_t generation) {
    const std::weak_ptr<void> life = life_.weak();
    // Three outcomes: true keeps the member, false removes them, and unset, after a timeout or
    // failed request, removes them with a warning. With 2000 ms of grace and 2000 ms for the
    // check, someone who left is gone after about four seconds at the latest.
    std::optional<bool> stillInRoom;
    try {
        QCoro::Task<std::optional<bool>> check = isStillInRoom(id);
        QCoro::Task<std::optional<bool>> limited =
            async::withTimeout(services_.context->scheduler(), std::move(check), kExitVerificationTimeout);
        stillInRoom = co_await std::move(limited);
    } catch (const async::TimeoutError&) {
        if (!async::stillAlive(life)) co_return;
        services_.logger->warning("Timed out verifying the classroom IM user exit against the member list. userId=" +
                                  logged(id) + ", timeoutMs=2000");
    }
    if (!async::stillAlive(life)) co_return;
    const auto pending = pendingExits_.find(id);
    if (closed_) {
        if (pending != pendingExits_.end() && pending->second.generation == generation) pendingExits_.erase(pending);
        co_return;
    }
    // The entry is missing when the user rejoined, and has another generation when they rejoined
    // and left again. In both cases this check is outdated and must not remove them.
    if (pending == pendingExits_.end() || pending->second.generation != generation) co_return;
    pendingExits_.erase(pending);
    if (stillInRoom == true) {
        services_.logger->warning(
            "Skipped removing the classroom IM user because the member list still contains the user. userId=" +
            logged(id));
        co_return;
    }
    if (!stillInRoom)
        services_.logger->warning(
            "Failed to verify the classroom IM user exit against the member list, removing the user anyway. userId=" +
            logged(id));
    removeMember(id);
}

QCoro::Task<std::optional<bool>> ClassroomImCubit::isStillInRoom(std::string id) {
    const std::weak_ptr<void> life = life_.weak();
    try {
        // Works on a local copy. When checkDuplicates stored no id, as after a forced first
        // connect, the room is looked up here for this one check. Nullopt means the question
        // couldn't be answered, which is distinct from false.
        std::optional<std::string> roomId = roomId_;
        if (!roomId) {
            QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> lookup =
                api_->getRtcRoom({params_.bizId, params_.appId});
            const auto room = co_await std::move(lookup);
            if (!async::stillAlive(life) || !room || room->id.empty()) co_return std::nullopt;
            roomId = room->id;
        }
        QCoro::Task<std::vector<TavrinApiUserInImRoom>> listing = api_->getAllUsersInImRoom({*roomId});
        const std::vector<TavrinApiUserInImRoom> members = co_await std::move(listing);
        if (!async::stillAlive(life)) co_return std::nullopt;
        const bool answer =
            std::any_of(members.begin(), members.end(), [&](const TavrinApiUserInImRoom& m) { return m.userId == id; });
        services_.logger->info("Verified the classroom IM user exit against the member list. userId=" + logged(id) +
                               ", isStillInRoom=" + (answer ? "true" : "false") +
                               ", userCount=" + std::to_string(members.size()));
        co_return answer;
    } catch (...) {
        if (!async::stillAlive(life)) co_return std::nullopt;
        services_.logger->handle(
            std::current_exception(), {},
            "Failed to verify the classroom IM user exit against the member list. userId=" + logged(id));
    }
    co_return std::nullopt;
}

void ClassroomImCubit::removeMember(const std::string& id) {
    services_.logger->info("Removing the classroom IM user after the exit grace period. userId=" + logged(id));
    std::vector<ClassroomImUser> users = state().users;
    const auto removed = std::erase_if(users, [&](const ClassroomImUser& u) { return u.id == id; });
    // An unknown id causes no emission; under EmitMode::always an unconditional emit would notify
    // listeners of an unchanged list.
    if (removed == 0) return;
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.users = std::move(users); }));
}

// ---- Sending ----------------------------------------------------------------

void ClassroomImCubit::syncState(const ClassroomImState& delta) {
    services_.logger->info("Sending a classroom IM state update.");
    try {
        im_->sendMessage(ImStateOutgoingMessage{delta.toJson()});
    } catch (const ImStateError& e) {
        services_.logger->debug(std::string("Skipped a classroom IM state update because the IM is not connected. ") +
                                e.what());
        throw;
    } catch (...) {
        services_.logger->handle(std::current_exception(), {}, "Failed to send a classroom IM state update.");
        throw;
    }
}

void ClassroomImCubit::sendNormalMessage(const nlohmann::ordered_json& payload) {
    services_.logger->info("Sending a classroom IM normal message. payload=" + quoted(payload));
    try {
        im_->sendMessage(ImNormalOutgoingMessage{payload});
    } catch (...) {
        services_.logger->handle(std::current_exception(), {}, "Failed to send a classroom IM normal message.");
        // Rethrown after logging, so the caller learns that the message wasn't sent; nothing is
        // queued here for a later attempt.
        throw;
    }
}

void ClassroomImCubit::markTrainingStarted() {
    if (state().state.isTrainingStarted == true) return;
    services_.logger->info("Marking the classroom training as started.");
    // The local state changes before the send. If syncState throws, the exception reaches the
    // caller while the flag stays set here.
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.state.isTrainingStarted = true; }));
    ClassroomImState delta;
    delta.isTrainingStarted = true;
    syncState(delta);
}

void ClassroomImCubit::markDidEnterRoom() {
    if (state().state.didEnterRoom == true) return;
    services_.logger->info("Marking the classroom as entered the room.");
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.state.didEnterRoom = true; }));
    // The delta is a fresh state with just this field set, not a copy of the whole shared state,
    // so the other fields' current values aren't sent along.
    ClassroomImState delta;
    delta.didEnterRoom = true;
    syncState(delta);
}

void ClassroomImCubit::markTrainingClosed() {
    services_.logger->info("Marking the classroom training as closed.");
    // Unlike the two methods above, there is no early return: each call emits and sends again,
    // even when the training is already marked as closed.
    emit(state::copyWith(state(), [](ClassroomImCubitState& s) { s.state.isTrainingClosed = true; }));
    ClassroomImState delta;
    delta.isTrainingClosed = true;
    syncState(delta);
}

void ClassroomImCubit::setTrainingAppSizeCustom(bool sync, double ratio) {
    const double clamped = clampClassroomTrainingAppSizeAspectRatio(ratio);
    const ClassroomImState candidate = state::copyWith(state().state, [&](ClassroomImState& s) {
        s.trainingAppSize = ClassroomTrainingAppSize::custom;
        s.trainingAppSizeCustomAspectRatio = clamped;
    });
    // The comparison is with the shared layout, not the local one. After a call without sync the
    // shared layout is unchanged, so repeating the same ratio with sync on still goes out.
    if (sameLayout(candidate, state().state)) return;
    services_.logger->info("Changing the custom classroom training app size.");
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) {
        s.localTrainingAppSize = ClassroomTrainingAppSize::custom;
        s.localTrainingAppSizeCustomAspectRatio = clamped;
    }));
    if (!sync) return;
    ClassroomImState delta;
    delta.trainingAppSize = ClassroomTrainingAppSize::custom;
    delta.trainingAppSizeCustomAspectRatio = clamped;
    // Sent before the shared state is updated. If the send throws, `state` keeps the old layout
    // and only the local one has changed, so a repeated call with the same ratio isn't taken for a
    // duplicate.
    syncState(delta);
    emit(state::copyWith(state(), [&](ClassroomImCubitState& s) { s.state = candidate; }));
}

async::Subscription ClassroomImCubit::listenNormalMessages(std::function<void(const ImIncomingMessage&)> listener) {
    async::Context::Scope scope(*services_.context);
    return normalMessages_.listen(std::move(listener));
}

// ---- Close ------------------------------------------------------------------

void ClassroomImCubit::close() {
    if (closed_) return;
    // Set before anything is torn down, so callbacks and coroutines that run during or after the
    // teardown see a closed holder and return. It also makes a second call, such as the
    // destructor's, harmless.
    closed_ = true;
    wanted_ = false;
    cancelReconnectTimer();
    // Timers are cancelled while their ids are still in the map. A verification already past its
    // timer finds `closed_` set and removes nobody.
    for (const auto& [id, pending] : pendingExits_) services_.context->scheduler().cancel(pending.timer);
    pendingExits_.clear();
    cancelDebounceTimer();
    connectivitySub_.cancel();
    statusSub_.cancel();
    frameSub_.cancel();
    normalMessages_.close();
    if (im_ && !im_->isDisposed()) {
        async::Context::Scope scope(*services_.context);
        // Disposal is asynchronous and close() can't wait for it, so it is handed to the context.
        // The status subscription is already cancelled, so its statuses no longer reach this
        // holder.
        spawnTask(im_->dispose());
    }
    state::Cubit<ClassroomImCubitState>::close();
}

}  // namespace app
