// The device profile: one shared collection, failures not kept, the machine's
// facts read from firmware and os-release files, the text forms, and the
// full application version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "core/utils/device_profile.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "velmora/build_config.h"

namespace {

using app::DeviceProfile;
using testing::ElementsAre;

// The arguments are brand, model, model name and system release. The comma inside "MacBookPro18,3"
// is useful in the text form, where commas also separate the fields.
const DeviceProfile kMac = DeviceProfile::collected("Apple", "MacBookPro18,3", "MacBook Pro (14-inch, 2021)",
                                                    "Version 14.2 (Build 23C64)");

// A collector the test finishes by hand, counting its runs.
class ManualCollector {
public:
    // The lambda keeps a pointer to this object, so the collector has to outlive the loader that
    // calls it. The copy stored in pending completes the same future that the coroutine awaits,
    // which lets succeed() and fail() end it from outside.
    app::DeviceProfileCollector collector() {
        return [this]() -> QCoro::Task<DeviceProfile> {
            ++runs;
            async::Completer<DeviceProfile> result;
            pending = result;
            co_return co_await result.future();
        };
    }
    // Needs a collection that is waiting; pending must not be empty. It is emptied before the
    // completion, so a collection started while the result is delivered can store its own
    // completer without losing it.
    void succeed(const DeviceProfile& p) { std::exchange(pending, {})->complete(p); }
    // Ends the waiting collection with a std::runtime_error of this text, under the same condition
    // as succeed().
    void fail(const char* text) {
        std::exchange(pending, {})->completeError(std::make_exception_ptr(std::runtime_error(text)));
    }

    int runs = 0;
    std::optional<async::Completer<DeviceProfile>> pending;
};

class DeviceProfileLoaderTest : public ::testing::Test {
protected:
    // The loader takes the logger and the collector, so it is declared after both; the declaration
    // order decides this, not the order in this list.
    DeviceProfileLoaderTest() : log(window.scheduler.clock()), loader(log.logger, collector.collector()) {}

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
    ManualCollector collector;
    app::DeviceProfileLoader loader;
};

TEST_F(DeviceProfileLoaderTest, ConcurrentLoadsShareOneCollectionAndItsResultIsKept) {
    auto first = loader.load();
    auto second = loader.load();
    // The second load found the first one pending and joined it, so one result below answers both
    // tasks.
    EXPECT_EQ(collector.runs, 1);
    collector.succeed(kMac);
    EXPECT_EQ(testsupport::runTask(std::move(first)), kMac);
    EXPECT_EQ(testsupport::runTask(std::move(second)), kMac);
    EXPECT_EQ(loader.cachedProfile(), kMac);

    // Answering from the cache leaves the cache as it was.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(testsupport::runTask(loader.load()), kMac) << i;
    EXPECT_EQ(loader.cachedProfile(), kMac);
    EXPECT_EQ(collector.runs, 1) << "never collected again";
    EXPECT_TRUE(log.records.empty());
}

TEST_F(DeviceProfileLoaderTest, AFailureIsAnsweredLoggedAndNotKept) {
    auto first = loader.load();
    auto second = loader.load();
    collector.fail("no DMI product name");
    // A failed collection does not throw at the caller: it arrives as a profile that carries the
    // error text.
    const DeviceProfile failure = DeviceProfile::failure("no DMI product name");
    EXPECT_EQ(testsupport::runTask(std::move(first)), failure);
    EXPECT_EQ(testsupport::runTask(std::move(second)), failure);
    EXPECT_EQ(loader.cachedProfile(), std::nullopt);
    // Two callers got the failure but it was logged once, by the shared collection.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, app::LogLevel::warning);
    // The error's text, a line break, then the stack trace's frames.
    const std::string prefix = "deviceProfile: failed to collect device info, error=no DMI product name\n#0 ";
    // Only the beginning is compared, up to the mark of the first frame, since the frames
    // themselves depend on the build.
    EXPECT_EQ(log.records[0].message.substr(0, prefix.size()), prefix);

    auto retry = loader.load();
    EXPECT_EQ(collector.runs, 2) << "the next load collects again";
    collector.succeed(kMac);
    EXPECT_EQ(testsupport::runTask(std::move(retry)), kMac);
    EXPECT_EQ(loader.cachedProfile(), kMac);
}

TEST(DeviceProfileTest, TextFormsKeepTheFieldOrder) {
    EXPECT_EQ(kMac.toString(),
              "DeviceProfile({deviceBrand: Apple, deviceModel: MacBookPro18,3, deviceModelName: MacBook Pro (14-inch, "
              "2021), deviceOsRelease: Version 14.2 (Build 23C64)})");
    std::vector<std::string> keys;
    for (const auto& [key, _] : kMac.map().items()) keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("deviceBrand", "deviceModel", "deviceModelName", "deviceOsRelease"));
    // A failure has a single entry, the error, and none of the four device fields.
    EXPECT_EQ(DeviceProfile::failure("boom").mapText(), "{deviceProfileError: boom}");
    EXPECT_TRUE(DeviceProfile::failure("boom").isFailure());
}

// Fake firmware and os-release files stand in for the machine's.
class MachineFacts : public ::testing::Test {
protected:
    // Creates the missing directories first and writes the text byte for byte, including the zero
    // bytes that the device-tree files contain.
    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path root() const { return dir.path().toStdString(); }
    // Every path points into the temporary directory and the kernel release is fixed, so the
    // results do not depend on the machine that runs the test. A file that was not written simply
    // does not exist for the collector.
    app::DeviceInfoSources sources() const {
        app::DeviceInfoSources s;
        s.dmiDirectory = (root() / "dmi").string();
        s.deviceTreeDirectory = (root() / "device-tree").string();
        s.osReleaseFile = (root() / "os-release").string();
        s.kernelRelease = "6.1.0-18-amd64";
        return s;
    }
    DeviceProfile collect() { return testsupport::runTask(app::collectDeviceProfileFromPlatform(sources())); }

    QTemporaryDir dir;
};

TEST_F(MachineFacts, CollectsBrandModelAndReleaseFromTheMachinesFiles) {
    // The files end in a line break, as the kernel writes them; the expected values have none, so
    // the collector must trim it.
    write("dmi/sys_vendor", "LENOVO\n");
    write("dmi/product_name", "20HRCTO1WW\n");
    write("dmi/product_version", "ThinkPad X1 Carbon 5th\n");
    write("os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(collect(), DeviceProfile::collected("LENOVO", "20HRCTO1WW", "ThinkPad X1 Carbon 5th",
                                                  "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"));

    // A maker's placeholder is no model name; os-release without PRETTY_NAME.
    write("dmi/product_version", "To Be Filled By O.E.M.\n");
    // One value is bare and the other in single quotes, which os-release allows beside double
    // quotes. NAME and VERSION are joined by a space: "Fedora 39 (Workstation Edition)".
    write("os-release", "NAME=Fedora\nVERSION='39 (Workstation Edition)'\n");
    // The product name stands in for the refused model name, so it appears twice.
    EXPECT_EQ(collect(), DeviceProfile::collected("LENOVO", "20HRCTO1WW", "20HRCTO1WW",
                                                  "Fedora 39 (Workstation Edition), kernel 6.1.0-18-amd64"));
}

TEST_F(MachineFacts, BoardsWithoutFirmwareTablesUseTheDeviceTreeAndNothingAtAllFails) {
    // The length is given because a plain literal would end at its first zero byte. The 32 bytes
    // are 30 characters, the zero written here and the literal's own.
    write("device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 32));
    // Two entries, each ended by a zero byte: 21 + 1 + 12 + 1 = 35. The brand is the part of the
    // first entry before its comma, "raspberrypi".
    write("device-tree/compatible", std::string("raspberrypi,4-model-b\0brcm,bcm2711\0", 35));
    write("os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(collect(), DeviceProfile::collected("raspberrypi", "Raspberry Pi 4 Model B Rev 1.4",
                                                  "Raspberry Pi 4 Model B Rev 1.4",
                                                  "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"));

    std::filesystem::remove_all(root() / "device-tree");
    // os-release is still there, so a known system does not make up for a machine without a model.
    EXPECT_THROW(collect(), std::runtime_error);
}

TEST(AppVersionTest, FullVersionJoinsNameBuildAndRevision) {
    EXPECT_EQ(app::formatAppFullVersion("1.4.2", "57", "0a1b2c3d"), "1.4.2+57-0a1b2c3d");
    // An empty build number takes its plus sign with it, leaving "1.4.2-0a1b2c3d".
    EXPECT_EQ(app::formatAppFullVersion("1.4.2", "", "0a1b2c3d"), "1.4.2-0a1b2c3d");
    const std::string built = testsupport::runTask(app::getAppFullVersion());
    // The pattern accepts a build with or without a build number but insists on a revision of
    // eight lowercase hex digits at the end.
    EXPECT_TRUE(std::regex_match(built, std::regex(std::string(velmora::build::kAppVersion) +
                                                   "(\\+[^-]+)?-[0-9a-f]{8}")))
        << built;
}

}  // namespace
