#pragma once
// Size and placement of the main window: pulled into the visible area of its
// display at start-up, a narrow column beside the training window during a
// coach's session (with the training window's rectangle computed here), a
// minimum size for the other roles, and the default size afterwards.
//
// Coordinates are logical pixels in the main window's screen space. The
// rules are pure functions over what was read from the window system (the
// display list, the window's ratio, bounds and view width), so they are
// tested with tables; the operations at the end read, apply and log them on
// one window.
//
// Linux: Qt gives every screen's geometry and every window's bounds in one
// logical coordinate space, whatever each screen's pixel ratio. The adapter
// therefore reports the displays without a scale factor, which makes the
// factor between a display and the window 1 for any window ratio.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace embedder {
class WindowEngine;
}

namespace app {

class Logger;

// A display as the display list reports it.
struct GeometryDisplay {
    std::int64_t id = 0;
    std::optional<QString> name;
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    std::optional<double> scaleFactor;
};

// One read of the main window.
struct WindowGeometryReading {
    QRectF bounds;
    double ratio = 1;      // the window's device pixel ratio
    double viewWidth = 0;  // logical width of the window's view
};

// What the start-up changes: the window moves to target; logLine is the
// record that says so.
struct StartupBoundsChange {
    QRectF visible;
    QRectF target;
    std::string logLine;
};

// The first half of the classroom layout, decided on the first read: the
// main window's minimum size and bounds.
struct ClassroomMainWindowStep {
    std::optional<std::size_t> display;  // index into the display list; none when it is empty
    QRectF visible;                      // that display's area (empty without a display)
    double trainingWidthEstimate = 0;
    QSizeF minimumSize;
    QRectF mainBounds;
    std::string logLine;
};

// The second half, decided on the read after the main window was moved.
struct ClassroomTrainingStep {
    QRectF trainingBounds;
    std::string logLine;
};

class DesktopWindowGeometry {
public:
    static constexpr double kClassroomMainWindowWidth = 360;
    static constexpr double kClassroomMainWindowMaxMinimumHeight = 700;
    static constexpr double kTrainingWindowMaxWidthShare = 3.0 / 4.0;
    static constexpr double kOtherRolesMinimumWidth = 400;
    static constexpr double kOtherRolesMinimumHeight = 750;
    static constexpr double kDefaultWidth = 1000;
    static constexpr double kDefaultHeight = 750;

    // --- Rules (pure) ---

    // The visible area of a display in the space of a window of ratio
    // windowRatio: scaled by the display's scale factor over the ratio (the
    // ratio itself when the display has none; 1 unless both are positive).
    static QRectF displayArea(const GeometryDisplay& display, double windowRatio);
    // The first display, in list order, whose area holds p (left and top
    // inclusive, right and bottom exclusive).
    static std::optional<std::size_t> displayContaining(const std::vector<GeometryDisplay>& displays,
                                                        double windowRatio, QPointF p);
    // The display holding the centre of bounds, else the primary display
    // (the first of the list); none only for an empty list.
    static std::optional<std::size_t> displayOf(const std::vector<GeometryDisplay>& displays, double windowRatio,
                                                const QRectF& bounds);
    // bounds shrunk (never grown, aspect kept) to fit visible, then moved
    // inside it. Bounds or an area without positive width and height come
    // back unchanged.
    static QRectF fitBoundsIntoVisibleArea(const QRectF& bounds, const QRectF& visible);
    // The start-up decision: none when the window stays as it is.
    static std::optional<StartupBoundsChange> startupBoundsChange(const std::vector<GeometryDisplay>& displays,
                                                                  const WindowGeometryReading& reading);
    static ClassroomMainWindowStep classroomMainWindowStep(const std::vector<GeometryDisplay>& displays,
                                                           const WindowGeometryReading& first);
    // second: the main window read again after mainStep was applied. The
    // display list is the one mainStep was decided on.
    static ClassroomTrainingStep classroomTrainingStep(const std::vector<GeometryDisplay>& displays,
                                                       const ClassroomMainWindowStep& mainStep,
                                                       const WindowGeometryReading& second);

    // The printed forms used in the records: "Rect(x, y, w×h)", "Point(x, y)",
    // "Size(w×h)", numbers with at most two decimals, "none" for absent.
    static std::string numberText(double v);
    static std::string rectText(const QRectF& r);
    static std::string pointText(const std::optional<QPointF>& p);
    static std::string sizeText(const std::optional<QSizeF>& s);

    // --- The window system (Linux adapter) ---

    // The display list of embedder::displays(), primary first, ids by
    // position, no scale factors (see the top of this file).
    static std::vector<GeometryDisplay> readDisplays();
    static WindowGeometryReading readWindow(embedder::WindowEngine& window);

    // --- Operations on one window ---

    // Fits the window into the visible area of its display; logs and moves
    // it only when that changes its bounds.
    static QCoro::Task<void> applyStartupBounds(embedder::WindowEngine& window, Logger& logger);
    // The main window as a full-height column centred with the training
    // window's room; returns the training window's bounds.
    static QCoro::Task<QRectF> layoutClassroomWindows(embedder::WindowEngine& window, Logger& logger);
    static QCoro::Task<void> setMainWindowMinimumSize(embedder::WindowEngine& window);
    static QCoro::Task<void> restoreMainWindowDefaultSize(embedder::WindowEngine& window);
};

}  // namespace app
