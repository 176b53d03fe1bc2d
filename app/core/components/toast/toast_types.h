#pragma once
// What a toast is: its type, what it shows, and the toaster's record of a
// toast while it is shown.
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include "async/async.h"

namespace app {

enum class ToastType { success, error, warning, info };

// "success", "error", "warning", "info": the type's name for the overlay.
const char* toastTypeName(ToastType type);

// 10 s for errors and warnings, 3 s for the others.
async::Micros defaultDuration(ToastType type);

// What a toast shows.
struct ToastItem {
    QString message;
    bool closable = false;
    ToastType type = ToastType::info;
    bool operator==(const ToastItem&) const = default;
};

// One shown toast as the toaster keeps it.
struct ActiveToast {
    std::int64_t id = 0;
    ToastItem item;
    std::optional<async::Micros> duration;  // none: it closes only when dismissed
    int resetCount = 0;                     // counts merges that restarted its time
    bool closing = false;                   // dismissed: its view is closing it
    bool operator==(const ActiveToast&) const = default;
};

// Space around the stack of toasts, in the window's units.
struct ToastInsets {
    double left = 12;
    double top = 72;
    double right = 12;
    double bottom = 0;
    bool operator==(const ToastInsets&) const = default;
};

// Space below each toast.
inline constexpr double kToastGap = 6;
// Opening and closing of one toast.
inline constexpr async::Micros kToastAnimation = std::chrono::milliseconds(240);

}  // namespace app
