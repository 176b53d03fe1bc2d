/*
 * Loads a recording review and keeps its players. initialize() lets one load run at a time; load()
 * drops the old entries, requests the media and the room, builds the timeline, creates the players
 * and synchronises them at 0 under lock_, emitting a state at each stage. The holder can be closed
 * or destroyed while a coroutine is suspended, so the code tests the life token after waiting and
 * before it uses members again. entries_ keeps the players in order, and entryMap_ finds the same
 * entries by resource id.
 */
#include "feature/parts/recording/cubit/recording_cubit.h"

#include <QString>

#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/i18n/app_locale.h"
#include "core/logger/logger.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"

namespace app {

namespace {

using Entry = RecordingPlaybackEntry;
using EntryPtr = std::shared_ptr<const RecordingPlaybackEntry>;

// The media address as a URL; a text that is not a well-formed one throws
// (the address itself stays out of the message).
QUrl mediaUrlOf(const RecordingResource& resource) {
    // In strict mode QUrl reports a malformed address as invalid instead of trying to repair it.
    const QUrl url(QString::fromStdString(resource.videoResource), QUrl::StrictMode);
    if (!url.isValid())
        throw std::invalid_argument("The media address of recording resource " + resource.id +
                                    " is not a well-formed URL");
    return url;
}

// One entry: its controller made, initialised, looping off, at the holder's
// speed and volume, paused. A failure of the player is kept as the entry's
// error; only an address that is no URL (or a factory that fails) throws.
QCoro::Task<EntryPtr> createEntry(RecordingResource resource, RecordingControllerFactory factory,
                                  async::WeakHandle<RecordingCubit> holder) {
    auto entry = std::make_shared<Entry>();
    const QUrl url = mediaUrlOf(resource);
    entry->controller = factory(url);
    if (!entry->controller) throw std::runtime_error("No player was made for recording resource " + resource.id);
    // Moved only here, because the error messages above still read the id.
    entry->resource = std::move(resource);
    try {
        RecordingVideoPlayerController& controller = *entry->controller;
        co_await controller.initialize();
        co_await controller.player().setLooping(false);
        double rate = 1.0;
        bool muted = false;
        // Read after the player has initialised, so a speed or mute chosen in the meantime is
        // applied. When the holder is gone the defaults stay.
        if (RecordingCubit* h = holder.get()) {
            rate = h->state().playbackRate;
            muted = h->state().isMuted;
        }
        co_await controller.setPlaybackSpeed(rate);
        co_await controller.setVolume(muted ? 0.0 : 1.0);
        co_await controller.pause();
    } catch (...) {
        // The entry is returned with its controller, so a failed player is still closed with the
        // others.
        entry->error = std::current_exception();
    }
    co_return entry;
}

// Closes the controllers one after another, each awaited.
QCoro::Task<void> closeControllers(std::vector<std::shared_ptr<RecordingVideoPlayerController>> controllers) {
    // The list is a by-value parameter, so it keeps each controller alive until its close has
    // ended.
    for (const auto& controller : controllers)
        if (controller) co_await controller->close();
}

std::vector<std::shared_ptr<RecordingVideoPlayerController>> controllersOf(const std::vector<EntryPtr>& entries) {
    std::vector<std::shared_ptr<RecordingVideoPlayerController>> out;
    // Copies the shared pointers, so clearing or replacing the entries during the closing does not
    // affect the result.
    for (const auto& e : entries)
        if (e) out.push_back(e->controller);
    return out;
}

// Creates the entries of all the resources at once and waits for all of
// them. When one throws, or the holder is closed or gone by then, the
// controllers made are closed and none is returned (the error is thrown
// on; a closed holder gets an empty list).
QCoro::Task<std::vector<EntryPtr>> createEntries(std::vector<RecordingResource> resources,
                                                 RecordingControllerFactory factory,
                                                 async::WeakHandle<RecordingCubit> holder) {
    std::vector<QCoro::Task<EntryPtr>> tasks;
    tasks.reserve(resources.size());
    // A QCoro task starts running when it is called, so the players initialise side by side; the
    // loop below only collects them, in the order of the resources.
    for (auto& resource : resources) tasks.push_back(createEntry(std::move(resource), factory, holder));
    std::vector<EntryPtr> made;
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            made.push_back(co_await std::move(task));
        } catch (...) {
            // The loop goes on after an error, since every controller made must be in the list
            // before the closing starts. The first error is kept in a variable because co_await is
            // not allowed inside a catch block.
            if (!failure) failure = std::current_exception();
        }
    }
    // Fetched after the last task has ended, as the holder may have vanished during any of the
    // waits.
    const RecordingCubit* h = holder.get();
    if (failure || !h || h->isClosed()) {
        co_await closeControllers(controllersOf(made));
        if (failure) std::rethrow_exception(failure);
        co_return std::vector<EntryPtr>{};
    }
    co_return made;
}

std::string failureText(std::exception_ptr error) {
    return Logger::describe(std::move(error)) + "\n" + currentStackTrace();
}

}  // namespace

std::string_view recordingStatusText(RecordingStatus status) {
    switch (status) {
    case RecordingStatus::loading:
        return "RecordingStatus.loading";
    case RecordingStatus::ready:
        return "RecordingStatus.ready";
    case RecordingStatus::empty:
        return "RecordingStatus.empty";
    case RecordingStatus::failure:
        return "RecordingStatus.failure";
    }
    // Reached only by a value outside the enumeration. With no default label in the switch, a
    // compiler can warn about a status left out.
    return "RecordingStatus.loading";
}

// A stored error counts even if the controller reports ready, for example when initialize()
// succeeded and setting the volume then failed.
bool RecordingPlaybackEntry::isPlayable() const { return !error && controller && controller->isReady(); }

RecordingControllerFactory RecordingCubit::defaultControllerFactory(async::Scheduler& scheduler) {
    // The factory keeps only a pointer to the scheduler, so it must not be called once the
    // scheduler is gone.
    return [scheduler = &scheduler](const QUrl& url) {
        return std::make_shared<RecordingVideoPlayerController>(createNetworkVideoPlayer(url), *scheduler);
    };
}

// services.observer is read for the base class before services is moved from, because bases are
// initialised before members.
RecordingCubit::RecordingCubit(RecordingParams params, RecordingCubitServices services)
    : state::Cubit<RecordingCubitState>("RecordingCubit", RecordingCubitState{}, state::EmitMode::always,
                                        services.observer),
      params_(std::move(params)),
      services_(std::move(services)) {
    if (!services_.context || !services_.logger || !services_.texts || !services_.controllerFactory)
        throw std::invalid_argument("RecordingCubit needs a context, a logger, texts and a controller factory");
    // Built from the members, as the parameters have been moved from by now.
    api_ = std::make_unique<TavrinApi>(params_.token, services_.api);
}

RecordingCubit::~RecordingCubit() {
    // Ended before anything else, so a coroutine that resumes later finds the holder gone and
    // leaves its members alone.
    life_.end();
    if (services_.context && !services_.context->isClosed()) stopTicker();
    // Players still open (the owner did not wait for closeAsync) are closed
    // on the window's context while it runs.
    auto open = controllersOf(entries_);
    const async::Context* ctx = services_.context;
    // After a completed closeAsync() the list is empty and no task is started.
    if (!open.empty() && ctx && !ctx->isClosed())
        async::spawn(*ctx, [&] { return closeControllers(std::move(open)); });
}

// init selects the text for a load in which no player became ready; false selects the one for a
// load that threw.
std::string RecordingCubit::text(bool init) const {
    const auto& texts = services_.texts().recording.cubit;
    return (init ? texts.initFailed() : texts.loadFailed()).toStdString();
}

QCoro::Task<void> RecordingCubit::initialize() {
    if (loading_ || isClosed()) co_return;
    // Set before the first wait, so a second call made while this one is suspended returns at
    // once.
    loading_ = true;
    const std::weak_ptr<void> alive = life_.weak();
    std::exception_ptr error;
    try {
        co_await load();
    } catch (...) {
        error = std::current_exception();
    }
    // The holder may have been destroyed during load(); loading_ must not be written then.
    // Otherwise it is reset after an error too, so that a new attempt is possible.
    if (async::stillAlive(alive)) loading_ = false;
    // load() turns failures of the requests and players into a state itself; what arrives here is,
    // for example, an error from closing the old players.
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> RecordingCubit::load() {
    const std::weak_ptr<void> alive = life_.weak();
    // The token is tested first, because isClosed() already reads the holder.
    const auto gone = [&] { return !async::stillAlive(alive) || isClosed(); };
    activeIds_.clear();
    // The ticker and the clock stop before the first wait, so neither runs on over players that
    // are being closed.
    stopTicker();
    setAnchor(RecordingPosition{0}, std::nullopt);
    co_await disposeEntries();
    if (gone()) co_return;
    // isMuted and playbackRate are left as they are: a reload keeps the user's choice, and
    // createEntry() applies it to the new players.
    emit(state::copyWith(state(), [](RecordingCubitState& s) {
        s.status = RecordingStatus::loading;
        s.timeline.reset();
        s.errorMessage.reset();
        s.currentPosition = RecordingPosition{0};
        s.isPlaying = false;
        s.totalClipCount = 0;
        s.readyClipCount = 0;
    }));
    try {
        // Both requests at once; a failure of one is raised after both ended.
        auto resourcesCall = api_->getVideoResources({params_.bizId});
        auto roomCall = api_->getRtcRoom({params_.bizId, params_.appId});
        std::vector<TavrinApiGetVideoResourcesResponseData> records;
        std::optional<TavrinApiGetRtcRoomResponseData> room;
        std::exception_ptr failure;
        try {
            records = co_await std::move(resourcesCall);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            room = co_await std::move(roomCall);
        } catch (...) {
            // When both requests fail, the error of the media request is the one reported.
            if (!failure) failure = std::current_exception();
        }
        if (gone()) co_return;
        if (failure) std::rethrow_exception(failure);

        RecordingTimelineSource source;
        source.resources.reserve(records.size());
        for (const auto& record : records) source.resources.push_back(mapRecordingResource(record));
        // Without a room record the source keeps its default times, events and users, and the load
        // goes on.
        if (room) {
            source.roomStartTime = room->startTime;
            source.roomEndTime = room->endTime;
            source.events = room->eventList;
            source.users = room->userList;
        }
        source.bookedDuration = std::chrono::minutes(params_.durationMinutes);
        source.studentId = params_.studentId;
        source.teacherId = params_.teacherId;
        source.isTrial = params_.isTrial;
        auto timeline = std::make_shared<const RecordingTimeline>(RecordingTimeline::fromResources(std::move(source)));

        // Nothing to play is an outcome of its own, not a failure: the timeline still goes into
        // the state, and no player is made.
        if (timeline->clips().empty()) {
            emit(state::copyWith(state(), [&](RecordingCubitState& s) {
                s.status = RecordingStatus::empty;
                s.timeline = timeline;
                s.totalClipCount = 0;
                s.readyClipCount = 0;
            }));
            co_return;
        }
        // Still loading, but views can already show the timeline. The total counts resources
        // rather than clips, because one player is made for each resource.
        emit(state::copyWith(state(), [&](RecordingCubitState& s) {
            s.status = RecordingStatus::loading;
            s.timeline = timeline;
            s.totalClipCount = static_cast<int>(timeline->resources().size());
            s.readyClipCount = 0;
        }));

        std::vector<EntryPtr> made =
            co_await createEntries(timeline->resources(), services_.controllerFactory, life_.handle(*this));
        // createEntries() closes the players itself when it finds the holder closed, so nothing is
        // left to release here.
        if (gone()) co_return;
        entries_ = std::move(made);
        entryMap_.clear();
        // The entries are never null here, as createEntry() returns one or throws. If two
        // resources shared an id, the map would hold the later one while entries_ keeps both.
        for (const auto& e : entries_) entryMap_[e->resource.id] = e;

        int ready = 0;
        for (const auto& e : entries_)
            if (e->isPlayable()) ++ready;
        // One playable entry is enough: with three resources and one failed player the status is
        // ready with 2 of 3. When none is playable, the failed entries stay in entries_ until the
        // next load or the closing.
        if (ready == 0) {
            emit(state::copyWith(state(), [&](RecordingCubitState& s) {
                s.status = RecordingStatus::failure;
                s.errorMessage = text(true);
                s.readyClipCount = 0;
            }));
            co_return;
        }
        emit(state::copyWith(state(), [&](RecordingCubitState& s) {
            s.status = RecordingStatus::ready;
            s.readyClipCount = ready;
        }));

        // Ready is already emitted, so a playback operation may hold the lock; the holder can
        // close during that wait, hence the new test. The guard keeps the lock until the
        // synchronisation has ended.
        async::AsyncMutex::Guard guard = co_await lock_.lock();
        if (gone()) co_return;
        // An error thrown here still turns the ready state into failure through the handler below.
        co_await synchronizeTo(RecordingPosition{0}, /*play=*/false, /*force=*/true);
    } catch (...) {
        if (!gone()) {
            services_.logger->debug("Failed to initialize recording playback: " + failureText(std::current_exception()));
            // The timeline and the clip counts stay as last emitted.
            emit(state::copyWith(state(), [&](RecordingCubitState& s) {
                s.status = RecordingStatus::failure;
                s.errorMessage = text(false);
                s.isPlaying = false;
            }));
        }
    }
}

QCoro::Task<void> RecordingCubit::disposeEntries() {
    const std::weak_ptr<void> alive = life_.weak();
    // Emptied before the wait, so no lookup returns a player that is being closed. entries_ is
    // cleared only after the closing, so a destructor running in between still finds the players.
    entryMap_.clear();
    activeIds_.clear();
    co_await closeControllers(controllersOf(entries_));
    if (async::stillAlive(alive)) entries_.clear();
}

void RecordingCubit::close() {
    stopTicker();
    state::Cubit<RecordingCubitState>::close();
}

QCoro::Task<void> RecordingCubit::closeAsync() {
    // Closing the holder first makes a suspended load see isClosed() and stop, instead of storing
    // new entries while the old ones are being closed.
    close();
    co_await disposeEntries();
}

std::vector<EntryPtr> RecordingCubit::entriesForPerspective(RecordingPerspective perspective) const {
    std::vector<EntryPtr> out;
    const auto& timeline = state().timeline;
    if (!timeline) return out;
    std::set<std::string> seen;
    for (const auto& clip : timeline->clipsForPerspective(perspective)) {
        const std::string& id = clip.resource->id;
        // Clips of the resources A, B, A give the entries A, B.
        if (!seen.insert(id).second) continue;
        // A clip without an entry is skipped; while players are still being created the map is
        // empty, and so is the result.
        if (auto it = entryMap_.find(id); it != entryMap_.end()) out.push_back(it->second);
    }
    return out;
}

std::optional<std::string> RecordingCubit::activeResourceIdForPerspective(RecordingPerspective perspective) const {
    const auto& timeline = state().timeline;
    if (!timeline) return std::nullopt;
    // Uses the position of the last emitted state, not positionFromClock(), so the answer changes
    // only with a new state.
    auto resource = timeline->activeVisibleResourceFor(perspective, state().currentPosition);
    if (!resource) return std::nullopt;
    return resource->id;
}

bool RecordingCubit::hasPerspective(RecordingPerspective perspective) const {
    const auto& timeline = state().timeline;
    // Asks the timeline and not the entries, so it can be true before any player exists or when
    // they all failed.
    return timeline && !timeline->clipsForPerspective(perspective).empty();
}

std::string RecordingCubit::describe(const RecordingCubitState& s) const {
    // Counts only: the timeline holds the media addresses.
    std::ostringstream os;
    // The two flags print as 1 or 0, the stream's default for bool.
    os << "RecordingCubitState(status: " << recordingStatusText(s.status)
       << ", clips: " << (s.timeline ? s.timeline->clips().size() : 0) << ", currentPosition: "
       << s.currentPosition.count() << " ms, isPlaying: " << s.isPlaying << ", isMuted: " << s.isMuted
       << ", playbackRate: " << s.playbackRate << ", errorMessage: " << s.errorMessage.value_or("null")
       << ", totalClipCount: " << s.totalClipCount << ", readyClipCount: " << s.readyClipCount << ")";
    return os.str();
}

}  // namespace app
