#pragma once
// One pointer's gesture on the phone layouts' touch layers (the scrims over
// the content, the collapsed toolbar and its arrow): a tap, or a drag that
// starts once the pointer has moved more than kDragSlop from where it was
// pressed, along either axis, and ends with a vertical velocity.
//
// PhoneTouchGesture is the rule on explicit times; PhoneTouchTracker feeds it
// from QML on the window's clock (virtual in tests):
//
//     MouseArea {
//         PointHandler {
//             onActiveChanged: active ? tracker.press(point.position) : tracker.release(point.position)
//             onPointChanged: if (active) tracker.move(point.position)
//             onCanceled: tracker.cancel()
//         }
//     }
//     PhoneTouchTracker { id: tracker; onTapped: ...; onDragStarted: ...; onDragEnded: (v) => ... }
//
// The end velocity is the least-squares slope of the vertical position over
// the samples of the last kVelocityWindow (press, moves, release), in
// logical pixels per second; 0 with fewer than two samples or no time
// between them.
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "feature/components/view_controller.h"

namespace app {

class PhoneTouchGesture {
public:
    // How far a pointer moves before its gesture is a drag.
    static constexpr double kDragSlop = 18;
    static constexpr std::chrono::milliseconds kVelocityWindow{100};

    struct End {
        // Released without having become a drag.
        bool tap = false;
        bool drag = false;
        // Pixels per second; negative is upwards.
        double velocityY = 0;
    };

    // Starts a gesture; one still running is dropped.
    void press(QPointF at, std::int64_t steadyMicros);
    // True for the move that makes the gesture a drag (once per gesture).
    bool move(QPointF at, std::int64_t steadyMicros);
    // The end of the running gesture; none when none runs.
    std::optional<End> release(QPointF at, std::int64_t steadyMicros);
    // Drops the running gesture: it ends as nothing.
    void cancel();
    bool active() const { return active_; }

private:
    struct Sample {
        std::int64_t micros;
        double y;
    };
    void record(QPointF at, std::int64_t micros);
    double velocityY() const;

    bool active_ = false;
    bool dragging_ = false;
    QPointF pressedAt_;
    std::vector<Sample> samples_;
};

class PhoneTouchTracker : public ViewController {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PhoneTouchTracker(QObject* parent = nullptr);
    explicit PhoneTouchTracker(ViewServices services, QObject* parent = nullptr);

    Q_INVOKABLE void press(QPointF at);
    Q_INVOKABLE void move(QPointF at);
    Q_INVOKABLE void release(QPointF at);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void tapped();
    void dragStarted();
    void dragEnded(double velocityY);

private:
    // The window's steady time; 0 once the window has gone.
    std::int64_t now() const;

    PhoneTouchGesture gesture_;
};

}  // namespace app
