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

// A host thread waits to join a body that was asked to stop; the body then goes on (its
// own stop taken back, or a Connect on another thread asked it to continue). The joiner
// leaves it running instead of waiting for an end that does not come.
TEST(WorkerThread, AJoinWaitingForABodyWhoseStopIsTakenBackReturns) {
    struct Case {
        const char* name;
        bool askedByOther;  // a stop and a continue from other threads, else its own take-back
    };
    for (const Case& c : {Case{"own stop taken back", false}, Case{"continued by another thread", true}}) {
        SCOPED_TRACE(c.name);
        WorkerThread worker;
        std::atomic<bool> due{false};
        std::atomic<int> phase{0};
        ASSERT_TRUE(worker.Start("test", [&] {
            if (!c.askedByOther) worker.RequestStop();
            while (!worker.StopRequested()) std::this_thread::yield();
            phase = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a callback runs; the joiner waits
            if (!c.askedByOther) {
                worker.TakeBackOwnStop();
            } else if (!worker.ResumeIfDue(due)) {
                return;
            }
            while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }, 64 * 1024));
        if (c.askedByOther) worker.RequestStop();
        while (phase.load() != 1) std::this_thread::yield();
        std::atomic<bool> joinDone{false}, joined{true};
        std::thread joiner([&] {
            joined = worker.JoinIfStopped();
            joinDone = true;
        });
        if (c.askedByOther) {
            EXPECT_TRUE(worker.ContinueInBody(due));
        }
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (!joinDone.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(joinDone.load()) << "the join waits for a body that goes on";
        phase = 2;  // lets a stuck join return
        joiner.join();
        EXPECT_FALSE(joined.load());
        worker.Stop();
        EXPECT_FALSE(worker.Running());
    }
}

// A body past its last ResumeIfDue is not asked to go on: its starter joins it (at once)
// and starts a new one. A Stop that waits is never undone by a pending continue.
TEST(WorkerThread, AContinueComesOnlyBeforeTheBodyEnds) {
    WorkerThread worker;
    std::atomic<bool> due{false};
    std::atomic<bool> release{false};
    ASSERT_TRUE(worker.Start("test", [&] {
        while (!worker.StopRequested()) std::this_thread::yield();
        worker.ResumeIfDue(due);  // nothing due: it ends
        while (!release.load()) std::this_thread::yield();
    }, 64 * 1024));
    worker.RequestStop();
    while (!worker.StopRequested()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(worker.ContinueInBody(due)) << "a body that is ending";
    release = true;
    EXPECT_TRUE(worker.Join());

    std::atomic<bool> resumed{true};
    ASSERT_TRUE(worker.Start("test", [&] {
        while (!worker.StopRequested()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the Stop below waits meanwhile
        resumed = worker.ResumeIfDue(due);
    }, 64 * 1024));
    EXPECT_TRUE(worker.ContinueInBody(due));
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(resumed.load());
}

// The bodies of two workers join each other (as callbacks of two devices that disconnect
// each other would): the join that closes the cycle is not made, so both end.
TEST(WorkerThread, JoinsThatWouldWaitForEachOtherDoNotDeadlock) {
    WorkerThread a, b;
    std::atomic<int> inside{0};
    std::atomic<int> refused{0};
    auto bodyJoining = [&](WorkerThread& other) {
        return [&] {
            ++inside;
            while (inside.load() < 2) std::this_thread::yield();
            other.RequestStop();
            if (!other.Join()) ++refused;
        };
    };
    ASSERT_TRUE(a.Start("a", bodyJoining(b), 64 * 1024));
    ASSERT_TRUE(b.Start("b", bodyJoining(a), 64 * 1024));
    const auto until = Clock::now() + std::chrono::seconds(2);
    while ((a.Running() || b.Running()) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(a.Running() || b.Running()) << "the two joins wait for each other";
    EXPECT_EQ(refused.load(), 1);
    a.Join();
    b.Join();
}
