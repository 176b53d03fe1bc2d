/*
 * Computes where the main and training windows go from plain snapshots of the displays and the
 * window; the functions at the end read and move the real window. The start-up and classroom
 * layouts pick the display under the window's centre, convert its visible area to the window's
 * coordinates and derive rectangles from it. The classroom layout places the main window, reads it
 * again and computes the training window from the bounds it really got. Both steps need the same
 * display list, because the first hands its choice on as an index.
 */
#include "feature/utils/desktop_window_geometry.h"

#include <QQuickView>

#include <algorithm>
#include <cmath>

#include "core/logger/logger.h"
#include "embedder/window.h"
#include "feature/utils/classroom_training_window_size.h"

namespace app {

namespace {

bool hasArea(const QRectF& r) { return r.width() > 0 && r.height() > 0; }

std::string displayLabel(const GeometryDisplay& d) {
    return d.name ? d.name->toStdString() : std::to_string(d.id);
}

std::string displayListText(const std::vector<GeometryDisplay>& displays) {
    std::string out;
    for (const GeometryDisplay& d : displays) {
        if (!out.empty()) out += " | ";
        out += "{" + displayLabel(d) + "}: scale=" +
               (d.scaleFactor ? DesktopWindowGeometry::numberText(*d.scaleFactor) : std::string("none")) +
               ", visiblePos=" + DesktopWindowGeometry::pointText(d.visiblePosition) +
               ", visibleSize=" + DesktopWindowGeometry::sizeText(d.visibleSize);
    }
    return out;
}

}  // namespace

QRectF DesktopWindowGeometry::displayArea(const GeometryDisplay& display, double windowRatio) {
    const double scale = display.scaleFactor.value_or(windowRatio);
    // With a scale of 1.5 and a window ratio of 2 the factor is 0.75, so an area 1920 wide becomes
    // 1440. A display without a scale takes the ratio itself, which gives 1, and the test for
    // positive values keeps a zero ratio from dividing.
    const double factor = scale > 0 && windowRatio > 0 ? scale / windowRatio : 1.0;
    const QPointF position = display.visiblePosition.value_or(QPointF(0, 0));
    const QSizeF extent = display.visibleSize.value_or(display.size);
    return QRectF(position.x() * factor, position.y() * factor, extent.width() * factor, extent.height() * factor);
}

std::optional<std::size_t> DesktopWindowGeometry::displayContaining(const std::vector<GeometryDisplay>& displays,
                                                                    double windowRatio, QPointF p) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const QRectF a = displayArea(displays[i], windowRatio);
        // The half-open test gives a shared edge to one display: with areas from 0 to 1920 and
        // from 1920 to 3840, x = 1920 belongs to the second.
        if (p.x() >= a.left() && p.x() < a.left() + a.width() && p.y() >= a.top() && p.y() < a.top() + a.height())
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> DesktopWindowGeometry::displayOf(const std::vector<GeometryDisplay>& displays,
                                                            double windowRatio, const QRectF& bounds) {
    if (auto i = displayContaining(displays, windowRatio, bounds.center())) return i;
    if (displays.empty()) return std::nullopt;
    return 0;
}

QRectF DesktopWindowGeometry::fitBoundsIntoVisibleArea(const QRectF& bounds, const QRectF& visible) {
    if (!hasArea(bounds) || !hasArea(visible)) return bounds;
    // The 1.0 keeps a small window from growing, and one factor for both sides keeps the aspect:
    // 1000×750 in an area of 800×700 gets min(1, 0.8, 0.875 or more) = 0.8 and becomes 800×600.
    const double scale = std::min({1.0, visible.width() / bounds.width(), visible.height() / bounds.height()});
    const double width = bounds.width() * scale;
    const double height = bounds.height() * scale;
    const double right = visible.left() + visible.width();
    const double bottom = visible.top() + visible.height();
    // Rounding can put right - width slightly before the area's left edge when the width was
    // shrunk to fit. std::clamp is undefined when its upper limit is below the lower one, so the
    // limit is raised to the edge.
    const double left = std::clamp(bounds.left(), visible.left(), std::max(visible.left(), right - width));
    const double top = std::clamp(bounds.top(), visible.top(), std::max(visible.top(), bottom - height));
    return QRectF(left, top, width, height);
}

std::optional<StartupBoundsChange> DesktopWindowGeometry::startupBoundsChange(
    const std::vector<GeometryDisplay>& displays, const WindowGeometryReading& reading) {
    const auto display = displayOf(displays, reading.ratio, reading.bounds);
    if (!display) return std::nullopt;
    const QRectF visible = displayArea(displays[*display], reading.ratio);
    // For a window that already fits, the factor is exactly 1 and the clamps return their input,
    // so the comparison below needs no tolerance.
    const QRectF target = fitBoundsIntoVisibleArea(reading.bounds, visible);
    const QRectF& frame = reading.bounds;
    // Exact: a window that was left alone is the same four numbers.
    if (target.x() == frame.x() && target.y() == frame.y() && target.width() == frame.width() &&
        target.height() == frame.height())
        return std::nullopt;
    return StartupBoundsChange{visible, target,
                               "desktop.startup_bounds: frame=" + rectText(frame) + " visible=" + rectText(visible) +
                                   " target=" + rectText(target)};
}

ClassroomMainWindowStep DesktopWindowGeometry::classroomMainWindowStep(const std::vector<GeometryDisplay>& displays,
                                                                       const WindowGeometryReading& first) {
    ClassroomMainWindowStep step;
    step.display = displayOf(displays, first.ratio, first.bounds);
    if (step.display) step.visible = displayArea(displays[*step.display], first.ratio);
    const QRectF& v = step.visible;
    step.logLine = "classroom.window_layout: mainDpr=" + numberText(first.ratio) + " frame=" + rectText(first.bounds) +
                   " displays=" + displayListText(displays) +
                   " current=" + (step.display ? displayLabel(displays[*step.display]) : std::string("none")) +
                   " currentVisible=" + rectText(v);
    // On a 1920×1080 area at the origin this is min(1440, 1560) = 1440, and the column starts at
    // (1920 - 1800) / 2 = 60. On an area 1000 wide it is min(750, 640) = 640, which fills the
    // width exactly and puts the column at the left edge.
    step.trainingWidthEstimate =
        std::min(v.width() * kTrainingWindowMaxWidthShare, std::max(0.0, v.width() - kClassroomMainWindowWidth));
    step.minimumSize =
        QSizeF(kClassroomMainWindowWidth, std::min(v.height(), kClassroomMainWindowMaxMinimumHeight));
    // The pair of windows centred on the display, the main window at its
    // full visible height.
    step.mainBounds = QRectF(v.left() + (v.width() - (step.trainingWidthEstimate + kClassroomMainWindowWidth)) / 2,
                             v.top(), kClassroomMainWindowWidth, v.height());
    return step;
}

ClassroomTrainingStep DesktopWindowGeometry::classroomTrainingStep(const std::vector<GeometryDisplay>& displays,
                                                                   const ClassroomMainWindowStep& mainStep,
                                                                   const WindowGeometryReading& second) {
    const QRectF& m = second.bounds;
    QRectF visible;
    if (mainStep.display && *mainStep.display < displays.size())
        visible = displayArea(displays[*mainStep.display], second.ratio);
    // What the window's frame takes beside its view (nothing where the
    // bounds are the view's own).
    const double frameDifference = m.width() - second.viewWidth;
    // A window 376 wide around a view 360 wide has 16 of frame, and the training window starts 8
    // before the main window's right edge. A view width of 0 is not taken as a measurement, or the
    // whole window would count as frame.
    const double frameX = second.viewWidth > 0 && frameDifference > 0 ? frameDifference : 0;
    const double available = std::min(visible.width() * kTrainingWindowMaxWidthShare,
                                      std::max(0.0, visible.width() - m.width()));
    const double left = m.left() + m.width() - frameX / 2;
    // Probes the middle of the planned training window at the main window's mid-height. If that
    // point is on another display, its height and top decide the size and the vertical centring,
    // while available keeps its value from the main window's display.
    if (auto beside = displayContaining(displays, second.ratio, QPointF(left + available / 2, m.center().y())))
        visible = displayArea(displays[*beside], second.ratio);
    const QSizeF size = fitClassroomTrainingWindowSize(available, visible.height());
    ClassroomTrainingStep step;
    step.trainingBounds =
        QRectF(left, visible.top() + (visible.height() - size.height()) / 2, size.width(), size.height());
    const double aspectRatio = size.height() != 0 ? size.width() / size.height() : 0;
    step.logLine = "classroom.window_layout: mainBounds=" + rectText(m) +
                   " trainingBounds=" + rectText(step.trainingBounds) +
                   " trainingAspectRatio=" + numberText(aspectRatio);
    return step;
}

std::string DesktopWindowGeometry::numberText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    double rounded = std::round(v * 100) / 100;
    if (rounded == 0) rounded = 0;  // no "-0"
    // Two decimals are always printed, so the trimming of zeros stops at the point at the latest:
    // 100.00 ends as 100 and 12.50 as 12.5.
    QString text = QString::number(rounded, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text.toStdString();
}

std::string DesktopWindowGeometry::rectText(const QRectF& r) {
    return "Rect(" + numberText(r.x()) + ", " + numberText(r.y()) + ", " + numberText(r.width()) + "×" +
           numberText(r.height()) + ")";
}

std::string DesktopWindowGeometry::pointText(const std::optional<QPointF>& p) {
    if (!p) return "none";
    return "Point(" + numberText(p->x()) + ", " + numberText(p->y()) + ")";
}

std::string DesktopWindowGeometry::sizeText(const std::optional<QSizeF>& s) {
    if (!s) return "none";
    return "Size(" + numberText(s->width()) + "×" + numberText(s->height()) + ")";
}

std::vector<GeometryDisplay> DesktopWindowGeometry::readDisplays() {
    std::vector<GeometryDisplay> out;
    std::int64_t id = 0;
    for (const embedder::Display& d : embedder::displays()) {
        GeometryDisplay g;
        // Ids count up from 0 in list order, so an unnamed display is logged under its index.
        g.id = id++;
        if (!d.name.isEmpty()) g.name = d.name;
        g.size = d.bounds.size();
        g.visiblePosition = d.visibleArea.topLeft();
        g.visibleSize = d.visibleArea.size();
        // No scale factor: the areas are already in the windows' space.
        out.push_back(std::move(g));
    }
    return out;
}

WindowGeometryReading DesktopWindowGeometry::readWindow(embedder::WindowEngine& window) {
    WindowGeometryReading r;
    r.bounds = window.control().bounds();
    r.ratio = window.control().devicePixelRatio();
    // Qt sizes the view in logical pixels already.
    r.viewWidth = window.view().width();
    return r;
}

QCoro::Task<void> DesktopWindowGeometry::applyStartupBounds(embedder::WindowEngine& window, Logger& logger) {
    const auto change = startupBoundsChange(readDisplays(), readWindow(window));
    if (!change) co_return;
    logger.info(change->logLine);
    window.control().setBounds(change->target);
}

QCoro::Task<QRectF> DesktopWindowGeometry::layoutClassroomWindows(embedder::WindowEngine& window, Logger& logger) {
    // Read once for both steps, because mainStep.display is an index into this very list.
    const std::vector<GeometryDisplay> displays = readDisplays();
    const ClassroomMainWindowStep mainStep = classroomMainWindowStep(displays, readWindow(window));
    logger.info(mainStep.logLine);
    // Set before the bounds: a larger minimum from an earlier layout, such as 1000×750 after
    // restoreMainWindowDefaultSize, could keep the window from shrinking to the column's width of
    // 360.
    window.control().setMinimumSize(mainStep.minimumSize);
    // Without a display there is no height to give the column: the window
    // keeps its bounds, and the training window gets the zero size below.
    if (hasArea(mainStep.mainBounds)) window.control().setBounds(mainStep.mainBounds);
    // The window system may have adjusted what was asked for.
    const ClassroomTrainingStep trainingStep = classroomTrainingStep(displays, mainStep, readWindow(window));
    logger.info(trainingStep.logLine);
    co_return trainingStep.trainingBounds;
}

QCoro::Task<void> DesktopWindowGeometry::setMainWindowMinimumSize(embedder::WindowEngine& window) {
    embedder::WindowControl& control = window.control();
    control.setMinimumSize(QSizeF(kOtherRolesMinimumWidth, kOtherRolesMinimumHeight));
    // Read after the minimum is set, as that alone may have enlarged the window. A classroom
    // column of 360×1080 becomes 400×1080 with its top left corner in place, and a window that is
    // large enough is not touched.
    const QRectF b = control.bounds();
    if (b.width() < kOtherRolesMinimumWidth || b.height() < kOtherRolesMinimumHeight)
        control.setBounds(QRectF(b.topLeft(), QSizeF(std::max(b.width(), kOtherRolesMinimumWidth),
                                                     std::max(b.height(), kOtherRolesMinimumHeight))));
    co_return;
}

QCoro::Task<void> DesktopWindowGeometry::restoreMainWindowDefaultSize(embedder::WindowEngine& window) {
    embedder::WindowControl& control = window.control();
    // The default size also becomes the minimum. A larger window shrinks to 1000×750 too; only its
    // top left corner is kept.
    control.setMinimumSize(QSizeF(kDefaultWidth, kDefaultHeight));
    control.setBounds(QRectF(control.bounds().topLeft(), QSizeF(kDefaultWidth, kDefaultHeight)));
    co_return;
}

}  // namespace app
