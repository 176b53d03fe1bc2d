#pragma once
// A timed transition on its window's clock: `progress` is the fraction of
// `duration` that has passed on the window's async::Scheduler since start(),
// so on virtual time it moves only when the test advances time. Every
// transition that a test times (dialog fades, ellipsis, highlights, slides)
// runs on one of these; QML animators only drive untimed spinners.
//
//     WindowAnimation { id: fade; duration: 220; easing: Easing.OutCubic }
//     opacity: fade.value
//     Component.onCompleted: fade.start()
//
// Time source, decided at each start():
//  - a scheduler given in C++ (constructor or setScheduler), else
//  - the window's scheduler: ViewServices::of(*qmlEngine(this)), else
//  - when the engine carries no services (or there is no engine), a real
//    scheduler kept per engine (one per process without an engine).
//
// While running it ticks every 16 ms (and once exactly at the end of each
// run) and announces `progress`/`value`; reading `progress` between ticks
// gives the exact fraction at the clock's current time. With `loops` runs
// (-1: forever) the progress starts again at each run; after the last one it
// stays at the end (1, or 0 when `reversed`), `running` turns false and
// finished() is emitted once. stop() freezes progress where it is and emits
// nothing. When the window's context closes the animation stops.
#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

#include "async/async.h"
#include "async/life_token.h"

namespace app {

class WindowAnimation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(int loops READ loops WRITE setLoops NOTIFY loopsChanged)
    Q_PROPERTY(int easing READ easing WRITE setEasing NOTIFY easingChanged)
    Q_PROPERTY(bool reversed READ reversed WRITE setReversed NOTIFY reversedChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qreal value READ value NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit WindowAnimation(QObject* parent = nullptr);
    // On a given scheduler, which must outlive the animation.
    explicit WindowAnimation(async::Scheduler& scheduler, QObject* parent = nullptr);
    ~WindowAnimation() override;

    int duration() const { return duration_; }
    void setDuration(int ms);
    int loops() const { return loops_; }
    void setLoops(int loops);
    int easing() const { return easing_; }
    void setEasing(int type);
    bool reversed() const { return reversed_; }
    void setReversed(bool reversed);

    // Linear fraction of the current run, 0..1 (1 → 0 when reversed).
    qreal progress() const;
    // progress() through the easing curve.
    qreal value() const;
    bool running() const { return running_; }

    // The scheduler used from the next start() on (null: find it again).
    void setScheduler(async::Scheduler* scheduler);

    // Starts from the beginning; does nothing while running.
    Q_INVOKABLE void start();
    // Stops where it is, without finished().
    Q_INVOKABLE void stop();
    // Stops and starts from the beginning.
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void durationChanged();
    void loopsChanged();
    void easingChanged();
    void reversedChanged();
    void progressChanged();
    void runningChanged();
    void finished();

private:
    struct Source;
    bool resolveSource();
    std::int64_t now() const;
    // Fraction for an elapsed time (micros), and whether the runs are over.
    qreal fractionAt(std::int64_t elapsed, bool* over) const;
    void schedule();
    void tick();
    void cancelTimer();

    int duration_ = 250;
    int loops_ = 1;
    int easing_ = QEasingCurve::Linear;
    bool reversed_ = false;

    async::Scheduler* given_ = nullptr;
    std::unique_ptr<Source> source_;
    async::TimerId timer_ = 0;
    bool running_ = false;
    std::int64_t startMicros_ = 0;
    qreal stoppedProgress_ = 0;
    async::LifeToken life_;
};

}  // namespace app
