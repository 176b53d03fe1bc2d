/*
 * Maps the kinds of toast to a ToastItem, a duration and a merge flag, then hands them to the
 * Toaster the caller passes in. It keeps no state: matching of repeats, timing and drawing happen
 * behind Toaster::show. An omitted duration is filled in here, so the toaster sees no duration
 * only for persistent().
 */
#include "core/components/toast/toast.h"

namespace app {

namespace {
bool closableType(ToastType type) { return type == ToastType::error || type == ToastType::warning; }
}  // namespace

void Toast::show(Toaster& toaster, const QString& message, ToastType type, ToastShowOptions options) {
    // A given duration wins even when it is zero; only an absent one becomes the type's default,
    // 10 s for an error.
    toaster.show(ToastItem{message, closableType(type), type}, options.duration.value_or(defaultDuration(type)),
                 options.merge);
}

void Toast::success(Toaster& toaster, const QString& message, std::optional<async::Micros> duration) {
    toaster.show(ToastItem{message, false, ToastType::success}, duration.value_or(defaultDuration(ToastType::success)),
                 false);
}

void Toast::error(Toaster& toaster, const QString& message, std::optional<async::Micros> duration) {
    toaster.show(ToastItem{message, true, ToastType::error}, duration.value_or(defaultDuration(ToastType::error)),
                 false);
}

void Toast::warning(Toaster& toaster, const QString& message, std::optional<async::Micros> duration) {
    toaster.show(ToastItem{message, true, ToastType::warning}, duration.value_or(defaultDuration(ToastType::warning)),
                 true);
}

void Toast::info(Toaster& toaster, const QString& message) {
    toaster.show(ToastItem{message, false, ToastType::info}, defaultDuration(ToastType::info), false);
}

std::int64_t Toast::persistent(Toaster& toaster, const QString& message) {
    // With std::nullopt the view starts no timer, and there is no close button either, so the
    // caller needs the returned id for dismiss().
    return toaster.show(ToastItem{message, false, ToastType::warning}, std::nullopt, false);
}

void Toast::dismiss(Toaster& toaster, std::int64_t id) { toaster.dismiss(id); }

void Toast::setInsets(Toaster& toaster, const ToastInsets& insets) { toaster.setInsets(insets); }

void Toast::resetInsets(Toaster& toaster) { toaster.resetInsets(); }

}  // namespace app
