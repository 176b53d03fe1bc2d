#pragma once
// The recorded loudness of the device-test tone, one value per 50 ms, read
// from the golden record (programs define VELMORA_GOLDEN_DIR).
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<double> recordedToneLevels() {
    const std::string path = std::string(VELMORA_GOLDEN_DIR) + "/device_test_tone_levels.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<double> levels;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream values(line);
        for (double v; values >> v;) levels.push_back(v);
    }
    return levels;
}

}  // namespace testsupport
