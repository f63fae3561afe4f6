#include "platform/memory.h"

#include <sys/mman.h>

namespace platform {

LargeRoom MakeLargeRoom(std::size_t size) noexcept {
    constexpr std::size_t kLargePage = 2 * 1024 * 1024;
    if (size < kLargePage) return LargeRoom(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
    // Whole large pages: the room is rounded up to them.
    const std::size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* p = nullptr;
    if (posix_memalign(&p, kLargePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are not to be had, small ones serve.
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return LargeRoom(static_cast<char*>(p));
}

}  // namespace platform
