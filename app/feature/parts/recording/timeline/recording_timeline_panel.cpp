/*
 * Turns the cubit's timeline into the rows, ticks and legend values that QML draws, and turns
 * pointer input on the track into playback seeks. rederive() builds the timeline-dependent data in
 * one go, and the getters then combine it with the measured label column and the current texts.
 * Two signals split the updates: layoutChanged for what depends on timeline, widths or language,
 * changed for the playhead and gesture state. Taps, finished drags and the row marks all end in
 * commitSeek(), which lets one seek run at a time and shows its target until the seek reports
 * back.
 */
#include "feature/parts/recording/timeline/recording_timeline_panel.h"

#include <QColor>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/timeline/recording_config_changes.h"
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace app {

namespace {

constexpr double kBubbleWidth = 80;

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }

}  // namespace

RecordingTimelinePanelController::RecordingTimelinePanelController(ViewServices view,
                                                                   std::shared_ptr<RecordingCubit> cubit,
                                                                   std::function<const Translations&()> texts,
                                                                   DialogService* dialogs, QObject* parent)
    : ViewController(std::move(view), parent), cubit_(std::move(cubit)), texts_(std::move(texts)), dialogs_(dialogs) {
    // Fills derived_ before subscribing, so the getters have rows from the start and the listener
    // has a timeline to compare with.
    rederive();
    states_ = cubit_->listen([this](const RecordingCubitState& s) {
        // Compares pointers, not contents: a state that carries the same timeline object only
        // moves the playhead, and the rows and their marks stay as they are. rederive() reads the
        // timeline from the cubit rather than from s.
        if (s.timeline != derived_.timeline) {
            rederive();
            Q_EMIT layoutChanged();
        }
        // Sent for each state, because the playhead follows currentPosition even when the timeline
        // stays the same.
        Q_EMIT changed();
    });
}

RecordingTimelinePanelController::~RecordingTimelinePanelController() {
    // The subscription goes first, so no state callback can reach a controller that is being torn
    // down.
    states_.cancel();
    unmount();
}

void RecordingTimelinePanelController::rederive() {
    // Everything is built in a local and moved into derived_ at the end. Without a timeline the
    // local stays empty, which clears the rows, ticks and marks of the previous one.
    Derived d;
    d.timeline = cubit_->state().timeline;
    if (d.timeline) {
        d.rows = buildRecordingTimelineRows(*d.timeline, d.timeline->users());
        // One entry per row in the rows' order: rows() reads intervals[i] and marks[i] by the
        // row's index without a bounds check, so all three vectors must stay the same length.
        for (const RecordingTimelineRow& row : d.rows.rows)
            d.intervals.push_back(buildRecordingTimelineIntervals(row.clips, d.timeline->duration()));
        if (d.rows.ruler) d.ticks = buildRecordingTimelineRulerTicks(d.timeline->startTime(), d.timeline->endTime());
        d.legend = recordingTimelineLegendValues(*d.timeline, d.timeline->users());
        for (std::size_t i = 0; i < d.rows.rows.size(); ++i) {
            const RecordingTimelineRow& row = d.rows.rows[i];
            RecordingTimelineMarksRow marks;
            marks.bands = row.bands;
            marks.markers = row.markers;
            marks.startTime = d.timeline->startTime();
            marks.axisLength = d.timeline->duration();
            marks.lastMediaEnd = recordingTimelineLastMediaEnd(d.intervals[i], d.timeline->duration());
            // A row that is not interactive keeps all three callbacks empty, so its bands and
            // markers offer neither a seek nor details.
            if (row.interactive) {
                // The marks are the controller's children: they never outlive it.
                marks.seek = [this](RecordingPosition position) { commitSeek(position); };
                if (dialogs_) {
                    // Captures the row's index instead of its label, so the label is looked up in
                    // the language in use when the details are opened.
                    marks.networkDetails = [this, i](const RecordingEventBand& band, RecordingPosition end) {
                        openNetworkDetails(band, end, rowLabelAt(i));
                    };
                    marks.configDetails = [this, i](const std::vector<RecordingConfigMarker>& markers) {
                        openConfigDetails(markers, rowLabelAt(i));
                    };
                }
            }
            auto* item = new RecordingTimelineMarks(texts_, this);
            item->setRow(std::move(marks));
            d.marks.push_back(item);
        }
    }
    // QML may still hold the old rows' marks until it reads the new rows.
    for (RecordingTimelineMarks* old : derived_.marks) old->deleteLater();
    // Must come before measure(), which reads the new rows through labels().
    derived_ = std::move(d);
    measure();
}

void RecordingTimelinePanelController::measure() {
    labelColumn_ = resolveRecordingTimelineLabelColumnWidth(labels(), bodyWidth_, 1);
}

// The unchanged width returns early and emits nothing. A new one changes the track width too, so
// the playhead and bubble move and both signals are needed.
void RecordingTimelinePanelController::setBodyWidth(double width) {
    if (width == bodyWidth_) return;
    bodyWidth_ = width;
    measure();
    Q_EMIT layoutChanged();
    Q_EMIT changed();
}

// Labels in another language can need a different column width, which shifts the track and the
// playhead; hence the new measurement and both signals.
void RecordingTimelinePanelController::refreshTexts() {
    measure();
    Q_EMIT layoutChanged();
    Q_EMIT changed();
}

void RecordingTimelinePanelController::setHeaderWidth(double width) {
    if (width == headerWidth_) return;
    headerWidth_ = width;
    // The header width only decides whether the legend is shown, so the playhead's signal is not
    // needed here.
    Q_EMIT layoutChanged();
}

RecordingPosition RecordingTimelinePanelController::axis() const {
    return derived_.timeline ? derived_.timeline->duration() : RecordingPosition(0);
}

QStringList RecordingTimelinePanelController::labels() const {
    QStringList out;
    for (const RecordingTimelineRow& row : derived_.rows.rows) out << recordingTimelineRowLabel(row, texts_());
    return out;
}

QVariantList RecordingTimelinePanelController::rows() const {
    QVariantList out;
    if (!derived_.timeline) return out;
    const Translations& texts = texts_();
    const RecordingPosition length = axis();
    const std::int64_t origin = derived_.timeline->startTime();
    for (std::size_t i = 0; i < derived_.rows.rows.size(); ++i) {
        const RecordingTimelineRow& row = derived_.rows.rows[i];
        const RecordingTimelineRowColors colors = recordingTimelineRowColors(row.kind);
        QVariantList intervals;
        for (const RecordingTimelineInterval& iv : derived_.intervals[i]) {
            // Positions go out as fractions of the axis, so QML can scale them to its track width.
            // On a 60 minute axis, an interval from 15 to 45 minutes has start 0.25 and width 0.5.
            // The text uses clock times instead: the timeline's start in epoch milliseconds plus
            // the offset.
            intervals.append(QVariantMap{
                {QStringLiteral("start"), recordingTimelineFraction(iv.start, length)},
                {QStringLiteral("width"), recordingTimelineFraction(iv.end - iv.start, length)},
                {QStringLiteral("media"), iv.hasMedia},
                {QStringLiteral("text"),
                 texts.recording.timeline.segmentTimeRange(
                     {formatRecordingClockHms(origin + iv.start.count()), formatRecordingClockHms(origin + iv.end.count())})},
            });
        }
        out.append(QVariantMap{
            {QStringLiteral("label"), recordingTimelineRowLabel(row, texts)},
            {QStringLiteral("markerColor"), argb(colors.marker)},
            {QStringLiteral("labelColor"), argb(colors.label)},
            {QStringLiteral("interactive"), row.interactive},
            {QStringLiteral("intervals"), intervals},
            {QStringLiteral("marks"), QVariant::fromValue<QObject*>(derived_.marks[i])},
        });
    }
    return out;
}

bool RecordingTimelinePanelController::ruler() const { return derived_.timeline && derived_.rows.ruler; }

QVariantList RecordingTimelinePanelController::rulerTicks() const {
    QVariantList out;
    const auto& ticks = derived_.ticks;
    // The labels run parallel to the ticks, so labels[i] belongs to ticks[i].
    const auto labels = recordingTimelineRulerLabels(ticks);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const RecordingTimelineTickEdge edge = labels[i].edge;
        out.append(QVariantMap{
            {QStringLiteral("fraction"), ticks[i].fraction},
            {QStringLiteral("text"), labels[i].text},
            {QStringLiteral("edge"), edge == RecordingTimelineTickEdge::first  ? QStringLiteral("first")
                                     : edge == RecordingTimelineTickEdge::last ? QStringLiteral("last")
                                                                                : QStringLiteral("middle")},
        });
    }
    return out;
}

QString RecordingTimelinePanelController::timeRangeText() const {
    if (!derived_.timeline) return {};
    return texts_().recording.timeline.timeRange(
        {formatRecordingHeaderTimestamp(derived_.timeline->startTime()), formatRecordingHeaderTimestamp(derived_.timeline->endTime())});
}

QString RecordingTimelinePanelController::totalText() const {
    return texts_().recording.timeline.totalDuration({formatRecordingHms(axis())});
}

QVariantList RecordingTimelinePanelController::legendEntries() const {
    const RecordingTimelineLegendValues& v = derived_.legend;
    return recordingTimelineLegendModel(v.qualities, v.appPresence, v.configMarkers);
}

// The index is checked because marks of an earlier timeline live on until their deferred deletion
// and may hold an index beyond the current rows.
QString RecordingTimelinePanelController::rowLabelAt(std::size_t index) const {
    const auto& rows = derived_.rows.rows;
    return index < rows.size() ? recordingTimelineRowLabel(rows[index], texts_()) : QString();
}

void RecordingTimelinePanelController::openNetworkDetails(const RecordingEventBand& band,
                                                          RecordingPosition displayedEnd, const QString& rowLabel) {
    if (!dialogs_ || !derived_.timeline) return;
    // The shared timeline is handed over with the band, so the dialog keeps describing the
    // timeline it was opened on even if the cubit loads another one meanwhile.
    launch(&RecordingTimelinePanelController::showNetworkDetails, dialogs_, band, displayedEnd, rowLabel,
           derived_.timeline);
}

void RecordingTimelinePanelController::openConfigDetails(const std::vector<RecordingConfigMarker>& markers,
                                                         const QString& rowLabel) {
    if (!dialogs_ || !derived_.timeline) return;
    launch(&RecordingTimelinePanelController::showConfigDetails, dialogs_, markers, rowLabel, derived_.timeline);
}

QCoro::Task<void> RecordingTimelinePanelController::showNetworkDetails(
    ViewHandle, DialogService* dialogs, RecordingEventBand band, RecordingPosition displayedEnd, QString rowLabel,
    std::shared_ptr<const RecordingTimeline> timeline) {
    // The coroutine's by-value parameters live in its frame until the await ends, which keeps the
    // dereferenced timeline valid while the dialog is open.
    co_await showRecordingNetworkStatisticsDialog(*dialogs, band, displayedEnd, rowLabel, *timeline);
}

QCoro::Task<void> RecordingTimelinePanelController::showConfigDetails(
    ViewHandle, DialogService* dialogs, std::vector<RecordingConfigMarker> markers, QString rowLabel,
    std::shared_ptr<const RecordingTimeline> timeline) {
    co_await showRecordingConfigChangesDialog(*dialogs, std::move(markers), std::move(rowLabel), *timeline);
}

bool RecordingTimelinePanelController::legendShown() const {
    return recordingTimelineShowsLegend(headerWidth_, derived_.legend);
}

RecordingPosition RecordingTimelinePanelController::displayedPosition() const {
    return preview_ ? *preview_ : cubit_->state().currentPosition;
}

double RecordingTimelinePanelController::xOf(RecordingPosition position) const {
    return labelColumn_ + trackWidth() * recordingTimelineFraction(position, axis());
}

// Centres the bubble on the playhead but keeps it between the label column and the body's right
// edge. With a column of 100 and a body of 600, a playhead at 110 gives 70, raised to 100, and one
// at 590 gives 550, lowered to 520. In a body too narrow for column and bubble, the inner max
// keeps the upper bound from falling below the lower one.
double RecordingTimelinePanelController::bubbleX() const {
    return clampTimelineValue(playheadX() - kBubbleWidth / 2, labelColumn_,
                              std::max(labelColumn_, bodyWidth_ - kBubbleWidth));
}

QString RecordingTimelinePanelController::bubbleText() const {
    const std::int64_t origin = derived_.timeline ? derived_.timeline->startTime() : 0;
    return formatRecordingClockHms(origin + displayedPosition().count());
}

// The inverse of xOf(): the label column is taken off first because x counts from the body's left
// edge, not the track's.
RecordingPosition RecordingTimelinePanelController::positionAt(double x) const {
    return recordingTimelinePositionFromDx(x - labelColumn_, trackWidth(), axis());
}

void RecordingTimelinePanelController::tap(double x) {
    if (seeking_) return;
    commitSeek(positionAt(x));
}

void RecordingTimelinePanelController::dragStart(double x) { dragUpdate(x); }

// Moves only the preview; the playback itself is not sought until dragEnd().
void RecordingTimelinePanelController::dragUpdate(double x) {
    if (seeking_) return;
    dragging_ = true;
    preview_ = positionAt(x);
    Q_EMIT changed();
}

void RecordingTimelinePanelController::dragEnd() {
    if (seeking_) return;
    dragging_ = false;
    // There is no preview when discard() ran in the middle of the drag; the release then seeks
    // nowhere and only refreshes the view.
    if (preview_)
        commitSeek(*preview_);
    else
        Q_EMIT changed();
}

void RecordingTimelinePanelController::dragCancel() {
    if (seeking_) return;
    dragging_ = false;
    preview_.reset();
    Q_EMIT changed();
}

void RecordingTimelinePanelController::commitSeek(RecordingPosition position) {
    if (seeking_ || !isMounted()) return;
    // On an axis of 60000 ms, 75000 becomes 60000 and -500 becomes 0. The inner max keeps the
    // upper bound at zero or above, since std::clamp is undefined when the bounds are reversed.
    const RecordingPosition target = std::clamp(position, RecordingPosition(0), std::max(RecordingPosition(0), axis()));
    // Holding the target as the preview keeps the playhead there while the seek runs, instead of
    // letting it jump back to the cubit's position.
    preview_ = target;
    seeking_ = true;
    dragging_ = false;
    Q_EMIT changed();
    // Both are taken now for the completion callback, which may run after the controller is gone
    // or after the panel was closed.
    const std::weak_ptr<void> alive = life_.weak();
    const int session = session_;
    launch(&RecordingTimelinePanelController::seekTo, cubit_, target,
           std::function<void(bool)>([this, alive, session](bool failed) {
               // The life check has to come first, because reading session_ already touches the
               // controller. A seek started in session 0 finds session 1 after a discard() and
               // returns, leaving the preview and seeking_ of a newer seek alone.
               if (!async::stillAlive(alive) || session != session_) return;
               if (failed) toast().error(texts_().recording.controls.seekFailed());
               preview_.reset();
               seeking_ = false;
               Q_EMIT changed();
           }));
}

// Static and given its own share of the cubit, so it does not depend on the controller across the
// await. Any exception becomes the failed flag.
QCoro::Task<void> RecordingTimelinePanelController::seekTo(ViewHandle, std::shared_ptr<RecordingCubit> cubit,
                                                           RecordingPosition target,
                                                           std::function<void(bool failed)> done) {
    bool failed = false;
    try {
        co_await cubit->seek(target);
    } catch (...) {
        failed = true;
    }
    // Reached on success and on failure alike, since seeking_ would otherwise stay set and block
    // further gestures. It stands outside the try, so an exception from the callback is not taken
    // for a failed seek.
    done(failed);
}

void RecordingTimelinePanelController::discard() {
    // Does not stop a running seek but makes its callback stale. With seeking_ cleared, the
    // reopened panel can seek at once.
    ++session_;
    preview_.reset();
    seeking_ = false;
    dragging_ = false;
    Q_EMIT changed();
}

}  // namespace app
