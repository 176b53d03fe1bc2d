/*
 * Picks the one participant card the phone's floating window shows and publishes it with the
 * banner, tip and expanded flags. Attaching to a scope subscribes to four of its cubits and fills
 * the card rows; a change in either runs update(), which recomputes everything from current state.
 * The choice is remembered as a user type rather than a row, so it survives rows moving. User
 * actions mostly write to the cubits and come back through the same listeners.
 */
#include "feature/parts/classroom/mobile/cards/phone_screen_cards_controller.h"

#include <algorithm>
#include <utility>

#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"

namespace app {

namespace {

QString nameOf(TavrinUserType type) {
    const std::string_view name = type.name();
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The member is the local user or is in the media room.
bool isInspectorJoined(const std::optional<ClassroomImUser>& member, const ClassroomTrtcCubitState& media) {
    if (!member) return false;
    if (member->id == media.localUser.userId) return true;
    return media.remoteUsers.contains(member->id);
}

}  // namespace

bool phoneScreenBannerShown(const std::optional<ClassroomImUser>& auditorMember,
                            const std::optional<ClassroomImUser>& guardianMember, bool hasGuardian,
                            const ClassroomTrtcCubitState& media) {
    // An auditor in the media room is enough by itself. A guardian in the room counts only while
    // hasGuardian is false, so a guardian who has a participant card raises no banner.
    return isInspectorJoined(auditorMember, media) || (isInspectorJoined(guardianMember, media) && !hasGuardian);
}

PhoneScreenCardsController::PhoneScreenCardsController(QObject* parent)
    : PhoneScreenCardsController(ViewServices(), parent) {}

PhoneScreenCardsController::PhoneScreenCardsController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The scope pointer is the effect's key, and attach returns the function that undoes it.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
    // The card rows change in place, move, come and go: each may change the
    // shown card.
    const auto rowsChanged = [this] { update(); };
    connect(&cards_, &QAbstractItemModel::dataChanged, this, rowsChanged);
    connect(&cards_, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(&cards_, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(&cards_, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(&cards_, &QAbstractItemModel::modelReset, this, rowsChanged);
}

// The cleanup returned by attach uses subscriptions_ and cards_, which would already be destroyed
// by the time the base destructor runs.
PhoneScreenCardsController::~PhoneScreenCardsController() { unmount(); }

void PhoneScreenCardsController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> PhoneScreenCardsController::attach(ClassroomScope& scope) {
    // An unmounted scope is not subscribed to, so there is nothing to undo.
    if (!scope.isMounted()) return [] {};
    // The rows come first, because the update() below chooses the card from them.
    cards_.setScope(&scope);
    subscriptions_.push_back(scope.ongoing().listen([this](const ClassroomOngoingCubitState&) { update(); }));
    subscriptions_.push_back(scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); }));
    subscriptions_.push_back(scope.im().listen([this](const ClassroomImCubitState&) { update(); }));
    subscriptions_.push_back(scope.uiTip().listen([this](const ClassroomUiTipState&) { update(); }));
    attached_ = true;
    update();
    Q_EMIT changed();
    return [this] {
        // The subscriptions go first, so that the cubits no longer call update() while the rest is
        // taken down.
        subscriptions_.clear();
        cards_.setScope(nullptr);
        attached_ = false;
        // Forgetting the choice makes the next scope start with its own first card.
        displayed_.reset();
        Q_EMIT changed();
        if (!displayedKeys_.isEmpty()) {
            displayedKeys_.clear();
            Q_EMIT displayedKeysChanged();
        }
    };
}

void PhoneScreenCardsController::update() {
    // A scope that has gone has closed its holders: they are not read again.
    if (!live()) return;
    const ClassroomParams& params = scope_->params();
    const ClassroomImCubitState& im = scope_->im().state();
    expanded_ = scope_->ongoing().state().isMobileScreenViewVisible;
    banner_ = phoneScreenBannerShown(im.auditor(), im.guardian(),
                                     hasClassroomOngoingScreenGuardianParticipant(im.guardian(), params),
                                     scope_->trtc().state());
    toggleTipped_ = scope_->uiTip().state().isScreenCardViewToggleTipped;
    const std::vector<TavrinUserType> types = order();
    // The shown type is kept while it still has a row. With rows A, B, C and B shown, B leaving
    // switches to A; with no rows left nothing is shown.
    if (!displayed_ || std::find(types.begin(), types.end(), *displayed_) == types.end()) {
        displayed_ = types.empty() ? std::nullopt : std::optional(types.front());
    }
    // Holds one key or none. It has to be built after the choice above, since displayedRow() looks
    // up displayed_.
    QStringList keys;
    if (const ParticipantCardRow* row = displayedRow()) keys.push_back(QString::fromStdString(row->key));
    Q_EMIT changed();
    // changed() goes out on every update, but this signal only when another card, or none, is
    // shown, so its listeners are not disturbed by mere state changes.
    if (keys != displayedKeys_) {
        displayedKeys_ = keys;
        Q_EMIT displayedKeysChanged();
    }
}

std::vector<TavrinUserType> PhoneScreenCardsController::order() const {
    std::vector<TavrinUserType> types;
    if (!live()) return types;
    for (const ParticipantCardRow& row : cards_.rows()) types.push_back(row.participant.user.userType);
    return types;
}

QStringList PhoneScreenCardsController::orderNames() const {
    QStringList names;
    for (TavrinUserType type : order()) names.push_back(nameOf(type));
    return names;
}

std::optional<TavrinUserType> PhoneScreenCardsController::displayedType() const {
    return live() ? displayed_ : std::nullopt;
}

QString PhoneScreenCardsController::displayedTypeName() const {
    const std::optional<TavrinUserType> type = displayedType();
    return type ? nameOf(*type) : QString();
}

const ParticipantCardRow* PhoneScreenCardsController::displayedRow() const {
    const std::optional<TavrinUserType> type = displayedType();
    if (!type) return nullptr;
    for (const ParticipantCardRow& row : cards_.rows()) {
        // The first row of the type wins. The pointer leads into the model's own rows, so it must
        // not be kept across a change of them.
        if (row.participant.user.userType == *type) return &row;
    }
    return nullptr;
}

QVariantMap PhoneScreenCardsController::displayed() const {
    QVariantMap map;
    const ParticipantCardRow* row = displayedRow();
    if (!row) return map;
    // The row lies inside the rows' contiguous storage, so its distance from the start is its
    // model row.
    const int i = int(row - cards_.rows().data());
    const QModelIndex index = cards_.index(i);
    const QHash<int, QByteArray> roles = cards_.roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it) {
        // The map is keyed by role name and holds the values a delegate would get for this row; it
        // stays empty when no card is shown.
        map.insert(QString::fromLatin1(it.value()), cards_.data(index, it.key()));
    }
    return map;
}

void PhoneScreenCardsController::toggleDisplayedUser() {
    if (!live()) return;
    // Marked even when there is no card to switch to. The order is read afterwards, because this
    // call may reach update() through the uiTip listener.
    scope_->uiTip().markScreenCardViewToggleTipped();
    const std::vector<TavrinUserType> types = order();
    if (types.empty()) return;
    auto it = displayed_ ? std::find(types.begin(), types.end(), *displayed_) : types.end();
    // Steps to the next card and wraps round: with A, B, C, showing C leads to A. A single card
    // stays, and a missing choice starts at the first.
    displayed_ = (it == types.end() || std::next(it) == types.end()) ? types.front() : *std::next(it);
    // The new choice is in no cubit, so no listener would publish it.
    update();
}

void PhoneScreenCardsController::collapse() {
    if (!live()) return;
    scope_->uiTip().markScreenCardsViewHideTipped();
    // expanded_ is not touched here; update() reads it back from the ongoing cubit's state.
    scope_->ongoing().toggleMobileScreenViewVisible(false);
}

void PhoneScreenCardsController::expand() {
    if (!live()) return;
    scope_->ongoing().toggleMobileScreenViewVisible(true);
}

}  // namespace app
