#include "feature/plugins/wake_lock.h"

namespace app {
namespace {

class NoWakeLock final : public WakeLock {
public:
    void acquire() override {}
    void release() override {}
};

}  // namespace

std::shared_ptr<WakeLock> makeScreenSaverWakeLock(Logger&) { return std::make_shared<NoWakeLock>(); }

}  // namespace app
