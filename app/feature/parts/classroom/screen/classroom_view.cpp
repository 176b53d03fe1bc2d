/*
 * Keeps the classroom screen on the step its session reports and gives QML that step's view name
 * and properties. The session cubit's listener passes each state to followStep, which stores a
 * changed step, refreshes the effects set up in the constructor and then notifies QML. Those
 * effects share step_: one reads the holder the step works with, another republishes the session
 * to the automation registry. New build parameters take the same refresh path through rebuild.
 */
#include "feature/parts/classroom/screen/classroom_view.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/leaving_overlay_layer.h"
#include "feature/utils/automation_registry.h"

namespace app {

ClassroomViewController::ClassroomViewController(ClassroomParams params, ClassroomWindowServices window,
                                                 ClassroomHolderServices holders, QObject* parent)
    : ClassroomScope(std::move(params), std::move(window), std::move(holders), parent) {
    // What the screen and its frame read from the first frame on.
    effect([this] {
        // These reads are made for their side effect, since a holder is created when it is first
        // read; the returned references are not needed here.
        reporter();
        ClassroomCubit& session = classroom();
        presence();
        layout();
        // Read directly from the state, so a session that is already past `tos` shows its own step
        // at once. followStep compares later states with this value.
        step_ = session.state().step;
        stepSub_ = session.listen([this](const ClassroomCubitState& s) { followStep(s.step); });
        return [this] { stepSub_ = {}; };
    });
    // The holder each step reads first.
    effect([this] { return step_; },
           [this] {
               // `tos` reads no holder here. `prepare` and `ongoing` both read the media holder,
               // so whichever of the two a session reaches first brings it up.
               switch (step_) {
               case ClassroomStep::tos:
                   break;
               case ClassroomStep::permission:
                   devicePermission();
                   break;
               case ClassroomStep::prepare:
               case ClassroomStep::ongoing:
                   trtc();
                   break;
               }
           });
    // The session's values for a reader of the window from outside; the
    // media holder is there from `prepare` on.
    effect([this] { return std::make_tuple(windowServices().automation.get(), step_); },
           [this]() -> std::function<void()> {
               // The cleanup captures this copy, so it clears the same registry that was
               // subscribed for, and the shared ownership keeps that registry alive until then.
               const std::shared_ptr<AutomationRegistry> registry = windowServices().automation;
               if (!registry) return {};
               automationIm_ = im().listen([this](const ClassroomImCubitState&) { publishSession(); });
               // Calling trtc() without this check would create the media holder before `prepare`.
               // As step_ is part of the key, the effect runs again on the step change and
               // subscribes then.
               if (hasTrtc()) automationMedia_ = trtc().listen([this](const ClassroomTrtcCubitState&) { publishSession(); });
               // The listeners report changes only from now on, so the current values, a new step
               // included, are published by hand.
               publishSession();
               return [this, registry] {
                   automationIm_ = {};
                   automationMedia_ = {};
                   registry->clearSession(this);
               };
           });
    // The window's settings take the session's role.
    effect([this] { return std::make_tuple(windowServices().settings, TavrinUserType::Value(this->params().userType)); },
           [this] {
               // this->params() is the stored copy; the bare name would mean the constructor
               // argument, which has already been moved into the base.
               if (SettingsCubit* settings = windowServices().settings) settings->updateUserType(this->params().userType);
           });
}

// Unmounting has to happen here: the effect cleanups assign to this class's subscriptions, which
// no longer exist once the base destructor runs.
ClassroomViewController::~ClassroomViewController() { unmount(); }

QString ClassroomViewController::stepName() const {
    const std::string_view name = classroomStepName(step_);
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString ClassroomViewController::stepView() const {
    switch (step_) {
    case ClassroomStep::tos:
        return QString::fromLatin1(kTosView);
    case ClassroomStep::permission:
        return QString::fromLatin1(kPermissionView);
    case ClassroomStep::prepare:
        return QString::fromLatin1(kPrepareView);
    case ClassroomStep::ongoing:
        return QString::fromLatin1(kOngoingView);
    }
    // Reached only if step_ holds a value outside the four steps; without a `default`, the
    // compiler can warn when a new step is not handled above.
    return {};
}

QVariantMap ClassroomViewController::stepProperties() const {
    // The step's view receives this controller as its `scope`. The const_cast is needed because
    // the variant holds a non-const QObject pointer while this getter is const.
    QVariantMap properties{{QStringLiteral("scope"), QVariant::fromValue<QObject*>(const_cast<ClassroomViewController*>(this))}};
    if (step_ == ClassroomStep::permission) {
        QStringList skipped;
        for (ClassroomDeviceType type : skippedDeviceTypes())
        {
            const std::string_view name = classroomDeviceTypeName(type);
            skipped.push_back(QString::fromLatin1(name.data(), qsizetype(name.size())));
        }
        properties.insert(QStringLiteral("skippedDeviceTypes"), skipped);
    }
    return properties;
}

void ClassroomViewController::rebuild(ClassroomParams params) {
    // The parameters go in before the refresh, because the effect keys are compared against them:
    // a changed user type is what makes the settings effect run again.
    setParams(std::move(params));
    refresh();
}

void ClassroomViewController::attachLeavingLayer(QQuickItem* item) {
    // A null item, or one that belongs to no QML engine, ends in a null overlay layer.
    QQmlEngine* engine = item ? qmlEngine(item) : nullptr;
    setOverlayLayer(engine ? std::make_shared<QuickLeavingOverlayLayer>(item, engine) : nullptr);
}

namespace {
// "Kind.name" → "name".
std::string valueName(const std::string& text) {
    // The last dot counts, so "a.b.c" gives "c"; text without a dot comes back whole.
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}
}  // namespace

void ClassroomViewController::publishSession() {
    AutomationRegistry* registry = windowServices().automation.get();
    // Checking hasIm() first keeps publishing from creating the IM holder as a side effect.
    if (!registry || !hasIm()) return;
    const ClassroomImCubitState& imState = im().state();
    AutomationSession session;
    session.step = std::string(classroomStepName(step_));
    session.im = valueName(toString(imState.status));
    if (hasTrtc()) session.media = valueName(toString(trtc().state().status));
    for (const ClassroomImUser& user : imState.users) session.members.push_back(user.id);
    const auto own = std::find(session.members.begin(), session.members.end(), params().userId);
    // Moves the own id to the front and keeps the others in order: {a, b, own, c} becomes {own, a,
    // b, c}. If the own id is not among the users, the list stays as it is.
    if (own != session.members.end()) std::rotate(session.members.begin(), own, own + 1);
    registry->setSession(this, std::move(session));
}

void ClassroomViewController::followStep(ClassroomStep next) {
    // The cubit also reports states whose step is unchanged; stopping here keeps QML from building
    // the step's view again for them.
    if (next == step_) return;
    step_ = next;
    refresh();
    Q_EMIT stepChanged();
}

}  // namespace app
