/*
 * Works out the settings dialog's form and box from the window size and follows them for QML. Both
 * size setters end in update, which recomputes the whole geometry and stops if it equals the
 * stored one.
 */
#include "feature/parts/settings/view/settings_dialog_geometry.h"

#include <algorithm>

#include "feature/packages/settings_screen/settings_screen_scope.h"

namespace app {

namespace {

// clamp with the minimum winning when the bounds cross.
double atLeastAtMost(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

}  // namespace

SettingsDialogGeometry settingsDialogGeometry(double width, double height) {
    if (width < kSettingsDialogPhoneBelowWidth) return {true, QRectF(0, 0, width, height)};
    // A 1000 × 500 window gives a box of 900 × 452 at (50, 24). A 600 × 300 one gives 552 × 360 at
    // (24, -30), past the window's top and bottom.
    const double boxWidth = atLeastAtMost(width - 2 * kSettingsDialogInset, 320, 900);
    const double boxHeight = atLeastAtMost(height - 2 * kSettingsDialogInset, 360, 640);
    return {false, QRectF((width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight)};
}

SettingsDialogForm::SettingsDialogForm(QObject* parent) : QObject(parent) {}

void SettingsDialogForm::setWindowWidth(qreal width) {
    if (width == width_) return;
    width_ = width;
    update();
}

void SettingsDialogForm::setWindowHeight(qreal height) {
    if (height == height_) return;
    height_ = height;
    update();
}

void SettingsDialogForm::setScope(SettingsScreenScope* scope) {
    if (scope == scope_) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
}

void SettingsDialogForm::update() {
    const SettingsDialogGeometry next = settingsDialogGeometry(width_, height_);
    if (next == geometry_) return;
    const bool flips = next.phone != geometry_.phone;
    // Stored before any signal goes out, so that handlers read the new form and box.
    geometry_ = next;
    if (flips) {
        // The form that goes lets go of its holder before the next one is made.
        if (SettingsScreenScope* going = scope_.data()) going->closeDeviceCubit();
        // Must come before phoneChanged: the next form sets its own scope when that signal creates
        // it, and clearing later would wipe that out.
        setScope(nullptr);
    }
    Q_EMIT geometryChanged();
    if (flips) Q_EMIT phoneChanged();
}

}  // namespace app
