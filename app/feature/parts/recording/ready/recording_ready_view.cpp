/*
 * Turns the playback entries of a RecordingCubit into stack models for QML and works out where
 * each picture lies. A rebuild, run once at construction and then on each state of the cubit, maps
 * the entries to plain stack entries, picks at most one visible player per stack and passes the
 * result to a RecordingStackModel. The model compares the new players with the old ones to decide
 * whether its items stay or are replaced. An item listens to its own player for the natural size,
 * while visibility is pushed down from the model.
 */
#include "feature/parts/recording/ready/recording_ready_view.h"

#include <algorithm>
#include <utility>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"

namespace app {

const std::vector<RecordingPlayerStackEntry> buildRecordingStackEntries(
    const std::vector<std::shared_ptr<const RecordingPlaybackEntry>>& entries) {
    std::vector<RecordingPlayerStackEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        RecordingPlayerStackEntry s;
        s.resourceId = e->resource.id;
        s.controller = e->controller;
        // Readiness is a snapshot: a controller that becomes ready later counts only after the
        // next rebuild. The null check must come before isReady(), since an entry may have no
        // controller.
        s.ready = !e->error && e->controller && e->controller->isReady();
        out.push_back(std::move(s));
    }
    return out;
}

RecordingStackArrangement arrangeRecordingStack(const std::vector<RecordingPlayerStackEntry>& entries,
                                                const std::optional<std::string>& activeId) {
    RecordingStackArrangement out;
    if (!activeId) return out;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const RecordingPlayerStackEntry& e) { return e.resourceId == *activeId; });
    // An active id that matches no entry is treated like no id at all, so the plain placeholder
    // stays, not the error one.
    if (it == entries.end()) return out;
    if (!it->ready || !it->controller) {
        out.bottom = RecordingStackBottom::errorPlaceholder;
        return out;
    }
    out.bottom = RecordingStackBottom::none;
    out.visible = static_cast<std::size_t>(it - entries.begin());
    return out;
}

double recordingSideColumnWidth(double availableWidth) {
    // A quarter of the width, held between 100 and 216: 600 gives 150, 300 gives 100 instead of
    // 75, and 1000 gives 216 instead of 250.
    return std::max(100.0, std::min(216.0, availableWidth / 4));
}

QRectF recordingVideoRect(const QString& fit, QSize naturalSize, QSizeF areaSize) {
    const double areaW = std::max(0.0, areaSize.width());
    const double areaH = std::max(0.0, areaSize.height());
    if (fit == QLatin1String("fill")) return QRectF(0, 0, areaW, areaH);
    // A side of 1 keeps the divisions below defined while the natural size is still empty.
    const double w = naturalSize.width() > 0 ? naturalSize.width() : 1;
    const double h = naturalSize.height() > 0 ? naturalSize.height() : 1;
    // The larger ratio covers both sides. A 200x100 picture in a 300x300 area has the ratios 1.5
    // and 3, so it is laid out 600x300 at x = -150, y = 0, with 150 outside the area at the left
    // and right.
    const double scale = std::max(areaW / w, areaH / h);
    return QRectF((areaW - w * scale) / 2, (areaH - h * scale) / 2, w * scale, h * scale);
}

// --- RecordingStackEntryItem -------------------------------------------------

RecordingStackEntryItem::RecordingStackEntryItem(RecordingPlayerStackEntry entry, QObject* parent)
    : QObject(parent), entry_(std::move(entry)) {
    if (entry_.controller) {
        playerChanges_ = entry_.controller->addListener([this] { readPlayer(); });
        // The listener runs only on later changes, so a size the player already knows has to be
        // read here once.
        readPlayer();
    }
}

QObject* RecordingStackEntryItem::surface() const {
    // QML reads this as a constant, which holds because update() gives an item only entries with
    // the controller it was built with.
    return entry_.controller ? &entry_.controller->player().surface() : nullptr;
}

void RecordingStackEntryItem::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    Q_EMIT shownChanged();
}

void RecordingStackEntryItem::readPlayer() {
    // Reached only for an item built with a controller, so the pointer needs no check here.
    const QSize size = entry_.controller->value().naturalSize;
    if (size == naturalSize_) return;
    naturalSize_ = size;
    Q_EMIT naturalSizeChanged();
}

// --- RecordingStackModel -----------------------------------------------------

RecordingStackModel::RecordingStackModel(QString role, QObject* parent) : QObject(parent), role_(std::move(role)) {}

QList<QObject*> RecordingStackModel::entries() const {
    QList<QObject*> out;
    for (auto* item : items_) out.push_back(item);
    return out;
}

QString RecordingStackModel::bottom() const {
    switch (arrangement_.bottom) {
        case RecordingStackBottom::none:
            return QStringLiteral("none");
        case RecordingStackBottom::errorPlaceholder:
            return QStringLiteral("errorPlaceholder");
        case RecordingStackBottom::placeholder:
            break;
    }
    return QStringLiteral("placeholder");
}

void RecordingStackModel::update(std::vector<RecordingPlayerStackEntry> entries, std::optional<std::string> activeId,
                                 QString label, bool hasPerspective) {
    // The same players in the same order keep their items (and so their
    // mounted surfaces); another set replaces them all.
    const bool samePlayers =
        entries.size() == stackEntries_.size() &&
        std::equal(entries.begin(), entries.end(), stackEntries_.begin(),
                   [](const RecordingPlayerStackEntry& a, const RecordingPlayerStackEntry& b) {
                       // ready is not compared: a player that becomes ready or fails keeps its
                       // item, and only the arrangement changes.
                       return a.resourceId == b.resourceId && a.controller == b.controller;
                   });
    // The comparison above needs the old list, so it has to run before this line overwrites it.
    stackEntries_ = std::move(entries);
    activeId_ = std::move(activeId);
    label_ = std::move(label);
    hasPerspective_ = hasPerspective;
    arrangement_ = arrangeRecordingStack(stackEntries_, activeId_);
    if (!samePlayers) {
        // The old items stay alive until entriesChanged has let QML move to the new list.
        // deleteLater then waits for the event loop, so an item still in use further up the call
        // stack survives this call.
        std::vector<RecordingStackEntryItem*> old = std::move(items_);
        items_.clear();
        for (const auto& e : stackEntries_) items_.push_back(new RecordingStackEntryItem(e, this));
        Q_EMIT entriesChanged();
        for (auto* item : old) item->deleteLater();
    }
    // Both lists have the same length and order here, whether the items were kept or rebuilt, so
    // one index serves both.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i]->setEntry(stackEntries_[i]);
        // An empty visible equals no index, so without a visible player each item is hidden.
        items_[i]->setShown(arrangement_.visible == i);
    }
    Q_EMIT changed();
}

// --- RecordingReadyViewController --------------------------------------------

RecordingReadyViewController::RecordingReadyViewController(ViewServices view, std::shared_ptr<RecordingCubit> cubit,
                                                           std::function<const Translations&()> texts,
                                                           QObject* parent)
    : ViewController(std::move(view), parent),
      cubit_(std::move(cubit)),
      texts_(std::move(texts)),
      panel_(new RecordingStackModel(QStringLiteral("screenShare"), this)) {
    allCards_ = {
        {RecordingPerspective::studentCamera, new RecordingStackModel(QStringLiteral("student"), this)},
        {RecordingPerspective::teacherCamera, new RecordingStackModel(QStringLiteral("teacher"), this)},
        {RecordingPerspective::guardianCamera, new RecordingStackModel(QStringLiteral("guardian"), this)},
        {RecordingPerspective::consultantCamera, new RecordingStackModel(QStringLiteral("consultant"), this)},
        {RecordingPerspective::auditorCamera, new RecordingStackModel(QStringLiteral("auditor"), this)},
    };
    rebuild();
    states_ = cubit_->listen([this](const RecordingCubitState&) { rebuild(); });
}

RecordingReadyViewController::~RecordingReadyViewController() {
    // The listener calls rebuild() on this object, so it is cancelled before the teardown goes on.
    states_.cancel();
    unmount();
}

QList<QObject*> RecordingReadyViewController::cards() const {
    QList<QObject*> out;
    for (auto* card : shownCards_) out.push_back(card);
    return out;
}

void RecordingReadyViewController::rebuild() {
    const RecordingCubit& c = *cubit_;
    const auto& params = c.params();
    panel_->update(buildRecordingStackEntries(c.entriesForPerspective(RecordingPerspective::screenShare)),
                   c.activeResourceIdForPerspective(RecordingPerspective::screenShare),
                   QString::fromStdString(params.teacherName), c.hasPerspective(RecordingPerspective::screenShare));

    std::vector<RecordingStackModel*> shown;
    for (const auto& [perspective, card] : allCards_) {
        auto entries = buildRecordingStackEntries(c.entriesForPerspective(perspective));
        QString label;
        switch (perspective) {
            case RecordingPerspective::studentCamera:
                label = QString::fromStdString(params.studentName);
                break;
            case RecordingPerspective::teacherCamera:
                label = QString::fromStdString(params.teacherName);
                break;
            case RecordingPerspective::guardianCamera:
                label = texts_().userType.guardian();
                break;
            case RecordingPerspective::consultantCamera:
                label = texts_().recording.ready.consultant();
                break;
            default:
                label = texts_().recording.ready.auditor();
                break;
        }
        const bool always = perspective == RecordingPerspective::studentCamera ||
                            perspective == RecordingPerspective::teacherCamera;
        // The student and teacher cards stay without entries and then show the placeholder; the
        // other cards leave the list while they have none.
        if (!always && entries.empty()) continue;
        card->update(std::move(entries), c.activeResourceIdForPerspective(perspective), label, true);
        shown.push_back(card);
    }
    // Comparing pointers is enough because the models are made once, in the constructor. The
    // signal tells of cards joining or leaving; a change inside a card is signalled by its own
    // model.
    if (shown != shownCards_) {
        shownCards_ = std::move(shown);
        Q_EMIT cardsChanged();
    }
}

}  // namespace app
