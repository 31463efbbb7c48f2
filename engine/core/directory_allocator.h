#pragma once

#include <cstddef>
#include <vector>

namespace engine {

// Memory for a central directory's bytes, left unset until they are read into it.
// A large directory is mapped on its own with huge pages where the system allows:
// 200,000 members take 18 MB, which in small pages cost more in page faults than
// the copy from the page cache does.
struct DirectoryAllocator {
    using value_type = unsigned char;
    template <typename>
    struct rebind {
        using other = DirectoryAllocator;
    };
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    unsigned char* allocate(std::size_t size);
    void deallocate(unsigned char* data, std::size_t size) noexcept;
    void construct(unsigned char*) noexcept {}  // left unset: read over at once
    void construct(unsigned char* at, unsigned char value) noexcept { *at = value; }
    bool operator==(const DirectoryAllocator&) const { return true; }
};
using DirectoryBytes = std::vector<unsigned char, DirectoryAllocator>;

}  // namespace engine
