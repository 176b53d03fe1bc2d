/*
 * Keeps a list model of participant cards in step with the mounted session and connects the cards'
 * native video views to the media holder. Setting a scope subscribes to its holders, and each
 * change recomputes the rows and merges them into the old ones by key. Views report their creation
 * and disposal from the other side, and a map by card key remembers which view is attached. After
 * each merge, views whose card lost its video are detached. The cards are also published to the
 * window's automation registry.
 */
#include "feature/parts/classroom/ongoing/cards/participant_cards_model.h"

#include <algorithm>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/utils/automation_registry.h"

namespace app {

namespace {

// Holds the media holder weakly, so a card's view that outlives the session neither keeps the
// holder alive nor reaches a destroyed one: the call then does nothing.
class TrtcCubitVideoViews final : public ParticipantVideoViews {
public:
    explicit TrtcCubitVideoViews(std::weak_ptr<ClassroomTrtcCubit> trtc) : trtc_(std::move(trtc)) {}

    void attachLocalCamera(std::int64_t viewId) override {
        if (auto t = trtc_.lock()) t->attachLocalCameraView(viewId);
    }
    void detachLocalCamera() override {
        if (auto t = trtc_.lock()) t->detachLocalCameraView();
    }
    void attachRemoteCamera(const std::string& userId, std::int64_t viewId) override {
        if (auto t = trtc_.lock()) t->attachRemoteVideoView(userId, TrtcVideoSource::camera, viewId);
    }
    void detachRemoteCamera(const std::string& userId) override {
        if (auto t = trtc_.lock()) t->detachRemoteVideoView(userId, TrtcVideoSource::camera);
    }

private:
    std::weak_ptr<ClassroomTrtcCubit> trtc_;
};

std::optional<QSizeF> sizeOf(const std::optional<TrtcSize>& size) {
    if (!size) return std::nullopt;
    return QSizeF(size->width, size->height);
}

}  // namespace

std::shared_ptr<ParticipantVideoViews> participantVideoViewsOf(ClassroomTrtcCubit& trtc) {
    // Works only for a holder owned by a shared_ptr; otherwise the weak pointer is empty and every
    // call through the result is a no-op.
    return std::make_shared<TrtcCubitVideoViews>(trtc.weak_from_this());
}

ParticipantCardsModel::ParticipantCardsModel(QObject* parent) : QAbstractListModel(parent) {}

ParticipantCardsModel::~ParticipantCardsModel() {
    // Subscriptions go first, because detaching changes the media holder's state and would
    // otherwise call rebuild() during destruction.
    subscriptions_.clear();
    detachAll();
    unpublishCards();
}

void ParticipantCardsModel::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    // Detaching goes through views_, so it must precede the reset below. It also precedes
    // unpublishCards(), since a rebuild it sets off publishes the cards again while the registry
    // is still held.
    detachAll();
    unpublishCards();
    subscriptions_.clear();
    QObject::disconnect(mountedConnection_);
    QObject::disconnect(destroyedConnection_);
    // Views made from the old scope's media holder must not serve the next scope, and watch()
    // makes new ones. Views given through setVideoViews() stay.
    if (!viewsGiven_) views_.reset();
    scope_ = scope;
    if (scope_) {
        mountedConnection_ = connect(scope_, &ViewController::mountedChanged, this, [this] { watch(); });
        destroyedConnection_ = connect(scope_, &QObject::destroyed, this, [this] {
            watch();
            Q_EMIT scopeChanged();
        });
    }
    watch();
    Q_EMIT scopeChanged();
}

void ParticipantCardsModel::setVideoViews(std::shared_ptr<ParticipantVideoViews> views) {
    // Detached through the old views before they are replaced. The attachments are forgotten, not
    // carried over: the new views get only the cards whose viewCreated() comes later. Passing null
    // returns the choice to watch(), which makes views from the scope the next time it runs with a
    // mounted one.
    detachAll();
    views_ = std::move(views);
    viewsGiven_ = views_ != nullptr;
}

void ParticipantCardsModel::watch() {
    // Runs again on every mount change, so the old subscriptions are dropped first; otherwise each
    // change would rebuild twice.
    subscriptions_.clear();
    // The scope's holders are read only while it is mounted; after that the
    // cards are empty.
    if (scope_ && scope_->isMounted()) {
        registry_ = scope_->windowServices().automation;
        ClassroomTrtcCubit& trtc = scope_->trtc();
        if (!views_) views_ = participantVideoViewsOf(trtc);
        subscriptions_.push_back(trtc.listen([this](const ClassroomTrtcCubitState&) { rebuild(); }));
        subscriptions_.push_back(scope_->im().listen([this](const ClassroomImCubitState&) { rebuild(); }));
        // A card without a member or user name shows its role's name in the current language, so a
        // language change alters rows too.
        subscriptions_.push_back(scope_->locale().getLocaleStream([this](AppLocale) { rebuild(); }));
        if (SettingsCubit* settings = scope_->windowServices().settings) {
            subscriptions_.push_back(settings->listen([this](const SettingsCubitState&) { rebuild(); }));
        }
    }
    // Shows the present state without waiting for a change. With an unmounted scope it empties the
    // rows, and as registry_ is still held, an empty card list is published too.
    rebuild();
}

void ParticipantCardsModel::rebuild() {
    std::vector<ParticipantCardRow> rows;
    std::vector<ClassroomOngoingScreenIndicator> indicators;
    // Used while the scope is not mounted or the window has no settings holder.
    QSizeF estimated(480, 300);
    if (scope_ && scope_->isMounted()) {
        const ClassroomParams& params = scope_->params();
        const ClassroomTrtcCubitState& trtc = scope_->trtc().state();
        const ClassroomImCubitState& im = scope_->im().state();
        const std::optional<ClassroomImUser> consultant = im.consultant();
        const std::optional<ClassroomImUser> guardian = im.guardian();
        const bool hasConsultant = hasClassroomOngoingScreenConsultantParticipant(consultant, params.userType);
        const bool hasGuardian = hasClassroomOngoingScreenGuardianParticipant(guardian, params);
        const std::vector<TavrinUserType> order =
            buildClassroomOngoingScreenUserTypeOrder(hasConsultant, hasGuardian, params.userType);
        for (ClassroomOngoingScreenCardParticipant& p : buildClassroomOngoingScreenCardParticipants(
                 consultant, guardian, trtc.localUser, params.userType, order, params, trtc.remoteUsers, trtc.status,
                 im.student(), im.teacher(), scope_->locale())) {
            ParticipantCardRow row;
            row.key = classroomOngoingScreenCardKey(p.user);
            if (p.isSelf) {
                row.videoSize = sizeOf(trtc.localUser.cameraSize);
            } else if (const ClassroomTrtcRemoteUserState* remote = trtc.remoteUsers.find(p.user.userId)) {
                row.videoSize = sizeOf(remote->cameraSize);
            }
            // Moved last, because the key and the video size above are read from p.
            row.participant = std::move(p);
            rows.push_back(std::move(row));
        }
        indicators = buildClassroomOngoingScreenIndicators(im.auditor(), guardian, hasGuardian, trtc.localUser,
                                                           trtc.remoteUsers);
        if (const SettingsCubit* settings = scope_->windowServices().settings) {
            const GrowthbookStreamResolution r = settings->state().mainStreamResolution();
            estimated = QSizeF(r.width, r.height);
        }
    }
    // The order matters: detachStale() judges attachments by the new rows, and a rebuild nested in
    // its detaching must find rows_ already merged.
    applyRows(std::move(rows));
    publishCards();
    detachStale();
    if (indicators != indicators_) {
        indicators_ = std::move(indicators);
        Q_EMIT indicatorsChanged();
    }
    if (estimated != estimated_) {
        estimated_ = estimated;
        Q_EMIT estimatedVideoSizeChanged();
    }
}

// Merges by key instead of resetting the model, so a card that stays keeps its delegate and with
// it its video view. For rows A B C and next C A D: B is removed, C moves to the front, A already
// fits and D is inserted at 2.
void ParticipantCardsModel::applyRows(std::vector<ParticipantCardRow> next) {
    auto inNext = [&](const std::string& key) {
        return std::any_of(next.begin(), next.end(), [&](const ParticipantCardRow& r) { return r.key == key; });
    };
    // Walks backwards so that a removal does not shift the rows still to be visited. It must
    // finish before the second loop, which moves entries out of next and leaves their keys
    // unusable for inNext().
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (inNext(rows_[i].key)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    // Before step i, the first i rows equal those of next. This relies on keys being unique within
    // next; a repeated key would be found at an earlier index.
    for (int i = 0; i < int(next.size()); ++i) {
        const int j = indexOf(next[i].key);
        if (j < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, std::move(next[i]));
            endInsertRows();
            continue;
        }
        if (j != i) {
            // j > i: every row before i already matches.
            beginMoveRows({}, j, j, {}, i);
            ParticipantCardRow moved = std::move(rows_[j]);
            rows_.erase(rows_.begin() + j);
            rows_.insert(rows_.begin() + i, std::move(moved));
            endMoveRows();
        }
        // Compared after the move, so a card that changed both place and content reports both, and
        // an unchanged one reports nothing.
        if (!(rows_[i] == next[i])) {
            rows_[i] = std::move(next[i]);
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
}

void ParticipantCardsModel::detachStale() {
    // Detaching changes the media holder's state, which rebuilds this model
    // (and runs this again) inside the call: the stale entries leave the map
    // first and are detached after the walk.
    std::vector<Attached> gone;
    for (auto it = attached_.begin(); it != attached_.end();) {
        const int i = indexOf(it->first);
        // An attachment stays only while its card exists and still shows video; a camera turned
        // off is enough to make it stale.
        if (i >= 0 && rows_[i].hasVideo()) {
            ++it;
            continue;
        }
        gone.push_back(it->second);
        it = attached_.erase(it);
    }
    for (const Attached& attached : gone) detach(attached);
}

// Uses the identity saved at attach time, since the card's row may already be gone or changed.
void ParticipantCardsModel::detach(const Attached& attached) {
    if (!views_) return;
    if (attached.self) {
        views_->detachLocalCamera();
    } else {
        views_->detachRemoteCamera(attached.userId);
    }
}

void ParticipantCardsModel::detachAll() {
    // The map is emptied before the first detach, so a rebuild set off by that call finds no
    // entries and detaches nothing a second time.
    std::map<std::string, Attached> all = std::exchange(attached_, {});
    for (const auto& [key, attached] : all) detach(attached);
}

int ParticipantCardsModel::indexOf(const std::string& key) const {
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (rows_[i].key == key) return i;
    }
    return -1;
}

void ParticipantCardsModel::viewCreated(const QString& key, qint64 viewId) {
    const std::string k = key.toStdString();
    const int i = indexOf(k);
    // A view made for a card that no longer shows video (its user left, or
    // turned the camera off, while the view was being made): not attached.
    if (i < 0 || !rows_[i].hasVideo() || !views_) return;
    const ClassroomOngoingScreenCardParticipant& p = rows_[i].participant;
    // Replaces the entry of an older view of the same card. If view 7 is followed by view 9, the
    // late disposal of 7 finds 9 here and does nothing, and only the disposal of 9 detaches the
    // camera.
    attached_[k] = Attached{p.isSelf, p.user.userId, viewId};
    if (p.isSelf) {
        views_->attachLocalCamera(viewId);
    } else {
        views_->attachRemoteCamera(p.user.userId, viewId);
    }
}

void ParticipantCardsModel::viewDisposed(const QString& key, qint64 viewId) {
    auto it = attached_.find(key.toStdString());
    // Already detached (the card stopped showing video), or a newer view
    // has taken the card's place.
    if (it == attached_.end() || it->second.viewId != viewId) return;
    // Copied and erased before detaching, because the rebuild that detaching causes may walk and
    // change the map.
    const Attached gone = it->second;
    attached_.erase(it);
    detach(gone);
}

void ParticipantCardsModel::cardShown(const QString& key, QQuickItem* item) {
    // Stored even when no row has this key yet; publishCards() looks items up by row, so an entry
    // without a row is not published.
    cardItems_[key.toStdString()] = item;
    publishCards();
}

void ParticipantCardsModel::publishCards() {
    if (!registry_) return;
    std::vector<AutomationCard> cards;
    for (const ParticipantCardRow& row : rows_) {
        const ClassroomOngoingScreenCardParticipant& p = row.participant;
        auto item = cardItems_.find(row.key);
        // A card that QML has not reported through cardShown() is still published, with a null
        // item.
        cards.push_back(AutomationCard{p.user.userId, p.isSelf, p.user.isOnline, row.hasVideo(),
                                       item == cardItems_.end() ? nullptr : item->second});
    }
    registry_->setCards(this, std::move(cards));
}

void ParticipantCardsModel::unpublishCards() {
    if (registry_) registry_->clearCards(this);
    // Letting go of the registry makes later publishCards() calls do nothing until watch() finds a
    // mounted scope again.
    registry_.reset();
}

std::optional<std::int64_t> ParticipantCardsModel::attachedView(const std::string& key) const {
    auto it = attached_.find(key);
    if (it == attached_.end()) return std::nullopt;
    return it->second.viewId;
}

int ParticipantCardsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: Qt asks for the children of a row with a valid parent, and a row has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ParticipantCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const ParticipantCardRow& row = rows_[index.row()];
    const ClassroomOngoingScreenCardUser& u = row.participant.user;
    switch (role) {
    case KeyRole: return QString::fromStdString(row.key);
    case UserIdRole: return QString::fromStdString(u.userId);
    case UserTypeRole: return QString::fromUtf8(u.userType.name().data(), qsizetype(u.userType.name().size()));
    case NameRole: return u.name;
    case PhotoUrlRole: return QString::fromStdString(u.photoUrl);
    case IsOnlineRole: return u.isOnline;
    case IsSpeakingRole: return u.isSpeaking;
    case MicrophoneEnabledRole: return u.microphoneEnabled;
    case CameraEnabledRole: return u.cameraEnabled;
    case IsSelfRole: return row.participant.isSelf;
    case HasVideoRole: return row.hasVideo();
    // An unknown size gives an invalid QVariant, which QML sees as undefined rather than as a size
    // of zero.
    case VideoSizeRole: return row.videoSize ? QVariant(*row.videoSize) : QVariant();
    default: return {};
    }
}

// The names that QML delegates bind to; a new role needs an entry here and a case in data().
QHash<int, QByteArray> ParticipantCardsModel::roleNames() const {
    return {
        {KeyRole, "key"},
        {UserIdRole, "userId"},
        {UserTypeRole, "userType"},
        {NameRole, "name"},
        {PhotoUrlRole, "photoUrl"},
        {IsOnlineRole, "isOnline"},
        {IsSpeakingRole, "isSpeaking"},
        {MicrophoneEnabledRole, "microphoneEnabled"},
        {CameraEnabledRole, "cameraEnabled"},
        {IsSelfRole, "isSelf"},
        {HasVideoRole, "hasVideo"},
        {VideoSizeRole, "videoSize"},
    };
}

// Builds plain maps anew on each read, so QML gets a snapshot and must read again after
// indicatorsChanged().
QVariantList ParticipantCardsModel::indicatorValues() const {
    QVariantList list;
    for (const ClassroomOngoingScreenIndicator& i : indicators_) {
        list.push_back(QVariantMap{
            {QStringLiteral("userType"), QString::fromUtf8(i.userType.name().data(), qsizetype(i.userType.name().size()))},
            {QStringLiteral("microphoneOn"), i.microphoneOn},
        });
    }
    return list;
}

}  // namespace app
