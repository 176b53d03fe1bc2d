/*
 * Builds a classroom session's state holders on demand and takes them down again when the screen
 * goes. A getter makes its holder at the first read, after reading the holders it depends on, so
 * asking for the media holder also brings up messaging, presence, ClassroomCubit and a reporter.
 * Unmounting reaches closeHolders(), which moves the holders out of the scope into a shared
 * object, and a task that owns this object closes them in reverse while the scope itself may
 * already be destroyed. The flag set in the frame scope's closeHolders() makes later reads throw.
 */
#include "feature/parts/classroom/screen/classroom_scope.h"

#include <QFile>
#include <QHash>

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/cubits/device_permission_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/classroom_ongoing_capabilities.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"
#include "feature/plugins/classroom_media_permissions.h"

namespace app {

namespace {

// Rethrowing inside a coroutine body stores the exception in the returned task, so the caller
// meets it when awaiting and not at the call. The unreachable co_return is what makes this
// function a coroutine.
QCoro::Task<void> failed(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

// The settings while the screen is mounted; none after (the media holder
// may still run queued work while it closes).
QCoro::Task<void> resetDevice(async::WeakHandle<SettingsCubit> settings, ClassroomDeviceType type) {
    if (SettingsCubit* s = settings.get()) s->selectDevice(type, std::nullopt);
    co_return;
}

// The callback carries a weak handle by value, so it can be called after the screen closed;
// resetDevice then finds no settings and completes without doing anything.
ClassroomTrtcCubit::ResetCallback deviceReset(async::WeakHandle<SettingsCubit> settings, ClassroomDeviceType type) {
    return [settings, type] { return resetDevice(settings, type); };
}

}  // namespace

// ---------------------------------------------------------------------------
// ClassroomFrameScope

ClassroomFrameScope::ClassroomFrameScope(ClassroomWindowServices services, QObject* parent)
    : ViewController(services.view, parent), windowServices_(std::move(services)) {
    // The checks read the member because the argument has been moved from by now. The base class
    // could still use services.view, since bases are initialised before members.
    const auto& s = windowServices_;
    if (!s.logger || !s.locale || !s.dialogs || !s.serverNowMs)
        throw std::invalid_argument("A classroom scope needs a logger, the locale, the dialogs and the server clock");
    // The holders close when the screen goes (the last clean-up to run).
    effect([this] { return [this] { closeHolders(); }; });
}

// Virtual calls no longer reach a subclass from here, so the call is qualified and closes the
// header holder only. When the clean-up has already run, closed_ turns it into a no-op.
ClassroomFrameScope::~ClassroomFrameScope() {
    unmount();
    ClassroomFrameScope::closeHolders();
}

QUrl ClassroomFrameScope::viewUrl(const QString& typeName) const { return qmlTypeUrl(typeName); }

QUrl ClassroomFrameScope::qmlTypeUrl(const QString& typeName) {
    // The module's type list, "<Type> <version> <file>" a line, read once.
    static const QHash<QString, QString> files = [] {
        // A line such as "ClassroomTosView 1.0 ClassroomTosView.qml" has three parts and gives one
        // entry; lines with another number of parts, a lower-case first word or a file that is not
        // .qml are passed over. If a type is listed twice, the later line wins. A list that cannot
        // be opened is remembered as empty, so each later lookup returns an empty URL.
        QHash<QString, QString> out;
        QFile qmldir(QStringLiteral(":/qt/qml/Velmora/App/qmldir"));
        if (!qmldir.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
        while (!qmldir.atEnd()) {
            const QStringList parts = QString::fromUtf8(qmldir.readLine()).simplified().split(QLatin1Char(' '));
            if (parts.size() == 3 && !parts[0].isEmpty() && parts[0].front().isUpper() &&
                parts[2].endsWith(QLatin1String(".qml")))
                out.insert(parts[0], parts[2]);
        }
        return out;
    }();
    const auto it = files.constFind(typeName);
    if (it == files.constEnd()) return {};
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/") + *it);
}

async::Scheduler* ClassroomFrameScope::scheduler() const {
    const async::Context* ctx = context();
    return ctx ? &ctx->scheduler() : nullptr;
}

ClassroomLayoutCubit& ClassroomFrameScope::layout() {
    if (!layout_) {
        // Checked only when a holder must be made: closing resets the pointer, so a read after the
        // close always comes through here and throws.
        requireOpen("ClassroomLayoutCubit");
        layout_ = std::make_unique<ClassroomLayoutCubit>(windowServices_.view.observer());
    }
    return *layout_;
}

void ClassroomFrameScope::requireOpen(const char* holder) const {
    if (closed_) throw std::logic_error(std::string(holder) + " was read after the classroom screen closed.");
}

void ClassroomFrameScope::closeHolders() {
    if (closed_) return;
    // Set before the holder closes, so that a nested call returns at once and layout() cannot make
    // a new holder meanwhile.
    closed_ = true;
    if (layout_) layout_->close();
    layout_.reset();
}

// ---------------------------------------------------------------------------
// ClassroomScope

// The session's holders, in the order of their making; destroyed in reverse.
struct ClassroomScope::Holders {
    Logger* logger = nullptr;
    // Outlives the permission checks that resolve over it.
    std::shared_ptr<MediaPermissionChannel> channel;
    // One per token the scope saw, the newest last.
    std::vector<std::pair<std::string, std::unique_ptr<ClassroomRoomEventReporter>>> reporters;
    std::unique_ptr<ClassroomCubit> classroom;
    std::unique_ptr<DevicePermissionCubit> permission;
    std::unique_ptr<ClassroomImCubit> im;
    std::unique_ptr<ClassroomPresenceCubit> presence;
    std::unique_ptr<ClassroomUiTipCubit> uiTip;
    std::shared_ptr<ClassroomTrtcCubit> trtc;
    std::unique_ptr<ClassroomOngoingCubit> ongoing;
    // Over the media, ongoing and IM holders: it goes before them.
    std::unique_ptr<ClassroomLeaveController> leave;

    ~Holders() { closeNow(); }

    // Closes what is still open at once, in reverse (the media holder with
    // its close(), the IM holder without its disconnect), and lets every
    // holder go: the leave first, the reporters last.
    void closeNow() {
        // Closing and destroying are two separate passes: while one holder closes, the holders it
        // was built over still exist. The leave goes before both because it works on the media,
        // ongoing and IM holders. Running this twice is harmless, as the second pass finds null
        // pointers, which is what the destructor relies on.
        leave.reset();
        closeIfOpen(ongoing);
        closeIfOpen(trtc);
        closeIfOpen(uiTip);
        closeIfOpen(presence);
        closeIfOpen(im);
        closeIfOpen(permission);
        closeIfOpen(classroom);
        ongoing.reset();
        trtc.reset();
        uiTip.reset();
        presence.reset();
        im.reset();
        permission.reset();
        classroom.reset();
        reporters.clear();
    }

    template <typename P>
    static void closeIfOpen(const P& holder) {
        if (holder && !holder->isClosed()) holder->close();
    }
};

// The close of the holders a screen left: in reverse, the IM holder only
// once the media holder's close completed; the holders go at the end. The
// task never touches the scope.
QCoro::Task<void> ClassroomScope::closeInReverse(std::shared_ptr<Holders> h, async::ContextRef context,
                                                 std::uint64_t hook) {
    // The parameters are taken by value, so the coroutine's frame keeps the holders alive across
    // each await, whatever happens to the scope.
    Holders::closeIfOpen(h->ongoing);
    if (h->trtc && !h->trtc->isClosed()) {
        try {
            auto closing = h->trtc->closeAsync();
            co_await std::move(closing);
        } catch (...) {
            // A failed media close is logged and the remaining holders are still closed. If the
            // holder is still open after the failure, closeNow() at the end calls its plain
            // close().
            h->logger->handle(std::current_exception(), {}, "Failed to close the classroom's media room.");
        }
    }
    Holders::closeIfOpen(h->uiTip);
    Holders::closeIfOpen(h->presence);
    // Tested again after the await: if the window closed in the meantime, its hook has run
    // closeNow() and this pointer is null.
    if (h->im && !h->im->isClosed()) {
        try {
            auto disconnecting = h->im->disconnect();
            co_await std::move(disconnecting);
        } catch (...) {
            h->logger->handle(std::current_exception(), {}, "Failed to disconnect the classroom's messaging.");
        }
    }
    Holders::closeIfOpen(h->im);
    // The hook is only needed while this task can be waiting, so it is taken off the context
    // before the last step. That step closes the permission holder and ClassroomCubit, then
    // destroys everything, the reporters last.
    context.removeOnClose(hook);
    h->closeNow();
}

ClassroomScope::ClassroomScope(ClassroomParams params, ClassroomWindowServices window,
                               ClassroomHolderServices holders, QObject* parent)
    : ClassroomFrameScope(std::move(window), parent),
      params_(std::move(params)),
      holderServices_(std::move(holders)),
      holders_(std::make_unique<Holders>()) {
    if (!windowServices().mediaPermissions || !windowServices().lifecycle)
        throw std::invalid_argument("A classroom session needs the permission channel and the app lifecycle");
    // Worked out once from the first parameters; setParams() does not renew the list. A role with
    // a microphone but no camera gives a list holding just the camera.
    const auto capabilities = ClassroomOngoingCapabilities::resolve(params_);
    if (!capabilities.canUseCamera) skippedDeviceTypes_.push_back(ClassroomDeviceType::camera);
    if (!capabilities.canUseMicrophone) skippedDeviceTypes_.push_back(ClassroomDeviceType::microphone);
    holders_->logger = windowServices().logger;
    holders_->channel = windowServices().mediaPermissions;
}

ClassroomScope::~ClassroomScope() {
    // Runs while this class is still whole, so the clean-up's virtual closeHolders() reaches the
    // override below. The qualified call after it covers a scope whose clean-up did not run.
    unmount();
    ClassroomScope::closeHolders();
}

std::string ClassroomScope::primaryRemoteUserId() const { return app::primaryRemoteUserId(params_); }

void ClassroomScope::setParams(ClassroomParams params) { params_ = std::move(params); }

void ClassroomScope::setOverlayLayer(std::shared_ptr<LeavingOverlayLayer> layer) { overlay_ = std::move(layer); }

ClassroomRoomEventReporter& ClassroomScope::reporter() {
    auto& reporters = holders_->reporters;
    // Only the newest reporter's token is compared, so tokens A, B, A in turn give three
    // reporters. Older ones stay because holders made earlier were handed them by reference or
    // handle, and the unique_ptr keeps each address fixed when the vector grows.
    if (reporters.empty() || reporters.back().first != params_.token) {
        requireOpen("ClassroomRoomEventReporter");
        reporters.emplace_back(params_.token,
                               std::make_unique<ClassroomRoomEventReporter>(resolveClassroomRoomEventEnabled(flags()),
                                                                            params_.token,
                                                                            holderServices_.reporter));
    }
    return *reporters.back().second;
}

ClassroomCubit& ClassroomScope::classroom() {
    if (!holders_->classroom) {
        requireOpen("ClassroomCubit");
        // Read for its effect alone: the reporter has to exist before ClassroomCubit to keep the
        // order of making. The bare classroom() and presence() calls in the getters below serve
        // the same purpose.
        reporter();
        holders_->classroom = std::make_unique<ClassroomCubit>(params_, holderServices_.classroom);
    }
    return *holders_->classroom;
}

DevicePermissionCubit& ClassroomScope::devicePermission() {
    if (!holders_->permission) {
        requireOpen("DevicePermissionCubit");
        async::Scheduler* s = scheduler();
        // The checks need the window's scheduler, which is gone once its context has closed, even
        // if this scope is still open.
        if (!s) throw std::logic_error("DevicePermissionCubit was read after the window closed.");
        const auto capabilities = ClassroomOngoingCapabilities::resolve(params_);
        holders_->permission = std::make_unique<DevicePermissionCubit>(
            *s, logger(),
            DevicePermissionCubit::createDefaultChecks(capabilities.canUseCamera, capabilities.canUseMicrophone,
                                                       *holders_->channel),
            windowServices().view.observer());
    }
    return *holders_->permission;
}

ClassroomImCubit& ClassroomScope::im() {
    if (!holders_->im) {
        requireOpen("ClassroomImCubit");
        classroom();
        holders_->im = std::make_unique<ClassroomImCubit>(params_, holderServices_.im);
    }
    return *holders_->im;
}

ClassroomPresenceCubit& ClassroomScope::presence() {
    if (!holders_->presence) {
        requireOpen("ClassroomPresenceCubit");
        ClassroomImCubit& messaging = im();
        // A copy, so the report set below does not end up in the stored services. It goes to the
        // reporter of the token current at this first read; without an open context the copied
        // value stays as it was.
        ClassroomPresenceCubitServices services = holderServices_.presence;
        const async::Context* ctx = context();
        if (ctx) services.reportAppLifecycle = ClassroomPresenceCubitServices::appLifecycleReport(*ctx, reporter().handle());
        holders_->presence = std::make_unique<ClassroomPresenceCubit>(messaging, std::move(services));
    }
    return *holders_->presence;
}

ClassroomUiTipCubit& ClassroomScope::uiTip() {
    if (!holders_->uiTip) {
        requireOpen("ClassroomUiTipCubit");
        presence();
        // If the store is missing and the constructor throws, the pointer stays null and the next
        // read tries again.
        holders_->uiTip = std::make_unique<ClassroomUiTipCubit>(store(), windowServices().view.observer());
    }
    return *holders_->uiTip;
}

ClassroomTrtcCubit& ClassroomScope::trtc() {
    if (!holders_->trtc) {
        requireOpen("ClassroomTrtcCubit");
        ClassroomImCubit& messaging = im();
        presence();
        // The two resets go through weak handles because this holder's close may run on after the
        // scope and the settings have gone.
        holders_->trtc = ClassroomTrtcCubit::create(
            messaging, params_.userId, params_.userType, deviceReset(settingsHandle(), ClassroomDeviceType::microphone),
            deviceReset(settingsHandle(), ClassroomDeviceType::speaker), app::primaryRemoteUserId(params_), reporter(),
            holderServices_.trtc);
    }
    return *holders_->trtc;
}

ClassroomOngoingCubit& ClassroomScope::ongoing() {
    if (!holders_->ongoing) {
        requireOpen("ClassroomOngoingCubit");
        holders_->ongoing = std::make_unique<ClassroomOngoingCubit>(holderServices_.ongoing);
    }
    return *holders_->ongoing;
}

// These checks never create a holder. After the close they read the empty replacement and return
// false.
bool ClassroomScope::hasClassroom() const { return holders_ && holders_->classroom; }
bool ClassroomScope::hasDevicePermission() const { return holders_ && holders_->permission; }
bool ClassroomScope::hasIm() const { return holders_ && holders_->im; }
bool ClassroomScope::hasPresence() const { return holders_ && holders_->presence; }
bool ClassroomScope::hasUiTip() const { return holders_ && holders_->uiTip; }
bool ClassroomScope::hasTrtc() const { return holders_ && holders_->trtc; }
bool ClassroomScope::hasOngoing() const { return holders_ && holders_->ongoing; }
std::size_t ClassroomScope::reporterCount() const { return holders_ ? holders_->reporters.size() : 0; }

// Not a coroutine itself: it hands back the controller's task. Whatever throws while the
// controller is being made, such as a read after the close, becomes a failed task, so callers
// handle errors in one place.
QCoro::Task<void> ClassroomScope::leaveClassroom() {
    try {
        if (!holders_->leave) {
            requireOpen("The classroom's leave");
            ClassroomLeaveServices services = holderServices_.leave;
            // The leave can outlast the screen, so it asks a weak handle and does not keep a
            // pointer to the scope.
            services.mounted = [view = handle()] { return view.alive(); };
            services.overlay = overlay_;
            // Reading the media holder first also makes the IM holder, so im() below returns the
            // existing one. The controller is kept, so a second leave reuses it together with the
            // overlay set before the first.
            ClassroomTrtcCubit& media = trtc();
            ClassroomOngoingCubit& session = ongoing();
            holders_->leave = std::make_unique<ClassroomLeaveController>(media, session, im(), std::move(services));
        }
        return holders_->leave->leaveClassroom();
    } catch (...) {
        return failed(std::current_exception());
    }
}

async::WeakHandle<SettingsCubit> ClassroomScope::settingsHandle() const {
    if (SettingsCubit* settings = windowServices().settings) return settingsLife_.handle(*settings);
    return {};
}

void ClassroomScope::closeHolders() {
    if (closed()) return;
    // Ended before any holder closes, so a device reset still queued in the media holder no longer
    // reaches the settings.
    settingsLife_.end();
    if (holders_) {
        // Shared from here on: the closing task owns the holders, while the window's hook watches
        // them weakly and cannot prolong their life once the task is done.
        std::shared_ptr<Holders> left(std::move(holders_));
        holders_ = std::make_unique<Holders>();  // empty: reads after the close throw before touching it
        const async::Context* ctx = context();
        if (ctx) {
            // A window that closes while the task waits ends the holders it
            // still has at once.
            async::ContextRef ref = async::ContextRef::of(*ctx);
            const std::uint64_t hook = ref.onClose([weak = std::weak_ptr<Holders>(left)] {
                if (auto h = weak.lock()) h->closeNow();
            });
            // The lambda captures locals by reference, but closeInReverse copies them into its own
            // frame, so only the making of the task needs them.
            async::spawn(*ctx, [&] { return closeInReverse(left, ref, hook); });
        } else {
            left->closeNow();
        }
    }
    // Last, because this sets the closed flag, and the check at the top would otherwise return
    // before the session's holders were handed over.
    ClassroomFrameScope::closeHolders();
}

}  // namespace app
