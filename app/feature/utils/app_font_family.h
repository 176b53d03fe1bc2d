#pragma once
// The font family of the application's windows.
#include <QString>

namespace app {

// The design's face.
inline constexpr const char* kAppFontFamily = "PingFang SC";

// The design's face when it is installed, else a Simplified Chinese face that
// is, else the application's default.
QString chooseFontFamily();

}  // namespace app
