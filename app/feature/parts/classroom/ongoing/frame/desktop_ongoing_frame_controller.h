#pragma once
// The desktop frame of the running session (ClassroomOngoingViewForDesktop.qml):
// a 317-px side panel (title, participant cards, toolbar) and, for every role
// but the coach, the role's content pane right of it. The coach's content
// runs in the training window: its main window becomes the side-panel column
// beside that window, whose rectangle the training-window set-up gets.
//
// Effects, through the window's geometry (none: nothing happens):
//   1  once per mount   coach: lays the windows out; a rectangle becomes the
//                       pane rectangle. Others: the main window's minimum
//                       size. Clean-up (coach): the main window's default
//                       size back, in a task that owns the geometry.
//   2  coach, layout    coach: lays the windows out again, the same way.
//      counter
// So a coach's windows are laid out twice at mount. A layout with no
// rectangle leaves the pane rectangle as it was, and one that comes after
// unmount is dropped. A failing geometry call is not caught: it reaches the
// window's uncaught-error path, the pane rectangle keeping its value.
//
// Toasts: while mounted, a non-coach frame starts them 12 px right of the
// side panel; the coach's frame keeps the default insets.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class ClassroomWindowGeometry;
class ToastAlignWithContentPaneController;

class DesktopOngoingFrameController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool isCoach READ isCoach NOTIFY scopeChanged)
    // The training window's rectangle; undefined until a layout gave one.
    Q_PROPERTY(QVariant paneRect READ paneRectValue NOTIFY paneRectChanged)
    Q_PROPERTY(QString layoutRevision READ layoutRevision CONSTANT)
    Q_PROPERTY(double sidePanelWidth READ sidePanelWidth CONSTANT)

public:
    static constexpr double kSidePanelWidth = 317;

    // Created by QML: the window's services come from its engine.
    explicit DesktopOngoingFrameController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit DesktopOngoingFrameController(ViewServices services, QObject* parent = nullptr);
    ~DesktopOngoingFrameController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    bool isCoach() const;
    const std::optional<QRectF>& paneRect() const { return paneRect_; }
    QVariant paneRectValue() const { return paneRect_ ? QVariant(*paneRect_) : QVariant(); }
    // The decimal text of the layout counter, which nothing changes.
    QString layoutRevision() const { return QString::number(layoutCounter_); }
    double sidePanelWidth() const { return kSidePanelWidth; }

Q_SIGNALS:
    void scopeChanged();
    void paneRectChanged();

private:
    std::shared_ptr<ClassroomWindowGeometry> geometry() const;
    void setPaneRect(const QRectF& rect);

    static QCoro::Task<void> layOut(ViewHandle view, std::shared_ptr<ClassroomWindowGeometry> geometry,
                                    QPointer<DesktopOngoingFrameController> frame);
    static QCoro::Task<void> setMinimumSize(ViewHandle view, std::shared_ptr<ClassroomWindowGeometry> geometry);
    static QCoro::Task<void> restoreDefaultSize(std::shared_ptr<ClassroomWindowGeometry> geometry);

    QPointer<ClassroomScope> scope_;
    std::optional<QRectF> paneRect_;
    int layoutCounter_ = 0;
    std::unique_ptr<ToastAlignWithContentPaneController> toastAlign_;
};

}  // namespace app
