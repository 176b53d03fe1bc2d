#pragma once
// What the main window's holders and screens get from their window: the
// holders made on the window's services, and each screen's services, made
// from the window's runtime. The runtime must outlive everything made with
// them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "feature/cubits/auto_log_cubit.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"

namespace state {
class PersistedStore;
}

namespace app {

class AppRuntime;

// The upload log's defaults over the window's services.
UploadLogCollaborators uploadLogCollaboratorsOf(const AppRuntime& runtime);
// An upload log holder on the window's own services and state observer.
std::unique_ptr<UploadLogCubit> makeUploadLogCubit(const AppRuntime& runtime,
                                                   std::optional<std::string> userId = std::nullopt);
// The main window's automatic log upload: its own upload log holder (no user
// id) on the window's services, the window's logger, observer and time zone.
std::unique_ptr<AutoLogCubit> makeAutoLogCubit(const AppRuntime& runtime, state::PersistedStore* store,
                                               std::chrono::microseconds requestedInterval);
// A version holder on the window's API services, the compiled-in package
// information and the window's state observer.
std::unique_ptr<HomeVersionCubit> makeHomeVersionCubit(const AppRuntime& runtime);

}  // namespace app
