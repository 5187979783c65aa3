/*
 * Lists folders through the POSIX calls, so that names stay bytes until they have passed the UTF-8
 * check. The listing functions go through forEach, which sets up a Walk and starts it at the given
 * folder; the Walk reads a folder, filters its names, hands entries to visit and calls itself for
 * sub-folders. A false from visit travels back up through the levels, each closing its folder on
 * the way. Dropped paths and link targets get the same check before they are used as text.
 */
#include "core/FolderListing.h"

#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace folderlisting
{
namespace
{
    using FolderId = std::pair<dev_t, ino_t>;

    void logSkipped (const std::string& folderPath, const char* name)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("FolderListing: Name ist kein UTF-8, übersprungen: ")
                                  + safetext::escaped (folderPath + "/" + name));
    }

    // Holds the options and the visitor by reference, so it must not outlive the forEach call that
    // makes it.
    struct Walk
    {
        const Options& options;
        const std::function<bool (const Entry&)>& visit;
        std::vector<std::string> patterns;
        // Device and inode of the folders open between the start and the current one, not of those
        // already finished. Paths would not do here, since a link gives the same folder a second
        // path.
        std::set<FolderId> onTheWayDown;

        bool matches (const char* name) const
        {
            // Without FNM_PERIOD a "*" matches names with a leading dot too, so hiding those is
            // left to includeHidden.
            const int flags = options.ignoreCase ? FNM_CASEFOLD : 0;
            for (const auto& p : patterns)
                if (fnmatch (p.c_str(), name, flags) == 0)
                    return true;
            return false;
        }

        // Returns false when visit asked to stop.
        bool folder (const std::string& path, bool unreadablePath = false)
        {
            const int fd = open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return true;
            struct stat self {};
            // The identity is taken from the opened folder, not from its path, so it belongs to
            // the folder that is read. If it is already on the way down, the walk turns back but
            // goes on elsewhere: with /a/b/up linking to /a, the link is still reported as an
            // entry, but /a is not read again through it.
            if (fstat (fd, &self) != 0 || ! onTheWayDown.insert ({ self.st_dev, self.st_ino }).second)
            {
                close (fd);
                return true;
            }
            // From here the descriptor belongs to dir and closedir closes it; only when this call
            // fails must it be closed by hand.
            DIR* dir = fdopendir (fd);
            if (dir == nullptr)
            {
                close (fd);
                onTheWayDown.erase ({ self.st_dev, self.st_ino });
                return true;
            }

            // Keeps children of the root at "/etc" instead of "//etc".
            const auto prefix = path == "/" ? std::string() : path;
            bool goOn = true;
            while (goOn)
            {
                const dirent* d = readdir (dir);
                if (d == nullptr)
                    break;
                const char* name = d->d_name;
                if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                    continue;
                // Below a folder whose name is not UTF-8 everything counts as unreadable, but only
                // the name that is bad itself is logged, not each name under it.
                const bool unreadable = unreadablePath || ! safetext::isValidUtf8 (name, std::strlen (name));
                if (unreadable && ! unreadablePath)
                    logSkipped (path, name);
                if (unreadable && ! options.reportUnreadable)
                    continue;
                // Skipping here also keeps the walk out of hidden folders, as the descent comes
                // further down.
                if (! options.includeHidden && name[0] == '.')
                    continue;

                struct stat linkStat {}, targetStat {};
                // Two looks at the same name: the first at the link itself, the second at what it
                // points to. A link whose target is missing fails the second, so it counts as a
                // file and keeps size 0 and the default time.
                const bool isLink = fstatat (dirfd (dir), name, &linkStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (linkStat.st_mode);
                const bool followed = fstatat (dirfd (dir), name, &targetStat, 0) == 0;
                const bool isFolder = followed && S_ISDIR (targetStat.st_mode);

                const auto childPath = prefix + "/" + name;
                // The kinds are bits: with files (1) alone, a folder gives 1 & 2 = 0 and is not
                // reported, yet the walk still goes into it below.
                const bool wanted = (options.kinds & (isFolder ? folders : files)) != 0 && matches (name);
                if (wanted)
                {
                    Entry entry;
                    if (unreadable)
                    {
                        entry.unreadable = true;
                        entry.rawName = name;
                    }
                    else
                        entry.file = juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (childPath.data(), (int) childPath.size()));
                    entry.isFolder = isFolder;
                    entry.isLink = isLink;
                    if (followed)
                    {
                        entry.size = (juce::int64) targetStat.st_size;
                        // Whole milliseconds: 12 s and 345678901 ns become 12345.
                        entry.modified = juce::Time ((juce::int64) targetStat.st_mtim.tv_sec * 1000 + targetStat.st_mtim.tv_nsec / 1000000);
                    }
                    goOn = visit (entry);
                }
                // The entry has been visited before its contents, and a visitor that said stop
                // there keeps the walk from going in.
                if (goOn && isFolder && options.recursive && (options.followLinks || ! isLink))
                    goOn = folder (childPath, unreadable);
            }
            closedir (dir);
            // Taken out again so that a second link to this folder from elsewhere is walked as
            // well; only a folder inside itself is held back.
            onTheWayDown.erase ({ self.st_dev, self.st_ino });
            return goOn;
        }
    };

    // Blank parts are dropped: " *.json ; ;*.fs" gives "*.json" and "*.fs". If none is left, "*"
    // stands in, so an empty wildcard matches every name instead of none.
    std::vector<std::string> patternsOf (const juce::String& wildcard)
    {
        std::vector<std::string> patterns;
        for (const auto& p : juce::StringArray::fromTokens (wildcard, ";", "\"'"))
            if (const auto trimmed = p.trim(); trimmed.isNotEmpty())
                patterns.push_back (trimmed.toStdString());
        if (patterns.empty())
            patterns.emplace_back ("*");
        return patterns;
    }
} // namespace

// An empty path visits nothing and returns true, just like a folder that cannot be opened; false
// comes only from visit.
bool forEach (const juce::File& folder, const Options& options, const std::function<bool (const Entry&)>& visit)
{
    const auto path = folder.getFullPathName().toStdString();
    if (path.empty())
        return true;
    Walk walk { options, visit, patternsOf (options.wildcard), {} };
    return walk.folder (path);
}

std::vector<Entry> entries (const juce::File& folder, const Options& options)
{
    std::vector<Entry> found;
    forEach (folder, options, [&found] (const Entry& e) {
        found.push_back (e);
        return true;
    });
    return found;
}

juce::Array<juce::File> list (const juce::File& folder, const Options& options)
{
    juce::Array<juce::File> found;
    forEach (folder, options, [&found] (const Entry& e) {
        found.add (e.file);
        return true;
    });
    return found;
}

juce::Array<juce::File> droppedFiles (const juce::StringArray& paths, bool logBadOnes)
{
    juce::Array<juce::File> found;
    for (const auto& path : paths)
    {
        // Has to come first: even the test for an absolute path is made only on text that passed.
        if (! safetext::isWellFormed (path))
        {
            if (logBadOnes)
            {
                const auto* raw = path.toRawUTF8();
                juce::Logger::writeToLog (juce::String::fromUTF8 ("FolderListing: Abgelegter Pfad ist kein UTF-8, übergangen: ")
                                          + safetext::escaped (raw, std::strlen (raw)));
            }
            continue;
        }
        // A relative path would resolve against whatever folder the program runs in.
        if (juce::File::isAbsolutePath (path))
            found.add (juce::File (path));
    }
    return found;
}

bool isLink (const juce::File& file)
{
    // lstat looks at the link itself, where stat would follow it. A path that does not exist gives
    // false.
    struct stat st {};
    return lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
}

juce::String linkTarget (const juce::File& link)
{
    const auto path = link.getFullPathName();
    char buffer[PATH_MAX];
    // readlink writes no closing zero, so the length goes along with the buffer from here on. A
    // file that is no link gives -1. A relative target is returned as it stands, not resolved
    // against the link's folder.
    const auto length = readlink (path.toRawUTF8(), buffer, sizeof (buffer));
    if (length <= 0)
        return {};
    if (! safetext::isValidUtf8 (buffer, (std::size_t) length))
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("FolderListing: Verweisziel ist kein UTF-8, übergangen: ") + path + " -> "
                                  + safetext::escaped (buffer, (std::size_t) length));
        return {};
    }
    return juce::String::fromUTF8 (buffer, (int) length);
}
} // namespace folderlisting
