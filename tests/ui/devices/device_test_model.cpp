/*
 * Joins the panel to a device cubit in both directions: a choice is stored and published to the
 * cubit, and each state the cubit reports comes back as one changed() signal. Longer operations
 * are spawned on the services' context, so the invokables return without waiting for them. The
 * camera preview needs an initialised cubit and a view id, which may come in either order: start()
 * handles an id that came first, attachCamera() one that comes later.
 */
#include "device_test_model.h"

#include <QVariantMap>

namespace devicetest {

using app::ClassroomDeviceType;

DeviceTestModel::DeviceTestModel(const app::DeviceServices& services) : ctx_(services.ctx) {
    async::Context::Scope scope(*ctx_);
    holder_ = std::make_unique<app::DeviceCubit>(
        [this](std::function<void(const app::DeviceSelection&)> fn) { return selections_.listen(std::move(fn)); },
        [this](ClassroomDeviceType type) { return chosen_[type]; }, services);
    subscription_ = holder_->listen([this](const app::DeviceCubitState&) { Q_EMIT changed(); });
}

DeviceTestModel::~DeviceTestModel() {
    // Cancelled before the close, so no state reported while closing can emit from a
    // half-destroyed model.
    subscription_.cancel();
    holder_->close();
}

void DeviceTestModel::run(QCoro::Task<void> task) { async::spawn(*ctx_, std::move(task)); }

void DeviceTestModel::choose(ClassroomDeviceType type, std::optional<std::string> id) {
    // Stored before publishing, because the cubit may read the choice back through the callback
    // given to it in the constructor.
    chosen_[type] = std::move(id);
    selections_.publish(app::DeviceSelection{chosen_[ClassroomDeviceType::microphone],
                                             chosen_[ClassroomDeviceType::camera],
                                             chosen_[ClassroomDeviceType::speaker]});
    // The ids are read again even when the cubit reports no new state for this choice.
    Q_EMIT changed();
}

QVariantList DeviceTestModel::options(ClassroomDeviceType type) const {
    QVariantList out;
    for (const app::DeviceOption& option : entry(type).options) {
        out.append(QVariantMap{{"id", QString::fromStdString(option.id)},
                               {"label", QString::fromStdString(option.label)}});
    }
    return out;
}

QString DeviceTestModel::chosenId(ClassroomDeviceType type) const {
    return text(holder_->deviceIdForPlatform(type));
}

void DeviceTestModel::select(const QString& type, const QString& id) {
    // A type name that is not recognised is ignored.
    if (auto t = app::classroomDeviceTypeFromName(type.toStdString())) choose(*t, id.toStdString());
}

QCoro::Task<void> DeviceTestModel::start() {
    co_await holder_->initialize();
    if (cameraViewId_ != 0) co_await holder_->attachCameraPreview(cameraViewId_);
}

void DeviceTestModel::attachCamera(qint64 viewId) {
    cameraViewId_ = viewId;
    if (holder_->state().isInitialized) run(holder_->attachCameraPreview(viewId));
}

void DeviceTestModel::toggleMicrophone() {
    run(microphoneRunning() ? holder_->stopMicrophoneTest() : holder_->startMicrophoneTest());
}

void DeviceTestModel::toggleSpeaker() {
    run(speakerRunning() ? holder_->stopSpeakerTest() : holder_->playSpeakerTest());
}

}  // namespace devicetest
