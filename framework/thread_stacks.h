// Stack sizes of the framework's worker threads. Sanitizer builds define
// HALVEX_LARGE_STACKS: instrumented code and host callbacks need far more.
#pragma once

#include <cstddef>

namespace halvex::framework {

#ifdef HALVEX_LARGE_STACKS
constexpr std::size_t kWorkerStackSize = 8u * 1024u * 1024u;
#else
constexpr std::size_t kWorkerStackSize = 256u * 1024u;
#endif

}  // namespace halvex::framework
