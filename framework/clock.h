// The framework's time source: wall-clock file times for what the host sees,
// a monotonic clock for intervals, and the pause of the worker threads.
// Tests replace it per device to run threads without waiting real seconds.
#pragma once

#include <cstdint>

namespace halvex::framework {

class StopSignal;

class FrameworkClock {
public:
    virtual ~FrameworkClock() = default;

    // Current UTC time as a file time (100 ns since 1601-01-01): timestamps for the host.
    virtual uint64_t FileTimeNow();

    // Monotonic time in 100-ns units for intervals. It never goes back with the wall clock;
    // its value is the file time of the process's first reading plus the time since then,
    // so it is always far above 0.
    virtual uint64_t SteadyNow();

    // Pauses the calling thread.
    virtual void SleepMs(uint32_t milliseconds);

    // Pauses a worker thread: `milliseconds`, or less when `stop` is requested (at once).
    // False when the pause ended by a stop request.
    virtual bool PauseMs(uint32_t milliseconds, StopSignal& stop);
};

// The process's real clock (the default of every device).
FrameworkClock& SystemClock();

}  // namespace halvex::framework
