#include "framework/clock.h"

#include <chrono>

#include "framework/string_time_helpers.h"
#include "framework/worker_thread.h"
#include "platform/win_time.h"

namespace halvex::framework {

uint64_t FrameworkClock::FileTimeNow() { return NowFileTime(); }

uint64_t FrameworkClock::SteadyNow() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    struct Base {
        uint64_t fileTime = NowFileTime();
        std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    };
    static const Base base;
    const auto since = std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now() - base.steady);
    return base.fileTime + static_cast<uint64_t>(since.count());
}

void FrameworkClock::SleepMs(uint32_t milliseconds) { halvex::platform::Sleep(milliseconds); }

bool FrameworkClock::PauseMs(uint32_t milliseconds, StopSignal& stop) { return !stop.WaitFor(milliseconds); }

FrameworkClock& SystemClock() {
    static FrameworkClock clock;
    return clock;
}

}  // namespace halvex::framework
