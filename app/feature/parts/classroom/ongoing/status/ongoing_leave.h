#pragma once
// The way out of the running session that its dialogs offer: the scope's
// leave. A failure is logged at debug ("Failed to leave classroom: ", the
// error and its stack) while the window lives and, while the view is still
// mounted, toasted in the current language; nothing else changes.
//
// Keeps only the view's handle, the scope's pointer and the window's logger
// and language across its await.
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class LocaleSettings;
class Logger;

QCoro::Task<void> leaveOngoingClassroom(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                        const LocaleSettings* locale);

}  // namespace app
