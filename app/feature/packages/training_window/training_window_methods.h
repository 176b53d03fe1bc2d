#pragma once
// The names of the calls between the main window and its child windows, the
// reply maps of the calls that answer with a result, and their error texts.
// A handler compares the full name.
#include <string>

#include "embedder/codec.h"

namespace app::training_window_methods {

// Main window to training window.
inline constexpr const char* kSetBounds = "training_window.set_bounds";
inline constexpr const char* kClose = "training_window.close";
inline constexpr const char* kSetLocale = "training_window.set_locale";
inline constexpr const char* kStudentAwayState = "training_window.student_away_state";
inline constexpr const char* kMemberLeftState = "training_window.member_left_state";
inline constexpr const char* kScreenShareState = "training_window.screen_share_state";
inline constexpr const char* kClassroomClosed = "training_window.classroom_closed";
inline constexpr const char* kNativeAudioEnabled = "training_window.native_audio_enabled";
inline constexpr const char* kClassroomFinishConfirmDialogEnabled =
    "training_window.classroom_finish_confirm_dialog_enabled";
inline constexpr const char* kShowToast = "training_window.show_toast";
inline constexpr const char* kShowInactive = "training_window.show_inactive";
inline constexpr const char* kShouldShow = "training_window.should_show";
inline constexpr const char* kMutedToast = "training_window.muted_toast";

// Training window to main window.
inline constexpr const char* kSyncState = "training_window.sync_state";
inline constexpr const char* kNotifyWindowSizeChanged = "training_window.notify_window_size_changed";
inline constexpr const char* kCaptureSourceChanged = "training_window.capture_source_changed";
inline constexpr const char* kToggleScreenShare = "training_window.toggle_screen_share";
inline constexpr const char* kAudioPlay = "training_window.audio_play";
inline constexpr const char* kAudioStop = "training_window.audio_stop";
inline constexpr const char* kAudioPrecache = "training_window.audio_precache";
inline constexpr const char* kUpdateLocale = "training_window.update_locale";
inline constexpr const char* kReportUserId = "training_window.report_user_id";
inline constexpr const char* kRequestUploadLog = "training_window.request_upload_log";

// Main window to settings window.
inline constexpr const char* kSettingsSetBounds = "settings_window.set_bounds";
inline constexpr const char* kSettingsClose = "settings_window.close";
inline constexpr const char* kSettingsShowInactive = "settings_window.show_inactive";
inline constexpr const char* kSettingsShouldShow = "settings_window.should_show";
// Settings window to main window.
inline constexpr const char* kSettingsSyncSettingsState = "settings_window.sync_settings_state";

// Error texts of the calls with a result map.
inline constexpr const char* kAudioUnavailable = "Native audio playback is not available in the main window.";
inline constexpr const char* kInvalidAudioPlay = "Invalid audio play arguments.";
inline constexpr const char* kInvalidAudioStop = "Invalid audio stop arguments.";
inline constexpr const char* kInvalidAudioPrecache = "Invalid audio precache arguments.";
inline constexpr const char* kInvalidReportUserId = "Invalid reportUserId arguments.";
inline constexpr const char* kInvalidRequestUploadLog = "Invalid requestUploadLog arguments.";
inline constexpr const char* kUserIdRequired = "userId is required.";
inline constexpr const char* kReportUserIdUnsupported = "reportUserId is not supported.";
inline constexpr const char* kRequestUploadLogUnsupported = "requestUploadLog is not supported.";

// {success: true} or {success: true, data}.
inline embedder::Value successReply() { return embedder::Value{{"success", true}}; }
inline embedder::Value successReply(embedder::Value data) {
    return embedder::Value{{"success", true}, {"data", std::move(data)}};
}
// {success: false, error}.
inline embedder::Value failureReply(const std::string& error) {
    return embedder::Value{{"success", false}, {"error", error}};
}

}  // namespace app::training_window_methods
