#pragma once
// The media room holder rebuilt for its event and toast tests: its warning
// toasts go to a real toaster of the window (on virtual frames), its
// room-event reporter is enabled and posts into a list the test reads, and
// it tells the test of every network-quality state. `order` keeps, in one
// list, the states emitted, the network-quality notes and the posts, so a
// test can assert what came first.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "core/components/toast/toast.h"
#include "core/components/toast/toaster.h"
#include "feature/apis/tavrin_room_event.h"
#include "testsupport/virtual_frames.h"
#include "trtc_cubit_fixture.h"

namespace trtccubit {

class TrtcEventsTest : public TrtcCubitTest {
protected:
    TrtcEventsTest() { rebuild(); }
    ~TrtcEventsTest() override {
        // The holder toasts into this fixture's toaster: it goes first.
        sub.cancel();
        cubit.reset();
    }

    void rebuild() {
        sub.cancel();
        cubit.reset();
        reporter.reset();
        app::ClassroomRoomEventReporterServices rs;
        rs.context = &window.ctx;
        rs.logger = &log.logger;
        rs.post = [this](std::vector<app::TavrinApiPostEventInfo> batch) { return post(std::move(batch)); };
        reporter = std::make_unique<app::ClassroomRoomEventReporter>(true, "t", std::move(rs));

        app::ClassroomTrtcCubitServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.texts = texts;
        s.warningToast = [this](const std::string& m) { app::Toast::warning(toaster, QString::fromStdString(m)); };
        s.sdkAppId = 1400000001;
        s.networkQualityObserver = [this](const app::ClassroomTrtcCubitState& st) {
            order.push_back("observer local=" + std::string(app::name(st.localUser.networkQuality)));
        };
        cubit = app::ClassroomTrtcCubit::create(
            *im, kMe, app::TavrinUserType::teacher, [this] { return countReset(microphoneResets); },
            [this] { return countReset(speakerResets); }, kPeer,
            *reporter, std::move(s));
        sub = cubit->listen([this](const app::ClassroomTrtcCubitState& st) {
            states.push_back(st);
            order.push_back("state local=" + std::string(app::name(st.localUser.networkQuality)));
        });
    }

    QCoro::Task<void> post(std::vector<app::TavrinApiPostEventInfo> batch) {
        for (const auto& info : batch) {
            order.push_back("post " + std::string(info.type.name()));
            posted.push_back(info.toJson());
        }
        co_return;
    }

    // The toasts the window shows, oldest first, as "type message".
    std::vector<std::string> shownToasts() const {
        std::vector<std::string> out;
        for (const app::ActiveToast& t : toaster.toasts())
            out.push_back(std::string(app::toastTypeName(t.item.type)) + " " + t.item.message.toStdString());
        return out;
    }

    testsupport::VirtualFrames frames{window.scheduler};
    app::Toaster toaster{window.ctx, frames};
    std::vector<std::string> order;
    std::vector<json::Value> posted;
};

}  // namespace trtccubit
