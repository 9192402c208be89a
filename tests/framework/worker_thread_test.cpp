// The worker-thread type: stops wake a pause at once, a stop on the thread itself never
// joins it, and the owner can start it again.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "framework/clock.h"
#include "framework/worker_thread.h"
#include "platform/thread_stack.h"

using halvex::framework::SystemClock;
using halvex::framework::WorkerThread;
using Clock = std::chrono::steady_clock;

TEST(WorkerThread, StopWakesALongPauseAtOnce) {
    WorkerThread worker;
    std::atomic<bool> paused{false};
    std::atomic<bool> pauseResult{true};
    ASSERT_TRUE(worker.Start("test", [&] {
        paused = true;
        pauseResult = worker.Pause(SystemClock(), 60000);
    }, 64 * 1024));
    while (!paused) std::this_thread::yield();
    const auto t0 = Clock::now();
    EXPECT_TRUE(worker.Stop());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(pauseResult.load());
    EXPECT_FALSE(worker.Joinable());
}

TEST(WorkerThread, StopOnItsOwnThreadLeavesTheJoinToTheOwner) {
    WorkerThread worker;
    std::atomic<int> stopResult{-1};
    ASSERT_TRUE(worker.Start("test", [&] { stopResult = worker.Stop() ? 1 : 0; }, 64 * 1024));
    while (worker.Running()) std::this_thread::yield();
    EXPECT_EQ(stopResult.load(), 0);
    EXPECT_TRUE(worker.Joinable());
    EXPECT_TRUE(worker.Join());
    EXPECT_FALSE(worker.Joinable());
}

TEST(WorkerThread, RestartsAfterAStopAndRefusesASecondRunningBody) {
    WorkerThread worker;
    std::atomic<int> runs{0};
    auto body = [&] {
        ++runs;
        while (worker.Pause(SystemClock(), 10)) {
        }
    };
    ASSERT_TRUE(worker.Start("test", body, 64 * 1024));
    EXPECT_FALSE(worker.Start("test", body, 64 * 1024));
    worker.Stop();
    ASSERT_TRUE(worker.Start("test", body, 64 * 1024));
    worker.Stop();
    EXPECT_EQ(runs.load(), 2);
}

// A Start that comes right after a stop request (the old body ends at once) runs a new
// body; the stop was for the old one, and its Stop returns without waiting for the new one.
TEST(WorkerThread, AStopIsNeverTakenOverByTheNextStart) {
    WorkerThread worker;
    auto body = [&] {
        while (worker.Pause(SystemClock(), 5)) {
        }
    };
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(worker.Start("test", body, 64 * 1024));
        std::atomic<bool> stopped{false};
        std::thread restarter([&] {
            while (!worker.StopRequested()) std::this_thread::yield();
            while (worker.Running()) std::this_thread::yield();
            worker.Start("test", body, 64 * 1024);
        });
        std::thread stopper([&] {
            worker.Stop();
            stopped = true;
        });
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (!stopped.load() && Clock::now() < until) std::this_thread::yield();
        EXPECT_TRUE(stopped.load()) << "round " << round << ": the Stop waits for the next body";
        restarter.join();
        worker.Stop();  // ends the next body (and lets a stuck Stop above return)
        stopper.join();
        if (!stopped.load()) break;
    }
}

// A stop that the thread asked for itself can be taken back there; one that another
// thread asked for stands.
TEST(WorkerThread, OnlyItsOwnStopIsTakenBack) {
    WorkerThread worker;
    std::atomic<int> phase{0};
    std::atomic<bool> ownTakenBack{false}, otherTakenBack{true};
    ASSERT_TRUE(worker.Start("test", [&] {
        worker.RequestStop();
        ownTakenBack = worker.TakeBackOwnStop() && !worker.StopRequested();
        phase = 1;
        while (phase.load() != 2) std::this_thread::yield();
        otherTakenBack = worker.TakeBackOwnStop();
    }, 64 * 1024));
    while (phase.load() != 1) std::this_thread::yield();
    worker.RequestStop();
    phase = 2;
    EXPECT_TRUE(worker.Join());
    EXPECT_TRUE(ownTakenBack.load());
    EXPECT_FALSE(otherTakenBack.load());
}

TEST(WorkerThread, AThrowingBodyEndsOnlyItsThread) {
    WorkerThread worker;
    ASSERT_TRUE(worker.Start("test", [] { throw std::runtime_error("boom"); }, 64 * 1024));
    EXPECT_TRUE(worker.Join());
    EXPECT_FALSE(worker.Running());
}

TEST(ThreadStack, RequestCoversTheStaticTlsOfTheProcess) {
    const std::size_t tls = halvex::platform::StaticTlsBytes();
    EXPECT_GE(halvex::platform::StackSizeFor(64 * 1024), 64 * 1024 + tls);
    EXPECT_EQ(halvex::platform::StackSizeFor(64 * 1024) % 4096, 0u);
}
