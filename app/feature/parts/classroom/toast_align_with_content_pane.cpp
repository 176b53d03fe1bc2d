/*
 * Turns the pane offset given by the layout into left-side insets on the window's toaster. A new
 * offset passes through the setters, which filter it, store it and call refresh(); the effect
 * registered in the constructor depends on the stored value and applies or resets the insets. Its
 * clean-up resets them too, and the destructor calls unmount().
 */
#include "feature/parts/classroom/toast_align_with_content_pane.h"

#include <cmath>

namespace app {

ToastAlignWithContentPaneController::ToastAlignWithContentPaneController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The window's toaster itself, not the view's guarded toasts: the
    // clean-up at unmount runs after the view's token has ended.
    effect([this] { return contentPaneLeft_; },
           [this]() -> std::function<void()> {
               const ViewServices window = this->services();
               Toaster* toaster = window.toaster();
               if (!toaster) return {};
               if (!contentPaneLeft_) {
                   Toast::resetInsets(*toaster);
                   return {};
               }
               // With the pane at 240, the left inset is 240 + 12 = 252.
               Toast::setInsets(*toaster, ToastInsets{*contentPaneLeft_ + kLeftGap, 72, 12, 0});
               return [window] {
                   if (Toaster* t = window.toaster()) Toast::resetInsets(*t);
               };
           });
}

ToastAlignWithContentPaneController::~ToastAlignWithContentPaneController() { unmount(); }

void ToastAlignWithContentPaneController::setContentPaneLeft(std::optional<double> left) {
    // NaN never equals itself, so without this the comparison below would take each repeated NaN
    // for a change.
    if (left && !std::isfinite(*left)) left.reset();
    if (left == contentPaneLeft_) return;
    contentPaneLeft_ = left;
    Q_EMIT contentPaneLeftChanged();
    refresh();
}

QVariant ToastAlignWithContentPaneController::contentPaneLeftValue() const {
    return contentPaneLeft_ ? QVariant(*contentPaneLeft_) : QVariant();
}

void ToastAlignWithContentPaneController::setContentPaneLeftValue(const QVariant& value) {
    bool ok = false;
    // ok stays false for an invalid or null value, and text such as "abc" fails the conversion;
    // each then counts as none, not as offset 0.
    const double left = value.isValid() && !value.isNull() ? value.toDouble(&ok) : 0.0;
    setContentPaneLeft(ok ? std::optional<double>(left) : std::nullopt);
}

}  // namespace app
