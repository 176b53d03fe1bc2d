#pragma once
// The controller of the phone's floating participant window
// (ClassroomOngoingScreenViewForPhone.qml and its cards view): whether the
// window is expanded, the inspector banner, the card order, the one card
// shown and the switch tip, read from the session's holders.
//
// The cards are a ParticipantCardsModel over the same scope (rows in the
// card order, changed in place only when a participant changes); its rows
// give the order and the shown card, and it attaches the shown card's
// native camera view (viewCreated / viewDisposed with the row's key).
//
// Banner: an inspector member who is the local user or has an entry in the
// media room; or such a guardian while the guardian has no card.
//
// The shown type starts as the first of the order and falls back to the
// first whenever it leaves the order. toggleDisplayedUser() stores the
// switch tip, then shows the next type (after the last: the first).
// collapse() stores the collapse tip, then hides the window in the ongoing
// holder; expand() shows it again.
//
// Without a mounted scope nothing shows and nothing happens. All on the
// window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "feature/apis/tavrin_user_type.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/ongoing/cards/participant_cards_model.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

// The banner rule over the inspector's and the guardian's members.
bool phoneScreenBannerShown(const std::optional<ClassroomImUser>& auditorMember,
                            const std::optional<ClassroomImUser>& guardianMember, bool hasGuardian,
                            const ClassroomTrtcCubitState& media);

class PhoneScreenCardsController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(app::ParticipantCardsModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(bool tipShown READ tipShown NOTIFY changed)
    Q_PROPERTY(QStringList order READ orderNames NOTIFY changed)
    Q_PROPERTY(QString displayedType READ displayedTypeName NOTIFY changed)
    // The shown card's row as a map (the model's role names); empty when none.
    Q_PROPERTY(QVariantMap displayed READ displayed NOTIFY changed)
    // The shown card's key as a list of one, announced only when the key
    // changes: the card (and its native view) is made anew only then.
    Q_PROPERTY(QStringList displayedKeys READ displayedKeys NOTIFY displayedKeysChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit PhoneScreenCardsController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit PhoneScreenCardsController(ViewServices services, QObject* parent = nullptr);
    ~PhoneScreenCardsController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    ParticipantCardsModel* cards() { return &cards_; }

    bool expanded() const { return live() && expanded_; }
    bool bannerShown() const { return live() && banner_; }
    bool tipShown() const { return live() && !toggleTipped_; }
    std::vector<TavrinUserType> order() const;
    QStringList orderNames() const;
    std::optional<TavrinUserType> displayedType() const;
    QString displayedTypeName() const;
    // The shown card's row, if any.
    const ParticipantCardRow* displayedRow() const;
    QVariantMap displayed() const;
    QStringList displayedKeys() const { return displayedKeys_; }

    Q_INVOKABLE void toggleDisplayedUser();
    Q_INVOKABLE void collapse();
    Q_INVOKABLE void expand();

Q_SIGNALS:
    void scopeChanged();
    void changed();
    void displayedKeysChanged();

private:
    bool usable() const { return scope_ && scope_->isMounted(); }
    bool live() const { return attached_ && usable(); }
    std::function<void()> attach(ClassroomScope& scope);
    void update();

    QPointer<ClassroomScope> scope_;
    ParticipantCardsModel cards_;
    bool attached_ = false;
    bool expanded_ = true;
    bool banner_ = false;
    bool toggleTipped_ = false;
    std::optional<TavrinUserType> displayed_;
    QStringList displayedKeys_;
    std::vector<state::Subscription> subscriptions_;
};

}  // namespace app
