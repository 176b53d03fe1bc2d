#pragma once
// The screen of the route "/recording" until the review's own screens come:
// it owns the review's state holder, starts its load when it mounts and
// shows the holder's status and counts. The holder lives as long as the
// screen (a rebuild of the page keeps both); when the screen goes the holder
// is closed with its players.
//
// QML reads `state`:
//     status          "loading", "ready", "empty" or "failure"
//     totalClipCount  recordings whose players are being made
//     readyClipCount  players that are ready
//     errorMessage    the failure text ("" without one)
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "feature/components/view_controller.h"
#include "feature/parts/recording/cubit/recording_cubit.h"

namespace app {

class RecordingInterimViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording route")
    Q_PROPERTY(QObject* state READ stateObject CONSTANT)

public:
    RecordingInterimViewController(ViewServices view, RecordingParams params, RecordingCubitServices services,
                                   QObject* parent = nullptr);
    ~RecordingInterimViewController() override;

    RecordingCubit& cubit() const { return *cubit_; }
    QObject* stateObject() const { return state_; }

private:
    static QCoro::Task<void> load(ViewHandle view, std::shared_ptr<RecordingCubit> cubit);
    static QCoro::Task<void> closeCubit(std::shared_ptr<RecordingCubit> cubit);

    std::shared_ptr<RecordingCubit> cubit_;
    state::StateAdapter* state_;
};

}  // namespace app
