#pragma once
// The ready review's video layout: the shared screen in the main panel and one
// camera card per role in a column at the left, each card and the panel a
// stack of all its perspective's players of which only the active, ready one
// is visible.
//
// RecordingReadyViewController mirrors the holder for QML, rebuilt on every
// state the holder emits:
//     panel         a RecordingStackModel of the screen share, with
//                   hasPerspective (whether the timeline has screen-share clips)
//     cards         the camera cards in order: learner, coach, then guardian,
//                   consultant and inspector when they have playback entries
//                   (each a RecordingStackModel with `role` and `label`)
//     teacherName   the coach's display name
// The stacks and their entry objects stay the same objects while the holder's
// entries stay, so the players' surfaces stay mounted while the playhead moves.
// The view never creates, initialises, seeks or closes a player.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "feature/components/view_controller.h"
#include "feature/parts/recording/cubit/recording_cubit.h"

namespace app {

class NetworkVideoSurface;

// One player of a stack. Built only by buildRecordingStackEntries.
struct RecordingPlayerStackEntry {
    std::string resourceId;
    std::shared_ptr<RecordingVideoPlayerController> controller;  // may be null
    bool ready = false;  // no initialisation error and the controller is ready
};

// One stack entry per playback entry, in the same order.
const std::vector<RecordingPlayerStackEntry> buildRecordingStackEntries(
    const std::vector<std::shared_ptr<const RecordingPlaybackEntry>>& entries);

// What a player stack shows under its players.
enum class RecordingStackBottom {
    none,              // the active entry's player is visible
    errorPlaceholder,  // the active entry is not ready
    placeholder,       // no entry is active
};

struct RecordingStackArrangement {
    RecordingStackBottom bottom = RecordingStackBottom::placeholder;
    std::optional<std::size_t> visible;  // the index of the one visible player
};

// The active entry is the first whose resource id is activeId.
RecordingStackArrangement arrangeRecordingStack(const std::vector<RecordingPlayerStackEntry>& entries,
                                                const std::optional<std::string>& activeId);

// The width of the camera column for the ready view's width.
double recordingSideColumnWidth(double availableWidth);

// Where a video of naturalSize lies in an area of areaSize for the fit: "fill"
// stretches it over the area; any other fit ("cover") scales it, keeping its
// aspect ratio, until it covers the area, centred (the area clips it). A side
// of the natural size that is not positive counts as 1.
QRectF recordingVideoRect(const QString& fit, QSize naturalSize, QSizeF areaSize);

// One player of a stack as QML sees it.
class RecordingStackEntryItem : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString resourceId READ resourceId CONSTANT)
    Q_PROPERTY(QObject* surface READ surface CONSTANT)
    Q_PROPERTY(bool hasPlayer READ hasPlayer CONSTANT)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QSize naturalSize READ naturalSize NOTIFY naturalSizeChanged)

public:
    RecordingStackEntryItem(RecordingPlayerStackEntry entry, QObject* parent);

    QString resourceId() const { return QString::fromStdString(entry_.resourceId); }
    // The player's pictures (null without a player).
    QObject* surface() const;
    bool hasPlayer() const { return entry_.controller != nullptr; }
    bool shown() const { return shown_; }
    QSize naturalSize() const { return naturalSize_; }

    // Where the picture lies in an area of the given size (recordingVideoRect).
    Q_INVOKABLE QRectF videoRect(const QString& fit, double width, double height) const {
        return recordingVideoRect(fit, naturalSize_, QSizeF(width, height));
    }

    const RecordingPlayerStackEntry& entry() const { return entry_; }
    void setShown(bool shown);
    void setEntry(RecordingPlayerStackEntry entry) { entry_ = std::move(entry); }

Q_SIGNALS:
    void shownChanged();
    void naturalSizeChanged();

private:
    void readPlayer();

    RecordingPlayerStackEntry entry_;
    bool shown_ = false;
    QSize naturalSize_;
    async::Subscription playerChanges_;
};

// One player stack: its entries and what it shows.
class RecordingStackModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString role READ role CONSTANT)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QList<QObject*> entries READ entries NOTIFY entriesChanged)
    // "none", "errorPlaceholder" or "placeholder"
    Q_PROPERTY(QString bottom READ bottom NOTIFY changed)
    Q_PROPERTY(QString activeResourceId READ activeResourceId NOTIFY changed)
    Q_PROPERTY(bool hasPerspective READ hasPerspective NOTIFY changed)

public:
    RecordingStackModel(QString role, QObject* parent);

    QString role() const { return role_; }
    QString label() const { return label_; }
    QList<QObject*> entries() const;
    QString bottom() const;
    QString activeResourceId() const { return QString::fromStdString(activeId_.value_or(std::string())); }
    bool hasPerspective() const { return hasPerspective_; }

    RecordingStackArrangement arrangement() const { return arrangement_; }
    const std::vector<RecordingPlayerStackEntry>& stackEntries() const { return stackEntries_; }

    void update(std::vector<RecordingPlayerStackEntry> entries, std::optional<std::string> activeId, QString label,
                bool hasPerspective);

Q_SIGNALS:
    void changed();
    void entriesChanged();

private:
    QString role_;
    QString label_;
    std::vector<RecordingPlayerStackEntry> stackEntries_;
    std::vector<RecordingStackEntryItem*> items_;
    std::optional<std::string> activeId_;
    RecordingStackArrangement arrangement_;
    bool hasPerspective_ = false;
};

class RecordingReadyViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording screen")
    Q_PROPERTY(QObject* panel READ panel CONSTANT)
    Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString teacherName READ teacherName CONSTANT)

public:
    // Labels of the extra cards come from texts at each rebuild.
    RecordingReadyViewController(ViewServices view, std::shared_ptr<RecordingCubit> cubit,
                                 std::function<const Translations&()> texts, QObject* parent = nullptr);
    ~RecordingReadyViewController() override;

    RecordingStackModel* panelModel() const { return panel_; }
    QObject* panel() const { return panel_; }
    QList<QObject*> cards() const;
    std::vector<RecordingStackModel*> cardModels() const { return shownCards_; }
    QString teacherName() const { return QString::fromStdString(cubit_->params().teacherName); }

    Q_INVOKABLE static double sideColumnWidth(double availableWidth) {
        return recordingSideColumnWidth(availableWidth);
    }

    // Reads the holder again (also done on each of its states).
    void rebuild();

Q_SIGNALS:
    void cardsChanged();

private:
    std::shared_ptr<RecordingCubit> cubit_;
    std::function<const Translations&()> texts_;
    RecordingStackModel* panel_;
    // learner, coach, guardian, consultant, inspector
    std::vector<std::pair<RecordingPerspective, RecordingStackModel*>> allCards_;
    std::vector<RecordingStackModel*> shownCards_;
    state::Subscription states_;
};

}  // namespace app
