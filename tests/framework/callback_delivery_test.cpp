// A Quit that does not wait for every holder of the device (from inside one of its
// callbacks, or refused by the cycle rule) still returns only once no callback of the
// device is in flight on another thread: a thread that has read a callback record but
// not yet called through it is held here, between the read and the call, by the test
// archive's pause hook, so the window the Quit must close is open for as long as needed.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework_fakes.h"
#include "support/wait_for.h"

using Clock = std::chrono::steady_clock;
using halvex::framework::DeviceLifetime;

namespace {

// The pause: a thread that asked for it (t_pauseAfterRead) stops after reading its record
// until the test lets it go (at most 5 s).
thread_local bool t_pauseAfterRead = false;
std::atomic<bool> g_readDone{false};
std::atomic<bool> g_letGo{false};

long MsSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

extern "C" void halvex_test_after_callback_read(const void*) {
    if (!t_pauseAfterRead) return;
    t_pauseAfterRead = false;
    g_readDone = true;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!g_letGo.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// What the host saw of one device's callbacks; the alarm callback may quit another device.
struct Host {
    std::atomic<bool> quitReturned{false};
    std::atomic<int> auxCalls{0};
    std::atomic<int> auxAfterQuit{0};
    CNetworkCamera* quitFromAlarm = nullptr;  // the device the alarm callback quits
    std::atomic<bool> alarmEntered{false};
    std::atomic<long> alarmQuitMs{-1};
};

void HALVEX_STDCALL OnAux(void*, int32_t, int32_t, const char*, int32_t, void* a) {
    auto* h = static_cast<Host*>(a);
    ++h->auxCalls;
    if (h->quitReturned.load()) ++h->auxAfterQuit;
}

void HALVEX_STDCALL OnAlarm(void*, int32_t, int32_t, const char*, int32_t, int32_t, void* a) {
    auto* h = static_cast<Host*>(a);
    h->alarmEntered = true;
    if (h->quitFromAlarm == nullptr) return;
    const auto t0 = Clock::now();
    h->quitFromAlarm->HostQuit();
    h->alarmQuitMs = MsSince(t0);
}

// A device that the host quits, with the host's callbacks registered.
CNetworkCamera* NewDevice(Host& host) {
    auto* d = new fwtest::TestCamera;
    d->SetAuxClbk(&OnAux, nullptr, &host, nullptr);
    d->SetAlarmClbk(&OnAlarm, nullptr, &host, nullptr);
    return d;
}

// Another thread of the device: reads the aux record and stops in the pause until let go,
// then calls the host.
std::thread PausedAuxDelivery(CNetworkCamera* d) {
    g_readDone = false;
    g_letGo = false;
    std::thread t([d] {
        DeviceLifetime::Hold hold(d->m_life);
        t_pauseAfterRead = true;
        d->AuxOn(1, "relay", 1);
    });
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!g_readDone.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t;
}

}  // namespace

// Quit from inside a callback (the calling thread holds the device): returns once the
// paused delivery on the other thread has called the host and returned, not before.
TEST(CallbackDelivery, QuitFromInsideWaitsForACallbackReadButNotYetCalledOnAnotherThread) {
    Host host;
    CNetworkCamera* d = NewDevice(host);
    std::thread other = PausedAuxDelivery(d);
    ASSERT_TRUE(g_readDone.load());

    std::thread letGo([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_letGo = true;
    });
    const auto t0 = Clock::now();
    {
        DeviceLifetime::Hold inside(d->m_life);  // as inside one of the device's callbacks
        d->HostQuit();
        host.quitReturned = true;
    }
    const long quitMs = MsSince(t0);
    letGo.join();
    other.join();
    EXPECT_EQ(host.auxCalls.load(), 1);
    EXPECT_EQ(host.auxAfterQuit.load(), 0) << "a callback after Quit returned";
    EXPECT_GE(quitMs, 250);
    EXPECT_LT(quitMs, 1500);
}

// Callbacks of two devices quit each other: X's alarm callback (thread 1) quits Y and waits
// for Y's holders; Y's alarm callback (thread 2) then quits X, a wait the cycle rule refuses.
// That Quit of X does not wait for thread 1's callback (it waits for thread 2), but it does
// wait for X's paused delivery on a third thread.
TEST(CallbackDelivery, AQuitRefusedByTheCycleRuleWaitsForTheCallbacksThatDoNotWaitForIt) {
    Host hostX, hostY;
    CNetworkCamera* x = NewDevice(hostX);
    CNetworkCamera* y = NewDevice(hostY);
    hostX.quitFromAlarm = y;
    hostY.quitFromAlarm = x;

    std::thread third = PausedAuxDelivery(x);
    ASSERT_TRUE(g_readDone.load());
    std::atomic<bool> holdingY{false};
    std::thread t2([&] {
        DeviceLifetime::Hold hold(y->m_life);  // a thread of Y
        holdingY = true;
        while (!hostX.alarmEntered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // thread 1 waits for Y's holders
        y->AlarmOn(1, "motion", 0, 1);  // its callback quits X
        hostX.quitReturned = true;
    });
    while (!holdingY.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread t1([&] {
        DeviceLifetime::Hold hold(x->m_life);  // a thread of X
        x->AlarmOn(1, "motion", 0, 1);  // its callback quits Y
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(hostX.quitReturned.load()) << "the Quit of X returned with X's callback about to be called";
    const auto letGoAt = Clock::now();
    g_letGo = true;
    third.join();
    t2.join();
    const long afterLetGo = MsSince(letGoAt);
    t1.join();
    EXPECT_EQ(hostX.auxCalls.load(), 1);
    EXPECT_EQ(hostX.auxAfterQuit.load(), 0) << "a callback after Quit returned";
    // Neither waited for the bound: the callback that waits for thread 2 was not waited for.
    EXPECT_LT(afterLetGo, 1000);
    EXPECT_LT(hostY.alarmQuitMs.load(), 1500);
    EXPECT_LT(hostX.alarmQuitMs.load(), 1500);
}
