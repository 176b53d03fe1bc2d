#pragma once
// The settings' tip button: an info icon that opens a bubble with its text
// above itself (SettingsTipButton.qml). Where the bubble goes is pure
// geometry (settingsTipBubblePlacement); whether it is open and when it
// closes on its own is SettingsTipButtonController.
//
// Placement, for a button whose centre is at x = c on a screen W × H whose
// top is at `buttonTop`:
//     left       = 12 from the left edge at the least, else c − 143 when the
//                  bubble (286 wide) then keeps 12 from the right edge, else
//                  W − 298; on screens under 310 wide both margins cannot be
//                  kept and the left one wins
//     arrowLeft  = c − left − 9 (the arrow, 18 wide, centred under c), kept
//                  within 9..277
//     bottom     = H − buttonTop + 10: the bubble's bottom edge 10 above the
//                  button's top, as a distance from the screen's bottom
#include <QObject>
#include <chrono>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "feature/components/view_controller.h"
#include "feature/components/view_ticker.h"

namespace app {

inline constexpr double kSettingsTipBubbleWidth = 286;
inline constexpr double kSettingsTipBubbleMargin = 12;
inline constexpr double kSettingsTipArrowWidth = 18;
inline constexpr double kSettingsTipArrowMinLeft = 9;
inline constexpr double kSettingsTipArrowMaxLeft = 277;
inline constexpr double kSettingsTipBubbleGap = 10;

struct SettingsTipBubblePlacement {
    double left = 0;
    double arrowLeft = 0;
    double bottom = 0;

    bool operator==(const SettingsTipBubblePlacement&) const = default;
};

SettingsTipBubblePlacement settingsTipBubblePlacement(double buttonCentreX, double screenWidth, double screenHeight,
                                                      double buttonTop);

// Open or closed, and the 3-second auto-close on the window's scheduler.
//     toggle()  opens when closed (restarting the 3 s), closes when open
//     close()   closes (the timer goes with it); nothing when closed
// Its view draws the bubble while `open`, and removes it on its own
// disposal (the timer goes with the controller).
class SettingsTipButtonController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    static constexpr std::chrono::milliseconds kAutoClose{3000};

    explicit SettingsTipButtonController(QObject* parent = nullptr);
    explicit SettingsTipButtonController(ViewServices services, QObject* parent = nullptr);
    ~SettingsTipButtonController() override;

    bool isOpen() const { return open_; }
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();

    // {left, arrowLeft, bottom} of settingsTipBubblePlacement.
    Q_INVOKABLE QVariantMap placement(double buttonCentreX, double screenWidth, double screenHeight,
                                      double buttonTop) const;

Q_SIGNALS:
    void openChanged();

private:
    void openNow();

    bool open_ = false;
    ViewTicker autoClose_;
};

}  // namespace app
