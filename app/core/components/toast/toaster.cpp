/*
 * Keeps a window's list of active toasts and brings the overlay entry in line with it after
 * changes. show() adds or merges a record, dismiss() marks it closing, and its view later calls
 * remove(), which also drops the entry after the last toast. Work that touches the entry is put
 * off while WindowFrames is building a frame, and the queued callbacks read the state as it is
 * when they run. Slots are borrowed pointers, while the toaster owns the entry and those waiting
 * in leaving_.
 */
#include "core/components/toast/toaster.h"

#include <QQmlEngine>

#include <algorithm>
#include <utility>

#include "core/components/toast/toast_stack.h"
#include "core/libraries/window_frames/window_frames.h"

namespace app {

namespace {
// The engine property through which the toast overlays of a window find its toaster.
constexpr const char* kEngineProperty = "_velmoraToaster";
}  // namespace

const char* toastTypeName(ToastType type) {
    switch (type) {
        case ToastType::success: return "success";
        case ToastType::error: return "error";
        case ToastType::warning: return "warning";
        case ToastType::info: return "info";
    }
    return "info";
}

async::Micros defaultDuration(ToastType type) {
    using std::chrono::seconds;
    switch (type) {
        case ToastType::error:
        case ToastType::warning: return seconds(10);
        case ToastType::success:
        case ToastType::info: return seconds(3);
    }
    return seconds(3);
}

Toaster::Toaster(const async::Context& context, WindowFrames& frames, QObject* parent)
    : QObject(parent), context_(&context), frames_(&frames) {}

// Ending alive_ first turns callbacks still queued for after a frame into no-ops. The stacks are
// then withdrawn from their slots before they are destroyed.
Toaster::~Toaster() {
    alive_.end();
    if (entry_) takeOut(std::move(entry_));
    for (auto& stack : std::exchange(leaving_, {})) takeOut(std::move(stack));
    // The property holds a plain QObject pointer that would dangle. It is cleared only while it
    // still names this toaster, as another may have been installed since.
    if (engine_ && Toaster::of(*engine_) == this) engine_->setProperty(kEngineProperty, QVariant());
}

std::int64_t Toaster::show(ToastItem item, std::optional<async::Micros> duration, bool merge) {
    auto found = std::find_if(toasts_.begin(), toasts_.end(), [&item](const ActiveToast& t) {
        // A closing toast doesn't match, so repeating its message during the closing animation
        // adds a new toast. closable isn't compared, and the found toast keeps its own.
        return !t.closing && t.item.message == item.message && t.item.type == item.type;
    });
    if (found == toasts_.end()) {
        const std::int64_t id = nextId_++;
        toasts_.push_back(ActiveToast{id, std::move(item), duration, 0, false});
        // A new entry is filled at once from toasts_, so the record has to be in the list before
        // this call. The redraw after it serves an entry that already existed.
        ensureOverlay();
        redraw();
        return id;
    }
    const std::int64_t id = found->id;
    if (merge) {
        // The view notices the changed resetCount and starts its timer afresh: a 10 s warning
        // repeated after 4 s closes 14 s after it first appeared. Without merge the running time
        // is left alone.
        found->duration = duration;
        ++found->resetCount;
        redraw();
    }
    return id;
}

void Toaster::dismiss(std::int64_t id) {
    auto found = std::find_if(toasts_.begin(), toasts_.end(), [id](const ActiveToast& t) { return t.id == id; });
    if (found == toasts_.end() || found->closing) return;
    // The record stays until the view asks for its removal. A toast that has no view yet closes as
    // soon as one is mounted for it.
    found->closing = true;
    redraw();
}

void Toaster::setInsets(const ToastInsets& insets) {
    if (insets == insets_) return;
    insets_ = insets;
    redraw();
}

void Toaster::remove(std::int64_t id) {
    auto found = std::find_if(toasts_.begin(), toasts_.end(), [id](const ActiveToast& t) { return t.id == id; });
    if (found == toasts_.end()) return;
    toasts_.erase(found);
    if (!toasts_.empty()) {
        redraw();
        return;
    }
    if (!entry_) return;
    // The last toast is gone, and with it the entry. The caller (the removed
    // toast's view) belongs to the entry: it uses nothing of itself after
    // this call.
    std::unique_ptr<ToastStack> entry = std::move(entry_);
    if (!frames_->building()) {
        takeOut(std::move(entry));
        return;
    }
    // entry_ is already empty here, so a later show can get a fresh entry while this one waits in
    // leaving_. The raw pointer only identifies it in the list.
    ToastStack* leaving = entry.get();
    leaving_.push_back(std::move(entry));
    afterFrame([this, leaving] {
        auto it = std::find_if(leaving_.begin(), leaving_.end(),
                               [leaving](const std::unique_ptr<ToastStack>& s) { return s.get() == leaving; });
        if (it == leaving_.end()) return;
        std::unique_ptr<ToastStack> stack = std::move(*it);
        leaving_.erase(it);
        takeOut(std::move(stack));
    });
}

void Toaster::attachOverlay(ToastOverlaySlot& slot) {
    // Attaching a slot twice keeps its first position, which matters because the last slot is the
    // one chosen.
    if (std::find(slots_.begin(), slots_.end(), &slot) == slots_.end()) slots_.push_back(&slot);
}

void Toaster::detachOverlay(ToastOverlaySlot& slot) {
    // The slot is going away, so the stacks that refer to it must forget it too, or takeOut()
    // would call removeStack on a destroyed slot.
    slots_.erase(std::remove(slots_.begin(), slots_.end(), &slot), slots_.end());
    for (auto& stack : leaving_) {
        if (stack->slot() == &slot) stack->forgetSlot();
    }
    if (entry_ && entry_->slot() == &slot) {
        // The overlay discarded the entry by itself: forget it and the toasts.
        entry_->forgetSlot();
        std::unique_ptr<ToastStack> gone = std::move(entry_);
        toasts_.clear();
    }
}

void Toaster::installOn(QQmlEngine& engine) {
    engine_ = &engine;
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
}

Toaster* Toaster::of(QQmlEngine& engine) {
    // Without the property, or with an object of another class in it, the cast gives null.
    return qobject_cast<Toaster*>(engine.property(kEngineProperty).value<QObject*>());
}

ToastOverlaySlot* Toaster::findOverlay() const { return slots_.empty() ? nullptr : slots_.back(); }

void Toaster::ensureOverlay() {
    if (entry_) return;
    if (ToastOverlaySlot* slot = findOverlay(); slot && !frames_->building()) {
        insertEntry(*slot);
        return;
    }
    // Several shows during one frame share a single retry.
    if (overlayRetryQueued_) return;
    overlayRetryQueued_ = true;
    afterFrame([this] {
        // Reset before anything else, so that a later show can queue another retry if no slot is
        // found now.
        overlayRetryQueued_ = false;
        if (entry_ || toasts_.empty()) return;
        // Still none: the toasts wait for the next show that adds one.
        if (ToastOverlaySlot* slot = findOverlay()) insertEntry(*slot);
    });
}

void Toaster::insertEntry(ToastOverlaySlot& slot) {
    entry_ = std::make_unique<ToastStack>(*this, slot);
    ToastStack* stack = entry_.get();
    // The slot gets the stack while it is still empty, so the toasts reach the drawing as inserted
    // rows.
    slot.insertStack(stack);
    // The slot may have let go of it meanwhile.
    if (entry_.get() == stack) entry_->rebuild(toasts_, insets_);
}

void Toaster::redraw() {
    if (!entry_) return;
    if (!frames_->building()) {
        entry_->rebuild(toasts_, insets_);
        return;
    }
    // One queued rebuild covers further changes made in the same frame, since it reads toasts_ and
    // insets_ only when it runs.
    if (redrawQueued_) return;
    redrawQueued_ = true;
    afterFrame([this] {
        redrawQueued_ = false;
        if (entry_) entry_->rebuild(toasts_, insets_);
    });
}

void Toaster::takeOut(std::unique_ptr<ToastStack> stack) {
    // Only from a slot that still draws it.
    if (ToastOverlaySlot* slot = stack->slot()) slot->removeStack(stack.get());
}

void Toaster::afterFrame(std::function<void()> fn) {
    // The weak token is tested before fn runs, because fn captures the toaster as a plain pointer.
    std::weak_ptr<void> alive = alive_.weak();
    async::Context::Scope scope(*context_);
    frames_->afterFrame([alive, fn = std::move(fn)] {
        if (async::stillAlive(alive)) fn();
    });
}

}  // namespace app
