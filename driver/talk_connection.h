// The talk-back connection of a device: one socket at a time, set up by a turn-on and
// used by the host's sends, which take turns on it. A stop shuts it down, so that the
// turn-on or the send using it ends at once; it is closed only once nothing uses it any
// more, so no call ever touches a descriptor number after its close (the host may have
// been given that number again).
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace halvex::driver {

class TalkConnection {
public:
    // One call's use of the connection: keeps its socket open until it is released.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept;
        Use& operator=(Use&&) = delete;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();

        explicit operator bool() const { return owner_ != nullptr; }
        int fd() const;
        // Set once the connection is ended: every wait of the call ends with it.
        const std::atomic<bool>& stop() const;
        // The set-up succeeded: sends may use the connection. False when a stop came first.
        bool Opened();
        // The call failed: the connection ends (it is closed once no call uses it).
        void Fail();
        // The next packet's sequence number (1 for the first after a turn-on).
        uint32_t NextSequence();

    private:
        friend class TalkConnection;
        Use(TalkConnection* owner, bool send) : owner_(owner), send_(send) {}
        TalkConnection* owner_ = nullptr;
        bool send_ = false;
    };

    TalkConnection() = default;
    TalkConnection(const TalkConnection&) = delete;
    TalkConnection& operator=(const TalkConnection&) = delete;
    ~TalkConnection();

    // A new TCP socket as the connection being set up for stream `streamIdx`, the caller's
    // use. Empty when a connection is there already (`*exists` then true) or no socket
    // could be made. A connection that is ending is waited for first.
    Use BeginOpen(int streamIdx, bool* exists);
    // A send's use of the open connection, after any send before it has ended; empty when
    // talk-back is off or ended while the call waited for its turn.
    Use BeginSend();

    // Ends the connection, open or being set up: shuts its socket down and closes it once
    // no call uses it; with `wait`, returns only after that (also for a connection that a
    // stop had ended already). True when this call ended one.
    bool End(bool wait);
    // Ends the connection (without waiting) when it was set up for stream `streamIdx`.
    void EndOfStream(int streamIdx);
    void ResetSequence();
    // The socket while talk-back is on or being turned on, else -1 (a number only to
    // look at: it may be closed as soon as this returns).
    int Descriptor() const;

private:
    enum class State { Closed, Opening, Open, Ending };
    // Both with mutex_ held.
    void EndLocked();
    void CloseIfUnusedLocked();  // an ended connection that no call uses any more
    void Release(bool send);

    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    State state_ = State::Closed;
    int fd_ = -1;
    int streamIdx_ = -1;
    int users_ = 0;
    bool sending_ = false;
    uint64_t closings_ = 0;  // counts the closes, for End's wait
    uint32_t sequence_ = 0;
    std::atomic<bool> stop_{false};
};

}  // namespace halvex::driver
