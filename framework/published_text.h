// A text that one thread may replace while others read it, also through a C pointer
// handed to the host (GetIPAddr, GetUrl, GetProtocol). Every value it held stays in
// memory, unchanged, until the object goes: a pointer or reference once read stays valid
// and never sees a half-written text. A value set again is taken from the earlier copy,
// so the memory grows only with the number of distinct values.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace halvex::framework {

class PublishedText {
public:
    PublishedText() = default;
    explicit PublishedText(const std::string& initial) { Set(initial); }
    // A copy publishes the other's current value.
    PublishedText(const PublishedText& other) { Set(other.Get()); }
    PublishedText& operator=(const PublishedText& other) {
        if (this != &other) Set(other.Get());
        return *this;
    }

    // Replaces the text; false when it was already this value.
    bool Set(const std::string& text);
    // The current value (immutable; valid for the object's life).
    const std::string& Get() const;
    const char* CStr() const { return Get().c_str(); }
    bool empty() const { return Get().empty(); }

private:
    static const std::string& Empty();

    mutable std::mutex mutex_;            // the list of values
    std::deque<std::string> values_;      // every distinct value; a deque never moves its elements
    std::atomic<const std::string*> current_{nullptr};
};

}  // namespace halvex::framework
