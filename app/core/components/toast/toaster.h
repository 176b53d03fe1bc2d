#pragma once
// The toaster of one window: the toasts it shows, how repeats merge, and the
// overlay entry that draws them above the window's pages.
//
//     Toaster& toaster = runtime.toaster();       // one per window
//     Toast::error(toaster, message);              // the facade (toast.h)
//
// The model, in the order toasts were added:
//  - show() looks for a toast that is not closing with the same message and
//    type. None: a new toast with the next id (ids are never reused). Found:
//    no second toast; with merge, the found toast takes the given duration and
//    counts one more reset, which restarts its time in its view.
//  - dismiss() marks a toast closing; its view plays the closing animation and
//    then asks for its removal (remove()).
//  - The overlay entry (a ToastStack drawn by a ToastOverlaySlot, the
//    ToastOverlay.qml of a page) exists while at least one toast is active. A
//    show that adds a toast makes sure it exists: it goes into the slot
//    attached last; while the window builds a frame, or when no slot is
//    attached, it is tried again after the frame, and failing that the toasts
//    wait for the next show that adds one.
//  - Every change is drawn at once, or after the frame the window is building.
//  - A slot that goes away while it holds the entry takes the toasts with it.
//
// All on the window's thread. Timers run on the window's scheduler inside its
// asynchronous context: nothing of a toast runs once the window has ended.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "async/async.h"
#include "core/components/toast/toast_types.h"

class QQmlEngine;

namespace app {

class ToastStack;
class WindowFrames;

// A place where a window's toasts can be drawn: the toast overlay of one of
// the window's pages. It detaches itself before it goes away.
class ToastOverlaySlot {
public:
    // Draw this stack (the toaster's overlay entry) from now on.
    virtual void insertStack(ToastStack* stack) = 0;
    // Stop drawing it; the stack is destroyed right after this call.
    virtual void removeStack(ToastStack* stack) = 0;

protected:
    ~ToastOverlaySlot() = default;
};

class Toaster : public QObject {
    Q_OBJECT
public:
    // context and frames are the window's and outlive the toaster.
    Toaster(const async::Context& context, WindowFrames& frames, QObject* parent = nullptr);
    ~Toaster() override;
    Toaster(const Toaster&) = delete;
    Toaster& operator=(const Toaster&) = delete;

    // The id of the toast that now shows the message (a new one or the one
    // found). duration none: the toast stays until dismissed.
    std::int64_t show(ToastItem item, std::optional<async::Micros> duration, bool merge);
    // Closes the toast with its animation; an id not shown, or a toast already
    // closing, is left as it is.
    void dismiss(std::int64_t id);

    // Space around the stack; the stack is redrawn only when it changes.
    void setInsets(const ToastInsets& insets);
    void resetInsets() { setInsets(ToastInsets{}); }
    const ToastInsets& insets() const { return insets_; }

    // The active toasts, oldest first.
    const std::vector<ActiveToast>& toasts() const { return toasts_; }

    // Overlay slots of the window's pages; the last one attached takes the
    // next overlay entry. A slot detaches before it goes away; when it holds
    // the entry, the entry is gone and so are the active toasts.
    void attachOverlay(ToastOverlaySlot& slot);
    void detachOverlay(ToastOverlaySlot& slot);
    // The overlay entry while there is one.
    ToastStack* entry() const { return entry_.get(); }

    // Called by a toast's view when its closing animation has played.
    void remove(std::int64_t id);

    // Makes this the toaster that the toast overlays of `engine` draw (the
    // window's QML engine); Toaster::of finds it while both live.
    void installOn(QQmlEngine& engine);
    static Toaster* of(QQmlEngine& engine);

    const async::Context& context() const { return *context_; }

private:
    void ensureOverlay();
    void insertEntry(ToastOverlaySlot& slot);
    void redraw();
    void takeOut(std::unique_ptr<ToastStack> stack);
    ToastOverlaySlot* findOverlay() const;
    // Runs fn after the frame being built, unless the toaster is gone by then.
    void afterFrame(std::function<void()> fn);

    const async::Context* context_;
    WindowFrames* frames_;
    std::vector<ActiveToast> toasts_;
    std::int64_t nextId_ = 0;
    ToastInsets insets_;
    std::vector<ToastOverlaySlot*> slots_;
    std::unique_ptr<ToastStack> entry_;
    // Entries dropped while a frame was being built, taken out after it.
    std::vector<std::unique_ptr<ToastStack>> leaving_;
    bool redrawQueued_ = false;
    bool overlayRetryQueued_ = false;
    QPointer<QQmlEngine> engine_;
    async::LifeToken alive_;
};

}  // namespace app
