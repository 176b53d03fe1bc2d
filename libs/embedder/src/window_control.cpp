/*
 * Controls one QQuickWindow and turns its property changes into signals. The close button and
 * close() both produce a close event, which an event filter can hold back and report instead;
 * destroy() goes round that and asks the owner directly. The requested size limits are stored
 * apart from the window's own, because a window that is not resizable is pinned by setting both of
 * its limits to one size.
 */
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

#include "embedder/window.h"

namespace embedder {
namespace {
// Qt's own "no maximum" for window sizes.
constexpr int kNoSizeLimit = (1 << 24) - 1;
}  // namespace

std::vector<Display> displays() {
    std::vector<Display> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        // The available geometry leaves out areas the desktop reserves, such as task bars, where
        // the platform reports them.
        out.push_back(Display{screen->name(), QRectF(screen->geometry()), QRectF(screen->availableGeometry()),
                              screen->devicePixelRatio()});
    }
    return out;
}

WindowControl::WindowControl(QQuickWindow& window)
    : window_(window), lastPos_(window.position()), lastSize_(window.size()) {
    // A filter sees events before the window's own event function, which is what lets
    // prevent-close stop one in time.
    window_.installEventFilter(this);

    // x and y (width and height) change together for one move (resize): emit once.
    auto checkMoved = [this] {
        // For a move from (10, 10) to (40, 50), the first signal finds the new position and emits;
        // the second finds it already stored and returns.
        if (window_.position() == lastPos_) return;
        // Stored before the signal, so a slot that moves the window again compares against the
        // right position.
        lastPos_ = window_.position();
        emit moved();
    };
    auto checkResized = [this] {
        if (window_.size() == lastSize_) return;
        lastSize_ = window_.size();
        emit resized();
    };
    connect(&window_, &QWindow::xChanged, this, checkMoved);
    connect(&window_, &QWindow::yChanged, this, checkMoved);
    connect(&window_, &QWindow::widthChanged, this, checkResized);
    connect(&window_, &QWindow::heightChanged, this, checkResized);
    connect(&window_, &QWindow::activeChanged, this, [this] {
        if (window_.isActive())
            emit focused();
        else
            emit blurred();
    });
    connect(&window_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            emit shown();
        else
            emit hidden();
    });
    // The starting screen sends no screenChanged, so it is followed by hand.
    followScreen(window_.screen());
    connect(&window_, &QWindow::screenChanged, this, [this](QScreen* screen) {
        followScreen(screen);
        emit displayMetricsChanged();
    });
}

void WindowControl::followScreen(QScreen* screen) {
    // Drops the previous screen's connections, so a screen the window has left no longer triggers
    // the signal. Disconnecting an empty handle does nothing.
    for (auto& c : screenConnections_) disconnect(c);
    if (!screen) return;
    auto changed = [this] { emit displayMetricsChanged(); };
    screenConnections_[0] = connect(screen, &QScreen::physicalDotsPerInchChanged, this, changed);
    screenConnections_[1] = connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
    screenConnections_[2] = connect(screen, &QScreen::geometryChanged, this, changed);
}

void WindowControl::setTitle(const QString& t) { window_.setTitle(t); }

QString WindowControl::title() const { return window_.title(); }

QRectF WindowControl::bounds() const { return QRectF(window_.geometry()); }

void WindowControl::setBounds(const QRectF& r) {
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!(r.width() > 0) || !(r.height() > 0))
        throw std::invalid_argument("WindowControl::setBounds: width and height must be positive");
    const QRect g = r.toRect();
    // A pinned window has both limits at its old size, say 800x600; they must move first, or they
    // would get in the way of the new one.
    if (!resizable_) {
        window_.setMinimumSize(g.size());
        window_.setMaximumSize(g.size());
    }
    window_.setGeometry(g);
}

void WindowControl::setMinimumSize(QSizeF s) {
    // Remembered even while the window is pinned, and applied once setResizable(true) is called.
    min_ = s;
    if (resizable_) applySizeLimits();
}

void WindowControl::setMaximumSize(QSizeF s) {
    max_ = s;
    if (resizable_) applySizeLimits();
}

void WindowControl::applySizeLimits() {
    // An invalid size, with a negative width or height, means no limit on that side.
    window_.setMinimumSize(min_.isValid() ? min_.toSize() : QSize(0, 0));
    window_.setMaximumSize(max_.isValid() ? max_.toSize() : QSize(kNoSizeLimit, kNoSizeLimit));
}

void WindowControl::setResizable(bool on) {
    resizable_ = on;
    if (on) {
        applySizeLimits();
    } else {
        // Pins the window at its present size. The stored limits stay untouched, so they can be
        // restored later.
        const QSize fixed = window_.size();
        window_.setMinimumSize(fixed);
        window_.setMaximumSize(fixed);
    }
}

bool WindowControl::isResizable() const { return resizable_; }

void WindowControl::setMinimizable(bool on) {
    minimizable_ = on;
    applyButtonHints();
}

void WindowControl::setClosable(bool on) {
    closable_ = on;
    applyButtonHints();
}

void WindowControl::applyButtonHints() {
    // With CustomizeWindowHint only the listed decorations are asked for; how
    // far the window manager follows is up to it.
    Qt::WindowFlags f = window_.flags();
    // These flags are only ever added; the minimize and close buttons alone are switched on and
    // off, each from its stored setting, so changing one keeps the other.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint;
    f.setFlag(Qt::WindowMinimizeButtonHint, minimizable_);
    f.setFlag(Qt::WindowCloseButtonHint, closable_);
    window_.setFlags(f);
}

void WindowControl::setPreventClose(bool on) { preventClose_ = on; }

bool WindowControl::isPreventClose() const { return preventClose_; }

void WindowControl::show() { window_.show(); }

void WindowControl::hide() { window_.hide(); }

void WindowControl::focus() { window_.requestActivate(); }

void WindowControl::close() {
    // The same event the close button sends, so prevent-close and the owner's
    // close handling apply; it is delivered even to a window never shown.
    QCloseEvent event;
    // Delivered synchronously, so an event on the stack is enough, and the close handling has run
    // when this returns.
    QCoreApplication::sendEvent(&window_, &event);
}

void WindowControl::destroy() {
    // No close event is sent, so prevent-close has no say. The window itself is only hidden here;
    // removing it is up to whoever receives the signal.
    window_.hide();
    emit destroyRequested();
}

bool WindowControl::isVisible() const { return window_.isVisible(); }

double WindowControl::devicePixelRatio() const { return window_.devicePixelRatio(); }

// Asking for the id creates the native window if there is none yet.
std::uint64_t WindowControl::nativeId() const { return static_cast<std::uint64_t>(window_.winId()); }

bool WindowControl::eventFilter(QObject* o, QEvent* e) {
    if (o == &window_ && e->type() == QEvent::Close && preventClose_) {
        // Ignoring the event marks the close as refused, and returning true keeps it from the
        // window, so the owner's close callback does not run.
        e->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(o, e);
}

}  // namespace embedder
