// Whether another thread can take a lock at this moment: a test of "no lock is held while
// the host is called", made from inside the host's callback.
#pragma once

#include <thread>

namespace halvex_test {

template <typename Mutex>
bool FreeForOthers(Mutex& mutex) {
    bool free = false;
    std::thread([&] {
        if (mutex.try_lock()) {
            free = true;
            mutex.unlock();
        }
    }).join();
    return free;
}

}  // namespace halvex_test
