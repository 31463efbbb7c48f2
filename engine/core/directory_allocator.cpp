/*
 * Provides byte buffers that, from kHugePage bytes up, are private mappings starting on a huge
 * page boundary, and otherwise come from operator new. No record is kept of which way was taken,
 * so deallocate works it out from the size and must be given the one passed to allocate.
 */
#include "directory_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace engine {

unsigned char* DirectoryAllocator::allocate(std::size_t size) {
    if (size < kHugePage) return static_cast<unsigned char*>(::operator new(size));
    // Mapped one huge page longer than needed, then trimmed to a start on a huge page.
    const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    // With H for kHugePage, a request of H + 1 rounds to 2H and maps 3H. If base lies H/4 past a
    // boundary, start is 3H/4 further on; that much is unmapped in front and H/4 behind, leaving
    // 2H.
    const std::uintptr_t start =
        (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
    if (start > base) munmap(mapped, start - base);
    if (const std::size_t after = kHugePage - (start - base); after > 0)
        munmap(reinterpret_cast<void*>(start + rounded), after);
    // Only a hint: if the kernel declines, the memory works with ordinary pages, so the result is
    // not checked.
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<unsigned char*>(start);
}

void DirectoryAllocator::deallocate(unsigned char* data, std::size_t size) noexcept {
    if (size < kHugePage) {
        ::operator delete(data);
        return;
    }
    // Repeats the rounding of allocate, so the whole trimmed mapping is released.
    munmap(data, (size + kHugePage - 1) & ~(kHugePage - 1));
}

}  // namespace engine
