#pragma once
// A program a test starts goes with the test program when that is killed (by
// a time-out, say) before it could end the program itself: a leftover back end
// would keep its port taken, a leftover client or X server would run on.
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

// Sets `process`'s child modifier: the child is killed when the test program
// ends, then runs `more` (in the child after the fork: async-signal-safe
// calls only).
inline void endWithTestProgram(QProcess& process, void (*more)() = nullptr) {
    process.setChildProcessModifier([parent = getpid(), more] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);  // the test program went before the line above
        if (more) more();
    });
}

}  // namespace testsupport
