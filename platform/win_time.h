// Stand-ins for the few Windows kernel services the plug-in uses.
#pragma once

#include <cstdint>

namespace halvex::platform {

struct FileTime {
    uint32_t low;
    uint32_t high;
};

// Current UTC time as 100-nanosecond intervals since 1601-01-01.
void GetSystemTimeAsFileTime(FileTime* out);

// Sleeps the calling thread for the given milliseconds.
void Sleep(uint32_t milliseconds);

// A process-unique number of the calling thread.
unsigned long GetCurrentThreadId();

}  // namespace halvex::platform
