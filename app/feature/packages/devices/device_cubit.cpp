/*
 * Runs the device operations as coroutines that share one pattern: take a life token and a copy of
 * the adapter, await the adapter, check that the holder still lives, and only then write the
 * outcome into the state. Loading a type's options leads on to applying its selection, and changes
 * in the settings arrive through a subscription that applies them to the types in turn. The map of
 * applied ids lets unchanged selections be skipped, while a camera flag and a speaker counter keep
 * overlapping calls apart.
 */
#include "feature/packages/devices/device_cubit.h"

#include <exception>
#include <stdexcept>

#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"

namespace app {
namespace {

const std::optional<std::string>& selectionIdFor(const DeviceSelection& selection, ClassroomDeviceType type) {
    switch (type) {
        case ClassroomDeviceType::speaker: return selection.speaker;
        case ClassroomDeviceType::microphone: return selection.microphone;
        case ClassroomDeviceType::camera: return selection.camera;
    }
    // Reached only by a value outside the three enumerators; the function still has to return a
    // reference.
    return selection.speaker;
}

// The fallback serves both when there is no lookup and when the lookup has no text for the path.
std::string textOr(const TextLookup* texts, std::string_view path, std::string_view fallback) {
    std::optional<std::string> value;
    if (texts != nullptr) value = texts->lookup(path);
    return value.value_or(std::string(fallback));
}

}  // namespace

DeviceCubit::DeviceCubit(SelectionChanges selectionChanges, SelectedIdLookup selectedId,
                         const DeviceServices& services, state::StateObserver* observer,
                         std::shared_ptr<DevicePlatformAdapter> adapter)
    : Cubit("DeviceCubit", DeviceCubitState::initial(), state::EmitMode::distinct, observer),
      selectedId_(std::move(selectedId)),
      services_(services),
      adapter_(adapter ? std::move(adapter) : createDevicePlatformAdapter(services)) {
    if (services_.ctx == nullptr) services_.ctx = async::Context::current();
    // Selection changes are spawned on this context, so a holder with neither a given nor a
    // current one is refused at construction.
    if (services_.ctx == nullptr) throw std::invalid_argument("DeviceCubit needs the window's context");
    // The listeners capture this, which is why close() cancels the subscriptions.
    microphoneLevelSubscription_ = adapter_->microphoneLevels().listen([this](const double& level) {
        updateEntry(ClassroomDeviceType::microphone, [&](DeviceEntryState& e) { e.level = level; });
    });
    speakerLevelSubscription_ = adapter_->speakerLevels().listen([this](const double& level) {
        updateEntry(ClassroomDeviceType::speaker, [&](DeviceEntryState& e) { e.level = level; });
    });
    if (selectionChanges) {
        selectionSubscription_ = selectionChanges([this](const DeviceSelection& selection) {
            async::spawn(*services_.ctx, [this, &selection] { return applyDeviceSettings(selection); });
        });
    }
}

// Covers a holder that is dropped without an explicit close; after one, close() returns at once.
DeviceCubit::~DeviceCubit() { close(); }

// Every change to a single entry goes through here: the state is copied with that entry changed
// and emitted whole, so the other entries and the flags carry over.
void DeviceCubit::updateEntry(ClassroomDeviceType type, const std::function<void(DeviceEntryState&)>& change) {
    emit(state().withEntry(type, change));
}

void DeviceCubit::showRunning(ClassroomDeviceType type, std::string message) {
    updateEntry(type, [&](DeviceEntryState& e) {
        e.isRunning = true;
        e.message = std::move(message);
        e.errorMessage.reset();
    });
}

// Without a failure an earlier error text stays, and the hint stays in either case. The level is
// set to zero here because no further level event can be relied on to lower the meter.
void DeviceCubit::showStopped(ClassroomDeviceType type, std::exception_ptr failure) {
    updateEntry(type, [&](DeviceEntryState& e) {
        e.isRunning = false;
        e.level = 0.0;
        if (failure) e.errorMessage = Logger::describe(failure);
    });
}

// The state's equality includes this counter, so each bump gives a state that differs from the one
// before, even when nothing else has changed.
void DeviceCubit::bumpMediaAccessGeneration() {
    emit(state::copyWith(state(), [](DeviceCubitState& s) { ++s.mediaAccessResolvedGeneration; }));
}

// With options __default__, a and b, a preferred b gives b, while a preferred x that is no longer
// listed gives __default__, the first one.
std::optional<std::string> DeviceCubit::resolveSelectedDeviceId(const std::vector<DeviceOption>& options,
                                                                const std::optional<std::string>& preferredId) {
    if (options.empty()) return std::nullopt;
    if (preferredId) {
        for (const DeviceOption& option : options)
            if (option.id == *preferredId) return option.id;
    }
    return options.front().id;
}

std::optional<std::string> DeviceCubit::deviceIdForPlatform(ClassroomDeviceType type) const {
    return resolveSelectedDeviceId(state().entryFor(type).options, selectedId_ ? selectedId_(type) : std::nullopt);
}

QCoro::Task<void> DeviceCubit::applyDeviceSelection(ClassroomDeviceType type, std::optional<std::string> preferredId,
                                                    bool force) {
    // The holder may be destroyed during the wait. The weak token shows that afterwards, and the
    // copied pointer keeps the adapter alive until the call has finished.
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    // Resolved before the wait, so the id recorded below is the one that was sent, even if the
    // options change meanwhile.
    const std::optional<std::string> id = resolveSelectedDeviceId(state().entryFor(type).options, preferredId);
    if (!force) {
        const auto it = applied_.find(type);
        // An applied "no device" counts as applied too: a stored empty id equals an empty id,
        // whereas a type that was never applied has no map entry.
        if (it != applied_.end() && it->second == id) co_return;
    }
    std::exception_ptr failure;
    try {
        auto select = adapter->selectDevice(type, id);
        co_await std::move(select);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any use of a member, the failure path included, since the members are gone
    // once the token has expired.
    if (!async::stillAlive(alive)) co_return;
    if (failure) {
        // The applied map keeps its old id, so the next apply tries again.
        updateEntry(type, [&](DeviceEntryState& e) { e.errorMessage = Logger::describe(failure); });
        co_return;
    }
    applied_[type] = id;
    updateEntry(type, [](DeviceEntryState& e) { e.errorMessage.reset(); });
}

QCoro::Task<void> DeviceCubit::initialize() {
    // A second call returns at once while the first is running or after it has succeeded. A failed
    // start leaves both flags false, so it can be tried again.
    if (state().isInitialized || state().isInitializing) co_return;
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    emit(state::copyWith(state(), [](DeviceCubitState& s) { s.isInitializing = true; }));
    std::exception_ptr failure;
    try {
        auto start = adapter->initialize();
        co_await std::move(start);
        // The types load one after another. reloadOptions stores its own loading and selection
        // failures in the entry, so one type's failure does not keep the next from loading.
        for (ClassroomDeviceType type : kClassroomDeviceTypes) {
            if (!async::stillAlive(alive)) co_return;
            auto reload = reloadOptions(type);
            co_await std::move(reload);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;
    if (failure) {
        const std::string message = Logger::describe(failure);
        // The error is put into all three entries on a local copy, so listeners get one new state
        // that also ends the initializing phase.
        DeviceCubitState next = state();
        for (ClassroomDeviceType type : kClassroomDeviceTypes)
            next = next.withEntry(type, [&](DeviceEntryState& e) { e.errorMessage = message; });
        emit(state::copyWith(next, [](DeviceCubitState& s) { s.isInitializing = false; }));
        co_return;
    }
    // isInitialized has to be set before the call below, because applyDeviceSettings returns early
    // without it.
    emit(state::copyWith(state(), [](DeviceCubitState& s) {
        s.isInitializing = false;
        s.isInitialized = true;
    }));
    // Types whose id was already applied during the reload are skipped here; those whose selection
    // failed are tried again.
    auto apply = applyDeviceSettings();
    co_await std::move(apply);
}

QCoro::Task<void> DeviceCubit::reloadOptions(ClassroomDeviceType type) {
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    // The old options stay in the entry during the load, and remain there if it fails.
    updateEntry(type, [](DeviceEntryState& e) {
        e.isLoadingOptions = true;
        e.errorMessage.reset();
    });
    std::vector<DeviceOption> options;
    std::exception_ptr failure;
    try {
        auto load = adapter->getOptions(type);
        options = co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;
    if (failure) {
        updateEntry(type, [&](DeviceEntryState& e) {
            e.isLoadingOptions = false;
            e.errorMessage = Logger::describe(failure);
        });
        co_return;
    }
    updateEntry(type, [&](DeviceEntryState& e) {
        e.options = std::move(options);
        e.isLoadingOptions = false;
        e.errorMessage.reset();
    });
    // The selected id is read after the load, so a choice made meanwhile counts. Forcing sends the
    // id to the adapter even when the map already holds the same one.
    auto apply = applyDeviceSelection(type, selectedId_ ? selectedId_(type) : std::nullopt, true);
    co_await std::move(apply);
}

QCoro::Task<void> DeviceCubit::applyDeviceSettings(std::optional<DeviceSelection> selection) {
    if (!state().isInitialized) co_return;
    const std::weak_ptr<void> alive = alive_.weak();
    for (ClassroomDeviceType type : kClassroomDeviceTypes) {
        // Checked before each type, since the holder can be closed or destroyed while the previous
        // one is being applied.
        if (!async::stillAlive(alive) || isClosed()) co_return;
        // A given selection is used as it stands: a type without an id in it does not fall back to
        // the lookup but resolves to the first option.
        std::optional<std::string> id = selection ? selectionIdFor(*selection, type)
                                                  : (selectedId_ ? selectedId_(type) : std::nullopt);
        auto apply = applyDeviceSelection(type, std::move(id), false);
        co_await std::move(apply);
    }
}

QCoro::Task<void> DeviceCubit::attachCameraPreview(std::int64_t viewId) {
    // An attach that arrives while another is waiting is dropped, together with its view id.
    if (cameraAttachInProgress_) co_return;
    cameraAttachInProgress_ = true;
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    showRunning(ClassroomDeviceType::camera,
                textOr(services_.texts, "device.message.cameraTest",
                       "Make sure the picture is clear and stable and the camera is capturing correctly."));
    std::exception_ptr failure;
    try {
        auto attach = adapter->attachCameraPreview(deviceIdForPlatform(ClassroomDeviceType::camera), viewId);
        co_await std::move(attach);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;
    // Cleared after success and failure alike, otherwise no later attach would get past the check
    // at the top.
    cameraAttachInProgress_ = false;
    bumpMediaAccessGeneration();
    // After a success the entry stays running until detachCameraPreview.
    if (failure) showStopped(ClassroomDeviceType::camera, failure);
}

QCoro::Task<void> DeviceCubit::detachCameraPreview() {
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    try {
        auto detach = adapter->detachCameraPreview();
        co_await std::move(detach);
    } catch (...) {
        if (!async::stillAlive(alive)) co_return;
        // A failed detach is reported through addError, not in the entry, and the camera is still
        // shown as stopped below.
        addError(std::current_exception());
    }
    if (!async::stillAlive(alive)) co_return;
    showStopped(ClassroomDeviceType::camera);
}

// A successful start leaves the entry running, and the meter then follows the level subscription
// made in the constructor. The generation grows on failure too, before the error is shown.
QCoro::Task<void> DeviceCubit::startMicrophoneTest() {
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    showRunning(ClassroomDeviceType::microphone,
                textOr(services_.texts, "device.message.microphoneTest",
                       "Speak into the microphone and check whether the level bar reacts."));
    std::exception_ptr failure;
    try {
        auto start = adapter->startMicrophoneTest(deviceIdForPlatform(ClassroomDeviceType::microphone));
        co_await std::move(start);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;
    bumpMediaAccessGeneration();
    if (failure) showStopped(ClassroomDeviceType::microphone, failure);
}

// Like the camera's detach: the entry ends stopped even if the adapter fails.
QCoro::Task<void> DeviceCubit::stopMicrophoneTest() {
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    try {
        auto stop = adapter->stopMicrophoneTest();
        co_await std::move(stop);
    } catch (...) {
        if (!async::stillAlive(alive)) co_return;
        addError(std::current_exception());
    }
    if (!async::stillAlive(alive)) co_return;
    showStopped(ClassroomDeviceType::microphone);
}

QCoro::Task<void> DeviceCubit::playSpeakerTest() {
    // Each play and each stop takes a new number. If this play gets 1 and a stop raises it to 2,
    // the check after the wait sees the difference and leaves the stop's message alone.
    const std::int64_t generation = ++speakerTestGeneration_;
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    showRunning(ClassroomDeviceType::speaker, textOr(services_.texts, "device.message.speakerTesting",
                                                     "Playing the test tone\u2014check whether you can hear it."));
    std::exception_ptr failure;
    try {
        auto play = adapter->playSpeakerTest(deviceIdForPlatform(ClassroomDeviceType::speaker));
        co_await std::move(play);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop or a newer tone has taken over.
    if (!async::stillAlive(alive) || speakerTestGeneration_ != generation) co_return;
    if (failure) {
        showStopped(ClassroomDeviceType::speaker, failure);
        co_return;
    }
    updateEntry(ClassroomDeviceType::speaker, [&](DeviceEntryState& e) {
        e.isRunning = false;
        e.level = 0.0;
        e.message = textOr(services_.texts, "device.message.speakerSuccess",
                           "If you can hear the test tone, the speaker is working properly.");
    });
}

QCoro::Task<void> DeviceCubit::stopSpeakerTest() {
    // Raised before the wait, because the pending play may complete while the stop is still under
    // way.
    ++speakerTestGeneration_;
    const std::weak_ptr<void> alive = alive_.weak();
    auto adapter = adapter_;
    try {
        auto stop = adapter->stopSpeakerTest();
        co_await std::move(stop);
    } catch (...) {
        if (!async::stillAlive(alive)) co_return;
        addError(std::current_exception());
    }
    if (!async::stillAlive(alive)) co_return;
    updateEntry(ClassroomDeviceType::speaker, [&](DeviceEntryState& e) {
        e.isRunning = false;
        e.level = 0.0;
        e.message = textOr(services_.texts, "device.message.speakerStopped", "Playback stopped.");
    });
}

// The subscriptions go first, so nothing the adapter sends while it is being disposed reaches the
// state; the base class closes last.
void DeviceCubit::close() {
    if (isClosed()) return;
    microphoneLevelSubscription_.cancel();
    speakerLevelSubscription_.cancel();
    selectionSubscription_.cancel();
    adapter_->dispose();
    Cubit::close();
}

DeviceCubit::SelectionChanges deviceSelectionChangesOf(SettingsCubit& settings) {
    return [&settings](std::function<void(const DeviceSelection&)> listener) {
        // Starts from the selection at subscription time, so the listener hears only later
        // changes. A change to another setting gives an equal selection and is dropped. The
        // settings are held by reference and must outlive the feed.
        auto last = std::make_shared<DeviceSelection>(settings.state().deviceSelection());
        return settings.listen([last, listener = std::move(listener)](const SettingsCubitState& state) {
            DeviceSelection selection = state.deviceSelection();
            if (selection == *last) return;
            *last = selection;
            listener(selection);
        });
    };
}

// Reads the settings at each call, so the holder sees the current choice and not the one from when
// the lookup was made.
DeviceCubit::SelectedIdLookup deviceIdLookupOf(SettingsCubit& settings) {
    return [&settings](ClassroomDeviceType type) { return settings.state().deviceIdFor(type); };
}

}  // namespace app
