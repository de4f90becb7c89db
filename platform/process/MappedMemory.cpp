#include "platform/process/MappedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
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

// Large blocks given back are kept for the next ones, as a run's output usually follows a run's:
// fresh memory has to be cleared by the system first, which costs about as much as filling it.
// Kept blocks are marked free, so the system takes their pages back whenever it needs them
// (they read as zeros then) instead of writing them out.
class SpareBlocks
{
public:
    static SpareBlocks &instance()
    {
        // Never destroyed: a block may be given back while the program's statics go.
        static SpareBlocks *const spares = new SpareBlocks;
        return *spares;
    }

    // The largest kept block of at least `size` bytes, or null; `capacity` becomes its size.
    // The largest, because a block that has to grow again costs fresh memory after all.
    char *take(qsizetype size, qsizetype &capacity)
    {
        std::lock_guard lock(m_mutex);
        Block *best = nullptr;
        for (Block &block : m_blocks) {
            if (block.data && block.capacity >= size && (!best || block.capacity > best->capacity))
                best = &block;
        }
        if (!best)
            return nullptr;
        capacity = std::exchange(best->capacity, 0);
        return std::exchange(best->data, nullptr);
    }

    void give(char *data, qsizetype capacity)
    {
        if (capacity >= Huge && capacity <= LargestKept) {
            ::madvise(data, size_t(capacity), MADV_FREE);
            std::lock_guard lock(m_mutex);
            // Into an empty slot, or in place of a smaller block.
            Block *slot = std::min_element(std::begin(m_blocks), std::end(m_blocks),
                                           [](const Block &a, const Block &b) {
                                               return a.capacity < b.capacity;
                                           });
            if (!slot->data || slot->capacity < capacity) {
                std::swap(slot->data, data);
                std::swap(slot->capacity, capacity);
            }
        }
        if (data)
            ::munmap(data, size_t(capacity));
    }

private:
    static constexpr qsizetype LargestKept = 64 * 1024 * 1024;
    struct Block
    {
        char *data = nullptr;
        qsizetype capacity = 0;
    };
    std::mutex m_mutex;
    Block m_blocks[2]; // an assembler's text and its line index
};

// A block for `size` bytes: a kept one when there is one large enough.
char *mapBlock(qsizetype size, qsizetype &capacity)
{
    capacity = size;
    if (size >= Huge) {
        if (char *kept = SpareBlocks::instance().take(size, capacity))
            return kept;
    }
    return mapFresh(size);
}
#endif

} // namespace

MappedMemory::~MappedMemory()
{
#ifdef __linux__
    if (m_data)
        SpareBlocks::instance().give(m_data, m_capacity);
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
        m_data = mapBlock(capacity, capacity);
    } else if (m_capacity < Huge) {
        // From small pages to huge ones: moving would keep the small ones, and they are few.
        qsizetype freshCapacity = 0;
        char *fresh = mapBlock(capacity, freshCapacity);
        std::memcpy(fresh, m_data, size_t(m_capacity));
        ::munmap(m_data, size_t(m_capacity));
        m_data = fresh;
        capacity = freshCapacity;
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
