/*
 * Works out where a tip bubble and its arrow go, and keeps the bubble's open state with a timer
 * that closes it. toggle() leads to openNow() or close(); the timer calls the same close(), so
 * every way of closing stops the timer and emits at most one change.
 */
#include "feature/parts/settings/controls/settings_tip_button.h"

#include <algorithm>
#include <utility>

namespace app {

SettingsTipBubblePlacement settingsTipBubblePlacement(double buttonCentreX, double screenWidth, double screenHeight,
                                                      double buttonTop) {
    SettingsTipBubblePlacement out;
    // The right margin first, then the left one, so that the left margin wins
    // where both cannot be kept (never a clamp whose bounds cross).
    const double rightmost = screenWidth - kSettingsTipBubbleWidth - kSettingsTipBubbleMargin;
    // On a 400 wide screen rightmost is 102: a button at 200 gives left 57, one at 380 would give
    // 237 and is held at 102. On a 300 wide screen rightmost is 2, and the margin of 12 wins.
    out.left = std::max(kSettingsTipBubbleMargin,
                        std::min(buttonCentreX - kSettingsTipBubbleWidth / 2, rightmost));
    // With left 102, a button at 380 puts the arrow at 269; one at 395 would put it at 284 and is
    // held at 277.
    out.arrowLeft = std::clamp(buttonCentreX - out.left - kSettingsTipArrowWidth / 2, kSettingsTipArrowMinLeft,
                               kSettingsTipArrowMaxLeft);
    out.bottom = screenHeight - buttonTop + kSettingsTipBubbleGap;
    return out;
}

SettingsTipButtonController::SettingsTipButtonController(QObject* parent) : ViewController(parent) {}

SettingsTipButtonController::SettingsTipButtonController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {}

// The timer's callback captures `this`, so it must not fire once the controller is being
// destroyed.
SettingsTipButtonController::~SettingsTipButtonController() { autoClose_.stop(); }

void SettingsTipButtonController::toggle() {
    if (open_) {
        close();
    } else {
        openNow();
    }
}

void SettingsTipButtonController::openNow() {
    autoClose_.stop();
    open_ = true;
    autoClose_.start(services(), kAutoClose, [this] { close(); });
    Q_EMIT openChanged();
}

void SettingsTipButtonController::close() {
    // Stopped before the open check, so no timer is left pending even when the bubble is already
    // closed.
    autoClose_.stop();
    if (!open_) return;
    open_ = false;
    Q_EMIT openChanged();
}

QVariantMap SettingsTipButtonController::placement(double buttonCentreX, double screenWidth, double screenHeight,
                                                   double buttonTop) const {
    const SettingsTipBubblePlacement p =
        settingsTipBubblePlacement(buttonCentreX, screenWidth, screenHeight, buttonTop);
    return {{QStringLiteral("left"), p.left},
            {QStringLiteral("arrowLeft"), p.arrowLeft},
            {QStringLiteral("bottom"), p.bottom}};
}

}  // namespace app
