// A host callback registration: the function(s) and the user values, stored and read as
// one record. The host may register or clear a callback while the plug-in's threads
// deliver through it; a reader takes one copy and calls through that copy only, so it
// never sees a function of one registration with the user values of another, nor calls
// a function that was tested before it was cleared.
//
// The copy also counts as a callback of its device in flight for as long as it lives
// (DeviceLifetime::Delivery), counted before the record is read: a Quit that clears the
// records and then waits until no callback of the device is in flight on another thread
// knows that no copy of a record it cleared is still to be called. So keep the copy as
// `const auto cb = slot.Get();` in the scope of the call: a copy into a plain record
// (`const Record cb = slot.Get();`) stops counting at once.
#pragma once

#include <mutex>

#include "framework/device_lifetime.h"

// A test build's pause between the read of a record and its call (the test archive
// defines it; the library has no definition, so the address is null there).
extern "C" void halvex_test_after_callback_read(const void* device) __attribute__((weak, visibility("hidden")));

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
    CallbackSlot() = default;
    // The callbacks of `device` are counted while they are in flight.
    explicit CallbackSlot(DeviceLifetime* device) : device_(device) {}
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    // A copy of the record, counted as a callback in flight while it lives.
    class Read : public Record {
    public:
        explicit Read(const CallbackSlot& slot) : Read(slot, std::unique_lock<std::mutex>(slot.mutex_)) {
            if (&halvex_test_after_callback_read != nullptr) halvex_test_after_callback_read(slot.device_);
        }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

    private:
        // Counted and copied under the slot's lock: a Clear after it waits for both.
        Read(const CallbackSlot& slot, std::unique_lock<std::mutex>&&)
            : Record(slot.record_), delivery_(slot.device_) {}
        DeviceLifetime::Delivery delivery_;
    };

    void Set(const Record& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        record_ = record;
    }
    void Clear() { Set(Record{}); }
    Read Get() const { return Read(*this); }

private:
    mutable std::mutex mutex_;
    Record record_{};
    DeviceLifetime* device_ = nullptr;
};

}  // namespace halvex::framework
