#pragma once

#include <QtGlobal>

namespace pf {

// A growable block of memory mapped for itself. Growing keeps the contents without copying them
// (the pages move), and once it is large it asks for huge pages, so that filling tens of
// megabytes does not take a page fault every four kilobytes. A large block given back is kept
// for the next one (two at most, and the system may take their pages back at any time). The
// contents of fresh room are unspecified.
class MappedMemory
{
public:
    MappedMemory() = default;
    ~MappedMemory();
    MappedMemory(MappedMemory &&other) noexcept { *this = static_cast<MappedMemory &&>(other); }
    MappedMemory &operator=(MappedMemory &&other) noexcept;
    MappedMemory(const MappedMemory &) = delete;
    MappedMemory &operator=(const MappedMemory &) = delete;

    char *data() const { return m_data; }
    qsizetype capacity() const { return m_capacity; }

    // Makes room for at least `bytes`, keeping what is there; throws std::bad_alloc.
    void reserve(qsizetype bytes)
    {
        if (bytes > m_capacity)
            grow(bytes);
    }

private:
    void grow(qsizetype bytes);

    char *m_data = nullptr;
    qsizetype m_capacity = 0;
};

} // namespace pf
