/*
 * Lists the devices of one type from Qt Multimedia as id and description pairs, in the order Qt
 * gives them, with a fixed entry when there are none.
 */
#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

#include "cloud_state.h"

namespace trtc::detail {

std::vector<TXDeviceInfo> systemDeviceList(TXMediaDeviceType type) {
    std::vector<TXDeviceInfo> list;
    switch (type) {
    case TXMediaDeviceType::mic:
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
            // The id keeps Qt's raw bytes, which is what lets findById() match it to the device
            // later.
            list.push_back({d.id().toStdString(), d.description().toStdString()});
        }
        // With this entry the list is not empty, but its id belongs to no device Qt listed.
        if (list.empty()) {
            list.push_back({"builtin-microphone", "Built-in Microphone"});
        }
        break;
    case TXMediaDeviceType::speaker:
        for (const QAudioDevice& d : QMediaDevices::audioOutputs()) {
            list.push_back({d.id().toStdString(), d.description().toStdString()});
        }
        if (list.empty()) {
            list.push_back({"builtin-speaker", "Built-in Speaker"});
        }
        break;
    case TXMediaDeviceType::camera:
        for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
            list.push_back({d.id().toStdString(), d.description().toStdString()});
        }
        if (list.empty()) {
            list.push_back({"builtin-camera", "Built-in Camera"});
        }
        break;
    case TXMediaDeviceType::unknown:
        break;
    }
    return list;
}

}  // namespace trtc::detail
