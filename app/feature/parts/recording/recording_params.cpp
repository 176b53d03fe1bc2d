#include "feature/parts/recording/recording_params.h"

namespace app {

std::optional<RecordingParams> RecordingParams::tryParse(std::string_view, Logger&) { return std::nullopt; }

}  // namespace app
