#pragma once
// The tip for a device the system no longer asks about (permanently denied):
// "Can't use <device>", where to allow it, and two buttons, Cancel and "Go to
// settings". A modal dialog of the window's DialogService (on the main
// window's router), dismissed by a tap outside it too.
//
//     co_await ClassroomPermissionTipDialog::show(dialogs, name, [=] { startOpeningSettings(); });
//
// show() completes once the dialog has gone. "Go to settings" closes the
// dialog and then calls onOpenSettings, which starts the opening without
// waiting for it; Cancel, a tap outside, and the dialog removed otherwise
// (the window closing) call nothing.
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;

class ClassroomPermissionTipDialog {
public:
    static constexpr const char* kPage =
        "qrc:/qt/qml/Velmora/App/feature/parts/classroom/permission/ClassroomPermissionTipDialogPage.qml";

    // deviceName: the device's name in the window's language.
    static QCoro::Task<void> show(DialogService& dialogs, QString deviceName, std::function<void()> onOpenSettings);
};

}  // namespace app
