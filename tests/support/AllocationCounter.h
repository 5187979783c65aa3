#pragma once

#include <cstdint>

/** Counts heap allocations and frees made by the current thread while a scope is open.

    The test executables replace the global operator new and delete; outside a scope the
    counting costs one thread-local test. Used to prove that audio-thread code neither
    allocates nor frees.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::int64_t allocations() const;
    std::int64_t deallocations() const;

private:
    std::int64_t startAllocations, startDeallocations;
    bool wasCounting;
};
