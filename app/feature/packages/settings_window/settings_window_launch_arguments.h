#pragma once
// The launch argument of a settings window.
#include <QRectF>
#include <optional>
#include <string>

#include "feature/packages/training_window/window_geometry_json.h"

namespace app {

struct SettingsWindowLaunchArguments {
    static constexpr const char* kKind = "settings_window";

    std::string parentWindowId;
    QRectF initialBounds;
    // The settings state in its sync form.
    ordered_json initialSettingsState = ordered_json::object();
    // A section name as read (an unknown name reads as "training"); none when
    // the argument carries no section.
    std::optional<std::string> initialSection;

    ordered_json toJson() const;
    std::string encode() const;
    static std::optional<SettingsWindowLaunchArguments> tryParse(const std::string& text);
};

}  // namespace app
