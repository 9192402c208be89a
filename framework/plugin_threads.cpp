#include "framework/plugin_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "common/log.h"
#include "framework/device_lifetime.h"
#include "framework/worker_thread.h"

namespace halvex::framework {

namespace {

struct State {
    // The count's wake-up and the handles. A leaf: taken under a worker's handle lock.
    std::mutex mutex;
    // The devices; held while they are asked to stop (which takes their workers' locks).
    std::mutex devicesMutex;
    // The workers; held while their ended threads are joined (which takes their locks).
    std::mutex workersMutex;
    std::vector<WorkerThread*> workers;
    std::condition_variable threadEnded;
    std::atomic<int> running{0};
    std::vector<boost::thread> adopted;
    std::vector<DeviceLifetime*> devices;
};

// Made as the library is loaded, so it goes after the end's handlers have run (an exit
// handler registered later, or the library's destructor), and then only when no thread is
// counted any more: one that outlived the end's wait may still reach it.
// The end has begun; the state has gone (an end that comes later, the library's
// destructor at the end of the process, does nothing). Constant-initialised, never
// destroyed.
std::atomic<bool> g_ending{false};
std::atomic<bool> g_stateGone{false};

class StateHolder {
public:
    StateHolder() { new (storage_) State; }
    ~StateHolder() {
        g_stateGone = true;
        if (Get().running.load() == 0) Get().~State();
    }
    StateHolder(const StateHolder&) = delete;
    StateHolder& operator=(const StateHolder&) = delete;
    State& Get() { return *std::launder(reinterpret_cast<State*>(storage_)); }

private:
    alignas(State) unsigned char storage_[sizeof(State)];
};
StateHolder g_state;

State& Threads() { return g_state.Get(); }

void JoinAll(std::vector<boost::thread>& handles) {
    for (boost::thread& t : handles) {
        try {
            if (t.joinable()) t.join();
        } catch (...) {
        }
    }
    handles.clear();
}

}  // namespace

bool ThreadStarting() {
    State& s = Threads();
    s.running.fetch_add(1);
    if (!g_ending.load()) return true;
    ThreadEnded();
    return false;
}

void ThreadEnded() {
    State& s = Threads();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running.fetch_sub(1);
    s.threadEnded.notify_all();
}

bool PluginThreadsEnding() { return g_ending.load(); }

int PluginThreadsRunning() { return Threads().running.load(); }

void AdoptEndingThread(boost::thread&& handle) {
    State& s = Threads();
    std::vector<boost::thread> earlier;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        earlier.swap(s.adopted);
        s.adopted.push_back(std::move(handle));
    }
    // Threads that left their handles before this one are past their device's end by now,
    // or soon: none waits for this thread.
    JoinAll(earlier);
}

void RegisterDevice(DeviceLifetime* device) {
    State& s = Threads();
    std::lock_guard<std::mutex> lock(s.devicesMutex);
    s.devices.push_back(device);
}

void UnregisterDevice(DeviceLifetime* device) {
    State& s = Threads();
    std::lock_guard<std::mutex> lock(s.devicesMutex);
    s.devices.erase(std::remove(s.devices.begin(), s.devices.end(), device), s.devices.end());
}

void RegisterWorker(WorkerThread* worker) {
    State& s = Threads();
    std::lock_guard<std::mutex> lock(s.workersMutex);
    s.workers.push_back(worker);
}

void UnregisterWorker(WorkerThread* worker) {
    State& s = Threads();
    std::lock_guard<std::mutex> lock(s.workersMutex);
    s.workers.erase(std::remove(s.workers.begin(), s.workers.end(), worker), s.workers.end());
}

void EndPluginThreads() {
    if (g_stateGone.load() || g_ending.exchange(true)) return;
    State& s = Threads();
    {
        // Under the lock: a device does not begin its destruction meanwhile.
        std::lock_guard<std::mutex> devices(s.devicesMutex);
        for (DeviceLifetime* device : s.devices) device->RequestStopForEnd();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    // The calling thread may be one of the plug-in's (a host that ends the process from
    // inside a callback).
    const int own = WorkerThread::Current() != nullptr ? 1 : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    const bool ended = s.threadEnded.wait_until(lock, until, [&] { return s.running.load() <= own; });
    std::vector<boost::thread> adopted;
    adopted.swap(s.adopted);
    lock.unlock();
    if (!ended) {
        halvex::LogLine("plug-in threads still running at the end of the library: " +
                        std::to_string(s.running.load() - own));
        for (boost::thread& t : adopted) t.detach();
        return;
    }
    JoinAll(adopted);
    // The threads of devices still alive have returned from their bodies: joined here, as
    // their owners would.
    std::lock_guard<std::mutex> workers(s.workersMutex);
    for (WorkerThread* worker : s.workers) worker->JoinIfEnded();
}

}  // namespace halvex::framework
