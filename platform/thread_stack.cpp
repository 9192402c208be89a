#include "platform/thread_stack.h"

#include <link.h>
#include <unistd.h>

namespace halvex::platform {

namespace {

constexpr std::size_t kMargin = 64u * 1024u;  // the thread descriptor, guard and slack

int AddTls(struct dl_phdr_info* info, size_t, void* data) {
    auto* total = static_cast<std::size_t*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_TLS) continue;
        const std::size_t align = ph.p_align > 1 ? ph.p_align : 1;
        *total += (ph.p_memsz + align - 1) / align * align;
    }
    return 0;
}

std::size_t RoundToPages(std::size_t bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096u;
    return (bytes + p - 1) / p * p;
}

}  // namespace

std::size_t StaticTlsBytes() {
    std::size_t total = 0;
    dl_iterate_phdr(AddTls, &total);
    return total;
}

std::size_t StackSizeFor(std::size_t wanted) { return RoundToPages(wanted + StaticTlsBytes() + kMargin); }

}  // namespace halvex::platform
