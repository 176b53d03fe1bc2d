#include <QAudioDevice>
#include <QCameraDevice>
#include <QFile>
#include <QMediaDevices>

#include "cloud_state.h"

namespace trtc::detail {

std::vector<TXDeviceInfo> systemDeviceList(TXMediaDeviceType type) {
    std::vector<TXDeviceInfo> list;
    switch (type) {
    case TXMediaDeviceType::mic:
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
            list.push_back({d.id().toStdString(), d.description().toStdString()});
        }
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

std::int64_t wavDurationMs(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray head = file.read(4096);  // the chunks before the samples
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        return 0;
    }
    auto u32 = [&](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(head.constData() + at);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    };
    std::uint32_t byteRate = 0;
    int at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 20 <= head.size()) {
            byteRate = u32(at + 8 + 8);
        } else if (id == "data") {
            std::int64_t dataSize = size;
            if (dataSize == 0 || dataSize == 0xFFFFFFFF) {
                dataSize = file.size() - (at + 8);
            }
            return byteRate == 0 ? 0 : dataSize * 1000 / byteRate;
        }
        if (size > static_cast<std::uint32_t>(head.size())) {
            return 0;
        }
        at += 8 + static_cast<int>(size + (size & 1));
    }
    return 0;
}

}  // namespace trtc::detail
