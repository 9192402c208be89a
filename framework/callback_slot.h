// A host callback registration: the function(s) and the user values, stored and read as
// one record. The host may register or clear a callback while the plug-in's threads
// deliver through it; a reader takes one copy and calls through that copy only, so it
// never sees a function of one registration with the user values of another, nor calls
// a function that was tested before it was cleared.
#pragma once

#include <mutex>

namespace halvex::framework {

// One function and the host's two user values.
template <typename Fn>
struct Callback {
    Fn fn = nullptr;
    void* ctxA = nullptr;
    void* ctxB = nullptr;
    explicit operator bool() const { return fn != nullptr; }
};

// Holds a record (a Callback or a wider one) behind a short lock.
template <typename Record>
class CallbackSlot {
public:
    void Set(const Record& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        record_ = record;
    }
    void Clear() { Set(Record{}); }
    Record Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return record_;
    }

private:
    mutable std::mutex mutex_;
    Record record_{};
};

}  // namespace halvex::framework
