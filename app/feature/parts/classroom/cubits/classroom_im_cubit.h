#pragma once
// The instant-messaging side of one session: whether this client may connect
// at all (the same user, or for some roles the same role, already present),
// the connection with a fresh token, reconnects with back-off after losses
// and network changes, the member list with a grace period against brief
// drops, the shared room state as the service reports it, and the state
// updates and peer messages this client sends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/life_token.h"
#include "async/broadcast.h"
#include "core/utils/connectivity.h"
#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_user_type.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/im/im.h"
#include "state/cubit.h"

namespace app {

class Logger;
class Sls;
class TavrinApi;

// One member of the room.
struct ClassroomImUser {
    std::string id;
    std::string name;
    std::string avatar;
    TavrinUserType type = TavrinUserType::student;
};

// The member fields of a frame or of a member-list entry.
struct ClassroomImUserInfo {
    std::string name;
    std::string avatar;
    std::string type;  // the role's server value

    // Requires "name", "avatar" and "type" as texts; throws json::ReadError
    // naming the first that is missing or not a text.
    static ClassroomImUserInfo fromJson(const nlohmann::ordered_json& json);
};

// Compared by identity: every emission is a new record.
struct ClassroomImCubitState {
    std::optional<bool> isCurrentUserAlreadyInRoom;      // none: not checked
    std::optional<bool> isCurrentUserTypeAlreadyInRoom;  // none: not checked
    std::optional<bool> isKickedOut;
    ImConnectionStatus status = ImConnectionStatus::connecting;
    bool isGroupInitialized = false;
    ClassroomImState state = initialSharedState();
    std::optional<ClassroomTrainingAppSize> localTrainingAppSize;
    std::optional<double> localTrainingAppSizeCustomAspectRatio;
    std::vector<ClassroomImUser> users;  // in order of first appearance

    // The first member of the role, or none.
    std::optional<ClassroomImUser> teacher() const { return firstOf(TavrinUserType::teacher); }
    std::optional<ClassroomImUser> student() const { return firstOf(TavrinUserType::student); }
    std::optional<ClassroomImUser> auditor() const { return firstOf(TavrinUserType::auditor); }
    std::optional<ClassroomImUser> guardian() const { return firstOf(TavrinUserType::guardian); }
    std::optional<ClassroomImUser> consultant() const { return firstOf(TavrinUserType::consultant); }
    // The room was entered once, or a coach and a learner are both members.
    bool isAllowedToEnterRoom() const;
    // The local custom ratio, or 0.75, clamped.
    double localTrainingAppSizeCustomAspectRatioOrDefault() const;

    static ClassroomImState initialSharedState();

private:
    std::optional<ClassroomImUser> firstOf(TavrinUserType type) const;
};

// What the holder uses of its window.
struct ClassroomImCubitServices {
    const async::Context* context = nullptr;  // the window's: timers, clock, unawaited work
    Logger* logger = nullptr;
    Sls* sls = nullptr;                          // the "classroom_kicked_out" event
    ApiServices api;                             // the API client is made with the session's token
    std::string imOrigin;                        // the instant-messaging service's websocket origin
    std::shared_ptr<Connectivity> connectivity;  // null: network changes are not watched
    state::StateObserver* observer = nullptr;
};

class ClassroomImCubit : public state::Cubit<ClassroomImCubitState> {
public:
    static constexpr const char* kKickedOutEvent = "classroom_kicked_out";
    static constexpr std::chrono::milliseconds kConnectivityDebounce{500};
    static constexpr std::chrono::milliseconds kForcedReconnectCooldown{10000};
    static constexpr std::chrono::milliseconds kExitGracePeriod{2000};
    static constexpr std::chrono::milliseconds kExitVerificationTimeout{2000};
    static constexpr int kMaxReconnectAttempts = 10;

    ClassroomImCubit(ClassroomParams params, ClassroomImCubitServices services);
    ~ClassroomImCubit() override;

    // How the holders that use this one reach it: null once it is destroyed.
    async::WeakHandle<ClassroomImCubit> handle() { return life_.handle(*this); }

    const ClassroomParams& params() const { return params_; }

    // Checks for a duplicate login unless forced, then connects (or joins the
    // attempt in flight). Completes once the attempt has been made.
    QCoro::Task<void> connect(bool force = false);
    // Stops wanting the connection: the reconnect and network-change timers
    // end and the client disconnects; the status becomes `disconnected`.
    // Idempotent.
    QCoro::Task<void> disconnect();

    // Send a frame now or raise (ImStateError without a channel); nothing is
    // queued or retried.
    void syncState(const ClassroomImState& delta);
    void sendNormalMessage(const nlohmann::ordered_json& payload);

    // Each updates the local shared state first, then sends the change;
    // they raise when it cannot be sent.
    void markTrainingStarted();
    void markDidEnterRoom();
    void markTrainingClosed();
    void setTrainingAppSizeCustom(bool sync, double ratio);

    // The normal (type 100) frames received, heard inside the window's context.
    [[nodiscard]] async::Subscription listenNormalMessages(std::function<void(const ImIncomingMessage&)> listener);

    // The client has a channel now.
    bool isConnected() const;
    int reconnectAttemptCount() const { return attempts_; }

    // 1 s doubled once per attempt, never above 4 s.
    static std::chrono::milliseconds reconnectDelayForAttempt(int attempt);

    void close() override;

private:
    struct PendingExit {
        async::TimerId timer = 0;
        std::uint64_t generation = 0;
    };

    QCoro::Task<void> connectInContext(bool force);
    // True when the connect goes on.
    QCoro::Task<bool> checkDuplicates();
    QCoro::Task<void> runConnectOperation();
    QCoro::Task<void> attempt();
    void startConnectOperation();
    void requestReconnect();
    void onClientStatus(ImConnectionStatus status);
    void onConnectivity(const ConnectionKinds& kinds);
    // Reads the network as it is now into the baseline (unless a report
    // comes first) while the connection stays wanted.
    void seedBaseline();
    QCoro::Task<void> readBaseline(std::uint64_t generation);
    void onDebounceFired();
    void onMessage(const ImIncomingMessage& message);
    void onGroupInit(const ImGroupInitIncomingMessage& init);
    void onDisplaced();
    void restart(bool force);
    QCoro::Task<void> restartInContext(bool force);
    // Ends the connection; forgetBaseline also drops the last network report.
    QCoro::Task<void> stopConnection(bool forgetBaseline);
    QCoro::Task<void> stopConnectionLater();
    void addMember(const std::string& id, const nlohmann::ordered_json& info);
    void scheduleExit(const std::string& id);
    void cancelPendingExit(const std::string& id);
    QCoro::Task<void> verifyExit(std::string id, std::uint64_t generation);
    QCoro::Task<std::optional<bool>> isStillInRoom(std::string id);
    void removeMember(const std::string& id);

    void emitStatus(ImConnectionStatus status);
    void cancelReconnectTimer();
    void cancelDebounceTimer();
    std::int64_t wallMillis() const;
    void spawnTask(QCoro::Task<void> task);
    bool acting() const { return !closed_ && wanted_; }

    ClassroomParams params_;
    ClassroomImCubitServices services_;
    std::unique_ptr<TavrinApi> api_;
    std::unique_ptr<Im> im_;
    async::LifeToken life_;  // expires with the holder

    bool wanted_ = false;
    std::uint64_t wantedGeneration_ = 0;  // one more each time the connection becomes wanted
    bool closed_ = false;
    bool reconnecting_ = false;
    bool reconnectPending_ = false;
    int attempts_ = 0;
    std::optional<async::TimerId> reconnectTimer_;
    std::optional<async::Completer<void>> inFlight_;
    std::optional<std::string> roomId_;
    std::optional<ConnectionKinds> lastReport_;
    std::optional<async::TimerId> debounceTimer_;
    std::optional<std::int64_t> lastForcedReconnectAt_;  // wall ms
    std::map<std::string, PendingExit> pendingExits_;
    std::uint64_t nextExitGeneration_ = 0;
    async::Subscription statusSub_;
    async::Subscription frameSub_;
    async::Subscription connectivitySub_;
    async::Broadcast<ImIncomingMessage> normalMessages_;
};

}  // namespace app
