// GoogleTest entry for every test program: a Qt application (offscreen unless
// the environment says otherwise) so tests can use the event loop, sockets and
// Qt Quick.
#include <QEvent>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/test_main.h"

namespace testsupport {

bool waitUntil(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // As the running client's event loop does: objects whose deletion was
        // deferred go now (a test's own turns do not run those by themselves).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

namespace {
// Counts the events delivered to objects of the main thread.
class EventCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
    long count = 0;
};
}  // namespace

bool drainEvents(int maxTurns) {
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (int turn = 0; turn < maxTurns; ++turn) {
        counter.count = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter.count == 0) {
            QCoreApplication::instance()->removeEventFilter(&counter);
            return true;
        }
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return false;
}

bool destroyAndWait(QObject* object, const std::function<void()>& destroy, int maxMs) {
    QPointer<QObject> watched(object);
    destroy();
    return waitUntil([&] { return watched.isNull(); }, maxMs);
}

namespace {
std::vector<ProcessSetup>& processSetups() {
    static std::vector<ProcessSetup> setups;
    return setups;
}

struct VoidOutcome {
    std::exception_ptr error;
    bool done = false;
};
QCoro::Task<void> completeVoid(QCoro::Task<void> task, std::shared_ptr<VoidOutcome> out) {
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace

void runTask(QCoro::Task<void> task, int maxMs) {
    auto out = std::make_shared<VoidOutcome>();
    auto wrapper = completeVoid(std::move(task), out);
    waitUntil([&] { return out->done; }, maxMs);
    if (!out->done) throw std::runtime_error("runTask: task did not finish in time");
    if (out->error) std::rethrow_exception(out->error);
}

bool addProcessSetup(ProcessSetup setup) {
    processSetups().push_back(std::move(setup));
    return true;
}

}  // namespace testsupport

// The environment a test program declares for its cases (velmora_add_test's
// ENVIRONMENT); absent when it declares none.
extern "C" const char* const velmoraTestEnvironment[] __attribute__((weak));

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
    // Test discovery runs without the tests' environment (it may have no
    // display): their own variables are set only when cases run.
    if (!listing && velmoraTestEnvironment) {
        for (const char* const* entry = velmoraTestEnvironment; *entry; ++entry) {
            const std::string_view assignment(*entry);
            const auto at = assignment.find('=');
            if (at == std::string_view::npos) continue;
            qputenv(std::string(assignment.substr(0, at)).c_str(), QByteArray(assignment.substr(at + 1).data(),
                                                                               static_cast<qsizetype>(assignment.size() - at - 1)));
        }
    }
    // Test discovery runs without the tests' environment: default here.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("VELMORA_TEST_KEEP_LOGS") && !qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        // Quiet Qt's warning about a missing runtime dir when running as root.
        QByteArray dir = QByteArray("/tmp/velmora-test-runtime-") + QByteArray::number(getuid());
        mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Media play through GStreamer, as in the client.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsSet("VELMORA_TEST_WEBENGINE")) QtWebEngineQuick::initialize();
    // Code that falls back to the standard directories writes below the
    // test location, never into the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<std::shared_ptr<void>> prepared;
    if (!::testing::GTEST_FLAG(list_tests)) {
        for (const auto& setup : testsupport::processSetups()) prepared.push_back(setup());
    }
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Undone while the application still exists, last step first.
    while (!prepared.empty()) prepared.pop_back();
    return result;
}
