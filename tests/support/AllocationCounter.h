#pragma once

#include <cstdint>

/** Counts heap allocations, frees and mutex locks made by the current thread while a scope
    is open.

    The test executables replace the global operator new and delete and interpose the
    pthread lock calls (mutex lock, trylock and the read and write locks of a rwlock);
    outside a scope the counting costs one thread-local test. Used to prove that
    audio-thread code neither allocates, frees nor locks. ThreadSanitizer builds keep the
    sanitizer's own lock calls, so there locks() stays 0.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::int64_t allocations() const;
    std::int64_t deallocations() const;
    std::int64_t locks() const;

private:
    std::int64_t startAllocations, startDeallocations, startLocks;
    bool wasCounting;
};
