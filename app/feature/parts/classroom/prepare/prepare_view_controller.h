#pragma once
// The controller of the classroom's waiting room (ClassroomPrepareView.qml):
// what the IM holder of the session says, as the view shows it.
//
//  - The status line: one row of the connection state (prepareStatusRow),
//    with a reconnect offered after a loss or an error. While connected but
//    not yet allowed in, it names the roles still missing, coach first,
//    joined by the language's separator.
//  - The members: the IM holder's in arrival order, the user's own entry
//    first (ownEntryFirst).
//  - The dialogs: "already entered" for an inspector, a guardian or a
//    consultant whose role is present elsewhere; "join on this device?"
//    for a coach or a learner present elsewhere; both for as long as the
//    holder reports the duplicate. The removal dialog opens each time the
//    holder's `isKickedOut` turns true (also when it is true at mount) and
//    stays until "OK" (dismissKickedOut()).
//  - The actions, none awaited by QML:
//      reconnect()      the forced IM connection (it displaces an older
//                       login of this user);
//      continueEntry()  the same, from the "join on this device?" dialog;
//      leave()          the scope's leave.
//    A failure is logged at debug with its stack and, while the view is
//    mounted, toasted in the current language; the view stays as it was.
//
// Texts follow the window's language. All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"
#include "feature/apis/tavrin_user_type.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class LocaleSettings;
class Logger;

// The status line of the waiting room.
struct PrepareStatusRow {
    QString text;
    bool reconnect = false;  // the Reconnect button shows

    bool operator==(const PrepareStatusRow&) const = default;
};

// The display names of the coach (when no coach is a member) and of the
// learner (when no learner is), in that order, joined by the language's
// separator; empty when both are members.
QString missingMemberTypes(const ClassroomImCubitState& state, const LocaleSettings& locale);

// The first row that matches the state:
//   disconnected                                → "connection lost", reconnect
//   connecting                                  → "connecting"
//   connected, group not initialised            → "connected"
//   connected, entry allowed, training started  → "starting automatically"
//   connected, entry allowed                    → "waiting for the coach to begin"
//   connected, entry not allowed                → "waiting for the <missing>"
//   error                                       → "unknown error", reconnect
PrepareStatusRow prepareStatusRow(const ClassroomImCubitState& state, const LocaleSettings& locale);

// The members with the first whose id is `userId` moved to the front; the
// list unchanged when there is none or it is first already.
std::vector<ClassroomImUser> ownEntryFirst(std::vector<ClassroomImUser> users, std::string_view userId);

// Which duplicate-login dialog the state asks for, for a user of this role.
struct PrepareDuplicateDialogs {
    bool alreadyEntered = false;  // inspector, guardian, consultant: the role is present elsewhere
    bool reenter = false;         // coach, learner: this user is present elsewhere

    bool operator==(const PrepareDuplicateDialogs&) const = default;
};
PrepareDuplicateDialogs prepareDuplicateDialogs(const ClassroomImCubitState& state, TavrinUserType role);

class PrepareViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool showReconnect READ showReconnect NOTIFY statusChanged)
    // [{id, name, avatar}], the user's own entry first.
    Q_PROPERTY(QVariantList members READ membersList NOTIFY membersChanged)
    Q_PROPERTY(bool showAlreadyEntered READ showAlreadyEntered NOTIFY dialogsChanged)
    Q_PROPERTY(QString alreadyEnteredTitle READ alreadyEnteredTitle NOTIFY dialogsChanged)
    Q_PROPERTY(bool showReenter READ showReenter NOTIFY dialogsChanged)
    Q_PROPERTY(bool showKickedOut READ showKickedOut NOTIFY dialogsChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit PrepareViewController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit PrepareViewController(ViewServices services, QObject* parent = nullptr);
    ~PrepareViewController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    QString statusText() const { return status_.text; }
    bool showReconnect() const { return status_.reconnect; }
    const std::vector<ClassroomImUser>& members() const { return members_; }
    QVariantList membersList() const;
    bool showAlreadyEntered() const { return dialogs_.alreadyEntered; }
    QString alreadyEnteredTitle() const { return alreadyEnteredTitle_; }
    bool showReenter() const { return dialogs_.reenter; }
    bool showKickedOut() const { return showKickedOut_; }

    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void continueEntry();
    Q_INVOKABLE void leave();
    // The removal dialog's "OK": hides it, nothing else.
    Q_INVOKABLE void dismissKickedOut();

Q_SIGNALS:
    void scopeChanged();
    void statusChanged();
    void membersChanged();
    void dialogsChanged();

private:
    std::function<void()> attach(ClassroomScope& scope);
    // Reads the holder's state and the language into the properties.
    void update();
    bool kickedOut() const;

    static QCoro::Task<void> connectForced(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                           const LocaleSettings* locale);

    QPointer<ClassroomScope> scope_;
    // The window's, kept from the scope: an action still reports its failure
    // once the scope has gone.
    Logger* logger_ = nullptr;
    const LocaleSettings* locale_ = nullptr;
    PrepareStatusRow status_;
    std::vector<ClassroomImUser> members_;
    PrepareDuplicateDialogs dialogs_;
    QString alreadyEnteredTitle_;
    bool showKickedOut_ = false;
    state::Subscription imChanges_;
    async::Subscription localeChanges_;
};

}  // namespace app
