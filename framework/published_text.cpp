#include "framework/published_text.h"

namespace halvex::framework {

const std::string& PublishedText::Empty() {
    static const std::string empty;
    return empty;
}

bool PublishedText::Set(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string* now = current_.load(std::memory_order_acquire);
    if (now != nullptr ? *now == text : text.empty()) return false;
    for (const std::string& value : values_) {
        if (value == text) {
            current_.store(&value, std::memory_order_release);
            return true;
        }
    }
    values_.push_back(text);
    current_.store(&values_.back(), std::memory_order_release);
    return true;
}

const std::string& PublishedText::Get() const {
    const std::string* now = current_.load(std::memory_order_acquire);
    return now != nullptr ? *now : Empty();
}

}  // namespace halvex::framework
