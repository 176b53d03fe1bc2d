#pragma once
// An upload-log panel (SettingsUploadLogPanelViewForTablet.qml and
// SettingsUploadLogPanelViewForPhone.qml): its own upload-log holder, what it
// shows of it, and what its presses do.
//
//  - The holder is made at the panel's first use once its scope is complete
//    (the scope has its settings model), with the scope's user id at that
//    moment (none in the settings window, whose scope has no user). A later
//    change of the scope's user leaves it as it is. It is closed when the
//    panel unmounts or the window's context ends, whichever comes first
//    (closing abandons a running upload; nothing is shown afterwards), and
//    none is made again.
//  - panelData follows the holder's state (mapUploadLogState, in the log
//    store's zone); timeRanges lists the four ranges with the current
//    language's labels and the chosen one selected.
//  - Every state of the holder whose status is failure and that carries a
//    message shows that message as an error toast.
//  - Presses: a range's length → updateTimeRange; the field's text →
//    updateDescription (cut at 1000 UTF-16 units there); upload → the
//    holder's upload, not awaited (refused by the holder while one runs);
//    cancel → cancelUpload; copy → the shown log id ("" when none) on the
//    system clipboard as plain text when there is one, then the success toast
//    "Log ID copied" for 2 s.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

#include "async/async.h"
#include "feature/components/view_controller.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "upload_log_panel_data.h"
#include "upload_log_panel_services.h"

namespace app {

class UploadLogCubit;

class UploadLogPanelController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(app::SettingsUploadLogPanelData panelData READ panelData NOTIFY panelDataChanged)
    Q_PROPERTY(QVariantList timeRanges READ timeRanges NOTIFY timeRangesChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit UploadLogPanelController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    UploadLogPanelController(ViewServices view, UploadLogPanelServices services, QObject* parent = nullptr);
    ~UploadLogPanelController() override;

    SettingsScreenScope* scope() const { return scope_; }
    void setScope(SettingsScreenScope* scope);

    const SettingsUploadLogPanelData& panelData() const { return data_; }
    const QVariantList& timeRanges() const { return ranges_; }
    // The panel's holder while it is open; null before its first use and
    // once closed.
    UploadLogCubit* holder() const { return holder_.get(); }

    Q_INVOKABLE void changeTimeRange(double seconds);
    Q_INVOKABLE void changeDescription(const QString& text);
    Q_INVOKABLE void upload();
    // Also what a page that closes the panel mid-upload may call first.
    Q_INVOKABLE void cancelUpload();
    Q_INVOKABLE void copyLogId();

    void classBegin() override;

Q_SIGNALS:
    void scopeChanged();
    void panelDataChanged();
    void timeRangesChanged();

private:
    void ensureHolder();
    void closeHolder();
    void rebuild();
    void rebuildRanges();
    const Translations* texts() const;

    UploadLogPanelServices services_;
    QPointer<SettingsScreenScope> scope_;
    QMetaObject::Connection scopeModelConnection_;
    std::unique_ptr<UploadLogCubit> holder_;
    bool holderClosed_ = false;
    state::Subscription holderChanges_;
    async::Subscription localeChanges_;
    async::ContextRef context_;
    std::uint64_t closeHook_ = 0;
    SettingsUploadLogPanelData data_;
    QVariantList ranges_;
};

}  // namespace app
