#include "driver/talk_connection.h"

#include <sys/socket.h>
#include <unistd.h>

namespace halvex::driver {

TalkConnection::Use::Use(Use&& other) noexcept : owner_(other.owner_), send_(other.send_) {
    other.owner_ = nullptr;
}

TalkConnection::Use::~Use() {
    if (owner_ != nullptr) owner_->Release(send_);
}

int TalkConnection::Use::fd() const {
    // Fixed while this use lasts: the socket is closed only after the last use.
    boost::mutex::scoped_lock lock(owner_->mutex_);
    return owner_->fd_;
}

const std::atomic<bool>& TalkConnection::Use::stop() const { return owner_->stop_; }

bool TalkConnection::Use::Opened() {
    boost::mutex::scoped_lock lock(owner_->mutex_);
    if (owner_->state_ != State::Opening) return false;
    owner_->state_ = State::Open;
    return true;
}

void TalkConnection::Use::Fail() {
    boost::mutex::scoped_lock lock(owner_->mutex_);
    owner_->EndLocked();
}

uint32_t TalkConnection::Use::NextSequence() {
    boost::mutex::scoped_lock lock(owner_->mutex_);
    return ++owner_->sequence_;
}

TalkConnection::~TalkConnection() {
    if (fd_ >= 0) ::close(fd_);
}

TalkConnection::Use TalkConnection::BeginOpen(int streamIdx, bool* exists) {
    *exists = false;
    boost::mutex::scoped_lock lock(mutex_);
    // The calls of an ended connection return at once (its socket is shut down).
    while (state_ == State::Ending) changed_.wait(lock);
    if (state_ != State::Closed) {
        *exists = true;
        return Use();
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Use();
    fd_ = fd;
    streamIdx_ = streamIdx;
    state_ = State::Opening;
    stop_ = false;
    ++users_;
    return Use(this, false);
}

TalkConnection::Use TalkConnection::BeginSend() {
    boost::mutex::scoped_lock lock(mutex_);
    // Packets go out whole, one after the other.
    while (state_ == State::Open && sending_) changed_.wait(lock);
    if (state_ != State::Open) return Use();
    sending_ = true;
    ++users_;
    return Use(this, true);
}

void TalkConnection::EndLocked() {
    if (state_ != State::Opening && state_ != State::Open) return;
    state_ = State::Ending;
    stop_ = true;
    // Wakes a call blocked on the socket; the number stays this connection's until closed.
    ::shutdown(fd_, SHUT_RDWR);
    CloseIfUnusedLocked();
    changed_.notify_all();
}

void TalkConnection::CloseIfUnusedLocked() {
    if (state_ != State::Ending || users_ != 0) return;
    ::close(fd_);
    fd_ = -1;
    streamIdx_ = -1;
    state_ = State::Closed;
    ++closings_;
}

void TalkConnection::Release(bool send) {
    boost::mutex::scoped_lock lock(mutex_);
    --users_;
    if (send) sending_ = false;
    CloseIfUnusedLocked();
    changed_.notify_all();
}

bool TalkConnection::End(bool wait) {
    boost::mutex::scoped_lock lock(mutex_);
    const bool ended = state_ == State::Opening || state_ == State::Open;
    const uint64_t closings = closings_;
    EndLocked();
    // The calls that use it end promptly: their waits watch stop_ and the socket is shut down.
    if (wait && state_ == State::Ending) {
        while (closings_ == closings) changed_.wait(lock);
    }
    return ended;
}

void TalkConnection::EndOfStream(int streamIdx) {
    boost::mutex::scoped_lock lock(mutex_);
    if (streamIdx_ == streamIdx) EndLocked();
}

void TalkConnection::ResetSequence() {
    boost::mutex::scoped_lock lock(mutex_);
    sequence_ = 0;
}

int TalkConnection::Descriptor() const {
    boost::mutex::scoped_lock lock(mutex_);
    return state_ == State::Opening || state_ == State::Open ? fd_ : -1;
}

}  // namespace halvex::driver
