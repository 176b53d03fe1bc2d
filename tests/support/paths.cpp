/*
 * Works out where a test's files lie, starting from the running executable as /proc reports it.
 * programDir() is the base of everything: built programs and the screenshot folder are derived
 * from it directly, source files through the root named in the paths file beside the program.
 * Folder and root are each found at first use and kept for the life of the process; an attempt
 * that throws keeps nothing, so the next call tries again.
 */
#include "testsupport/paths.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

namespace {

constexpr std::string_view kPathsFile = "velmora-test-paths";
constexpr std::string_view kSourceKey = "source=";

// The source tree named in the paths file beside the test program.
std::filesystem::path readSourceDir() {
    const std::filesystem::path file = programDir() / kPathsFile;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("test paths: cannot read " + file.string());
    std::string line;
    while (std::getline(in, line)) {
        // The first line with a value wins: "source=/a/b" gives "/a/b", while a bare "source=" is
        // passed over.
        if (line.starts_with(kSourceKey) && line.size() > kSourceKey.size()) return line.substr(kSourceKey.size());
    }
    throw std::runtime_error("test paths: " + file.string() + " names no source tree");
}

}  // namespace

const std::filesystem::path& programDir() {
    static const std::filesystem::path dir = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) throw std::runtime_error("test paths: cannot resolve /proc/self/exe: " + error.message());
        return self.parent_path();
    }();
    return dir;
}

QString builtProgram(std::string_view name) {
    return QString::fromStdString((programDir() / name).string());
}

std::filesystem::path sourcePath(std::string_view relative) {
    static const std::filesystem::path root = readSourceDir();
    // An absolute argument would replace root altogether, as operator/ does with absolute paths.
    return root / relative;
}

QString qtSourcePath(std::string_view relative) {
    return QString::fromStdString(sourcePath(relative).string());
}

QString screenshotDir() {
    return QString::fromStdString((programDir().parent_path() / "screenshots").string());
}

}  // namespace testsupport
