#pragma once
// Keeps a window's toasts aligned with the content pane of the desktop and
// tablet session layouts: while the layout gives the pane's left offset, the
// toast stack starts 12 px right of it (72 from the top, 12 from the right,
// none from the bottom); without one, and once the view is gone, the toasts
// take the window's default insets again.
//
// The layout's view owns one and hands it the offset (`contentPaneLeft`, a
// number or null/undefined for none).
#include <QVariant>

#include <optional>

#include "feature/components/view_controller.h"

namespace app {

class ToastAlignWithContentPaneController final : public ViewController {
    Q_OBJECT
    Q_PROPERTY(QVariant contentPaneLeft READ contentPaneLeftValue WRITE setContentPaneLeftValue NOTIFY
                   contentPaneLeftChanged)

public:
    static constexpr double kLeftGap = 12;

    explicit ToastAlignWithContentPaneController(ViewServices services, QObject* parent = nullptr);
    ~ToastAlignWithContentPaneController() override;

    std::optional<double> contentPaneLeft() const { return contentPaneLeft_; }
    // A value that is not a finite number counts as none.
    void setContentPaneLeft(std::optional<double> left);

    QVariant contentPaneLeftValue() const;
    void setContentPaneLeftValue(const QVariant& value);

Q_SIGNALS:
    void contentPaneLeftChanged();

private:
    std::optional<double> contentPaneLeft_;
};

}  // namespace app
