#include "driver/socket_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

void WakeSocket(const std::atomic<int>& fd) {
    const int s = fd.load();
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

void CloseSocket(std::atomic<int>& fd) {
    const int s = fd.exchange(-1);
    if (s >= 0) ::close(s);
}

namespace {
constexpr int kWaitSliceMs = 100;
}  // namespace

bool WaitSocketReady(int fd, short events, int timeoutMs, const std::atomic<bool>* stop) {
    if (fd < 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop != nullptr && stop->load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), kWaitSliceMs)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) continue;
        if ((p.revents & (POLLERR | POLLNVAL)) != 0) return false;
        if ((p.revents & events) != 0) return true;
        return false;  // hang-up without the wanted event
    }
}

bool SendAllWithin(int fd, const void* data, size_t n, int budgetMs, const std::atomic<bool>* stop) {
    const auto* bytes = static_cast<const char*>(data);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    size_t sent = 0;
    while (sent < n) {
        const ssize_t r = send(fd, bytes + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitSocketReady(fd, POLLOUT, static_cast<int>(left.count()), stop)) return false;
    }
    return true;
}
