#pragma once
// What the media room holder tells people about bad networks, and the
// compact trace of network quality it leaves in the log:
// - the offline notice when the computer loses every connection;
// - while the local media network is bad, a notice to the local user and a
//   heartbeat over instant messaging that tells the counterpart (every 15 s);
// - the counterpart's own reports shown once per poor episode, kept alive by
//   its heartbeat and ended after 45 s without one;
// - every 120 s one summary line of the quality samples of the local user
//   and of every remote participant still in the room.
// Notices go to the training window first and, when no training window took
// them, to the main window's warning toast.
//
// Owned by ClassroomTrtcCubit and driven by it on the window's event loop.
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/async.h"
#include "core/utils/connectivity.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "trtc_codes/network_quality.h"
#include "trtc_codes/text_lookup.h"

namespace app {

class Logger;
struct ImIncomingMessage;

// A quality's place on the scale unknown (0), excellent (1) ... down (6).
int networkQualitySeverity(TrtcEngineNetworkQuality quality);

// The quality samples of one participant over one summary window.
struct NetworkQualitySamples {
    std::map<TrtcEngineNetworkQuality, int> counts;
    int total = 0;
    int switches = 0;  // samples that differ from the sample before them
    int best = 0;      // lowest severity of a known sample; 0: none
    int worst = 0;     // highest severity of a known sample; 0: none
    std::optional<TrtcEngineNetworkQuality> last;

    void add(TrtcEngineNetworkQuality quality);
    // "samples=4, quality=[Good 75%, Poor 25%], fluctuation=2, switches=2"
    // ("samples=0" when empty), with the labels of `texts` (the quality
    // names without it); the samples start over, `last` included.
    std::string drain(const TextLookup* texts);

    bool operator==(const NetworkQualitySamples&) const = default;
};

// What the notices use of the holder and its window.
struct ClassroomNetworkNoticesServices {
    const async::Context* context = nullptr;  // required: timers and the window toast
    Logger* logger = nullptr;                 // required
    std::shared_ptr<const TextLookup> texts;  // null: English texts, quality names as labels
    // Offered every notice first; null: no training window.
    std::shared_ptr<ClassroomTrainingToastPort> trainingToast;
    // The main window's warning toast, for notices no training window took.
    std::function<void(const std::string& message)> warningToast;
    // Sends one instant-messaging normal message; raises when it cannot.
    std::function<void(const nlohmann::ordered_json& payload)> sendNormalMessage;
    // The holder's state now; null once the holder is closed.
    std::function<const ClassroomTrtcCubitState*()> currentState;
};

class ClassroomNetworkNotices {
public:
    static constexpr std::chrono::seconds kHeartbeatPeriod{15};
    static constexpr std::chrono::seconds kCounterpartNoticeLife{45};
    static constexpr std::chrono::seconds kSummaryWindow{120};

    explicit ClassroomNetworkNotices(ClassroomNetworkNoticesServices services);
    ~ClassroomNetworkNotices();
    ClassroomNetworkNotices(const ClassroomNetworkNotices&) = delete;
    ClassroomNetworkNotices& operator=(const ClassroomNetworkNotices&) = delete;

    // Each report of the connectivity feed.
    void onConnectivityChanged(const ConnectionKinds& kinds);
    // The feed could not be subscribed to, or failed: no offline notice for
    // the rest of the session.
    void onConnectivitySubscribeFailed(std::exception_ptr error);
    void onConnectivityStreamFailed(std::exception_ptr error);

    // After each network-quality event, with the state it produced.
    void onNetworkQuality(const ClassroomTrtcCubitState& state);
    // Each normal message of the instant-messaging holder.
    void onNormalMessage(const ImIncomingMessage& message, const ClassroomTrtcCubitState& state);

    // Starts the summary log over (a running one is stopped first).
    void startSummaryLog();
    void stopSummaryLog();
    // Only while reporting; tells the counterpart with one `isPoor` false
    // unless told not to.
    void stopLocalPoorNetworkReporting(bool tellCounterpart);
    void clearCounterpartNotice();
    // The local samples start over and every remote user's are dropped.
    void resetSamples();

    bool isOffline() const { return offline_; }
    bool isReportingLocalPoorNetwork() const { return reporting_; }
    bool isCounterpartNoticeShown() const { return counterpartNoticeShown_; }

private:
    void checkLocalPoorNetwork(const ClassroomTrtcCubitState& state);
    void addSamples(const ClassroomTrtcCubitState& state);
    void sendNetworkQuality(bool isPoor);
    void armHeartbeat();
    void armSummaryTick();
    void logSummary();
    void cancelTimer(std::optional<async::TimerId>& timer);
    // Runs fn after delay inside the window while these notices live.
    async::TimerId callAfter(std::chrono::milliseconds delay, std::function<void()> fn);
    void showWindowToast(const std::string& key, const std::string& fallback);
    std::string text(const std::string& key, const std::string& fallback) const;

    ClassroomNetworkNoticesServices services_;
    bool connectivityDisabled_ = false;
    bool offline_ = false;
    bool reporting_ = false;
    bool counterpartNoticeShown_ = false;
    std::optional<async::TimerId> heartbeatTimer_;
    std::optional<async::TimerId> counterpartNoticeTimer_;
    std::optional<async::TimerId> summaryTimer_;
    NetworkQualitySamples localSamples_;
    std::vector<std::pair<std::string, NetworkQualitySamples>> remoteSamples_;  // in first-sampled order
    async::LifeToken life_;
};

}  // namespace app
