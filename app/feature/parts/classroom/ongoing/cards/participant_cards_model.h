#pragma once
// The rows of the participant cards (ClassroomOngoingScreenCardsViewForTablet)
// and the indicators below them, rebuilt from the session's media holder,
// member list and parameters on every state they emit:
//
//     ParticipantCardsModel { id: cards; scope: view.scope }
//     Repeater { model: cards; delegate: ClassroomOngoingScreenCardForTablet { ... } }
//
// Rows are keyed "<role>-<user id>-participant-screen": a new state changes
// rows in place, inserts, removes and moves them, and never resets the
// model, so a card (and its native camera view) stays while its key does.
//
// Native camera views: a card's view calls viewCreated(key, viewId) once it
// exists and viewDisposed(key, viewId) when it goes; the model attaches it
// to the media holder (the viewer's own card: the local camera; another:
// that user's remote camera) and detaches it again. A view is attached only
// while its row shows video (the own card always, another while its camera
// is on); when a row stops showing video or goes, its view is detached at
// once, and a dispose that follows does nothing more. All attached views
// are detached when the scope changes and when the model goes.
//
// Cards for a reader of the window from outside: each card's item tells the
// model it is there (cardShown); with an automation registry in the scope's
// window services the model keeps the registry's cards (display order, user
// id, own, online, video, the item) current, and clears them when the scope
// changes and when the model goes.
//
// All on the window's thread.
#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "feature/parts/classroom/ongoing/cards/participant_cards.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class AutomationRegistry;
class ClassroomTrtcCubit;

// What the cards do with the media holder's native camera views.
class ParticipantVideoViews {
public:
    virtual ~ParticipantVideoViews() = default;
    virtual void attachLocalCamera(std::int64_t viewId) = 0;
    virtual void detachLocalCamera() = 0;
    virtual void attachRemoteCamera(const std::string& userId, std::int64_t viewId) = 0;
    virtual void detachRemoteCamera(const std::string& userId) = 0;
};

// The views over a media holder; nothing happens once the holder is gone.
std::shared_ptr<ParticipantVideoViews> participantVideoViewsOf(ClassroomTrtcCubit& trtc);

// One card's row.
struct ParticipantCardRow {
    std::string key;
    ClassroomOngoingScreenCardParticipant participant;
    std::optional<QSizeF> videoSize;  // the camera's picture size as the holder knows it

    // The card shows a native camera view: its own, or a camera that is on.
    bool hasVideo() const { return participant.isSelf || participant.user.cameraEnabled; }
    bool operator==(const ParticipantCardRow&) const = default;
};

class ParticipantCardsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    // Each a map {userType: role name, microphoneOn: bool}.
    Q_PROPERTY(QVariantList indicators READ indicatorValues NOTIFY indicatorsChanged)
    // The settings' main-stream resolution (480 x 300 unset): a card's picture
    // shape before the first frame.
    Q_PROPERTY(QSizeF estimatedVideoSize READ estimatedVideoSize NOTIFY estimatedVideoSizeChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        UserIdRole,
        UserTypeRole,
        NameRole,
        PhotoUrlRole,
        IsOnlineRole,
        IsSpeakingRole,
        MicrophoneEnabledRole,
        CameraEnabledRole,
        IsSelfRole,
        HasVideoRole,
        VideoSizeRole,  // a QSizeF, or undefined when not known
    };

    explicit ParticipantCardsModel(QObject* parent = nullptr);
    ~ParticipantCardsModel() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    // Where views are attached; by default the scope's media holder. Set
    // before the scope (tests).
    void setVideoViews(std::shared_ptr<ParticipantVideoViews> views);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void viewCreated(const QString& key, qint64 viewId);
    Q_INVOKABLE void viewDisposed(const QString& key, qint64 viewId);
    // The card of `key` is drawn by `item` (a later item of the key takes its place).
    Q_INVOKABLE void cardShown(const QString& key, QQuickItem* item);

    const std::vector<ParticipantCardRow>& rows() const { return rows_; }
    const std::vector<ClassroomOngoingScreenIndicator>& indicators() const { return indicators_; }
    QVariantList indicatorValues() const;
    QSizeF estimatedVideoSize() const { return estimated_; }
    // The view attached for a card, if any.
    std::optional<std::int64_t> attachedView(const std::string& key) const;

Q_SIGNALS:
    void scopeChanged();
    void indicatorsChanged();
    void estimatedVideoSizeChanged();

private:
    struct Attached {
        bool self = false;
        std::string userId;
        std::int64_t viewId = 0;
    };

    void watch();
    void rebuild();
    void applyRows(std::vector<ParticipantCardRow> next);
    void detachStale();
    void detach(const Attached& attached);
    void detachAll();
    int indexOf(const std::string& key) const;
    void publishCards();
    void unpublishCards();

    QPointer<ClassroomScope> scope_;
    std::shared_ptr<AutomationRegistry> registry_;
    std::map<std::string, QPointer<QQuickItem>> cardItems_;
    std::shared_ptr<ParticipantVideoViews> views_;
    bool viewsGiven_ = false;
    std::vector<async::Subscription> subscriptions_;
    QMetaObject::Connection mountedConnection_;
    QMetaObject::Connection destroyedConnection_;
    std::vector<ParticipantCardRow> rows_;
    std::vector<ClassroomOngoingScreenIndicator> indicators_;
    QSizeF estimated_{480, 300};
    std::map<std::string, Attached> attached_;
};

}  // namespace app
