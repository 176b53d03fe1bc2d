/*
 * Takes the user off the classroom's error view by popping its page, or by going to "/" when the
 * router cannot pop.
 */
#include "feature/parts/classroom/screen/classroom_error_scope.h"

#include <stdexcept>

#include "router/router.h"

namespace app {

ClassroomErrorScope::ClassroomErrorScope(ClassroomWindowServices services, router::Router* router, QObject* parent)
    : ClassroomFrameScope(std::move(services), parent), router_(router) {
    if (!router_) throw std::invalid_argument("The classroom error view needs the window's router");
}

ClassroomErrorScope::~ClassroomErrorScope() { unmount(); }

QCoro::Task<void> ClassroomErrorScope::leaveClassroom() {
    if (isMounted()) {
        if (router_->canPop())
            router_->pop();
        else
            router_->go(router::Location::parse("/"));
    }
    // Nothing is awaited; this statement alone makes the function a coroutine, so it yields a
    // finished task.
    co_return;
}

}  // namespace app
