#include "app/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    lockFile.getParentDirectory ().createDirectory ();
    // Close-on-exec: a program the desktop starts for us must not inherit the lock.
    fd = ::open (lockFile.getFullPathName ().toRawUTF8 (), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        busy = errno == EWOULDBLOCK;
        ::close (fd);
        fd = -1;
    }
}

InstanceLock::~InstanceLock ()
{
    if (fd >= 0)
        ::close (fd);
}
