/*
 * Builds the per-window services on one scheduler and microtask queue, then installs translations
 * and starts logging.
 */
#include "app_runtime.h"

#include <QStandardPaths>

#include "feature/i18n/translation_provider.h"
#include <QtGlobal>

namespace app {

// Members initialise in declaration order, so the class must declare scheduler_ and microtasks_
// ahead of context_, and scheduler_ ahead of logger_.
AppRuntime::AppRuntime(embedder::WindowEngine& window, const StartOptions& options)
    : window_(&window),
      scheduler_(options.makeScheduler ? options.makeScheduler() : async::makeRealScheduler()),
      microtasks_(std::make_unique<async::MicrotaskQueue>()),
      context_(std::make_unique<async::Context>(*scheduler_, *microtasks_)),
      logger_(std::make_unique<Logger>(scheduler_->clock())),
      localeSettings_(std::make_unique<LocaleSettings>()),
      assetFiles_(std::make_unique<AssetFiles>()),
      multiWindow_(std::make_unique<embedder::MultiWindowClient>(window.messenger())) {
    // The cast gives null for any other scheduler, which then skips this step.
    if (auto* virt = dynamic_cast<async::VirtualScheduler*>(scheduler_.get())) virt->attachMicrotasks(microtasks_.get());
    // Every QML text of this window follows this window's locale.
    TranslationProvider::install(window.qmlEngine(), *localeSettings_);

    // Logging: store and remote client under the application-support directory.
    const QString appSupportDir = options.appSupportDir.isEmpty()
                                      ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                      : options.appSupportDir;
    logging_ = std::make_unique<LoggingServices>(*context_, *logger_, appSupportDir);
    // The constructor does not wait for start(); the remote client drops records until it is
    // prepared.
    async::spawn(*context_, logging_->start());
}

// Members die in reverse order of declaration; logging_ must go before logger_, which its
// destructor still uses.
AppRuntime::~AppRuntime() = default;

}  // namespace app
