#pragma once
// A window on virtual time for one media room holder over a fresh SDK
// stand-in: captured log lines and uncaught errors, the window's remote log,
// an IM holder that never connects and a disabled room-event reporter.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "testsupport/captured_log.h"
#include "testsupport/error_text.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"

namespace holderwindow {

inline const std::string kMe = "coach-7";
inline const std::string kPeer = "learner-9";

class HolderWindowTest : public ::testing::Test {
protected:
    HolderWindowTest() {
        trtc::test::reset();
        trtc::test::setScheduler(&window.scheduler);
        window.ctx.setUncaughtHandler([this](std::exception_ptr e) {
            log.logger.handle(e, {}, "Uncaught app exception");
            uncaught.push_back(testsupport::messageOf(e));
        });
        async::Context::Scope scope(window.ctx);
        app::SlsConfig c;
        c.endpoint = "http://127.0.0.1:9/sls";
        c.project = "velmora";
        c.logstore = "client";
        c.appSupportDir = dir.path();
        sls = std::make_unique<app::Sls>(window.ctx, std::move(c));
        makeIm(app::TavrinUserType::teacher);
        reporter = std::make_unique<app::ClassroomRoomEventReporter>(
            false, "t", app::ClassroomRoomEventReporterServices{&window.ctx, &log.logger, {}, {}, {}});
    }
    // A fixture that holds more of the window's services ends its holder and
    // closes the window in its own destructor first.
    ~HolderWindowTest() override {
        im.reset();
        reporter.reset();
        window.ctx.close();
        sls.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    // The IM holder of the coach-and-learner session as a member of userType
    // (its API on a closed port), replacing the one before.
    void makeIm(app::TavrinUserType userType) {
        async::Context::Scope scope(window.ctx);
        app::ClassroomImCubitServices is;
        is.context = &window.ctx;
        is.logger = &log.logger;
        is.sls = sls.get();
        is.api.scheduler = &window.scheduler;
        is.api.alive = window.ctx.alive();
        is.api.serverClock = std::make_shared<app::ServerClock>(window.scheduler.clock());
        is.api.logger = &log.logger;
        is.api.baseUrl = "http://127.0.0.1:9";
        app::ClassroomParams p;
        p.token = "t";
        p.userId = kMe;
        p.teacherId = kMe;
        p.studentId = kPeer;
        p.userType = userType;
        im = std::make_unique<app::ClassroomImCubit>(p, std::move(is));
    }

    // Starts the task in the window and runs what is due now.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        std::shared_ptr<testsupport::Outcome<T>> out;
        {
            async::Context::Scope scope(window.ctx);
            out = testsupport::watch(std::move(task));
        }
        window.scheduler.runUntilIdle();
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    QTemporaryDir dir;
    std::unique_ptr<app::Sls> sls;
    std::unique_ptr<app::ClassroomImCubit> im;
    std::unique_ptr<app::ClassroomRoomEventReporter> reporter;
    std::vector<std::string> uncaught;
};

}  // namespace holderwindow
