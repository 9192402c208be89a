// Time bounds of the tests that show a stop returns at once.
#pragma once

namespace halvex_test {

// A disconnect or stop of an idle device: 50 ms in a plain build. The sanitizer builds
// run every thread start, join and socket call several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kPromptMs = 250;
// A stop of a device that stalls at some step (the stop wakes the stalled call).
constexpr long kStopBoundMs = 1500;
// How much slower plain CPU-bound work runs (hash maps, allocation) under a sanitizer.
constexpr long kCpuSlowdown = 20;
#else
constexpr long kPromptMs = 50;
constexpr long kStopBoundMs = 1000;
constexpr long kCpuSlowdown = 1;
#endif

}  // namespace halvex_test
