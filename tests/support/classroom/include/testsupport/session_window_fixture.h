#pragma once
// A classroom scope window (classroom_scope_window.h) whose session talks to
// a local back end on loopback (its API and IM), with the session's other
// members as IM peers. (Links testsupport_im_client and
// velmora_backend_routes besides testsupport_classroom_scope.)
//
//     class MyTest : public classroomscreen::SessionWindowFixture {};
//     TEST_F(MyTest, ...) {
//         openRoom(imcubit::paramsOf(imcubit::kLearner));
//         peers.push_back(imcubit::joinedClient(backend, imcubit::kCoach));
//         ...
//     }
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/im_cubit_client.h"

namespace classroomscreen {

class SessionWindowFixture : public ScopeWindowFixture {
protected:
    SessionWindowFixture() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~SessionWindowFixture() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    // The session of `params` with its room info (started now) and IM connected.
    void openRoom(app::ClassroomParams params) {
        scope = makeScope(std::move(params));
        app::ClassroomRoomInfo info;
        info.roomId = "room-1";
        info.userSig = "sig-1";
        info.startTime = scope->serverNowMs();
        scope->classroom().setRoomInfo(info);
        connectIm(*scope);
    }

    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<TestClassroomScope> scope;
};

}  // namespace classroomscreen
