/*
 * Counts heap and lock calls by standing in for the global operators and the pthread lock
 * functions. Each replacement adds to a counter of its own thread while counting is on, then
 * passes the work to malloc, free or the C library. A scope object switches counting on and
 * remembers where the counters stood, so its results are differences.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Constant initialisation matters: operator new may run before any constructor of this program and
// must find these ready.
thread_local bool counting = false;
thread_local std::int64_t numAllocations = 0;
thread_local std::int64_t numDeallocations = 0;
thread_local std::int64_t numLocks = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++numAllocations;
    // malloc (0) may return null, which would look like a failure, while operator new has to
    // return a real pointer.
    if (size == 0)
        size = 1;
    if (auto* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++numAllocations;
    const auto a = (std::size_t) alignment;
    // aligned_alloc expects a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 *
    // 64 = 128.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (auto* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}

// Memory from malloc and from aligned_alloc both goes back through free, so every form of delete
// can end here. Deleting null is not counted.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (counting)
        ++numDeallocations;
    std::free (p);
}
} // namespace

// The counters are never reset, so scopes can nest: an outer one also sees what an inner one
// counted.
AllocationCounter::AllocationCounter()
    : startAllocations (numAllocations), startDeallocations (numDeallocations), startLocks (numLocks), wasCounting (counting)
{
    counting = true;
}

// Restoring the former state, not false, keeps an outer scope counting.
AllocationCounter::~AllocationCounter() { counting = wasCounting; }

// Reads the calling thread's counter, so ask on the thread that opened the scope.
std::int64_t AllocationCounter::allocations() const { return numAllocations - startAllocations; }
std::int64_t AllocationCounter::deallocations() const { return numDeallocations - startDeallocations; }
std::int64_t AllocationCounter::locks() const { return numLocks - startLocks; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#if ! defined(__SANITIZE_THREAD__)
// The lock calls of the test executable (JUCE's CriticalSection, std::mutex, ...) bind to
// these definitions, which count and hand on to the C library's own. ThreadSanitizer must
// see every lock itself, so its builds leave the calls alone.
namespace
{
template <typename Function>
Function next (std::atomic<void*>& cache, const char* name) noexcept
{
    auto* f = cache.load (std::memory_order_relaxed);
    if (f == nullptr)
    {
        // RTLD_NEXT finds the following definition of the name, the C library's, instead of the
        // one below that would call itself forever. Two threads may both look it up; they store
        // the same address.
        f = dlsym (RTLD_NEXT, name);
        cache.store (f, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function> (f);
}

template <typename Lock>
int countedLock (Lock* lock, std::atomic<void*>& cache, const char* name) noexcept
{
    // Counted before the call, so a trylock that fails counts as well.
    if (counting)
        ++numLocks;
    return next<int (*) (Lock*)> (cache, name) (lock);
}

std::atomic<void*> mutexLock { nullptr }, mutexTryLock { nullptr }, readLock { nullptr }, writeLock { nullptr };
} // namespace

extern "C"
{
// The names must match the C library's exactly, here and in the text handed to dlsym. Unlocking is
// not counted.
int pthread_mutex_lock (pthread_mutex_t* m) noexcept { return countedLock (m, mutexLock, "pthread_mutex_lock"); }
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { return countedLock (m, mutexTryLock, "pthread_mutex_trylock"); }
int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { return countedLock (l, readLock, "pthread_rwlock_rdlock"); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { return countedLock (l, writeLock, "pthread_rwlock_wrlock"); }
}
#endif
