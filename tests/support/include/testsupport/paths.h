#pragma once
// Where a test program finds the files of its build and source trees. No path
// is compiled in (an object is then the same in every clone, and the compiler
// cache serves them all): programs and screenshots are found from the running
// test program's own folder (build/<preset>/bin), the source tree from the
// file the build writes beside the test programs (velmora-test-paths). So a
// test finds everything whether ctest runs it or it is run by hand, from any
// working folder, e.g. `build/local/bin/golden_tests`.
#include <QString>

#include <filesystem>
#include <string_view>

namespace testsupport {

// The folder the running test program is in.
const std::filesystem::path& programDir();

// A program built beside the test programs, e.g. builtProgram("velmora-backend").
QString builtProgram(std::string_view name);

// A file or folder of the source tree this build was configured from, e.g.
// sourcePath("tests/data/golden"). Throws std::runtime_error when the build's
// paths file is missing or names no source tree.
std::filesystem::path sourcePath(std::string_view relative);
// The same as a QString, for Qt's file, URL and process calls.
QString qtSourcePath(std::string_view relative);

// The folder of the build tree screenshots go to (<build>/screenshots).
QString screenshotDir();

}  // namespace testsupport
