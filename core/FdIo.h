#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

/** Whole reads and writes on POSIX file descriptors, retried after interruptions and short
    transfers. Header-only, so that programs without the framework (the updater) use it too. */
namespace fdio
{
/** Writes all bytes; false on an error (errno tells which). */
inline bool writeAll (int fd, const void* data, std::size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (std::size_t) n;
    }
    return true;
}

/** Writes all bytes at `offset`; false on an error (errno tells which; 0 when nothing could
    be written without one). */
inline bool writeAt (int fd, const void* data, std::size_t size, std::int64_t offset)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::pwrite (fd, p, size, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = 0;
            return false;
        }
        p += n;
        size -= (std::size_t) n;
        offset += n;
    }
    return true;
}

/** Reads exactly `size` bytes at `offset`; false on an error or at the end of the file. */
inline bool readAt (int fd, void* dest, std::size_t size, std::int64_t offset)
{
    auto* p = static_cast<char*> (dest);
    while (size > 0)
    {
        const auto n = ::pread (fd, p, size, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (std::size_t) n;
        offset += n;
    }
    return true;
}
} // namespace fdio
