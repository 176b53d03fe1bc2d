#include "core/components/toast/toast_stack.h"

#include <QQmlEngine>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/components/toast/toaster.h"

namespace app {

// The view of one toast (one row of the stack): its time, its closing and
// its removal. Everything it starts on the scheduler ends with it.
class ToastView {
public:
    ToastView(ToastStack& stack, Toaster& toaster, const ActiveToast& toast)
        : stack_(&stack), toaster_(&toaster), shown_(toast) {}
    ~ToastView() {
        cancel(timer_);
        cancel(removal_);
    }
    ToastView(const ToastView&) = delete;
    ToastView& operator=(const ToastView&) = delete;

    std::int64_t id() const { return shown_.id; }
    const ToastItem& item() const { return shown_.item; }
    bool hiding() const { return closed_; }

    // First shown: a toast that is already closing closes at once; the others
    // open and, with a duration, start their time.
    void mount() {
        if (shown_.closing) {
            close();
            return;
        }
        play(+1);
        if (shown_.duration) startTimer(*shown_.duration);
    }

    // The toast's data changed: a dismissal closes it; a merge (a new reset
    // count) starts its time again with the current duration.
    void update(const ActiveToast& next) {
        const ActiveToast before = std::exchange(shown_, next);
        if (next.closing && !before.closing) {
            close();
            return;
        }
        if (!next.closing && next.resetCount != before.resetCount) {
            cancel(timer_);
            if (next.duration) startTimer(*next.duration);
        }
    }

    // Runs once: ends the time, plays the animation back from where it is and
    // then, while this view is still shown, has the toast removed.
    void close() {
        if (closed_) return;
        closed_ = true;
        cancel(timer_);
        const double from = progress();
        play(-1);
        stack_->hidingChanged(*this);
        const auto back = std::chrono::duration_cast<async::Micros>(kToastAnimation * from);
        removal_ = later(back, [this] {
            removal_ = 0;
            // The removal may destroy this view: nothing of it is used after.
            Toaster& toaster = *toaster_;
            const std::int64_t id = shown_.id;
            toaster.remove(id);
        });
    }

private:
    async::Scheduler& scheduler() const { return toaster_->context().scheduler(); }
    std::int64_t now() const { return scheduler().clock().steadyMicros(); }

    // Where the animation stands: 0 closed, 1 open.
    double progress() const {
        if (direction_ == 0) return value_;
        const double moved = static_cast<double>(now() - since_) / static_cast<double>(kToastAnimation.count());
        return std::clamp(value_ + direction_ * moved, 0.0, 1.0);
    }
    void play(int direction) {
        value_ = progress();
        since_ = now();
        direction_ = direction;
    }

    void startTimer(async::Micros duration) {
        timer_ = later(duration, [this] {
            timer_ = 0;
            close();
        });
    }
    async::TimerId later(async::Micros delay, std::function<void()> fn) {
        // Inside the window's context: it never fires once the window is gone.
        async::Context::Scope scope(toaster_->context());
        return scheduler().callAfter(delay, std::move(fn));
    }
    void cancel(async::TimerId& id) {
        if (id != 0) scheduler().cancel(std::exchange(id, 0));
    }

    ToastStack* stack_;
    Toaster* toaster_;
    ActiveToast shown_;
    bool closed_ = false;
    async::TimerId timer_ = 0;
    async::TimerId removal_ = 0;
    double value_ = 0;
    std::int64_t since_ = 0;
    int direction_ = 0;
};

ToastStack::ToastStack(Toaster& toaster, ToastOverlaySlot& slot) : toaster_(&toaster), slot_(&slot) {
    // The toaster owns it; QML only draws it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

ToastStack::~ToastStack() = default;

int ToastStack::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ToastStack::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const ToastView& view = *rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case IdRole: return QVariant::fromValue<qint64>(view.id());
        case MessageRole: return view.item().message;
        case TypeRole: return QString::fromLatin1(toastTypeName(view.item().type));
        case ClosableRole: return view.item().closable;
        case HidingRole: return view.hiding();
        default: return {};
    }
}

QHash<int, QByteArray> ToastStack::roleNames() const {
    return {{IdRole, "toastId"},
            {MessageRole, "message"},
            {TypeRole, "type"},
            {ClosableRole, "closable"},
            {HidingRole, "hiding"}};
}

int ToastStack::animationMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kToastAnimation).count());
}

int ToastStack::rowOf(std::int64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->id() == id) return static_cast<int>(i);
    }
    return -1;
}

void ToastStack::rebuild(const std::vector<ActiveToast>& toasts, const ToastInsets& insets) {
    if (insets != insets_) {
        insets_ = insets;
        Q_EMIT insetsChanged();
    }
    // Views whose toast is gone go first, each with its own row.
    for (std::size_t i = rows_.size(); i-- > 0;) {
        const std::int64_t id = rows_[i]->id();
        const bool kept = std::any_of(toasts.begin(), toasts.end(), [id](const ActiveToast& t) { return t.id == id; });
        if (kept) continue;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        std::unique_ptr<ToastView> gone = std::move(rows_[i]);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
        endRemoveRows();
    }
    // The others keep their order; new toasts take their place in it.
    for (std::size_t i = 0; i < toasts.size(); ++i) {
        const ActiveToast& toast = toasts[i];
        if (i < rows_.size() && rows_[i]->id() == toast.id) {
            rows_[i]->update(toast);
            continue;
        }
        const int row = static_cast<int>(i);
        beginInsertRows({}, row, row);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::make_unique<ToastView>(*this, *toaster_, toast));
        endInsertRows();
        rows_[i]->mount();
    }
}

void ToastStack::close(qint64 id) {
    const int row = rowOf(id);
    if (row >= 0) rows_[static_cast<std::size_t>(row)]->close();
}

std::vector<std::int64_t> ToastStack::ids() const {
    std::vector<std::int64_t> out;
    out.reserve(rows_.size());
    for (const auto& view : rows_) out.push_back(view->id());
    return out;
}

bool ToastStack::isHiding(std::int64_t id) const {
    const int row = rowOf(id);
    return row >= 0 && rows_[static_cast<std::size_t>(row)]->hiding();
}

void ToastStack::hidingChanged(const ToastView& view) {
    const int row = rowOf(view.id());
    if (row < 0) return;  // not in its row yet
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {HidingRole});
}

}  // namespace app
