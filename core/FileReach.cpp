#include "core/FileReach.h"

#include "core/SafeText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A table of mounts as the kernel or the system writes it; bounded, as a table of thousands
// of mounts (containers) is still far below it.
std::string readTable (const char* path)
{
    std::string text;
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[16384];
    for (ssize_t n; text.size() < (std::size_t (8) << 20) && (n = ::read (fd, chunk, sizeof (chunk))) != 0;)
    {
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append (chunk, (std::size_t) n);
    }
    ::close (fd);
    return text;
}

// A path field of a mount table: blanks, tabs, line ends and backslashes written as \ooo.
juce::String pathField (std::string_view field)
{
    std::string path;
    const auto octal = [field] (std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && octal (i + 1) && octal (i + 2) && octal (i + 3))
        {
            path += (char) (((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            path += field[i];
        }
    }
    return safetext::fromUtf8 (path);
}
} // namespace

namespace filereach
{
std::optional<std::uint64_t> deviceOf (const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    return (std::uint64_t) st.st_dev;
}

bool folderAway (const juce::File& file, std::optional<std::uint64_t> device)
{
    const auto folder = file.getParentDirectory().getFullPathName();
    struct stat st {};
    if (::stat (folder.toRawUTF8(), &st) != 0 || ! S_ISDIR (st.st_mode) || ::access (folder.toRawUTF8(), X_OK) != 0)
        return true;
    return device.has_value() && (std::uint64_t) st.st_dev != *device;
}

Reach reach (const juce::File& file, std::optional<std::uint64_t> device)
{
    const auto path = file.getFullPathName();
    const auto notInFolder = [&] { return folderAway (file, device) ? Reach::away : Reach::gone; };
    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0)
    {
        // Anything but a plain "not there" (a folder on the way that refuses a look, a share
        // whose server went, a drive failing) leaves the file where it was: out of reach.
        return errno == ENOENT || errno == ENOTDIR ? notInFolder() : Reach::away;
    }
    if (! S_ISREG (st.st_mode))
        return Reach::gone;
    // Not blocking: a file that turned into a pipe since the look above would wait forever.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close (fd);
        return Reach::readable;
    }
    if (errno == EACCES || errno == EPERM)
        return Reach::unreadable;
    // A drive that fails or is pulled refuses the open of a file it still lists.
    return errno == ENOENT ? notInFolder() : Reach::away;
}

std::vector<juce::File> mountPoints (bool configured)
{
    // The mount point is the fifth field of a line of the kernel's table, the second of the
    // system's; comment lines and entries that mount nowhere ("none", swap) are skipped.
    const auto text = readTable (configured ? "/etc/fstab" : "/proc/self/mountinfo");
    const std::size_t field = configured ? 1 : 4;
    std::vector<juce::File> points;
    std::string_view rest (text);
    while (! rest.empty())
    {
        const auto end = std::min (rest.find ('\n'), rest.size());
        auto line = rest.substr (0, end);
        rest.remove_prefix (std::min (end + 1, rest.size()));
        std::size_t index = 0;
        for (std::size_t at = 0; at < line.size() && index <= field;)
        {
            at = line.find_first_not_of (" \t", at);
            if (at == std::string_view::npos || (index == 0 && line[at] == '#'))
                break;
            const auto stop = std::min (line.find_first_of (" \t", at), line.size());
            if (index == field)
            {
                const auto path = pathField (line.substr (at, stop - at));
                if (juce::File::isAbsolutePath (path))
                    points.emplace_back (path);
            }
            ++index;
            at = stop;
        }
    }
    return points;
}
} // namespace filereach
