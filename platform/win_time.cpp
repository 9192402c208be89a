/*
 * Serves three Windows-style kernel calls from Linux and standard C++ ones and keeps no state
 * between calls.
 */
#include "platform/win_time.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace halvex::platform {

namespace {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ULL;
}  // namespace

void GetSystemTimeAsFileTime(FileTime* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // One second and 250 ns after 1970 gives 116444736000000000 + 10000000 + 2: the division drops
    // what is below 100 ns.
    const uint64_t ticks = kEpochDifference + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
                           static_cast<uint64_t>(ts.tv_nsec) / 100ULL;
    out->low = static_cast<uint32_t>(ticks);
    out->high = static_cast<uint32_t>(ticks >> 32);
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

unsigned long GetCurrentThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

}  // namespace halvex::platform
