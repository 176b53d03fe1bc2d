#pragma once
// The training window's requests to the main window that wait for an
// answer: the web app's audio (played by the main window), the user id it
// reports and the log upload it asks for. Each failure reaches the page as
// the text it should show.
#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "embedder/channel.h"
#include "feature/packages/webview/tavrin_sdk.h"

namespace embedder {
class MultiWindowClient;
}

namespace app {

class Logger;

// The main window as the training window reaches it. The client and the
// logger are the window's and must outlive every call.
struct TrainingWindowParent {
    const embedder::MultiWindowClient* client = nullptr;
    std::int64_t windowId = -1;
    Logger* logger = nullptr;
};

// "training_window.audio_" + op with `argument`; the reply's `data` map (an
// empty map when it is none) when its `success` is true. Every failure is a
// TavrinSdkException: "Failed to request audio " op " from the main window."
// for a call that did not arrive, a reply of nothing or a failed call (the
// last two logged as the warning "training_window.audio_" op " failed"),
// else the reply's `error` text when it has one.
QCoro::Task<embedder::Value> requestTrainingWindowAudio(TrainingWindowParent parent, std::string op,
                                                        embedder::Value argument);

// Play: duration = data.duration (a number, 2 when there is none) and id =
// data.id (an integer, 0 when there is none).
QCoro::Task<TavrinSdk::PlayAudioResult> relayAudioPlay(TrainingWindowParent parent, std::string url,
                                                       double volume, double playbackRate);
QCoro::Task<void> relayAudioStop(TrainingWindowParent parent, std::int64_t id);
// data.cached (an integer, 0 when there is none).
QCoro::Task<std::int64_t> relayAudioPrecache(TrainingWindowParent parent, std::vector<std::string> urls);

// "training_window.report_user_id" {userId}: done when the reply's `success`
// is true, else a TavrinSdkException with its `error` text or "Failed to
// report userId.". Any failure is logged as an error and passed on.
QCoro::Task<void> forwardReportedUserId(TrainingWindowParent parent, std::string userId);
// "training_window.request_upload_log" {userId}: the reply's `success` is
// true. Any failure is logged as an error and answers false.
QCoro::Task<bool> forwardUploadLogRequest(TrainingWindowParent parent, std::string userId);

}  // namespace app
