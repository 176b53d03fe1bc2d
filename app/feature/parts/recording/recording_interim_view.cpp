/*
 * Ties a RecordingCubit to the life of a screen: the constructor makes it, exposes four of its
 * state fields to QML and registers the load as an effect, and the destructor closes it. Both
 * coroutines are static and share ownership of the cubit, so they never touch the controller,
 * which may be gone before they end.
 */
#include "feature/parts/recording/recording_interim_view.h"

#include <QString>

#include <string_view>
#include <utility>

namespace app {

namespace {

QString statusName(RecordingStatus status) {
    std::string_view text = recordingStatusText(status);
    // Keeps what follows the first dot, so "a.ready" gives "ready". Without a dot find() returns
    // npos, which wraps to 0 when 1 is added, and the whole text stays.
    text.remove_prefix(text.find('.') + 1);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

RecordingInterimViewController::RecordingInterimViewController(ViewServices view, RecordingParams params,
                                                               RecordingCubitServices services, QObject* parent)
    : ViewController(std::move(view), parent),
      cubit_(std::make_shared<RecordingCubit>(std::move(params), std::move(services))),
      state_(adapt(*cubit_,
                   state::field("status", [](const RecordingCubitState& s) { return statusName(s.status); }),
                   state::field("totalClipCount", &RecordingCubitState::totalClipCount),
                   state::field("readyClipCount", &RecordingCubitState::readyClipCount),
                   state::field("errorMessage", [](const RecordingCubitState& s) {
                       return QString::fromStdString(s.errorMessage.value_or(std::string()));
                   }))) {
    effect([this] { launch(&RecordingInterimViewController::load, cubit_); });
}

RecordingInterimViewController::~RecordingInterimViewController() {
    unmount();
    // The close outlives the screen: it holds the holder until its players
    // are closed. Without a running window nothing more can run.
    if (const async::Context* context = services().context())
        async::spawn(*context, [&] { return closeCubit(cubit_); });
    else
        cubit_->close();
}

// The by-value pointer lives in the coroutine's frame and keeps the cubit alive until initialize()
// has finished.
QCoro::Task<void> RecordingInterimViewController::load(ViewHandle, std::shared_ptr<RecordingCubit> cubit) {
    co_await cubit->initialize();
}

QCoro::Task<void> RecordingInterimViewController::closeCubit(std::shared_ptr<RecordingCubit> cubit) {
    co_await cubit->closeAsync();
}

}  // namespace app
