#pragma once
// Screenshots of Qt Quick windows for tests; they go under
// testsupport::screenshotDir() (testsupport/paths.h).
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace testsupport {

// Renders the window's scene (also offscreen or before it is exposed) and
// writes it as a PNG file at path, creating missing folders. Returns false,
// with a warning that says why, when the grab or the write fails.
bool grabWindowPng(QQuickWindow& window, const QString& path);

// Puts item into window, filling it, shows the window and waits until it
// is exposed; false when it is not.
bool showFilling(QQuickWindow& window, QQuickItem& item);

// Asks the window for a frame and waits until one was swapped; false when
// none came.
bool frameShown(QQuickWindow& window);

}  // namespace testsupport
