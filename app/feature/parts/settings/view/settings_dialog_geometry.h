#pragma once
// The form of the desktop settings dialog for its window's logical size
// (w × h):
//  - w ≥ 600, desktop: a box of clamp(w − 48, 320, 900) × clamp(h − 48, 360,
//    640), centred in the window (24 on every side while it fits). The
//    minimums win over the window: a window too small for them clips the box.
//  - w < 600, phone: the whole window.
//
// SettingsDialogForm (QML) follows a window's size and, when the form flips,
// first closes the device holder of the scope of the form that goes (its
// item is deleted later than the next form is made), so that one holder at
// a time lives:
//
//     SettingsDialogForm { id: form; windowWidth: page.width; windowHeight: page.height }
//     Loader { sourceComponent: form.phone ? phoneForm : desktopForm }
//     // each form: Component.onCompleted: form.scope = itsScope
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace app {

class SettingsScreenScope;

struct SettingsDialogGeometry {
    bool phone = false;
    // In window coordinates; may reach beyond the window (desktop minimums).
    QRectF box;

    bool operator==(const SettingsDialogGeometry&) const = default;
};

inline constexpr double kSettingsDialogPhoneBelowWidth = 600;
inline constexpr double kSettingsDialogInset = 24;

SettingsDialogGeometry settingsDialogGeometry(double width, double height);

class SettingsDialogForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY geometryChanged)
    Q_PROPERTY(bool phone READ phone NOTIFY phoneChanged)
    Q_PROPERTY(QRectF box READ box NOTIFY geometryChanged)
    // The scope of the form shown now (set by the form when made).
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit SettingsDialogForm(QObject* parent = nullptr);

    qreal windowWidth() const { return width_; }
    void setWindowWidth(qreal width);
    qreal windowHeight() const { return height_; }
    void setWindowHeight(qreal height);
    bool phone() const { return geometry_.phone; }
    QRectF box() const { return geometry_.box; }
    SettingsScreenScope* scope() const { return scope_; }
    void setScope(SettingsScreenScope* scope);

Q_SIGNALS:
    void geometryChanged();
    void phoneChanged();
    void scopeChanged();

private:
    void update();

    qreal width_ = 0;
    qreal height_ = 0;
    SettingsDialogGeometry geometry_ = settingsDialogGeometry(0, 0);
    QPointer<SettingsScreenScope> scope_;
};

}  // namespace app
