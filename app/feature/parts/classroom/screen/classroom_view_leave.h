#pragma once
// Leaving the session from one of its views (a step's Leave button, a
// dialog's Leave): the scope's leave. A failure is logged at debug ("Failed
// to leave classroom: ", the error and its stack) while the window lives and,
// while the view is still mounted, toasted with `failureText()` in the
// current language; nothing else changes.
//
// Keeps only the view's handle, the scope's pointer, the window's logger and
// the text function (which may hold only window-owned objects) across its
// await.
#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class Logger;

QCoro::Task<void> leaveClassroomFromView(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                         std::function<QString()> failureText);

}  // namespace app
