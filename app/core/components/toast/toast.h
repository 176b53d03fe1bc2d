#pragma once
// Toast: the one way any part of the system shows a toast.
//
// Every operation takes the toaster of the window the toast belongs to, so a
// toast can never land in another window: code reaches it through its
// window's runtime (`Toast::error(rt.toaster(), message)`), and a view
// controller through its own guarded handle (ViewController::toast(), which
// drops the toast once its view is gone). There is no process-wide toaster.
//
// | Operation  | Type    | Duration                     | Closable          | Merge          |
// |------------|---------|------------------------------|-------------------|----------------|
// | show       | given   | given, else the type's       | error and warning | given, else no |
// | success    | success | given, else 3 s              | no                | no             |
// | error      | error   | given, else 10 s             | yes               | no             |
// | warning    | warning | given, else 10 s             | yes               | yes            |
// | info       | info    | 3 s                          | no                | no             |
// | persistent | warning | none: stays until dismissed  | no                | no             |
//
// persistent gives the toast's id for dismiss; the others give nothing.
#include <QString>

#include <cstdint>
#include <optional>

#include "core/components/toast/toast_types.h"
#include "core/components/toast/toaster.h"

namespace app {

struct ToastShowOptions {
    std::optional<async::Micros> duration;  // none: the type's default
    bool merge = false;
};

class Toast {
public:
    Toast() = delete;

    static void show(Toaster& toaster, const QString& message, ToastType type, ToastShowOptions options = {});
    static void success(Toaster& toaster, const QString& message, std::optional<async::Micros> duration = {});
    static void error(Toaster& toaster, const QString& message, std::optional<async::Micros> duration = {});
    static void warning(Toaster& toaster, const QString& message, std::optional<async::Micros> duration = {});
    static void info(Toaster& toaster, const QString& message);
    // A warning without time limit and without close button.
    static std::int64_t persistent(Toaster& toaster, const QString& message);
    static void dismiss(Toaster& toaster, std::int64_t id);
    static void setInsets(Toaster& toaster, const ToastInsets& insets);
    // Left 12, top 72, right 12, bottom 0.
    static void resetInsets(Toaster& toaster);
};

}  // namespace app
