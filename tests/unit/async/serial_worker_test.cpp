// The serial worker: jobs run in hand-over order on a thread of
// their own, outcomes come back to the window's thread, the close waits only
// until its deadline, and outcomes that arrive after the worker is gone are
// dropped.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

#include "async/serial_worker.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;

std::chrono::steady_clock::time_point generousDeadline() { return std::chrono::steady_clock::now() + 30s; }

TEST(SerialWorker, RunsJobsInOrderOnItsOwnThreadAndHandsBackResultsAndErrors) {
    async::SerialWorker worker;
    std::vector<int> order;  // written on the worker only
    std::thread::id jobThread;
    std::vector<QCoro::Task<int>> squares;
    for (int i = 0; i < 50; ++i) {
        squares.push_back(worker.run<int>([i, &order, &jobThread] {
            order.push_back(i);
            jobThread = std::this_thread::get_id();
            return i * i;
        }));
    }
    auto refused = worker.run<void>([] { throw std::runtime_error("No space left on device"); });
    for (int i = 0; i < 50; ++i) EXPECT_EQ(testsupport::runTask(std::move(squares[i])), i * i);
    try {
        testsupport::runTask(std::move(refused));
        ADD_FAILURE() << "the job's error must reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No space left on device");
    }
    EXPECT_TRUE(worker.stop(generousDeadline()));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_THROW(testsupport::runTask(worker.run<void>([] {})), std::runtime_error) << "a stopped worker takes no job";
}

TEST(SerialWorker, StopRunsWhatWasHandedOverAndGivesUpAtItsDeadline) {
    {
        async::SerialWorker worker;
        std::atomic<int> ran{0};
        for (int i = 0; i < 20; ++i) worker.post([&ran] { ++ran; });
        worker.post([] { throw std::runtime_error("dropped"); });
        EXPECT_TRUE(worker.stop(generousDeadline()));
        EXPECT_EQ(ran.load(), 20);
    }
    {
        async::SerialWorker worker;
        std::promise<void> gate;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        worker.post([open = gate.get_future().share(), ran] {
            open.wait();
            *ran = true;
        });
        EXPECT_FALSE(worker.stop(std::chrono::steady_clock::now())) << "a job still blocks";
        gate.set_value();  // the thread, left on its own, still finishes it
        EXPECT_TRUE(testsupport::waitUntil([&] { return ran->load(); }, 30000));
    }
}

// The worker goes while a job's outcome is on its way: queued already, or
// not yet (the job still runs). Nothing is delivered afterwards.
TEST(SerialWorker, OutcomesArrivingAfterTheWorkerIsGoneAreDropped) {
    for (const bool outcomeQueued : {true, false}) {
        SCOPED_TRACE(outcomeQueued ? "outcome queued" : "job still running");
        auto worker = std::make_unique<async::SerialWorker>();
        std::promise<void> gate;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto resumed = std::make_shared<bool>(false);
        auto waiting = [](async::SerialWorker& w, std::shared_future<void> open, std::shared_ptr<std::atomic<bool>> ran,
                          std::shared_ptr<bool> resumed) -> QCoro::Task<void> {
            co_await w.run<void>([open, ran] {
                open.wait();
                *ran = true;
            });
            *resumed = true;
        }(*worker, gate.get_future().share(), ran, resumed);
        if (outcomeQueued) {
            gate.set_value();
            EXPECT_TRUE(worker->stop(generousDeadline()));  // joined: the outcome is queued
            worker.reset();
        } else {
            worker.reset();
            gate.set_value();
            EXPECT_TRUE(testsupport::waitUntil([&] { return ran->load(); }, 30000));
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran->load());
        EXPECT_FALSE(*resumed);
    }
}

}  // namespace
