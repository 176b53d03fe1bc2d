#pragma once
// What the settings tests share: the golden records of the settings forms.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "testsupport/paths.h"

namespace settingstest {

// A golden record's text as written, without its final line break.
inline std::string goldenText(const std::string& name) {
    const std::filesystem::path file = testsupport::sourcePath("tests/data/golden") / name;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the golden record " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace settingstest
