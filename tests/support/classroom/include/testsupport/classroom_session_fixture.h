#pragma once
// A classroom scope fixture (classroom_scope_fixture.h) whose session talks
// to a local back end on loopback (its API and IM), with readers of what the
// session showed, logged and sent. (Links testsupport_im_client besides
// testsupport_classroom_scope.)
//
//     class MyTest : public classroomscreen::SessionScopeFixture {};
//     TEST_F(MyTest, ...) {
//         auto scope = makeScope(imcubit::paramsOf(imcubit::kCoach));
//         connectIm(*scope);
//         ...
//         EXPECT_THAT(errorToasts(), ElementsAre("..."));
//         EXPECT_EQ(sentStatesOf(*scope).size(), 1u);
//     }
#include <cstddef>
#include <string>
#include <vector>

#include "backend.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"

namespace classroomscreen {

class SessionScopeFixture : public ScopeFixture {
protected:
    SessionScopeFixture() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }

    // The error toasts shown so far, oldest first.
    std::vector<std::string> errorToasts() const {
        std::vector<std::string> out;
        for (const auto& t : toaster.toasts())
            if (t.item.type == app::ToastType::error) out.push_back(t.item.message.toStdString());
        return out;
    }
    // How often the window logged exactly this message.
    std::size_t logged(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& m : log.messages())
            if (m == message) ++n;
        return n;
    }
    // The logged messages that start with prefix, in order.
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.rfind(prefix, 0) == 0) out.push_back(m);
        return out;
    }
    // The shared-state frames (type 101) the scope's user sent to the room of
    // the session of imcubit::paramsOf.
    std::vector<imcubit::Json> sentStatesOf(const app::ClassroomScope& scope) {
        return imcubit::sentStates(backend, "room-2077", scope.params().userId);
    }

    backend::Backend backend;
};

}  // namespace classroomscreen
