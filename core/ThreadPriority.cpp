#include "core/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace threadpriority
{
namespace
{
id_t thisThread() { return (id_t) syscall (SYS_gettid); }
} // namespace

void lowerCurrentThread (Work work)
{
    const int wanted = work == Work::background ? 10 : 5;
    if (currentNiceness() < wanted)
        setpriority (PRIO_PROCESS, thisThread(), wanted);
}

int currentNiceness()
{
    errno = 0;
    const int niceness = getpriority (PRIO_PROCESS, thisThread());
    return errno == 0 ? niceness : 0;
}
} // namespace threadpriority
