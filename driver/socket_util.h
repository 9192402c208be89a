// Socket helpers shared by the media, export and talk-back paths.
#pragma once

#include <atomic>

// Wakes any call blocked on the socket (another thread may own it); does not close it.
void WakeSocket(const std::atomic<int>& fd);

// Closes the socket if open and marks it closed; only the owner of the socket calls this.
void CloseSocket(std::atomic<int>& fd);
