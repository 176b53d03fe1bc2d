/*
 * Ties an upload-log holder to the life of its panel and mirrors the holder's state into QML
 * properties. Mounting, a new scope and a new model all lead to ensureHolder(), which does nothing
 * until every precondition is met, so they may come in any order. From then on each holder state
 * passes through rebuild(), and presses go straight to the holder, whose next state brings the
 * result back.
 */
#include "upload_log_panel_controller.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>

#include <chrono>
#include <cmath>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"

namespace app {

namespace {

constexpr std::chrono::seconds kCopiedToastDuration{2};

}  // namespace

UploadLogPanelController::UploadLogPanelController(QObject* parent)
    : UploadLogPanelController(ViewServices(), UploadLogPanelServices(), parent) {}

UploadLogPanelController::UploadLogPanelController(ViewServices view, UploadLogPanelServices services,
                                                   QObject* parent)
    : ViewController(std::move(view), parent), services_(std::move(services)) {
    effect([this]() -> std::function<void()> {
        // A language change alters only the option labels, so it rebuilds the ranges and leaves
        // the panel data alone.
        if (services_.locale)
            localeChanges_ = services_.locale->getLocaleStream([this](AppLocale) { rebuildRanges(); });
        ensureHolder();
        rebuild();
        return [this] {
            localeChanges_ = {};
            closeHolder();
        };
    });
}

UploadLogPanelController::~UploadLogPanelController() {
    // The clean-up uses the members below.
    unmount();
    QObject::disconnect(scopeModelConnection_);
    closeHolder();
}

void UploadLogPanelController::classBegin() {
    ViewController::classBegin();
    // Services passed in from C++ win; the engine is asked only when there is no factory yet.
    if (services_.makeHolder) return;
    if (QQmlEngine* engine = qmlEngine(this))
        if (const UploadLogPanelServices* installed = UploadLogPanelServices::of(*engine)) services_ = *installed;
}

void UploadLogPanelController::setScope(SettingsScreenScope* scope) {
    if (scope_ == scope) return;
    QObject::disconnect(scopeModelConnection_);
    scope_ = scope;
    if (scope_)
        scopeModelConnection_ = connect(scope_, &SettingsScreenScope::modelChanged, this, [this] { ensureHolder(); });
    Q_EMIT scopeChanged();
    ensureHolder();
}

void UploadLogPanelController::ensureHolder() {
    // A closed holder blocks this for good, while the other conditions may still come true later
    // and are tested again on the next call.
    if (holder_ || holderClosed_ || !isMounted() || !scope_ || !scope_->model() || !services_.makeHolder) return;
    const async::Context* context = services().context();
    if (!context) return;
    holder_ = services_.makeHolder(scope_->account().userId);
    if (!holder_) return;
    context_ = async::ContextRef::of(*context);
    closeHook_ = context_.onClose([this] {
        // Cleared first, so that closeHolder() does not try to remove the hook that is running
        // right now.
        closeHook_ = 0;
        closeHolder();
    });
    holderChanges_ = holder_->listen([this](const UploadLogState& state) {
        if (state.status == UploadLogStatus::failure && state.failureMessage)
            toast().error(QString::fromStdString(*state.failureMessage));
        rebuild();
    });
    // Loads the state the holder already has, without waiting for its next change.
    rebuild();
}

void UploadLogPanelController::closeHolder() {
    if (closeHook_) context_.removeOnClose(std::exchange(closeHook_, 0));
    // Dropped before the close, so a state the holder emits while closing can no longer reach the
    // panel or raise a toast.
    holderChanges_ = {};
    if (!holder_) return;
    // Set only when there was a holder: a clean-up that comes before one was made does not use up
    // the panel's single chance.
    holderClosed_ = true;
    // Abandons a running upload; the holder goes with it.
    std::exchange(holder_, nullptr)->close();
}

void UploadLogPanelController::rebuild() {
    if (!holder_) return;
    SettingsUploadLogPanelData next = mapUploadLogState(holder_->state(), holder_->zone());
    // Compared before the move below overwrites the old data. The ranges are rebuilt last because
    // they read the selection from data_.
    const bool rangeChanged = next.timeRange != data_.timeRange;
    if (!(next == data_)) {
        data_ = std::move(next);
        Q_EMIT panelDataChanged();
    }
    if (rangeChanged) rebuildRanges();
}

void UploadLogPanelController::rebuildRanges() {
    const Translations* t = texts();
    if (!t) return;
    // None before the holder: the options appear with their first selection.
    QVariantList next = holder_ ? uploadLogTimeRangeOptions(data_.timeRange, *t) : QVariantList();
    // Equal lists emit nothing, which spares QML from recreating the options.
    if (next == ranges_) return;
    ranges_ = std::move(next);
    Q_EMIT timeRangesChanged();
}

const Translations* UploadLogPanelController::texts() const {
    return services_.locale ? &services_.locale->t() : nullptr;
}

void UploadLogPanelController::changeTimeRange(double seconds) {
    // NaN and infinity have no integer value to round to, so they are dropped. A valid length is
    // rounded to whole microseconds: 1.5 becomes 1500000.
    if (!holder_ || !std::isfinite(seconds)) return;
    holder_->updateTimeRange(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

void UploadLogPanelController::changeDescription(const QString& text) {
    if (holder_) holder_->updateDescription(text.toStdString());
}

void UploadLogPanelController::upload() {
    const async::Context* context = services().context();
    if (!holder_ || !context) return;
    UploadLogCubit* holder = holder_.get();
    async::spawn(*context, [holder] { return holder->upload(); });
}

void UploadLogPanelController::cancelUpload() {
    if (holder_) holder_->cancelUpload();
}

void UploadLogPanelController::copyLogId() {
    // Without a locale there is no text for the toast, and the press then copies nothing either.
    const Translations* t = texts();
    if (!holder_ || !t) return;
    // The clipboard belongs to the GUI application, so a process running only a core application
    // skips the copy.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(data_.uploadedLogNameText());
    toast().success(t->settings.uploadLog.copied(), std::chrono::duration_cast<async::Micros>(kCopiedToastDuration));
}

}  // namespace app
