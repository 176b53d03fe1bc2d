#pragma once
// Whether a scrolled text has been read to its end: the text fits without
// scrolling (its maximum scroll extent is not positive), or the scroll
// offset came within kTolerance px of that maximum. Once reached it stays
// reached, and update() says so exactly once.
//
// ScrollEndDetector is the rule itself; ScrollEndWatch is the same for QML,
// fed by a Flickable's scroll and size changes:
//
//     ScrollEndWatch { id: watch }
//     ... if (watch.update(flick.contentY - flick.originY, flick.contentHeight - flick.height)) view.reachedEnd()
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

class ScrollEndDetector {
public:
    static constexpr double kTolerance = 4;

    // Feeds the scroll offset and the maximum scroll extent (both in px);
    // true only on the call that first finds the end.
    bool update(double offset, double maxExtent);
    bool reachedEnd() const { return reached_; }

private:
    bool reached_ = false;
};

class ScrollEndWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reachedEnd READ reachedEnd NOTIFY reachedEndChanged)

public:
    explicit ScrollEndWatch(QObject* parent = nullptr) : QObject(parent) {}

    bool reachedEnd() const { return detector_.reachedEnd(); }
    // ScrollEndDetector::update.
    Q_INVOKABLE bool update(qreal offset, qreal maxExtent);

Q_SIGNALS:
    void reachedEndChanged();

private:
    ScrollEndDetector detector_;
};

}  // namespace app
