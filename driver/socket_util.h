// Socket helpers shared by the media, export and talk-back paths.
#pragma once

#include <atomic>
#include <cstddef>

// Wakes any call blocked on the socket (another thread may own it); does not close it.
void WakeSocket(const std::atomic<int>& fd);

// Closes the socket if open and marks it closed; only the owner of the socket calls this.
void CloseSocket(std::atomic<int>& fd);

// Waits up to `timeoutMs` for `events` (POLLIN, POLLOUT) on the socket, in short slices
// that end the wait once `stop` (when given) is set. False on time-out, stop, error,
// hang-up without the wanted event, or an invalid socket.
bool WaitSocketReady(int fd, short events, int timeoutMs, const std::atomic<bool>* stop);

// Sends all `n` bytes (MSG_NOSIGNAL), continuing after partial sends, until the
// `budgetMs` milliseconds have passed or `stop` (when given) is set. False on error,
// time-out or stop.
bool SendAllWithin(int fd, const void* data, size_t n, int budgetMs, const std::atomic<bool>* stop = nullptr);
