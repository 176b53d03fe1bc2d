#pragma once
// The recorded loudness of the device-test tone, one value per 50 ms, read
// from the golden record.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/paths.h"

namespace testsupport {

inline std::vector<double> recordedToneLevels() {
    const std::string path = sourcePath("tests/data/golden/device_test_tone_levels.txt").string();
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
