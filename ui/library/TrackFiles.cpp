/*
 * Moves files without replacing anything, and into the desktop's trash. moveNoReplace tries a
 * rename and falls back to copyThenDelete where the file system boundary or a refused operation
 * prevents it. moveToTrash picks a trash on the file's own file system, so a rename is enough, and
 * reserves a name through the info file first. Collisions are found by exclusive creation and not
 * by checking beforehand, so another process cannot slip in between.
 */
#include "ui/library/TrackFiles.h"

#include "core/FdIo.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace trackfiles
{
namespace
{
// The pointer leads into the File's own string and is valid only as long as that File lives.
const char* pathOf (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

/** Renames without replacing: 0, or the errno. EEXIST when the target exists. */
int renameNoReplace (const juce::File& from, const juce::File& to)
{
    const juce::String source = from.getFullPathName(), target = to.getFullPathName();
    if (::syscall (SYS_renameat2, AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // These three errors mean the flag is not supported here and lead on to the hard link. Others,
    // such as EEXIST or EXDEV, go back to the caller, which decides on them.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // A file system without the flag: a hard link refuses an existing target just the same.
    if (::link (source.toRawUTF8(), target.toRawUTF8()) != 0)
        return errno;
    if (::unlink (source.toRawUTF8()) != 0)
    {
        // Saved before the second unlink, which may overwrite errno. Removing the new link leaves
        // the file under its old name only.
        const int unlinkError = errno;
        ::unlink (target.toRawUTF8());
        return unlinkError;
    }
    return 0;
}

// Closes its descriptor on every way out of a scope. release() gives the descriptor away, so that
// an explicit close whose result matters is not followed by a second one.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

MoveResult copyThenDelete (const juce::File& from, const juce::File& to)
{
    Fd source { ::open (pathOf (from), O_RDONLY | O_CLOEXEC) };
    struct stat info {};
    if (source.fd < 0 || ::fstat (source.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return MoveResult::failed;

    const juce::String target = to.getFullPathName();
    // O_EXCL makes the system refuse an existing target in the same step that creates it. The
    // permission bits follow the source, less the umask.
    Fd dest { ::open (target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777) };
    if (dest.fd < 0)
        return errno == EEXIST ? MoveResult::targetExists : MoveResult::failed;

    // From here on the target is this move's own copy: every failure removes it again.
    auto abandon = [&target, &dest] {
        ::close (dest.release());
        ::unlink (target.toRawUTF8());
        return MoveResult::failed;
    };
    std::vector<char> buffer ((size_t) 1 << 20);
    for (;;)
    {
        const auto n = ::read (source.fd, buffer.data(), buffer.size());
        // A read interrupted by a signal has failed without reading anything and is simply
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon();
        if (n == 0)
            break;
        if (! fdio::writeAll (dest.fd, buffer.data(), (size_t) n))
            return abandon();
    }
    struct stat written {};
    // The copy must be on disk before the source goes. The size compared was taken before copying,
    // so a source whose length changed meanwhile fails too.
    if (::fsync (dest.fd) != 0 || ::fstat (dest.fd, &written) != 0 || written.st_size != info.st_size)
        return abandon();
    // close can still report a write error, so the source is deleted only after it succeeded.
    if (::close (dest.release()) != 0)
    {
        ::unlink (target.toRawUTF8());
        return MoveResult::failed;
    }
    if (::unlink (pathOf (from)) != 0)
    {
        // The source cannot go (a read-only folder): keep one file, not two.
        ::unlink (target.toRawUTF8());
        return MoveResult::failed;
    }
    return MoveResult::moved;
}

bool ensureFolder (const juce::File& folder)
{
    if (::mkdir (pathOf (folder), 0700) == 0)
        return true;
    struct stat info {};
    // An existing entry is accepted only if it is a real folder: lstat does not follow a symbolic
    // link, so one in the folder's place is refused.
    return errno == EEXIST && ::lstat (pathOf (folder), &info) == 0 && S_ISDIR (info.st_mode);
}

bool ensureTrash (const juce::File& trash)
{
    if (! trash.getParentDirectory().isDirectory() && ! trash.getParentDirectory().createDirectory())
        return false;
    return ensureFolder (trash) && ensureFolder (trash.getChildFile ("files")) && ensureFolder (trash.getChildFile ("info"));
}

dev_t deviceOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (pathOf (f), &info) == 0 ? info.st_dev : (dev_t) -1;
}

/** The topmost folder above the file that is still on the file's file system. */
juce::File topOfFileSystem (const juce::File& file)
{
    const auto device = deviceOf (file);
    auto top = file.getParentDirectory();
    // For /media/usb/music/a.mp3 with a volume mounted at /media/usb, the climb goes from music to
    // usb and stops there, since /media is on another device. At the root, whose parent is itself,
    // the loop ends as well.
    for (auto up = top.getParentDirectory(); up != top && deviceOf (up) == device; up = up.getParentDirectory())
        top = up;
    return top;
}

/** Percent-encodes every byte but unreserved characters and '/'. */
juce::String encodePath (const juce::String& path)
{
    juce::String out;
    const char* hex = "0123456789ABCDEF";
    // Works on the UTF-8 bytes, so "ä b" becomes "%C3%A4%20b".
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            out += (char) c;
        else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

juce::String deletionDate()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    ::localtime_r (&now, &local);
    char text[32] {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

juce::String candidateName (const juce::File& file, int attempt)
{
    if (attempt == 0)
        return file.getFileName();
    // For song.mp3 the second attempt gives song_2.mp3 and the third song_3.mp3.
    return file.getFileNameWithoutExtension() + "_" + juce::String (attempt + 1) + file.getFileExtension();
}
} // namespace

MoveResult moveNoReplace (const juce::File& from, const juce::File& to)
{
    if (from.getFullPathName().isEmpty() || to.getFullPathName().isEmpty())
        return MoveResult::failed;
    const int error = renameNoReplace (from, to);
    if (error == 0)
        return MoveResult::moved;
    if (error == EEXIST)
        return MoveResult::targetExists;
    // EXDEV means another file system. EPERM can come from the hard link where the file system has
    // none; a copy still works there.
    if (error == EXDEV || error == EPERM)
        return copyThenDelete (from, to);
    return MoveResult::failed;
}

juce::File homeTrash()
{
    const auto data = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // A relative value is ignored and the folder under HOME is used.
    if (data.startsWithChar ('/'))
        return juce::File (data).getChildFile ("Trash");
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/")).getChildFile (".local/share/Trash");
}

TrashResult moveToTrash (const juce::File& file)
{
    // lstat looks at the entry itself, so a symbolic link is judged by its own file system and not
    // by its target's.
    struct stat info {};
    if (::lstat (pathOf (file), &info) != 0)
        return errno == ENOENT ? TrashResult::alreadyGone : TrashResult::failed;

    auto trash = homeTrash();
    juce::String recordedPath = file.getFullPathName();
    auto existing = trash;
    // The trash may not exist yet. Its nearest existing ancestor tells which file system it would
    // be on, without creating folders that may not be needed.
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    if (deviceOf (existing) == info.st_dev)
    {
        if (! ensureTrash (trash))
            return TrashResult::failed;
    }
    else
    {
        // Another file system: its own trash at its top, named after the user.
        const auto top = topOfFileSystem (file);
        trash = top.getChildFile (".Trash-" + juce::String ((int) ::getuid()));
        // The device is checked again because the folder could itself be a mount point, and the
        // rename below cannot cross file systems.
        if (! ensureTrash (trash) || deviceOf (trash) != info.st_dev)
            return TrashResult::failed;
        // In a volume's own trash the path is recorded relative to the volume's top, so it stays
        // right when the volume is mounted elsewhere.
        recordedPath = file.getRelativePathFrom (top);
    }

    const auto content = "[Trash Info]\nPath=" + encodePath (recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto name = candidateName (file, attempt);
        const auto infoFile = trash.getChildFile ("info").getChildFile (name + ".trashinfo");
        Fd fd { ::open (pathOf (infoFile), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) };
        if (fd.fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return TrashResult::failed;
        }
        // A failed write skips the close here and leaves it to Fd. EIO then stands in as the
        // error, so the file is not moved without its info.
        const bool written = fdio::writeAll (fd.fd, content.toRawUTF8(), content.getNumBytesAsUTF8()) && ::close (fd.release()) == 0;
        const int error = written ? renameNoReplace (file, trash.getChildFile ("files").getChildFile (name)) : EIO;
        if (error == 0)
            return TrashResult::trashed;
        ::unlink (pathOf (infoFile));
        // EEXIST means "files" holds this name without a matching info file; the next number is
        // tried. ENOENT means the file vanished since the lstat above.
        if (error != EEXIST)
            return error == ENOENT ? TrashResult::alreadyGone : TrashResult::failed;
    }
    return TrashResult::failed;
}
} // namespace trackfiles
