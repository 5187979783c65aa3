#pragma once

#include <cstddef>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

/** Allocator for the analysis' whole-track buffers (tens to hundreds of megabytes, filled
    once, read a few times, freed). Such a buffer is first touched page by page, and at 4 kB
    a page the faults cost more time than the analysis spends on some of its stages; on Linux
    these buffers ask for transparent huge pages, so a fault brings in 2 MB at a time. Smaller
    requests, and systems without the call, take the ordinary heap. The pages are only
    touched, and so only counted as resident, as the buffer fills, as with the heap.
*/
template <typename T>
struct BulkAllocator
{
    using value_type = T;

    BulkAllocator() noexcept = default;
    template <typename U>
    BulkAllocator (const BulkAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t count)
    {
        if (count > std::size_t (-1) / sizeof (T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof (T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= threshold)
        {
            void* p = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            ::madvise (p, bytes, MADV_HUGEPAGE); // a hint: without it the buffer works the same
            return static_cast<T*> (p);
        }
#endif
        return static_cast<T*> (::operator new (bytes));
    }

    void deallocate (T* p, std::size_t count) noexcept
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (count * sizeof (T) >= threshold)
        {
            ::munmap (p, count * sizeof (T));
            return;
        }
#endif
        ::operator delete (p);
    }

    template <typename U>
    bool operator== (const BulkAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t threshold = std::size_t (4) << 20;
};

/** A whole-track buffer of samples or per-frame values. */
template <typename T>
using BulkVector = std::vector<T, BulkAllocator<T>>;
