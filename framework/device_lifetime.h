// Who keeps a device object alive: the host's handle (until Quit), every export call in
// progress and every thread of the device while its body runs. Quit gives up the handle;
// the last holder to let go destroys the object, on its own thread and once its own work
// is done. So Quit from inside a callback never waits for the thread it runs on, and no
// thread of the device runs on freed memory.
//
// It also counts the device's host callbacks in flight (Delivery: from the read of a
// callback record to the return of the call), so that a Quit that cannot wait for every
// holder still returns only once no callback of the device runs on another thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace halvex::framework {

class DeviceLifetime {
public:
    using DestroyFn = void (*)(void* object);
    using StopFn = void (*)(void* object);

    // `destroy` ends and frees `object` when the last holder lets go after Quit. With
    // `stop`, the device counts among the plug-in's devices alive (plugin_threads.h), and
    // `stop` asks all its threads to stop when the library ends.
    DeviceLifetime(void* object, DestroyFn destroy, StopFn stop = nullptr);
    ~DeviceLifetime();
    DeviceLifetime(const DeviceLifetime&) = delete;
    DeviceLifetime& operator=(const DeviceLifetime&) = delete;

    // A new thread of the device: false once Quit has begun (no thread starts on a device
    // that is going away). The new thread lets go with Release when its body has returned.
    bool AcquireForThread();
    // Lets go of one hold; the last one after Quit destroys the object. The caller must not
    // touch the object afterwards.
    void Release();

    // Quit's first step: true for the first caller only.
    bool BeginQuit();
    bool Quitting() const;
    // Quit's last step: gives up the host's handle. With `waitForOthers`, waits until the
    // caller's own hold is the only one left (every other holder has been asked to end),
    // unless that wait would close a cycle of waits (BlockingWait): false then, at once.
    bool ReleaseHandle(bool waitForOthers);
    // The end of the library: asks every thread of the device to stop (the `stop` given).
    void RequestStopForEnd();

    // Holds the object for the scope of an export call or a thread body, and records the hold
    // on the calling thread, so a call can tell whether it runs inside a callback or on a
    // thread of the same device.
    class Hold {
    public:
        // An export call: takes a new hold.
        explicit Hold(DeviceLifetime& life);
        // A thread body: adopts the hold that AcquireForThread took for it.
        Hold(DeviceLifetime& life, bool adopt);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Another hold of the same device is on this thread's stack: the call runs inside a
        // host callback of that device, or on one of its threads.
        bool Nested() const;

    private:
        friend class DeviceLifetime;
        DeviceLifetime& life_;
        Hold* outer_;
    };

    // Every device the calling thread holds, innermost first (repeats included).
    static std::vector<const DeviceLifetime*> HeldOnThisThread();

    // One host callback of the device in flight on the calling thread, from before its
    // record is read until the call has returned (a null device counts nothing). Nested
    // in a Hold of the same device (a thread body or an export call).
    class Delivery {
    public:
        explicit Delivery(DeviceLifetime* life);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        friend class DeviceLifetime;
        DeviceLifetime* life_;
        Delivery* outer_;
    };

    // The devices whose callbacks are in flight on the calling thread, innermost first.
    static std::vector<const DeviceLifetime*> DeliveringOnThisThread();

    // The end of a Quit that does not wait for every holder (from inside, or refused by
    // the cycle rule), once the callback records are cleared: waits until no callback of
    // the device is in flight on another thread. A callback whose thread waits, directly
    // or through other waits, for the calling thread is not waited for (it could never
    // return), and the wait ends after kDeliveryWaitMs in any case (a callback that waits
    // for a lock the caller holds).
    static constexpr int kDeliveryWaitMs = 2000;
    void WaitForOtherDeliveries();
    int DeliveriesInFlight() const { return deliveries_.load(); }

private:
    void Acquire();

    std::mutex mutex_;  // the quit's wait and the start of a thread
    std::condition_variable released_;
    std::atomic<int> holders_{1};  // the host's handle
    std::atomic<bool> quitting_{false};
    std::atomic<int> deliveries_{0};  // host callbacks of the device in flight
    void* object_;
    DestroyFn destroy_;
    StopFn stop_;
};

}  // namespace halvex::framework
