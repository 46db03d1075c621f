// POSIX back end of PrefaultForWrite: madvise(MADV_POPULATE_WRITE) on Linux.

#include "io/Prefault.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // older headers; kernels before 5.14 answer EINVAL
#endif

namespace geoidcalc::detail {

void PrefaultForWrite(void* first, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (bytes == 0 || pageSize == 0) {
        return;
    }
    // madvise wants a page-aligned start; the page that holds first is ours.
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t page = start & ~(pageSize - 1);
    (void)::madvise(reinterpret_cast<void*>(page), bytes + (start - page), MADV_POPULATE_WRITE);
#else
    (void)first;
    (void)bytes;
#endif
}

}  // namespace geoidcalc::detail
