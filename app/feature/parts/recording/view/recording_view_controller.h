#pragma once
// The screen of a recording review (RecordingView.qml): it owns the review's
// state holder, starts its load at mount without waiting for it and closes it
// (with its players) when the screen goes. The route's factory makes it once
// per page; a rebuild of the page (a language change) keeps it, its holder
// and its position.
//
// QML reads `state` (the holder, through an adapter):
//     status          "loading", "ready", "empty" or "failure"
//     ready           status "ready" with a timeline
//     totalClipCount  recordings whose players are being made
//     errorMessage    the failure text ("" without one)
//     roomId          the room id of the first of the timeline's resources
//                     that has one ("" when none does or without a timeline)
//     resources       the timeline's resources (0 without a timeline)
// `bizId`, `ready` (the ready view's controller), `controls` (the
// transport bar's controller) and `timeline` (the timeline panel's
// controller), and calls:
//     tapTitle()      the header's hidden trigger: taps on the title within
//                     2 s of the previous one count up (2 s exactly still
//                     counts), a later one starts again at 1; the fifth opens
//                     the debug panel with the resources of that moment
//     copyId(text)    the text onto the clipboard, then "Copied to clipboard"
//     leave()         the leave confirmation (recording_leave.h)
//     reload()        the holder's initialize, not waited for
//     jumpBy(ms)      the arrow keys' jumps, not waited for; a failure goes
//                     to the window's uncaught-error path
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/controls/recording_controls_view.h"
#include "feature/parts/recording/ready/recording_ready_view.h"
#include "feature/parts/recording/timeline/recording_timeline_panel.h"
#include "feature/parts/recording/view/recording_leave.h"

namespace app {

// The title taps that open the debug panel.
class RecordingTitleTaps {
public:
    static constexpr std::int64_t kWindowMicros = 2'000'000;
    static constexpr int kTapsToOpen = 5;

    // A tap at `nowMicros`; true when it is the one that opens the panel
    // (the count starts again).
    bool tap(std::int64_t nowMicros);
    int count() const { return count_; }

private:
    int count_ = 0;
    std::optional<std::int64_t> last_;
};

class RecordingViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording route")
    Q_PROPERTY(QObject* state READ stateObject CONSTANT)
    Q_PROPERTY(QString bizId READ bizId CONSTANT)
    Q_PROPERTY(QObject* ready READ ready CONSTANT)
    Q_PROPERTY(QObject* controls READ controls CONSTANT)
    Q_PROPERTY(QObject* timeline READ timeline CONSTANT)

public:
    RecordingViewController(ViewServices view, RecordingParams params, RecordingCubitServices cubit,
                            RecordingLeaveServices leave, QObject* parent = nullptr);
    ~RecordingViewController() override;

    RecordingCubit& cubit() const { return *cubit_; }
    QObject* stateObject() const { return state_; }
    QString bizId() const { return QString::fromStdString(cubit_->params().bizId); }
    // The ready view's controller, mounted with the screen.
    QObject* ready() const { return ready_; }
    // The transport bar's controller, mounted with the screen.
    QObject* controls() const { return controls_; }
    // The timeline panel's controller, mounted with the screen.
    RecordingTimelinePanelController* timeline() const { return timeline_; }

    Q_INVOKABLE void tapTitle();
    Q_INVOKABLE void copyId(const QString& text);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void jumpBy(int milliseconds);

private:
    static QCoro::Task<void> load(ViewHandle view, std::shared_ptr<RecordingCubit> cubit);
    static QCoro::Task<void> closeCubit(std::shared_ptr<RecordingCubit> cubit);
    static QCoro::Task<void> jump(ViewHandle view, std::shared_ptr<RecordingCubit> cubit,
                                  std::chrono::milliseconds delta);
    static QCoro::Task<void> openPanel(ViewHandle view, DialogService* dialogs, RecordingParams params,
                                       std::vector<RecordingResource> resources, const LocaleSettings* locale);

    std::shared_ptr<RecordingCubit> cubit_;
    RecordingLeaveServices leave_;
    RecordingTitleTaps taps_;
    RecordingReadyViewController* ready_;
    RecordingControlsController* controls_;
    RecordingTimelinePanelController* timeline_;
    state::StateAdapter* state_;
};

// The screen of an unusable link (RecordingErrorView.qml): no holder, only
// the way out through the leave confirmation.
class RecordingErrorViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording route")

public:
    RecordingErrorViewController(ViewServices view, RecordingLeaveServices leave, QObject* parent = nullptr);
    ~RecordingErrorViewController() override;

    Q_INVOKABLE void leave();

private:
    RecordingLeaveServices leave_;
};

}  // namespace app
