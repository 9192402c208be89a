#include "framework/ordered_notices.h"

#include <utility>

namespace halvex::framework {

bool OrderedNotices::Post(std::function<void()> notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(notice));
    if (delivering_) return false;
    delivering_ = true;
    return true;
}

void OrderedNotices::Deliver() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                delivering_ = false;
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            next();
        } catch (...) {
            // A notice that fails must not stop the ones after it.
        }
    }
}

}  // namespace halvex::framework
