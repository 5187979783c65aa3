/*
 * Reads and resets this process's memory figures through Linux's /proc files.
 */
#include "bench/support/PeakMemory.h"

#include <fstream>
#include <string>

namespace peakmemory
{
namespace
{
std::int64_t readStatusField (const char* field)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    const std::string prefix = std::string (field) + ":";
    // The kernel gives the figure in kB: "VmRSS:   2048 kB" parses as 2048 and returns 2097152. A
    // field that is not found gives 0.
    while (std::getline (in, line))
        if (line.rfind (prefix, 0) == 0)
            return std::stoll (line.substr (prefix.size())) * 1024;
    return 0;
}
} // namespace

std::int64_t peakResidentBytes() { return readStatusField ("VmHWM"); }
std::int64_t currentResidentBytes() { return readStatusField ("VmRSS"); }

bool resetPeak()
{
    std::ofstream out ("/proc/self/clear_refs");
    out << "5";
    return out.good();
}
} // namespace peakmemory
