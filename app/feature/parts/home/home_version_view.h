#pragma once
// The home screen's invisible version checker (HomeVersionView.qml, a view
// of no size): once mounted it runs one version check of the holder it was
// given, on the window's context, without waiting for it; the check's error,
// if any, reaches the window's uncaught-error path. The home screen creates
// it once its web view exists, mounts it and hands it to the QML view as its
// `controller`.
#include "feature/components/view_controller.h"

namespace app {

class HomeVersionCubit;

class HomeVersionViewController final : public ViewController {
    Q_OBJECT

public:
    // The holder is the home screen's and must outlive the mount.
    HomeVersionViewController(ViewServices services, HomeVersionCubit& version, QObject* parent = nullptr);
    ~HomeVersionViewController() override;

private:
    HomeVersionCubit* version_;
};

}  // namespace app
