// Waits for a condition that another thread makes true, polling it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace halvex_test {

// True as soon as `pred` holds; false when it still does not after `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace halvex_test
