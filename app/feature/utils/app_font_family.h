#pragma once
// The font family of the application's windows.
#include <QString>

namespace app {

// The design's face.
inline constexpr const char* kAppFontFamily = "PingFang SC";

// The design's face when it is installed, else a Simplified Chinese face that
// is, else the application's default.
QString chooseFontFamily();

// Makes the design's family name stand for "Noto Sans CJK SC" where the
// design's face is not installed, so that a text asking for it by name (and
// every window, whichever family chooseFontFamily() gave) draws Chinese and
// Latin in one face with equal-width digits. Process-wide; calling it again
// changes nothing.
void installAppFontSubstitution();

}  // namespace app
