/*
 * Exposes a device cubit to QML without caching its state: the getters read the cubit afresh on
 * each call, and all properties share one change signal, so a new level or a new choice makes QML
 * read every bound one again. Calls from QML go the other way, into the cubit's operations or into
 * the model's own selection, which the cubit listens to. The context in the services must outlive
 * the model, which keeps only a pointer to it.
 */
#pragma once
// What the device-test panel reads and calls: the device holder's state as
// properties, its operations as invokables, and a selection of its own that
// stands in for the settings.
#include <QObject>
#include <QVariantList>

#include <map>
#include <optional>
#include <string>

#include "async/broadcast.h"
#include "feature/packages/devices/device_cubit.h"

namespace devicetest {

class DeviceTestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList speakerOptions READ speakerOptions NOTIFY changed)
    Q_PROPERTY(QVariantList microphoneOptions READ microphoneOptions NOTIFY changed)
    Q_PROPERTY(QVariantList cameraOptions READ cameraOptions NOTIFY changed)
    Q_PROPERTY(QString speakerId READ speakerId NOTIFY changed)
    Q_PROPERTY(QString microphoneId READ microphoneId NOTIFY changed)
    Q_PROPERTY(QString cameraId READ cameraId NOTIFY changed)
    Q_PROPERTY(double microphoneLevel READ microphoneLevel NOTIFY changed)
    Q_PROPERTY(double speakerLevel READ speakerLevel NOTIFY changed)
    Q_PROPERTY(bool microphoneRunning READ microphoneRunning NOTIFY changed)
    Q_PROPERTY(bool speakerRunning READ speakerRunning NOTIFY changed)
    Q_PROPERTY(QString cameraMessage READ cameraMessage NOTIFY changed)
    Q_PROPERTY(QString microphoneMessage READ microphoneMessage NOTIFY changed)
    Q_PROPERTY(QString speakerMessage READ speakerMessage NOTIFY changed)
    Q_PROPERTY(QString cameraError READ cameraError NOTIFY changed)
    Q_PROPERTY(QString microphoneError READ microphoneError NOTIFY changed)
    Q_PROPERTY(QString speakerError READ speakerError NOTIFY changed)

public:
    // The holder is made inside the window's context of `services`.
    explicit DeviceTestModel(const app::DeviceServices& services);
    ~DeviceTestModel() override;

    // The reference is valid only as long as the model lives.
    app::DeviceCubit& holder() { return *holder_; }
    // Initialises the holder, then shows the camera preview in the panel's
    // view when that already has its id (else once it reports it).
    QCoro::Task<void> start();
    // Not a property, so QML cannot bind to it; C++ callers poll it.
    bool cameraRunning() const { return entry(app::ClassroomDeviceType::camera).isRunning; }
    // An empty optional means that no device is chosen for the type.
    void choose(app::ClassroomDeviceType type, std::optional<std::string> id);

    QVariantList speakerOptions() const { return options(app::ClassroomDeviceType::speaker); }
    QVariantList microphoneOptions() const { return options(app::ClassroomDeviceType::microphone); }
    QVariantList cameraOptions() const { return options(app::ClassroomDeviceType::camera); }
    // The three ids are the cubit's answer for the platform, not the raw entry in chosen_.
    QString speakerId() const { return chosenId(app::ClassroomDeviceType::speaker); }
    QString microphoneId() const { return chosenId(app::ClassroomDeviceType::microphone); }
    QString cameraId() const { return chosenId(app::ClassroomDeviceType::camera); }
    double microphoneLevel() const { return entry(app::ClassroomDeviceType::microphone).level; }
    double speakerLevel() const { return entry(app::ClassroomDeviceType::speaker).level; }
    bool microphoneRunning() const { return entry(app::ClassroomDeviceType::microphone).isRunning; }
    bool speakerRunning() const { return entry(app::ClassroomDeviceType::speaker).isRunning; }
    QString cameraMessage() const { return text(entry(app::ClassroomDeviceType::camera).message); }
    QString microphoneMessage() const { return text(entry(app::ClassroomDeviceType::microphone).message); }
    QString speakerMessage() const { return text(entry(app::ClassroomDeviceType::speaker).message); }
    QString cameraError() const { return text(entry(app::ClassroomDeviceType::camera).errorMessage); }
    QString microphoneError() const { return text(entry(app::ClassroomDeviceType::microphone).errorMessage); }
    QString speakerError() const { return text(entry(app::ClassroomDeviceType::speaker).errorMessage); }

    Q_INVOKABLE void select(const QString& type, const QString& id);
    // An id of 0 counts as no view yet, so start() would not attach it.
    Q_INVOKABLE void attachCamera(qint64 viewId);
    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleSpeaker();

Q_SIGNALS:
    void changed();

private:
    // Refers into the cubit's current state; use it at once rather than keep it across a state
    // change.
    const app::DeviceEntryState& entry(app::ClassroomDeviceType type) const {
        return holder_->state().entryFor(type);
    }
    QVariantList options(app::ClassroomDeviceType type) const;
    QString chosenId(app::ClassroomDeviceType type) const;
    // A missing value becomes an empty string, so QML sees no difference between no message and an
    // empty one.
    static QString text(const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QString();
    }
    // Takes over the task and does not wait for it; its result is not handed back.
    void run(QCoro::Task<void> task);

    const async::Context* ctx_;
    qint64 cameraViewId_ = 0;
    // A type without an entry reads as not chosen; looking it up with the index operator adds an
    // empty one.
    std::map<app::ClassroomDeviceType, std::optional<std::string>> chosen_;
    async::Broadcast<app::DeviceSelection> selections_;
    // Declared after chosen_ and selections_, which its callbacks use, so it is built after them
    // and destroyed before them.
    std::unique_ptr<app::DeviceCubit> holder_;
    // Listens to the cubit, so it is declared last and goes before it.
    async::Subscription subscription_;
};

}  // namespace devicetest
