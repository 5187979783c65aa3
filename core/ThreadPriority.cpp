#include "core/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace threadpriority
{
namespace
{
id_t thisThread() { return (id_t) syscall (SYS_gettid); }

int nicenessOf (id_t thread)
{
    errno = 0;
    const int niceness = getpriority (PRIO_PROCESS, thread);
    return errno == 0 ? niceness : 0;
}

int lowering (Work work) { return work == Work::background ? 10 : 5; }
} // namespace

void lowerCurrentThread (Work work)
{
    const int wanted = std::min (19, processNiceness() + lowering (work));
    if (currentNiceness() < wanted)
        setpriority (PRIO_PROCESS, thisThread(), wanted);
}

int currentNiceness() { return nicenessOf (thisThread()); }

// On Linux the niceness belongs to each thread; the process id names the main thread.
int processNiceness() { return nicenessOf ((id_t) getpid()); }
} // namespace threadpriority
