#include "Chunks.h"
#include <cstdint>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#if !defined(_WIN32) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels answer EINVAL and nothing changes
#endif

namespace pg {

void prefault(void *from, size_t bytes)
{
#ifdef _WIN32
    // Windows has no way to populate anonymous memory ahead of use; its pages
    // are made on first touch, as they would be without this.
    (void)from;
    (void)bytes;
#else
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Whole pages only: the first may already hold values (then it is already
    // backed and populating it again costs nothing), the last may run past
    // the block into memory of the same allocation's page, which populating
    // leaves as it is.
    const uintptr_t lo = uintptr_t(from) & ~(page - 1);
    const uintptr_t hi = (uintptr_t(from) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_POPULATE_WRITE);
#endif
}

} // namespace pg
