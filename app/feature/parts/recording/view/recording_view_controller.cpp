/*
 * Runs the recording review screen around one shared state holder, which the ready, controls and
 * timeline controllers receive along with the adapter QML reads. At mount those controllers are
 * mounted and the load is launched. Calls from QML that work on the holder launch coroutines,
 * which take it by shared_ptr instead of reaching back through the controller. The destructor
 * unmounts first and then closes the holder. A second, smaller controller has no holder and offers
 * only the leave confirmation.
 */
#include "feature/parts/recording/view/recording_view_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariant>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"

namespace app {

namespace {

// Keeps what follows the first dot: "x.ready" gives "ready". Text without a dot stays whole,
// because find then returns npos and npos + 1 wraps round to 0.
QString statusName(RecordingStatus status) {
    std::string_view text = recordingStatusText(status);
    text.remove_prefix(text.find('.') + 1);
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The search stops at the first resource whose id is present, so the order of the timeline's
// resources decides which room is shown.
QString roomIdOf(const RecordingCubitState& s) {
    if (!s.timeline) return {};
    for (const auto& r : s.timeline->resources())
        if (r.roomId) return QString::fromStdString(*r.roomId);
    return {};
}

}  // namespace

// The gap is measured from the previous tap, not from the first: taps at 0, 1.5, 3, 4.5 and 6 s
// count 1 to 5 and open the panel, although the run lasts 6 s.
bool RecordingTitleTaps::tap(std::int64_t nowMicros) {
    if (!last_ || nowMicros - *last_ > kWindowMicros)
        count_ = 1;
    else
        ++count_;
    last_ = nowMicros;
    if (count_ < kTapsToOpen) return false;
    // Both are cleared, so a sixth tap straight after the fifth counts as 1 and four more are
    // needed.
    count_ = 0;
    last_.reset();
    return true;
}

// Members are initialised in the order they are declared, so cubit_ exists before the three
// controllers and the adapter that use it. `cubit` is not moved from, since its texts are still
// read for those controllers.
RecordingViewController::RecordingViewController(ViewServices view, RecordingParams params,
                                                 RecordingCubitServices cubit, RecordingLeaveServices leave,
                                                 QObject* parent)
    : ViewController(view, parent),
      cubit_(std::make_shared<RecordingCubit>(std::move(params), cubit)),
      leave_(leave),
      ready_(new RecordingReadyViewController(view, cubit_, cubit.texts, this)),
      controls_(new RecordingControlsController(view, cubit_, cubit.texts, this)),
      timeline_(new RecordingTimelinePanelController(view, cubit_, cubit.texts, leave.dialogs, this)),
      state_(adapt(*cubit_,
                   state::field("status", [](const RecordingCubitState& s) { return statusName(s.status); }),
                   state::field("ready",
                                [](const RecordingCubitState& s) {
                                    // The status alone is not enough: QML may rely on a timeline
                                    // being there once this is true.
                                    return s.status == RecordingStatus::ready && s.timeline != nullptr;
                                }),
                   state::field("totalClipCount", &RecordingCubitState::totalClipCount),
                   state::field("errorMessage",
                                [](const RecordingCubitState& s) {
                                    return QString::fromStdString(s.errorMessage.value_or(std::string()));
                                }),
                   state::field("roomId", &roomIdOf),
                   state::field("resources", [](const RecordingCubitState& s) {
                       return s.timeline ? static_cast<int>(s.timeline->resources().size()) : 0;
                   }))) {
    // The three controllers are mounted before the load is launched, so they are in place when its
    // first step runs.
    effect([this] {
        ready_->mount();
        controls_->mount();
        timeline_->mount();
        launch(&RecordingViewController::load, cubit_);
    });
}

RecordingViewController::~RecordingViewController() {
    // Unmounting happens here, while this class's members still exist; by the time the base
    // destructor runs they are gone.
    unmount();
    // The close outlives the screen: it holds the holder until its players
    // are closed. Without a running window nothing more can run.
    if (const async::Context* context = services().context())
        async::spawn(*context, [&] { return closeCubit(cubit_); });
    else
        cubit_->close();
}

// Without a window context there is no clock to read, so the tap is not counted at all.
void RecordingViewController::tapTitle() {
    const async::Context* context = services().context();
    if (!context || !taps_.tap(context->clock().nowMicros())) return;
    const RecordingCubitState& s = cubit_->state();
    // The resources are copied now because the holder's state may have been replaced by the time
    // the panel's coroutine reads them.
    std::vector<RecordingResource> resources = s.timeline ? s.timeline->resources() : std::vector<RecordingResource>{};
    launch(&RecordingViewController::openPanel, leave_.dialogs, cubit_->params(), std::move(resources),
           leave_.locale);
}

// A missing clipboard throws before the toast, so success is not announced for a copy that failed.
// Without a locale the text is still copied, only without the toast.
void RecordingViewController::copyId(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("No system clipboard.");
    clipboard->setText(text);
    if (leave_.locale) toast().success(leave_.locale->t().recording.copiedToClipboard());
}

void RecordingViewController::leave() { launch(&askToLeaveRecording, leave_); }

void RecordingViewController::reload() { launch(&RecordingViewController::load, cubit_); }

// The sign passes through unchanged: -5000 reaches the holder as minus five seconds.
void RecordingViewController::jumpBy(int milliseconds) {
    launch(&RecordingViewController::jump, cubit_, std::chrono::milliseconds(milliseconds));
}

// launch puts a ViewHandle ahead of the caller's own arguments, so the parameter has to be there
// although it is unused.
QCoro::Task<void> RecordingViewController::jump(ViewHandle, std::shared_ptr<RecordingCubit> cubit,
                                                std::chrono::milliseconds delta) {
    co_await cubit->jumpBy(delta);
}

QCoro::Task<void> RecordingViewController::load(ViewHandle, std::shared_ptr<RecordingCubit> cubit) {
    co_await cubit->initialize();
}

// Taking the shared_ptr by value puts a reference in the coroutine's frame, which is what lets the
// holder outlast the controller.
QCoro::Task<void> RecordingViewController::closeCubit(std::shared_ptr<RecordingCubit> cubit) {
    co_await cubit->closeAsync();
}

// The params and resources are owned by the coroutine, while dialogs and locale are borrowed and
// must stay alive as long as it uses them. The throw happens inside the coroutine, so it surfaces
// through the task and not in tapTitle().
QCoro::Task<void> RecordingViewController::openPanel(ViewHandle, DialogService* dialogs, RecordingParams params,
                                                     std::vector<RecordingResource> resources,
                                                     const LocaleSettings* locale) {
    if (!dialogs || !locale) throw std::logic_error("The recording review has no dialogs.");
    co_await showRecordingDebugPanel(*dialogs, recordingDebugPanelContent(params, resources, locale->t()));
}

// `view` can be moved because only the base needs it; the review's constructor passes it on
// several times and has to copy.
RecordingErrorViewController::RecordingErrorViewController(ViewServices view, RecordingLeaveServices leave,
                                                           QObject* parent)
    : ViewController(std::move(view), parent), leave_(leave) {}

// Unmounts while leave_ still exists, before the base destructor runs.
RecordingErrorViewController::~RecordingErrorViewController() { unmount(); }

void RecordingErrorViewController::leave() { launch(&askToLeaveRecording, leave_); }

}  // namespace app
