#include "platform/process/MappedMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pf {

namespace {

constexpr qsizetype Page = 4096;
constexpr qsizetype Huge = 2 * 1024 * 1024;
// A block starts as this many small pages; anything larger is made of huge pages, as small
// ones cost a fault each when first touched.
constexpr qsizetype Smallest = 4 * Page;

qsizetype roundUp(qsizetype size, qsizetype unit)
{
    return (size + unit - 1) / unit * unit;
}

#ifdef __linux__
// Small blocks are plain pages; a large one starts on a huge-page boundary and asks for huge
// pages, its size being a whole number of them.
char *mapFresh(qsizetype size)
{
    if (size < Huge) {
        void *p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char *>(p);
    }
    void *p = ::mmap(nullptr, size_t(size + Huge), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char *const start = static_cast<char *>(p);
    char *const aligned = reinterpret_cast<char *>(roundUp(qsizetype(quintptr(start)), Huge));
    if (aligned > start)
        ::munmap(start, size_t(aligned - start));
    if (aligned + size < start + size + Huge)
        ::munmap(aligned + size, size_t(start + size + Huge - (aligned + size)));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, size_t(size), MADV_HUGEPAGE);
#endif
    return aligned;
}
#endif

} // namespace

MappedMemory::~MappedMemory()
{
#ifdef __linux__
    if (m_data)
        ::munmap(m_data, size_t(m_capacity));
#else
    std::free(m_data);
#endif
}

MappedMemory &MappedMemory::operator=(MappedMemory &&other) noexcept
{
    if (this != &other) {
        this->~MappedMemory();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void MappedMemory::grow(qsizetype bytes)
{
    // Fourfold once large: each move of a large block costs a round of TLB shootdowns.
    const qsizetype factor = m_capacity >= Huge ? 4 : 2;
    qsizetype capacity = roundUp(qMax(bytes, qMax(factor * m_capacity, Smallest)), Page);
#ifdef __linux__
    if (capacity > Smallest)
        capacity = roundUp(capacity, Huge);
    if (!m_data) {
        m_data = mapFresh(capacity);
    } else if (m_capacity < Huge) {
        // From small pages to huge ones: moving would keep the small ones, and they are few.
        char *fresh = mapFresh(capacity);
        std::memcpy(fresh, m_data, size_t(m_capacity));
        ::munmap(m_data, size_t(m_capacity));
        m_data = fresh;
    } else if (::mremap(m_data, size_t(m_capacity), size_t(capacity), 0) == MAP_FAILED) {
        // No room to grow in place: the pages move to a new aligned block.
        char *fresh = mapFresh(capacity);
        if (::mremap(m_data, size_t(m_capacity), size_t(m_capacity), MREMAP_MAYMOVE | MREMAP_FIXED,
                     fresh) == MAP_FAILED) {
            std::memcpy(fresh, m_data, size_t(m_capacity));
            ::munmap(m_data, size_t(m_capacity));
        }
        m_data = fresh;
    }
#else
    void *p = std::realloc(m_data, size_t(capacity));
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<char *>(p);
#endif
    m_capacity = capacity;
}

} // namespace pf
