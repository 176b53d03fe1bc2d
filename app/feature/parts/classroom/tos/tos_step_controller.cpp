/*
 * Runs the terms step from loading to the user's answer. The mount effect copies what it needs
 * from the scope and launches load(), which settles the stored terms version and then hands over
 * to loaded(): that either moves the session on or shows the text. From there the order is
 * reachEnd(), setChecked(), agree(), each ignored until the one before has taken effect, while
 * decline() needs only the shown terms. Storing the consent and leaving run as spawned tasks that
 * handle their own failures.
 */
#include "feature/parts/classroom/tos/tos_step_controller.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/apis/tavrin_public_api.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"

namespace app {

namespace {

using Configuration = TavrinPublicApiGetGlobalConfigurationResponseData;

// Takes the user id by value because the task may still be running after the step is gone.
QCoro::Task<void> storeAcceptance(state::PersistedStore* store, std::string userId, Logger* logger) {
    try {
        co_await ClassroomAuthorizationStorage::accept(store, userId);
    } catch (...) {
        logger->handle(std::current_exception(), currentStackTrace(), TosStepController::kAcceptFailedMessage);
    }
}

// A failed leave leaves the user on the terms: logged, and told while the
// step is still shown, as any failed action of a session view.
QCoro::Task<void> leaveAfterDecline(QCoro::Task<void> leave, ViewHandle view, Logger* logger,
                                    const LocaleSettings* locale) {
    try {
        co_await std::move(leave);
    } catch (...) {
        logger->handle(std::current_exception(), currentStackTrace(), TosStepController::kDeclineFailedMessage);
        if (view.alive()) view.toast().error(locale->t().classroom.layout.leaveFailed());
    }
}

}  // namespace

TosStepController::TosStepController(QObject* parent) : ViewController(parent) {
    effect([this] { startLoading(); });
}

TosStepController::TosStepController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    effect([this] { startLoading(); });
}

TosStepController::~TosStepController() { unmount(); }

void TosStepController::startLoading() {
    // The scope has to be set before mount, as the lines below read from it.
    if (!scope_) throw std::logic_error("The terms step has no classroom scope");
    Source source;
    source.api = scope_->windowServices().api;
    source.store = scope_->store();
    source.logger = &scope_->logger();
    source.userId = scope_->classroom().params().userId;
    // load() is static and gets a guarded pointer, so it can outlive the controller and find out
    // after each wait whether it still exists.
    launch(&TosStepController::load, QPointer<TosStepController>(this), std::move(source));
}

void TosStepController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
}

QCoro::Task<void> TosStepController::load(ViewHandle view, QPointer<TosStepController> self, Source source) {
    std::optional<Configuration> configuration;
    try {
        TavrinPublicApi api(source.api);
        configuration = co_await api.getGlobalConfiguration();
    } catch (...) {
        if (view.alive())
            source.logger->handle(std::current_exception(), currentStackTrace(), kFetchFailedMessage);
    }
    // The request may have taken longer than the view lived; from here on the store and the
    // controller are used.
    if (!view.alive() || !self) co_return;

    const std::optional<std::string> version = configuration ? configuration->version : std::nullopt;
    bool accepted = false;
    try {
        // Stored "1" and configured "2" differ, as do nothing stored and "2". The reset comes
        // before the write: if it fails, the old version stays stored and the next mount tries
        // again. Written first, the new version would make old acceptances count for the new
        // terms.
        if (version && ClassroomAuthorizationStorage::readVersion(source.store) != version) {
            co_await ClassroomAuthorizationStorage::resetAll(source.store);
            co_await ClassroomAuthorizationStorage::writeVersion(source.store, *version);
        }
        // Read after the reset, so an acceptance of earlier terms is no longer found. The waits
        // above may have outlasted the view, hence the new check.
        if (view.alive()) accepted = ClassroomAuthorizationStorage::hasAccepted(source.store, source.userId);
    } catch (...) {
        if (view.alive()) source.logger->handle(std::current_exception(), currentStackTrace(), kStoreFailedMessage);
    }
    if (!view.alive() || !self) co_return;
    self->loaded(accepted, configuration ? configuration->content : std::nullopt);
}

void TosStepController::loaded(bool accepted, const std::optional<std::string>& configuredContent) {
    // The scope is held weakly and can be gone or unmounted by the time loading ends.
    if (!scope_ || !scope_->isMounted()) return;
    if (accepted) {
        scope_->classroom().gotoStep(ClassroomStep::permission);
        return;
    }
    content_ = QString::fromStdString(resolveClassroomTosContent(configuredContent, scope_->locale()));
    isLoading_ = false;
    Q_EMIT changed();
}

void TosStepController::reachEnd() {
    // Reports that arrive while loading are dropped, so an empty text area can't count as read
    // terms.
    if (!shown() || hasReachedEnd_) return;
    hasReachedEnd_ = true;
    Q_EMIT changed();
}

void TosStepController::setChecked(bool checked) {
    // The box can be cleared again after the end was reached, which makes agree() do nothing until
    // it is ticked once more.
    if (!shown() || !hasReachedEnd_ || isChecked_ == checked) return;
    isChecked_ = checked;
    Q_EMIT changed();
}

void TosStepController::agree() {
    const async::Context* context = services().context();
    if (!shown() || !isChecked_ || !context || !scope_->isMounted()) return;
    // Everything the task needs is taken from the scope now, because the step change right after
    // may end this view.
    async::spawn(*context, [store = scope_->store(), userId = scope_->classroom().params().userId,
                            logger = &scope_->logger()] { return storeAcceptance(store, userId, logger); });
    scope_->classroom().gotoStep(ClassroomStep::permission);
}

void TosStepController::decline() {
    const async::Context* context = services().context();
    if (!shown() || !context || !scope_->isMounted()) return;
    // The view handle lets the task skip the error toast if the view has gone while leaving was
    // under way.
    async::spawn(*context, [scope = scope_.data(), view = handle()] {
        return leaveAfterDecline(scope->leaveClassroom(), view, &scope->logger(), &scope->locale());
    });
}

}  // namespace app
