/*
 * Turns a footer's name into a transformation of the settings state and applies it after the user
 * confirms. press() looks the transformation up, fills in the dialog's texts and launches the
 * dialog with a callback that dispatches through the scope's controller. The view, the scope and
 * the dialog service can each go away between these steps, so they are held through a handle or a
 * QPointer and checked again before use.
 */
#include "feature/parts/settings/controls/settings_reset_defaults_controller.h"

#include <QQmlEngine>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/enums/settings_section.h"

namespace app {

namespace {

// When the view or the dialog service has gone before the dialog could open, it ends without
// showing anything and onConfirm does not run.
QCoro::Task<void> confirmReset(ViewHandle view, QPointer<DialogService> dialogs, ConfirmDialogOptions options) {
    if (!view.alive() || !dialogs) co_return;
    co_await ConfirmDialog::show(*dialogs, std::move(options));
}

// The phone layout's footer resets training and devices together.
const QString kPhoneReset = QStringLiteral("phone");

bool isSection(const QString& text, SettingsSection section) {
    return text.toStdString() == section.name();
}

}  // namespace

std::optional<SettingsStateController::Transformation> settingsSectionReset(const QString& section) {
    if (isSection(section, SettingsSection::training))
        return [](const SettingsCubitState& state) { return state.restoreTrainingDefaults(); };
    if (isSection(section, SettingsSection::device))
        return [](const SettingsCubitState& state) { return state.restoreDeviceDefaults(); };
    // The device reset is applied to the state the training reset returned, so one dispatch
    // carries both.
    if (section == kPhoneReset)
        return [](const SettingsCubitState& state) { return state.restoreTrainingDefaults().restoreDeviceDefaults(); };
    return std::nullopt;
}

SettingsResetDefaultsController::SettingsResetDefaultsController(QObject* parent) : ViewController(parent) {}

SettingsResetDefaultsController::SettingsResetDefaultsController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {}

void SettingsResetDefaultsController::setScope(SettingsScreenScope* scope) {
    // scope_ turns null on its own when the scope is destroyed; setting nullptr after that counts
    // as no change and emits nothing.
    if (scope == scope_) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
}

void SettingsResetDefaultsController::setSection(const QString& section) {
    if (section == section_) return;
    section_ = section;
    // This also notifies `offered`, which is worked out from the section on each read.
    Q_EMIT sectionChanged();
}

void SettingsResetDefaultsController::press() {
    std::optional<SettingsStateController::Transformation> reset = settingsSectionReset(section_);
    // An object that belongs to no QML engine gets null here, which leaves dialogs null and makes
    // press() do nothing.
    QQmlEngine* engine = qmlEngine(this);
    DialogService* dialogs = engine ? DialogService::of(*engine) : nullptr;
    if (!reset || !scope_ || !scope_->model() || !dialogs) return;

    const auto& texts = dialogs->texts().settings.resetDefaults;
    ConfirmDialogOptions options;
    options.title = texts.title();
    // The last branch can only mean the device section: any name without a reset has already
    // returned above.
    options.message = isSection(section_, SettingsSection::training) ? texts.trainingDescription()
                      : section_ == kPhoneReset                          ? texts.phoneDescription()
                                                                         : texts.deviceDescription();
    options.confirmText = texts.confirm();
    // Runs once the dialog has gone: the screen (and its scope) may have
    // gone meanwhile, and then nothing is reset.
    options.onConfirm = [view = handle(), scope = scope_, reset = std::move(*reset)]() -> QCoro::Task<void> {
        if (view.alive() && scope && scope->model()) scope->controller().dispatch(reset);
        co_return;
    };
    // The raw pointer goes back into a QPointer so that confirmReset can tell whether the service
    // still exists when it runs.
    launch(&confirmReset, QPointer<DialogService>(dialogs), std::move(options));
}

}  // namespace app
