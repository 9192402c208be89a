#include "driver/socket_util.h"

#include <sys/socket.h>
#include <unistd.h>

void WakeSocket(const std::atomic<int>& fd) {
    const int s = fd.load();
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

void CloseSocket(std::atomic<int>& fd) {
    const int s = fd.exchange(-1);
    if (s >= 0) ::close(s);
}
