// Stack sizes for the threads the plug-in starts inside the host's process.
#pragma once

#include <cstddef>

namespace halvex::platform {

// The bytes of static thread-local storage of every module loaded now. glibc carves that
// block out of each new thread's stack, so a host with large thread-local data leaves a
// small stack with nothing to run on.
std::size_t StaticTlsBytes();

// The stack to ask for when a thread needs `wanted` bytes of its own: `wanted` plus the
// process's static thread-local storage plus a guard margin, rounded up to whole pages.
std::size_t StackSizeFor(std::size_t wanted);

}  // namespace halvex::platform
