// A TCP listener on a local address, for tests that need a peer that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex_test {

class LocalListener {
public:
    // `backlog`: the connections the kernel completes (and that then stay silent) before
    // it drops further attempts.
    explicit LocalListener(const char* address, unsigned short port, int backlog = 8) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        addr_.sin_family = AF_INET;
        addr_.sin_port = htons(port);
        inet_pton(AF_INET, address, &addr_.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) == 0 && listen(fd_, backlog) == 0;
    }
    ~LocalListener() {
        if (filler_ >= 0) close(filler_);
        close(fd_);
    }
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    bool ok() const { return ok_; }

    // With backlog 0: one connection fills the accept queue, and every further connect
    // attempt goes unanswered until its time-out, as to a silent address.
    bool FillQueue() {
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return connect(filler_, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) == 0;
    }

private:
    int fd_ = -1;
    int filler_ = -1;
    sockaddr_in addr_{};
    bool ok_ = false;
};

}  // namespace halvex_test
