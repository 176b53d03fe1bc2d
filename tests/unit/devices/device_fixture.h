/*
 * Tests get a DeviceCubit wired to members of the fixture: its selection feed and preferred ids
 * come from fields the test sets, its services point at the virtual window, log, texts and assets.
 * A test calls make(), then initialized(), and from there drives operations with start() or run()
 * and time with advance(). What the SDK was asked to do is read back from a global call log, which
 * initialized() empties so that later checks see only the calls after it.
 */
#pragma once
// A device holder over a fresh SDK stand-in on virtual time, with the
// window's English texts, a tone asset of its own and a selection feed the
// test drives.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "core/i18n/locale_settings.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/utils/asset_files.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/stand_in_devices.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

namespace devicetest {

using app::ClassroomDeviceType;
using app::DeviceCubit;
using app::DeviceOption;
using trtc::TXMediaDeviceType;

class DeviceCubitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages are looked up through this locale, and the tests compare with English wording.
        locale.setLocaleSync(app::AppLocale::en);
        ASSERT_TRUE(devices.ready);
    }
    // The holder points at fixture members and its callbacks capture this, so it goes before them.
    void TearDown() override { cubit.reset(); }

    app::DeviceServices services() {
        return app::DeviceServices{&window.ctx, &window.scheduler, &log.logger, &texts, &assets};
    }
    DeviceCubit& make(std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        // The holder is built with the window's context current. Its lookup uses preferred[type],
        // which yields an empty optional for a type the test never set.
        async::Context::Scope scope(window.ctx);
        cubit = std::make_unique<DeviceCubit>(
            [this](std::function<void(const app::DeviceSelection&)> fn) { return selections.listen(std::move(fn)); },
            [this](ClassroomDeviceType type) { return preferred[type]; }, services(), &observer, std::move(adapter));
        return *cubit;
    }

    // Starts an operation inside the window and lets due work run.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        return testsupport::startInWindow(window, std::move(task));
    }
    // An operation that completes without waiting for time.
    template <typename T>
    void run(QCoro::Task<T> task) {
        auto out = start(std::move(task));
        // A fatal assertion here returns from run() only; the calling test goes on.
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    // Due timers, microtasks and queued Qt work.
    void settle() { testsupport::settleWindow(window); }
    void advance(std::chrono::milliseconds ms) {
        window.scheduler.advance(ms);
        settle();
    }
    void initialized(DeviceCubit& holder) {
        run(holder.initialize());
        ASSERT_TRUE(holder.state().isInitialized);
        trtc::test::clearCallLog();
    }

    // Needs a live cubit, so it cannot be called before make() or after cubit.reset().
    const app::DeviceEntryState& entry(ClassroomDeviceType type) const { return cubit->state().entryFor(type); }

    // The SDK's device-manager calls as "name args" without the prefix.
    static std::vector<std::string> deviceCalls() {
        std::vector<std::string> out;
        const std::string prefix = "TXDeviceManager.";
        for (const auto& call : trtc::test::callLog()) {
            // rfind with position 0 tests for the prefix. The two queries are dropped, so tests
            // need not list them.
            if (call.name.rfind(prefix, 0) != 0 || call.name == "TXDeviceManager.getDevicesList" ||
                call.name == "TXDeviceManager.getCurrentDevice")
                continue;
            out.push_back(call.name.substr(prefix.size()) + " " + call.args.dump());
        }
        return out;
    }

    // Declaration order matters: log and devices take the window's scheduler, texts takes locale,
    // and the two references below bind to members of devices.
    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::RecordingObserver observer;
    app::LocaleSettings locale;
    app::LocaleTextLookup texts{locale};
    testsupport::StandInDevices devices{window.scheduler};
    QTemporaryDir& assetRoot = devices.assetRoot;
    app::AssetFiles& assets = devices.assets;
    async::Broadcast<app::DeviceSelection> selections;
    std::map<ClassroomDeviceType, std::optional<std::string>> preferred;
    std::unique_ptr<DeviceCubit> cubit;
};

}  // namespace devicetest
