#pragma once
// The room events of one session, sent to the back end for the recording's
// timeline: network-quality changes (with the statistics of a degraded
// stretch), a "degraded till end" summary, the app going to the background
// and back, and changes of the media settings and devices.
//
// Events wait in a first-in first-out queue (never more than the newest 32)
// and one flusher at a time posts everything queued as one batch. A failed
// batch goes back to the front of the queue and is sent again with the next
// event; nothing retries on a timer.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/life_token.h"
#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_room_event.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/packages/trtc/trtc_engine_events.h"
#include "trtc_codes/network_quality.h"
#include "trtc_codes/text_lookup.h"

namespace flags {
class Client;
}

namespace app {

class Logger;
class TrtcEngine;

// The feature switch "tavrin-classroom-room-event-enabled": a boolean value
// as it is; no client, no value or another type of value gives true.
bool resolveClassroomRoomEventEnabled(flags::Client* client);

// The engine's name of a device of the given type (none when it has none).
using RoomEventDeviceNameLookup =
    std::function<QCoro::Task<std::optional<std::string>>(ClassroomDeviceType type, std::string deviceId)>;

// The text reported for a device id: none for an absent or empty id; else
// the engine's name without surrounding blanks when not empty; else the
// name of a virtual device id ("front", "rear", "speakerPhone",
// "earpiece") in the window's language; else the id itself. A failed
// lookup is logged and gives the id.
QCoro::Task<std::optional<std::string>> resolveRoomEventDeviceName(std::optional<std::string> deviceId,
                                                                   ClassroomDeviceType type,
                                                                   RoomEventDeviceNameLookup lookup,
                                                                   const TextLookup& texts, Logger& logger);
// The same over the session's media engine.
QCoro::Task<std::optional<std::string>> resolveRoomEventDeviceName(std::optional<std::string> deviceId,
                                                                   ClassroomDeviceType type, TrtcEngine& engine,
                                                                   const TextLookup& texts, Logger& logger);

// The room quality of an engine quality; none for `unknown`.
std::optional<TavrinRoomNetworkQuality> roomNetworkQuality(TrtcEngineNetworkQuality quality);

// What the reporter uses of its window. Only context and logger are
// required: post defaults to the application API with the link token (over
// `api`), now to the context's clock.
struct ClassroomRoomEventReporterServices {
    using Post = std::function<QCoro::Task<void>(std::vector<TavrinApiPostEventInfo> batch)>;

    const async::Context* context = nullptr;
    Logger* logger = nullptr;
    ApiServices api;
    Post post;
    std::function<EventTime()> now;
};

class ClassroomRoomEventReporter {
public:
    static constexpr std::size_t kMaxPendingEvents = 32;

    // Throws std::invalid_argument without a context or a logger.
    ClassroomRoomEventReporter(bool enabled, std::string token, ClassroomRoomEventReporterServices services);
    ~ClassroomRoomEventReporter();
    ClassroomRoomEventReporter(const ClassroomRoomEventReporter&) = delete;
    ClassroomRoomEventReporter& operator=(const ClassroomRoomEventReporter&) = delete;

    bool enabled() const;

    // How the holders that use the reporter reach it: null once it is
    // destroyed. Events it queued before go on being sent.
    async::WeakHandle<ClassroomRoomEventReporter> handle() { return life_.handle(*this); }

    // At every room entry: the next known quality is a baseline again.
    void start();
    QCoro::Task<void> reportNetworkQuality(TrtcEngineNetworkQuality quality);
    void recordNetworkStatistics(const TrtcNetworkStatisticsSample& sample);
    QCoro::Task<void> reportSessionEnded();
    QCoro::Task<void> reportAppLifecycle(bool isBackground);

    // value is what TavrinRoomConfigChangedExtra::encodeValue takes.
    template <typename T>
    QCoro::Task<void> reportConfigChanged(TavrinRoomEventConfigKey key, const T& value,
                                          std::optional<EventTime> occurrenceTime = std::nullopt) {
        return reportEncodedConfig(key, TavrinRoomConfigChangedExtra::encodeValue(value), occurrenceTime);
    }
    // Reports the resolver's value (none: "DEFAULT") stamped with the time of
    // this call; reports of one key keep the call order whatever the
    // resolvers take. The task ends when this key's step has run.
    using ConfigResolver = std::function<QCoro::Task<std::optional<std::string>>()>;
    QCoro::Task<void> reportConfigChangedResolved(TavrinRoomEventConfigKey key, ConfigResolver resolver);

    struct State;

private:
    QCoro::Task<void> reportEncodedConfig(TavrinRoomEventConfigKey key, std::string encoded,
                                          std::optional<EventTime> occurrenceTime);

    std::shared_ptr<State> s_;
    async::LifeToken life_;  // expires with the reporter
};

}  // namespace app
