#pragma once
// Whether the application runs inside an emulator. Desktop builds never do:
// the detection yields the constant {false, [], []}.
#include <string>
#include <vector>

namespace app {

struct EmulatorDetectionResult {
    bool isEmulator = false;
    std::vector<std::string> reasons;
    std::vector<std::string> weakSignals;

    // "EmulatorDetectionResult(isEmulator: false, reasons: [], weakSignals: [])".
    std::string toString() const {
        auto list = [](const std::vector<std::string>& items) {
            std::string out = "[";
            for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
            return out + "]";
        };
        return "EmulatorDetectionResult(isEmulator: " + std::string(isEmulator ? "true" : "false") +
               ", reasons: " + list(reasons) + ", weakSignals: " + list(weakSignals) + ")";
    }
};

inline EmulatorDetectionResult detectEmulatorEnvironment() { return {}; }

}  // namespace app
