#pragma once
// The scope of the classroom's error view (a link without a usable token):
// the frame's services without a session. It holds nothing but the header's
// holder, so its leave cleans nothing up: it leaves the route at once, back
// to the page below or, when there is none, to "/". The frame asks for the
// same confirmation first as on the classroom screen.
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace router {
class Router;
}

namespace app {

class ClassroomErrorScope final : public ClassroomFrameScope {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The error view's scope is made by the classroom's route page.")

public:
    // router is the navigator the classroom route is on; it belongs to the
    // window. Throws std::invalid_argument without it or a required service.
    ClassroomErrorScope(ClassroomWindowServices services, router::Router* router, QObject* parent = nullptr);
    ~ClassroomErrorScope() override;

    // Pops the route, or goes to "/" when nothing lies below; nothing once
    // the view has gone.
    QCoro::Task<void> leaveClassroom() override;
    router::Router* navigator() const override { return router_; }

private:
    router::Router* router_;
};

}  // namespace app
