#pragma once
// The clock card's logic (ClassroomPrepareClockCard.qml): how much of a
// started training has been used and how long it is, as "MM : SS" texts.
//
//     ClockCardModel {
//         scope: card.scope             // the server's time; none: the window's clock
//         startTime: card.startTime     // ms since the epoch, or undefined
//         endTime: card.endTime         // ms since the epoch, or undefined
//         totalDurationMs: card.totalDuration
//     }
//
// `now` is read from the scope's server clock at mount (and when the scope
// changes). Without a scope the window's own clock is read: the one the
// server clock runs on until the first server answer sets it.
//
//     hasEnded     start and end are both known, start < end and now ≥ end
//     elapsedText  end − start once ended; 0 without a start; now − start
//                  once the start has passed; 0 before it (clock skew)
//     totalText    totalDurationMs
//
// The clock: while not ended, a 1-s timer on the window's scheduler reads
// `now` anew on every tick; it is stopped whenever hasEnded changes (and
// armed again when it changes back) and when the card goes. Once ended the
// card stays at the full length with no timer.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "feature/components/view_controller.h"
#include "feature/components/view_ticker.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

// A duration as the clock card shows it: the whole minutes (not wrapped at
// 60, at least two digits), " : " and the seconds within the minute (two
// digits). A negative duration reads "00 : 00".
QString formatClockDuration(std::int64_t ms);

class ClockCardModel : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomFrameScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QVariant startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QVariant endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(double totalDurationMs READ totalDurationMs WRITE setTotalDurationMs NOTIFY totalDurationMsChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY clockChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalDurationMsChanged)
    Q_PROPERTY(bool hasEnded READ hasEnded NOTIFY clockChanged)

public:
    static constexpr std::int64_t kTickMs = 1000;

    // Created by QML: the services installed on its engine.
    explicit ClockCardModel(QObject* parent = nullptr);
    // Created in C++ (tests): its window's services; mount() when complete.
    explicit ClockCardModel(ViewServices services, QObject* parent = nullptr);
    ~ClockCardModel() override;

    ClassroomFrameScope* scope() const { return scope_; }
    void setScope(ClassroomFrameScope* scope);

    // A time reads as a number of ms since the epoch; anything else
    // (undefined, null, not a finite number) as none.
    QVariant startTime() const { return variantOf(startMs_); }
    void setStartTime(const QVariant& ms);
    QVariant endTime() const { return variantOf(endMs_); }
    void setEndTime(const QVariant& ms);
    double totalDurationMs() const { return totalMs_; }
    void setTotalDurationMs(double ms);

    bool hasEnded() const;
    std::int64_t elapsedMs() const;
    QString elapsedText() const { return formatClockDuration(elapsedMs()); }
    QString totalText() const;
    // Whether the 1-s timer runs.
    bool ticking() const { return clock_.running(); }

Q_SIGNALS:
    void scopeChanged();
    void startTimeChanged();
    void endTimeChanged();
    void totalDurationMsChanged();
    // `now` or a time changed: elapsedText and hasEnded may read otherwise.
    void clockChanged();

private:
    void init();
    static QVariant variantOf(const std::optional<std::int64_t>& ms);
    static std::optional<std::int64_t> msOf(const QVariant& value);
    std::int64_t readNow() const;
    void setNow(std::int64_t now);
    void tick();
    void setTime(std::optional<std::int64_t>& time, const QVariant& ms, void (ClockCardModel::*changed)());

    QPointer<ClassroomFrameScope> scope_;
    std::optional<std::int64_t> startMs_;
    std::optional<std::int64_t> endMs_;
    double totalMs_ = 0;
    std::int64_t nowMs_ = 0;
    ViewTicker clock_;
};

}  // namespace app
