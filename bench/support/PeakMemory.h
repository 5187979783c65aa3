#pragma once

#include <cstdint>

/** Resident-set figures of this process from the kernel's process files, in bytes. */
namespace peakmemory
{
/** The high-water mark of the resident set (VmHWM). */
std::int64_t peakResidentBytes();

/** The current resident set (VmRSS). */
std::int64_t currentResidentBytes();

/** Resets the high-water mark (writes 5 to /proc/self/clear_refs); false when not allowed. */
bool resetPeak();
} // namespace peakmemory
