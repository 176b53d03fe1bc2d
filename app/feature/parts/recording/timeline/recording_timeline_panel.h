#pragma once
// The review's timeline panel: the session axis of the loaded timeline with
// one track row per participant (or the ruler and the rows "User", "Coach"
// and "Shared" when the room has no member list), a playhead at the shown
// position, and a gesture surface over the body that seeks the playback.
//
// RecordingTimelinePanelController is the screen's one controller for it
// (the panel's QML comes and goes with the controls' toggle; discard() drops
// what a closed panel was doing). QML sets bodyWidth and headerWidth and reads:
//     rows            per row {label, markerColor, labelColor, interactive,
//                     intervals: [{start, width (fractions of the track),
//                     media, text}], marks (the row's RecordingTimelineMarks)}
//     ruler, rulerTicks  [{fraction, text, edge: "first" | "last" | "middle"}]
//     labelColumnWidth, trackWidth
//     timeRangeText, totalText, legendShown, legendEntries
//     playheadX, bubbleX, bubbleText, active, seeking
// and calls tap(x), dragStart(x), dragUpdate(x), dragEnd(), dragCancel() with
// x in the body's coordinates. All four are ignored while a seek runs. A tap
// on a row's band or marker seeks through the row (to the band's start or
// the cluster's first marker); their details buttons open the network
// statistics or the configuration changes dialog.
//
// The shown position is the preview (a drag's or the running seek's target)
// when there is one, else the holder's playhead.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "feature/components/view_controller.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/timeline/recording_timeline_layout.h"
#include "feature/parts/recording/timeline/recording_timeline_marks.h"

namespace app {

class DialogService;

class RecordingTimelinePanelController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording screen")
    Q_PROPERTY(double bodyWidth READ bodyWidth WRITE setBodyWidth NOTIFY layoutChanged)
    Q_PROPERTY(double headerWidth READ headerWidth WRITE setHeaderWidth NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY layoutChanged)
    Q_PROPERTY(bool ruler READ ruler NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList rulerTicks READ rulerTicks NOTIFY layoutChanged)
    Q_PROPERTY(double labelColumnWidth READ labelColumnWidth NOTIFY layoutChanged)
    Q_PROPERTY(double trackWidth READ trackWidth NOTIFY layoutChanged)
    Q_PROPERTY(QString timeRangeText READ timeRangeText NOTIFY layoutChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY layoutChanged)
    Q_PROPERTY(bool legendShown READ legendShown NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList legendEntries READ legendEntries NOTIFY layoutChanged)
    Q_PROPERTY(double playheadX READ playheadX NOTIFY changed)
    Q_PROPERTY(double bubbleX READ bubbleX NOTIFY changed)
    Q_PROPERTY(QString bubbleText READ bubbleText NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool seeking READ seeking NOTIFY changed)

public:
    // dialogs: the window's, for the details dialogs (none: no details buttons).
    RecordingTimelinePanelController(ViewServices view, std::shared_ptr<RecordingCubit> cubit,
                                     std::function<const Translations&()> texts, DialogService* dialogs,
                                     QObject* parent = nullptr);
    ~RecordingTimelinePanelController() override;

    double bodyWidth() const { return bodyWidth_; }
    void setBodyWidth(double width);
    double headerWidth() const { return headerWidth_; }
    void setHeaderWidth(double width);

    QVariantList rows() const;
    bool ruler() const;
    QVariantList rulerTicks() const;
    double labelColumnWidth() const { return labelColumn_; }
    double trackWidth() const { return recordingTimelineTrackWidth(bodyWidth_, labelColumnWidth()); }
    QString timeRangeText() const;
    QString totalText() const;
    bool legendShown() const;
    QVariantList legendEntries() const;
    // The bands and markers of each row, in the rows' order.
    const std::vector<RecordingTimelineMarks*>& marks() const { return derived_.marks; }
    QStringList labels() const;

    // The preview or the playhead.
    RecordingPosition displayedPosition() const;
    std::optional<RecordingPosition> preview() const { return preview_; }
    bool dragging() const { return dragging_; }
    double xOf(RecordingPosition position) const;
    double playheadX() const { return xOf(displayedPosition()); }
    double bubbleX() const;
    QString bubbleText() const;
    bool active() const { return dragging_ || preview_.has_value(); }
    bool seeking() const { return seeking_; }

    // The position under a pointer at x in the body.
    RecordingPosition positionAt(double x) const;

    Q_INVOKABLE void tap(double x);
    Q_INVOKABLE void dragStart(double x);
    Q_INVOKABLE void dragUpdate(double x);
    Q_INVOKABLE void dragEnd();
    Q_INVOKABLE void dragCancel();
    // Seeks to the position clamped to the axis; dropped while a seek runs.
    // A failure shows the error toast while the panel is open.
    void commitSeek(RecordingPosition position);
    // The panel was closed: its preview, drag and seek state go; a seek
    // still running neither toasts nor touches the next panel's state.
    Q_INVOKABLE void discard();
    // The window's language changed: the labels, the column and the texts again.
    Q_INVOKABLE void refreshTexts();
    // The details dialogs of a row's band and of a cluster's markers.
    void openNetworkDetails(const RecordingEventBand& band, RecordingPosition displayedEnd, const QString& rowLabel);
    void openConfigDetails(const std::vector<RecordingConfigMarker>& markers, const QString& rowLabel);

Q_SIGNALS:
    void changed();
    void layoutChanged();

private:
    // What depends only on the timeline (and its members); rebuilt when the
    // holder's timeline changes.
    struct Derived {
        std::shared_ptr<const RecordingTimeline> timeline;
        RecordingTimelineRows rows;
        std::vector<std::vector<RecordingTimelineInterval>> intervals;  // per row
        std::vector<RecordingTimelineRulerTick> ticks;
        RecordingTimelineLegendValues legend;
        std::vector<RecordingTimelineMarks*> marks;  // per row, children of the controller
    };
    void rederive();
    // The label column for the labels, body width and text scale.
    void measure();
    RecordingPosition axis() const;
    // The label of the row at index in the window's language.
    QString rowLabelAt(std::size_t index) const;
    static QCoro::Task<void> seekTo(ViewHandle view, std::shared_ptr<RecordingCubit> cubit, RecordingPosition target,
                                    std::function<void(bool failed)> done);
    static QCoro::Task<void> showNetworkDetails(ViewHandle view, DialogService* dialogs, RecordingEventBand band,
                                                RecordingPosition displayedEnd, QString rowLabel,
                                                std::shared_ptr<const RecordingTimeline> timeline);
    static QCoro::Task<void> showConfigDetails(ViewHandle view, DialogService* dialogs,
                                               std::vector<RecordingConfigMarker> markers, QString rowLabel,
                                               std::shared_ptr<const RecordingTimeline> timeline);

    std::shared_ptr<RecordingCubit> cubit_;
    std::function<const Translations&()> texts_;
    DialogService* dialogs_;
    Derived derived_;
    double bodyWidth_ = 0;
    double headerWidth_ = 0;
    double labelColumn_ = kTimelineLabelColumnMin;
    std::optional<RecordingPosition> preview_;
    bool seeking_ = false;
    bool dragging_ = false;
    int session_ = 0;  // counts discard(): a seek of an earlier panel leaves this one alone
    state::Subscription states_;
    async::LifeToken life_;  // last: ends first
};

}  // namespace app
