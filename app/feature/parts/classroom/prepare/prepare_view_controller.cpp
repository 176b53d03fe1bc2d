/*
 * Projects the state of a session's IM holder onto the properties the waiting-room view reads, and
 * starts the tasks behind its buttons. The free functions compute the status row, the member order
 * and the duplicate dialogs from the state passed in. update() runs them on a change of state or
 * language, compares the results with the stored ones and signals what differs. attach() makes the
 * subscriptions that drive it once a scope is set. The removal dialog has its own path, an effect
 * that watches kickedOut(). The action tasks get their own arguments and do not use the
 * controller.
 */
#include "feature/parts/classroom/prepare/prepare_view_controller.h"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/parts/classroom/screen/classroom_view_leave.h"

namespace app {
namespace {

// Shares no role with isParticipating(), so prepareDuplicateDialogs() sets at most one of its two
// flags.
bool isInspecting(TavrinUserType role) {
    return role == TavrinUserType::auditor || role == TavrinUserType::guardian || role == TavrinUserType::consultant;
}

bool isParticipating(TavrinUserType role) { return role == TavrinUserType::teacher || role == TavrinUserType::student; }

bool sameMembers(const std::vector<ClassroomImUser>& a, const std::vector<ClassroomImUser>& b) {
    // The four-iterator form compares lengths too, so a member who joins, leaves or moves in the
    // list counts as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ClassroomImUser& x, const ClassroomImUser& y) {
        return x.id == y.id && x.name == y.name && x.avatar == y.avatar && x.type == y.type;
    });
}

// A failed user action: logged at debug while the window lives (the logger
// and the language are the window's), toasted while the view is mounted.
template <typename ToastText>
void reportActionFailure(const ViewHandle& view, Logger* logger, const char* what, std::exception_ptr error,
                         ToastText toast) {
    if (!view.services().open()) return;
    logger->debug(what + Logger::describe(error) + "\n" + currentStackTrace());
    // The text is built by a call made here, so it is in the language current at the failure, not
    // at the click.
    if (view.alive()) view.toast().error(toast());
}

}  // namespace

QString missingMemberTypes(const ClassroomImCubitState& state, const LocaleSettings& locale) {
    QStringList missing;
    if (!state.teacher()) missing.push_back(TavrinUserType(TavrinUserType::teacher).displayName(locale));
    if (!state.student()) missing.push_back(TavrinUserType(TavrinUserType::student).displayName(locale));
    // With one role missing the list has one name and the separator does not appear.
    return missing.join(locale.t().classroom_prepare.im.listSeparator());
}

PrepareStatusRow prepareStatusRow(const ClassroomImCubitState& state, const LocaleSettings& locale) {
    const auto& texts = locale.t().classroom_prepare.im;
    switch (state.status) {
        case ImConnectionStatus::disconnected: return {texts.disconnected(), true};
        case ImConnectionStatus::connecting: return {texts.connecting(), false};
        case ImConnectionStatus::connected:
            // Tested before entry is considered, so no role is named as missing until the group is
            // initialised. Once entry is allowed, an unset isTrainingStarted reads as false and
            // gives the row that waits for the trainer.
            if (!state.isGroupInitialized) return {texts.connected(), false};
            if (state.isAllowedToEnterRoom())
                return {state.state.isTrainingStarted.value_or(false) ? texts.readyAutoEnter() : texts.readyWaitTrainer(),
                        false};
            return {texts.waitingForTypes({missingMemberTypes(state, locale)}), false};
        case ImConnectionStatus::error: return {texts.unknownError(), true};
    }
    return {texts.unknownError(), true};
}

std::vector<ClassroomImUser> ownEntryFirst(std::vector<ClassroomImUser> users, std::string_view userId) {
    auto own = std::find_if(users.begin(), users.end(), [&](const ClassroomImUser& u) { return u.id == userId; });
    // A rotation keeps the others in arrival order, which a swap would not: [a, b, own, c] becomes
    // [own, a, b, c].
    if (own != users.end()) std::rotate(users.begin(), own, own + 1);
    return users;
}

PrepareDuplicateDialogs prepareDuplicateDialogs(const ClassroomImCubitState& state, TavrinUserType role) {
    PrepareDuplicateDialogs dialogs;
    dialogs.alreadyEntered = isInspecting(role) && state.isCurrentUserTypeAlreadyInRoom.value_or(false);
    dialogs.reenter = isParticipating(role) && state.isCurrentUserAlreadyInRoom.value_or(false);
    return dialogs;
}

PrepareViewController::PrepareViewController(QObject* parent) : PrepareViewController(ViewServices(), parent) {}

PrepareViewController::PrepareViewController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The session's IM holder and the window's language.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
    // The removal dialog opens whenever the holder's flag turns true; "OK"
    // closes it until the flag turns false and true again.
    effect([this] { return kickedOut(); },
           [this] {
               if (!kickedOut() || showKickedOut_) return;
               showKickedOut_ = true;
               Q_EMIT dialogsChanged();
           });
}

// The cleanup that attach() returns writes to the two subscription members, so unmounting has to
// happen here, before those members are destroyed.
PrepareViewController::~PrepareViewController() { unmount(); }

// Null is accepted: the effect on the scope then attaches nothing, and update() leaves the last
// values in place.
void PrepareViewController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> PrepareViewController::attach(ClassroomScope& scope) {
    logger_ = &scope.logger();
    locale_ = &scope.locale();
    ClassroomImCubit& im = scope.im();
    // update() does not look at the removal flag; refresh() follows it for the effect on
    // kickedOut().
    imChanges_ = im.listen([this](const ClassroomImCubitState&) {
        update();
        refresh();
    });
    localeChanges_ = scope.locale().getLocaleStream([this](AppLocale) { update(); });
    // Fills the properties at once, without waiting for the first change of state or language.
    update();
    return [this] {
        imChanges_ = {};
        localeChanges_ = {};
    };
}

bool PrepareViewController::kickedOut() const {
    // A scope that has gone, a scope without an IM holder and an unset flag all read as not
    // removed.
    return scope_ && scope_->hasIm() && scope_->im().state().isKickedOut.value_or(false);
}

void PrepareViewController::update() {
    if (!scope_ || !scope_->hasIm()) return;
    const ClassroomImCubitState& state = scope_->im().state();
    const LocaleSettings& locale = scope_->locale();

    PrepareStatusRow status = prepareStatusRow(state, locale);
    if (status != status_) {
        status_ = std::move(status);
        Q_EMIT statusChanged();
    }
    std::vector<ClassroomImUser> members = ownEntryFirst(state.users, scope_->params().userId);
    if (!sameMembers(members, members_)) {
        members_ = std::move(members);
        Q_EMIT membersChanged();
    }
    const TavrinUserType role = scope_->params().userType;
    const PrepareDuplicateDialogs dialogs = prepareDuplicateDialogs(state, role);
    QString title = locale.t().classroom_prepare.dialog.alreadyEnteredTitle({role.displayName(locale)});
    // The title is compared as well as the flags, because a change of language alters it while
    // both flags stay the same.
    if (dialogs != dialogs_ || title != alreadyEnteredTitle_) {
        dialogs_ = dialogs;
        alreadyEnteredTitle_ = std::move(title);
        Q_EMIT dialogsChanged();
    }
}

// The member type is left out of the map, though sameMembers() compares it, so membersChanged can
// come with an equal list.
QVariantList PrepareViewController::membersList() const {
    QVariantList list;
    for (const ClassroomImUser& user : members_) {
        list.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(user.id)},
                                   {QStringLiteral("name"), QString::fromStdString(user.name)},
                                   {QStringLiteral("avatar"), QString::fromStdString(user.avatar)}});
    }
    return list;
}

void PrepareViewController::reconnect() {
    // logger_ is null until the first attach(), and until then the actions do nothing. It stays
    // set after the scope has gone; the task then starts with a null scope and reports that as a
    // failure.
    if (logger_) launch(&connectForced, scope_, logger_, locale_);
}

void PrepareViewController::continueEntry() { reconnect(); }

void PrepareViewController::leave() {
    if (logger_)
        launch(&leaveClassroomFromView, scope_, logger_, std::function<QString()>([locale = locale_] {
                   return locale->t().classroom_prepare.dialog.leaveFailed();
               }));
}

void PrepareViewController::dismissKickedOut() {
    if (!showKickedOut_) return;
    showKickedOut_ = false;
    Q_EMIT dialogsChanged();
}

// Static, with its arguments held in the coroutine's frame, so it can finish after the controller
// has been destroyed.
QCoro::Task<void> PrepareViewController::connectForced(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                                       const LocaleSettings* locale) {
    try {
        // Thrown inside the try block so that a vanished scope is reported through the same
        // handler as a failed connection.
        if (!scope) throw std::logic_error("The classroom screen went before the connection started.");
        QCoro::Task<void> connecting = scope->im().connect(true);
        co_await std::move(connecting);
    } catch (...) {
        reportActionFailure(view, logger, "Failed to connect training engine: ", std::current_exception(),
                            [locale] { return locale->t().classroom_prepare.im.connectFailed(); });
    }
}

}  // namespace app
