#pragma once
// One window with an engine of its own, and the process-wide multi-window
// facility that creates and addresses windows.
#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QRectF>
#include <QUrl>
#include <QVariantMap>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "embedder/channel.h"

class QQmlEngine;
class QQuickItem;
class QScreen;

namespace embedder {

class WindowControl;

// A window, its QML engine, its messenger and what the app attaches to it.
class WindowEngine : public QObject {
    Q_OBJECT
public:
    WindowEngine(std::int64_t id, QString launchArgument, bool hiddenAtLaunch);
    ~WindowEngine() override;

    std::int64_t id() const { return id_; }
    const QString& launchArgument() const { return launchArgument_; }
    bool hiddenAtLaunch() const { return hiddenAtLaunch_; }

    QQuickView& view() { return *view_; }
    QQmlEngine& qmlEngine();
    BinaryMessenger& messenger() { return messenger_; }
    WindowControl& control() { return *control_; }

    // Loads a QML root item that fills the window. Returns null and logs the
    // QML errors when the component fails.
    QQuickItem* setRoot(const QUrl& url, const QVariantMap& initialProperties = {});
    QQuickItem* rootItem() const;

    // A bar of the host above the app's content (an application menu): it
    // spans the window's width at its implicit height, and the root item is
    // laid out below it from now on. Created in this window's engine from a
    // QML component; returns null and logs the QML errors when it fails.
    QQuickItem* setMenuBar(const QUrl& url, const QVariantMap& initialProperties = {});
    QQuickItem* menuBar() const;

    // Per-window runtime object of the app; destroyed with the window, before
    // the QML engine.
    void setRuntime(std::shared_ptr<void> runtime) { runtime_ = std::move(runtime); }
    template <typename T>
    T* runtime() const { return static_cast<T*>(runtime_.get()); }

signals:
    // The window has been destroyed (closed and torn down).
    void destroyed_(std::int64_t id);

private:
    std::int64_t id_;
    QString launchArgument_;
    bool hiddenAtLaunch_;
    std::unique_ptr<QQuickView> view_;
    BinaryMessenger messenger_;
    std::unique_ptr<WindowControl> control_;
    std::shared_ptr<void> runtime_;
};

// The multi-window facility. Process-wide: owned by the host, one per process.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using WindowCallback = std::function<void(WindowEngine&)>;

    WindowRegistry();
    ~WindowRegistry() override;
    static WindowRegistry* instance();  // the live registry, or null

    // Called for every window before its entry runs (the host registers its
    // channels there, the multi-window channel among them).
    void setPluginRegistrant(WindowCallback cb) { registrant_ = std::move(cb); }
    // Called only for windows created after the main window (host's
    // created-window callback).
    void setCreatedWindowCallback(WindowCallback cb) { created_ = std::move(cb); }
    // The app's entry, entered once per window.
    void setEntry(WindowCallback entry) { entry_ = std::move(entry); }

    WindowEngine& createMainWindow();
    // Creates a window with its own engine, runs the registrant, the
    // created-window callback and the entry; shows it unless hidden.
    WindowEngine& createWindow(const QString& launchArgument, bool hiddenAtLaunch);
    WindowEngine* find(std::int64_t id) const;
    std::vector<std::int64_t> windowIds() const;
    // Destroys the window (no close event); no-op for an unknown id.
    void destroyWindow(std::int64_t id);

    // Delivers a named method to a window's installed handler and awaits the
    // reply. A call that fails on its way gives MissingPeerException (see there);
    // an error the handler answered with gives PlatformException.
    QCoro::Task<Value> invokeOnWindow(std::int64_t targetId, std::string method, Value arguments);

    // Registers the multi-window channel on a window's messenger (the host
    // calls this from its registrant, so a window without it has no channel).
    void registerMultiWindowChannel(WindowEngine& window);

signals:
    void windowCreated(std::int64_t id);
    void windowDestroyed(std::int64_t id);

private:
    WindowEngine& create(const QString& arg, bool hidden, bool isMain);
    // Removes the window now and deletes it on a later turn, so that a window
    // can be torn down from inside its own event or channel handlers.
    void teardown(std::int64_t id, bool notify);
    std::int64_t nextId_ = 1;  // the main window is always 0
    bool mainCreated_ = false;
    std::map<std::int64_t, std::unique_ptr<WindowEngine>> windows_;
    WindowCallback registrant_, created_, entry_;
};

// An inter-window call that failed on its way (code "missing_peer"): the
// target window is gone, is closing or was torn down before it answered, or
// has no handler for the method; or the facility could not carry the call or
// its reply (a value the codec cannot carry, a thrown value that is no
// standard exception, the facility itself gone).
class MissingPeerException : public PlatformException {
public:
    explicit MissingPeerException(std::int64_t windowId);
    MissingPeerException(std::int64_t windowId, const std::string& reason);
    // With the facility's own text.
    explicit MissingPeerException(std::string message);
    static constexpr const char* kCode = "missing_peer";
};

// App-side client of the multi-window channel ("velmora/multi_window") and of
// the window's own inter-window handler channel.
class MultiWindowClient {
public:
    explicit MultiWindowClient(BinaryMessenger& messenger);
    struct Current {
        std::int64_t windowId;
        QString arguments;
    };
    // All throw MissingPluginException when the window has no multi-window
    // channel, PlatformException on platform errors (code "missing_peer" for
    // a window the facility no longer knows). invokeMethod throws
    // MissingPeerException for every call that fails on its way, and the
    // target handler's own error replies as PlatformException.
    QCoro::Task<Current> currentWindow() const;
    QCoro::Task<std::int64_t> createWindow(const QString& arguments, bool hiddenAtLaunch) const;
    QCoro::Task<std::vector<std::int64_t>> windowIds() const;
    QCoro::Task<Value> invokeMethod(std::int64_t windowId, const std::string& method,
                                    Value arguments = nullptr) const;
    // Installs this window's handler for calls from other windows.
    void setMethodHandler(MethodHandler handler) const;

private:
    MethodChannel channel_;
    MethodChannel inbound_;
};

struct Display {
    QString name;
    QRectF bounds;        // logical
    QRectF visibleArea;   // logical, without panels
    double scaleFactor;
};
std::vector<Display> displays();

// Native window control over QQuickWindow/QScreen.
class WindowControl : public QObject {
    Q_OBJECT
public:
    explicit WindowControl(QQuickWindow& window);
    void setTitle(const QString& t);
    QString title() const;
    QRectF bounds() const;
    void setBounds(const QRectF& r);
    void setMinimumSize(QSizeF s);
    void setMaximumSize(QSizeF s);
    void setResizable(bool on);
    bool isResizable() const;
    void setMinimizable(bool on);
    void setClosable(bool on);
    // When on, the close button emits closeRequested instead of closing.
    void setPreventClose(bool on);
    bool isPreventClose() const;
    void show();
    void hide();
    void focus();
    void close();    // honours prevent-close
    void destroy();  // closes without the close event
    bool isVisible() const;
    double devicePixelRatio() const;
    std::uint64_t nativeId() const;

signals:
    void closeRequested();
    void moved();
    void resized();
    void focused();
    void blurred();
    void shown();
    void hidden();
    void destroyRequested();
    // The window moved to another screen, or its screen's pixel ratio,
    // resolution or geometry changed.
    void displayMetricsChanged();

private:
    void followScreen(QScreen* screen);
    bool eventFilter(QObject* o, QEvent* e) override;
    void applySizeLimits();
    void applyButtonHints();
    QQuickWindow& window_;
    bool preventClose_ = false;
    bool resizable_ = true;
    bool minimizable_ = true;
    bool closable_ = true;
    QSizeF min_, max_;  // invalid: no limit
    QPoint lastPos_;
    QSize lastSize_;
    QMetaObject::Connection screenConnections_[3];
};

}  // namespace embedder
