/*
 * Backs the terms overlay: it turns the view's calls into opening a document, recording acceptance
 * or starting the exit. Both document addresses are built once from the web-app origin and go
 * through one routine, which logs a failure and leaves the overlay as it is. Visibility is
 * computed from the home UI state, so no flag of its own has to be kept in step. A call that comes
 * while the controller is not mounted does nothing.
 */
#include "feature/parts/home/home_tos_view.h"

#include <QDesktopServices>

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/cubits/home_ui_cubit.h"
#include "feature/utils/desktop_app_exit_manager.h"

namespace app {

HomeTosActions HomeTosActions::of(DesktopAppExitManager& exitManager) {
    HomeTosActions actions;
    actions.openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    actions.requestExit = [manager = &exitManager] { return manager->requestExit(); };
    return actions;
}

HomeTosViewController::HomeTosViewController(ViewServices services, HomeUiCubit& homeUi, Logger& logger,
                                             std::string webAppOrigin, HomeTosActions actions, QObject* parent)
    : ViewController(std::move(services), parent),
      homeUi_(&homeUi),
      logger_(&logger),
      userAgreementUrl_(webAppOrigin + kUserAgreementPath),
      privacyPolicyUrl_(webAppOrigin + kPrivacyPolicyPath),
      actions_(std::move(actions)),
      terms_(adapt(homeUi, state::field("shown", [](const HomeUiState& s) { return !s.hasAcceptedTermsOfService; }))) {
    // Checked once here, because open() and decline() call these without a test and an empty
    // std::function throws when called.
    if (!actions_.openExternal || !actions_.requestExit)
        throw std::invalid_argument("HomeTosViewController needs a URL opener and an exit request");
}

// Unmounts while this class's members still exist; they are already gone when the base destructor
// runs.
HomeTosViewController::~HomeTosViewController() { unmount(); }

bool HomeTosViewController::shown() const { return terms_->value("shown").toBool(); }

void HomeTosViewController::openUserAgreement() { open(userAgreementUrl_); }

void HomeTosViewController::openPrivacyPolicy() { open(privacyPolicyUrl_); }

void HomeTosViewController::open(const std::string& text) {
    if (!isMounted() || !services().open()) return;
    try {
        // Strict mode refuses malformed text, such as a "%" without two hex digits after it, where
        // the default mode would repair it.
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        if (!url.isValid()) throw std::invalid_argument("Not a URL: " + url.errorString().toStdString());
        if (!actions_.openExternal(url)) {
            logger_->error(kOpenFailedMessage, std::make_exception_ptr(std::runtime_error(kNotOpenedError)));
        }
    } catch (...) {
        logger_->handle(std::current_exception(), currentStackTrace(), kOpenFailedMessage);
    }
}

void HomeTosViewController::accept() {
    if (!isMounted()) return;
    homeUi_->acceptTermsOfService();
}

void HomeTosViewController::decline() {
    const async::Context* context = services().context();
    if (!isMounted() || !context) return;
    // A copy, so the spawned task does not reach through this controller, which may be destroyed
    // while the exit is still running.
    auto requestExit = actions_.requestExit;
    async::spawn(*context, [requestExit] { return requestExit(); });
}

}  // namespace app
