#pragma once
// The launch argument the main window hands the training window.
#include <QRectF>
#include <optional>
#include <string>

#include "window_geometry_json.h"

namespace app {

struct TrainingWindowLaunchArguments {
    static constexpr const char* kKind = "training_window";

    std::string parentWindowId;
    std::string bizId;
    QRectF initialBounds;
    bool nativeAudioEnabled = false;
    bool classroomFinishConfirmDialogEnabled = true;
    std::string locale = "en";
    std::optional<double> mainDpr;

    ordered_json toJson() const;
    // Compact JSON text: the launch-argument text of the training window.
    std::string encode() const;
    // None for an empty text, text that is not JSON, JSON that is not a map,
    // another kind, or required fields that are missing or unusable.
    static std::optional<TrainingWindowLaunchArguments> tryParse(const std::string& text);
};

}  // namespace app
