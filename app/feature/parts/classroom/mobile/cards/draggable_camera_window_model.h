#pragma once
// Where the phone's floating participant window sits and how it moves
// (ClassroomOngoingScreenViewForPhone.qml): its size for the screen's
// orientation, its docking edge, the user's drags of the window and of the
// edge handle, the glide to the nearer edge after a drag, expanding and
// collapsing.
//
// The box is the whole screen (width x height); the safe-area insets only
// move the first position (80 below the top inset) and the lowest one (8
// above the bottom inset). Until the first drag, dock or
// expand there is no stored position and the window sits at the right edge,
// 80 below the top inset; every position read is clamped into the box.
//
// Docking glides for 260 ms, ease-out cubic, on the `glide` animation (the
// window's clock); a drag moves without animation and stops a glide.
// All on the window's thread.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "feature/components/kit/paint/window_animation.h"

namespace app {

// The participant card's size: 160 x 100 on a landscape screen, else 100 x 160.
QSizeF phoneScreenCameraViewSize(bool landscape);
// The window's size: the card plus 23.5 across and 30 down.
QSizeF phoneScreenCardsViewSize(bool landscape);
// The collapse button's and the handle's offset below the window's top.
double phoneScreenCollapseButtonTopOffset(bool landscape);

class DraggableCameraWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY changed)
    Q_PROPERTY(double screenHeight READ screenHeight WRITE setScreenHeight NOTIFY changed)
    Q_PROPERTY(double topInset READ topInset WRITE setTopInset NOTIFY changed)
    Q_PROPERTY(double bottomInset READ bottomInset WRITE setBottomInset NOTIFY changed)
    // The window is expanded (false: collapsed to the edge handle).
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    // Runs the dock glide; set once (QML) or given in C++.
    Q_PROPERTY(app::WindowAnimation* glide READ glide WRITE setGlide NOTIFY changed)

    Q_PROPERTY(bool landscape READ landscape NOTIFY changed)
    Q_PROPERTY(QSizeF cameraSize READ cameraSize NOTIFY changed)
    Q_PROPERTY(double cardsWidth READ cardsWidth NOTIFY changed)
    Q_PROPERTY(double cardsHeight READ cardsHeight NOTIFY changed)
    Q_PROPERTY(double collapseOffset READ collapseOffset NOTIFY changed)
    // Where the window is drawn: the current position, or on its way there
    // while gliding.
    Q_PROPERTY(double x READ x NOTIFY moved)
    Q_PROPERTY(double y READ y NOTIFY moved)
    Q_PROPERTY(bool isDockedLeft READ isDockedLeft NOTIFY changed)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY changed)

public:
    explicit DraggableCameraWindowModel(QObject* parent = nullptr);

    double screenWidth() const { return width_; }
    void setScreenWidth(double width);
    double screenHeight() const { return height_; }
    void setScreenHeight(double height);
    double topInset() const { return topInset_; }
    void setTopInset(double inset);
    double bottomInset() const { return bottomInset_; }
    void setBottomInset(double inset);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    WindowAnimation* glide() const { return glide_; }
    void setGlide(WindowAnimation* glide);

    bool landscape() const { return width_ > height_; }
    QSizeF cameraSize() const { return phoneScreenCameraViewSize(landscape()); }
    double cardsWidth() const { return phoneScreenCardsViewSize(landscape()).width(); }
    double cardsHeight() const { return phoneScreenCardsViewSize(landscape()).height(); }
    double collapseOffset() const { return phoneScreenCollapseButtonTopOffset(landscape()); }
    double maxLeft() const;
    double defaultTop() const { return topInset_ + 80; }
    double minTop() const { return 10; }
    double maxTop() const;
    // The stored position (the first one when none) clamped into the box.
    QPointF currentPosition() const;
    double x() const { return drawn().x(); }
    double y() const { return drawn().y(); }
    bool isDockedLeft() const { return dockedLeft_; }
    bool isDragging() const { return dragging_; }
    // The glide's length in ms: 0 while the window follows a finger.
    int animationDuration() const { return animationDuration_; }

    // A pan on the expanded window.
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void updateDragging(double dx, double dy);
    Q_INVOKABLE void endDragging();
    // To the edge nearer the window's centre (a window centred on the
    // screen goes right), gliding; also what a cancelled pan does.
    Q_INVOKABLE void dockToNearestSide();
    // A vertical drag on the handle: only the top moves, nothing docks.
    Q_INVOKABLE void startTriggerDragging();
    Q_INVOKABLE void updateTriggerDragging(double dy);
    // While collapsed: to the docked edge at the current top at once, then
    // expandRequested().
    Q_INVOKABLE void expand();
    // While expanded: collapseRequested().
    Q_INVOKABLE void collapse();
    // The end of a horizontal drag on the handle with this velocity (px/s):
    // faster than 300 into the screen expands. True when it did.
    Q_INVOKABLE bool handleFling(double velocity);

Q_SIGNALS:
    void changed();
    void moved();
    void expandRequested();
    void collapseRequested();

private:
    void setBox(double& member, double value);
    QPointF drawn() const;
    void setPosition(QPointF position);

    double width_ = 0;
    double height_ = 0;
    double topInset_ = 0;
    double bottomInset_ = 0;
    bool expanded_ = true;
    std::optional<QPointF> position_;
    bool dockedLeft_ = false;
    bool dragging_ = false;
    int animationDuration_ = 0;
    QPointF glideFrom_;
    QPointer<WindowAnimation> glide_;
};

}  // namespace app
