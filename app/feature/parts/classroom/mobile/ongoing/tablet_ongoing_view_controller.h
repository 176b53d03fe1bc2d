#pragma once
// The controller of the tablet view of the running session
// (ClassroomOngoingViewForTablet.qml): a side panel of kSidePanelWidth beside
// the content pane. While it is mounted the window's toasts start 12 px
// right of the panel (ToastAlignWithContentPaneController); they take the
// default insets again when it goes. All on the window's thread.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "feature/components/view_controller.h"

namespace app {

class ToastAlignWithContentPaneController;

class TabletOngoingViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double sidePanelWidth READ sidePanelWidth CONSTANT)

public:
    static constexpr double kSidePanelWidth = 286;

    // Created by QML: the window's services come from its engine.
    explicit TabletOngoingViewController(QObject* parent = nullptr);
    // Created in C++ (tests): mount() when the view is complete.
    explicit TabletOngoingViewController(ViewServices services, QObject* parent = nullptr);
    ~TabletOngoingViewController() override;

    double sidePanelWidth() const { return kSidePanelWidth; }

private:
    std::unique_ptr<ToastAlignWithContentPaneController> toastAlign_;
};

}  // namespace app
