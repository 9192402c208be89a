// Time conversions between the device clock, file times and export request times.
#pragma once

#include <cstdint>

namespace halvex::driver {

// Device clock ticks (microseconds since 1970, UTC) as a file time (100 ns since 1601);
// 0, "clock unknown", for ticks whose file time would be negative or not fit 64 bits.
uint64_t DeviceTicksToFileTime(int64_t ticks);

// A file time as whole seconds since 1970 (the fraction dropped).
int64_t FileTimeToUnixSeconds(uint64_t fileTime);

}  // namespace halvex::driver
