/*
 * Builds the settings route and mirrors one flag of the scope's layout holder into a property. The
 * effect subscribes to the holder of the current scope, and its cleanup drops that subscription.
 * The property setters signal only real changes, so bindings stay quiet on equal values. The user
 * id is read at the moment the settings are opened, so setting it later needs no refresh.
 */
#include "feature/parts/classroom/mobile/frame/classroom_phone_header_controller.h"

#include <utility>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "router/router.h"

namespace app {

QString classroomSettingsLocation(const QString& userId) {
    QString location = QStringLiteral("/settings");
    if (userId.isEmpty()) return location;
    static constexpr char kHex[] = "0123456789ABCDEF";
    location += QStringLiteral("?userId=");
    for (const char c : userId.toUtf8()) {
        // Plain char may be signed; a byte such as 0xC3 would then be negative and give a wrong
        // index into the digit table.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~') {
            location += QLatin1Char(c);
        } else if (u == ' ') {
            location += QLatin1Char('+');
        } else {
            // Each byte is escaped by itself: "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
            location += QLatin1Char('%');
            location += QLatin1Char(kHex[u >> 4]);
            location += QLatin1Char(kHex[u & 0x0f]);
        }
    }
    return location;
}

ClassroomPhoneHeaderController::ClassroomPhoneHeaderController(QObject* parent) : ViewController(parent) { init(); }

ClassroomPhoneHeaderController::ClassroomPhoneHeaderController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    init();
}

// The effect's cleanup writes to headerSub_, which is destroyed before the base class destructor
// runs, so unmounting has to happen here.
ClassroomPhoneHeaderController::~ClassroomPhoneHeaderController() { unmount(); }

void ClassroomPhoneHeaderController::init() {
    // The header holder of the scope, followed while mounted.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               ClassroomFrameScope* scope = scope_;
               if (!scope) {
                   // Losing the scope must not leave the header hidden by the last state heard.
                   setHidden(false);
                   return {};
               }
               ClassroomLayoutCubit& header = scope->layout();
               headerSub_ = header.listen([this](const ClassroomLayoutCubitState& s) { setHidden(s.headerHiddenInPhone); });
               // The listener handles later changes; the state already held is taken over here.
               setHidden(header.state().headerHiddenInPhone);
               return [this] { headerSub_ = {}; };
           });
}

void ClassroomPhoneHeaderController::setScope(ClassroomFrameScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

void ClassroomPhoneHeaderController::setUserId(const QString& userId) {
    if (userId_ == userId) return;
    userId_ = userId;
    Q_EMIT userIdChanged();
}

void ClassroomPhoneHeaderController::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    Q_EMIT headerHiddenInPhoneChanged();
}

void ClassroomPhoneHeaderController::openSettings() {
    ClassroomFrameScope* scope = scope_;
    router::Router* navigator = scope ? scope->navigator() : nullptr;
    if (!navigator || !isMounted()) return;
    // The classroom stays below; popping the settings shows it again.
    navigator->push(classroomSettingsLocation(userId_));
}

}  // namespace app
