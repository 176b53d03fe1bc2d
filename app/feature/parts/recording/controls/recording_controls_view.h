#pragma once
// The transport bar of a ready review: the shown and the total time around a
// seek slider, play or pause, mute and the speed menu. Every button runs an
// operation of the review's state holder and turns its failure into an error
// toast; the slider seeks once it is released.
//
// QML reads:
//     positionText, durationText   "HH:MM:SS" of the shown position and the total
//     sliderTo                     the slider's end (the total; 1 when it is 0 or less)
//     sliderValue                  the shown position clamped to 0 .. total
//     seeking                      a seek started by the slider runs (input ignored)
//     playing, muted               what the play and mute buttons show
// and calls beginDrag/moveDrag/release with slider values and the buttons'
// togglePlayback/toggleMuted/setPlaybackRate.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "feature/components/view_controller.h"
#include "feature/parts/recording/cubit/recording_cubit.h"

namespace app {

// Whole hours with at least two digits, then minutes and seconds in two
// digits each; fractions of a second are dropped ("01:02:05" for 3725.9 s).
QString formatRecordingPlaybackTime(double milliseconds);

class RecordingControlsController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording screen")
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(double sliderTo READ sliderTo NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(bool seeking READ seeking NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)

public:
    RecordingControlsController(ViewServices view, std::shared_ptr<RecordingCubit> cubit,
                                std::function<const Translations&()> texts, QObject* parent = nullptr);
    ~RecordingControlsController() override;

    // The timeline's duration in whole milliseconds (0 without a timeline).
    double total() const;
    // The drag value, else the pending seek value, else the playhead.
    double shownPosition() const;
    std::optional<double> dragValue() const { return drag_; }
    std::optional<double> pendingSeek() const { return pending_; }

    QString positionText() const;
    QString durationText() const { return formatRecordingPlaybackTime(total()); }
    double sliderTo() const;
    double sliderValue() const;
    bool seeking() const { return seeking_; }
    bool playing() const { return cubit_->state().isPlaying; }
    bool muted() const { return cubit_->state().isMuted; }

    // The slider: a drag starts at value, follows it, and seeks where it is
    // released. Ignored while a seek runs.
    Q_INVOKABLE void beginDrag(double value);
    Q_INVOKABLE void moveDrag(double value);
    Q_INVOKABLE void release(double value);

    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void toggleMuted();
    Q_INVOKABLE void setPlaybackRate(double rate);

    Q_INVOKABLE static QString formatPlaybackTime(double milliseconds) {
        return formatRecordingPlaybackTime(milliseconds);
    }

Q_SIGNALS:
    void changed();

private:
    using Operation = std::function<QCoro::Task<void>(RecordingCubit&)>;
    using FailureText = QString (*)(const Translations&);
    // Runs the operation; a failure becomes the error toast while the bar is shown.
    void runGuarded(Operation operation, FailureText failure);
    static QCoro::Task<void> guarded(ViewHandle view, std::shared_ptr<RecordingCubit> cubit, Operation operation,
                                     std::function<const Translations&()> texts, FailureText failure);
    static QCoro::Task<void> seekTo(ViewHandle view, std::shared_ptr<RecordingCubit> cubit,
                                    RecordingPosition target, std::function<const Translations&()> texts,
                                    std::function<void()> done);

    std::shared_ptr<RecordingCubit> cubit_;
    std::function<const Translations&()> texts_;
    std::optional<double> drag_;
    std::optional<double> pending_;
    bool seeking_ = false;
    state::Subscription states_;
    async::LifeToken life_;  // last: ends first
};

}  // namespace app
