/*
 * Unpacks a ZIP archive into a folder, or lists its directory without unpacking. Both go through
 * one Unpacker, which finds the end record, loads the central directory into memory and walks its
 * headers. For unpacking, every entry has to pass the checks on path, type, method and size before
 * the target folder is touched; the entries are then written in directory order. Folders and files
 * are opened relative to descriptors already held, and each one created is noted. If an entry
 * fails, those notes are worked through backwards to remove what this run made. Errors travel as a
 * false return, with status and text left in result.
 */
#include "core/SafeUnzip.h"

#include "core/FdIo.h"
#include "core/SafeText.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace safeunzip
{
namespace
{
    // The markers that open a local header, a central directory header and the end record, as rd32
    // reads them.
    constexpr std::uint32_t localSignature = 0x04034b50, centralSignature = 0x02014b50, endSignature = 0x06054b50;
    // Sizes of the fixed parts; names, extra fields and comments of variable length follow them.
    constexpr std::size_t endSize = 22, centralSize = 46, localSize = 30;
    // Bounds the memory that a size field in the archive can make readDirectory allocate.
    constexpr std::int64_t maxDirectoryBytes = 64 << 20;
    constexpr std::size_t chunk = 1 << 16;

    // ZIP fields are little-endian and unaligned, so they are put together byte by byte. Neither
    // reader checks bounds: the caller must know that two or four bytes are there.
    std::uint16_t rd16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
    std::uint32_t rd32 (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }

    // One central directory record. Sizes, checksum and method come from there and not from the
    // local header, and extract relies on them. A folder's name has lost its trailing slash by the
    // time it is stored in entries.
    struct Entry
    {
        std::string name;       // as stored, validated
        std::uint16_t flags = 0, method = 0;
        std::uint32_t crc = 0, packedSize = 0, size = 0, localOffset = 0;
        bool directory = false;
        mode_t mode = 0644;
    };

    // Makes a stored name fit for messages and listings. Names that are not UTF-8 get a
    // placeholder, since the framework's strings must be given well-formed text.
    juce::String shown (const std::string& name)
    {
        if (! safetext::isValidUtf8 (name.data(), name.size()))
            return juce::String::fromUTF8 ("(ungültiger Name)");
        return juce::String::fromUTF8 (name.data(), (int) name.size());
    }

    // Accepts relative paths with forward slashes. "/a" and "a//b" fail because they contain an
    // empty part, "a/../b" because of its dots. Later steps split the name at slashes without
    // checking again, so this has to run first.
    bool validPath (const std::string& name)
    {
        if (name.empty() || name.size() > 4096 || name.find ('\\') != std::string::npos || name.find ('\0') != std::string::npos)
            return false;
        if (! safetext::isValidUtf8 (name.data(), name.size()))
            return false;
        std::size_t start = 0;
        // One trailing slash marks a folder and is left out of the walk: "a/" has the single part
        // "a". The name "/" leaves one empty part and is refused.
        const auto end = name.back() == '/' ? name.size() - 1 : name.size();
        while (start <= end)
        {
            auto slash = name.find ('/', start);
            if (slash == std::string::npos || slash > end)
                slash = end;
            const auto part = name.substr (start, slash - start);
            // Parts made only of dots: "." and ".." move out of the folder, and the file
            // system cannot remove "..." and longer runs through the usual folder calls.
            if (part.empty() || part.find_first_not_of ('.') == std::string::npos || part.size() > 255)
                return false;
            start = slash + 1;
        }
        return true;
    }

    // Owns one descriptor and closes it on destruction; -1 means none. It can be moved but not
    // copied, so two objects do not close the same number.
    struct Fd
    {
        int fd = -1;
        Fd() = default;
        explicit Fd (int f) : fd (f) {}
        Fd (Fd&& o) noexcept : fd (o.fd) { o.fd = -1; }
        // The old descriptor goes to the temporary on the right and is closed when that dies.
        // openFolders steps down a path this way without leaking the parent.
        Fd& operator= (Fd&& o) noexcept { std::swap (fd, o.fd); return *this; }
        ~Fd() { if (fd >= 0) ::close (fd); }
    };

    // Meant for one call of either run or listOnly per object: entries, listed, created and result
    // accumulate and are not cleared at the start.
    class Unpacker
    {
    public:
        Unpacker (const juce::File& a, const juce::File& t, const Limits& l) : archivePath (a), target (t), limits (l) {}

        // Only reads the directory as stored, for callers that apply their own rules.
        std::vector<EntryInfo> listOnly()
        {
            listing = true;
            // A directory that breaks off halfway gives an empty list, not the part read so far.
            if (! readDirectory())
                return {};
            return listed;
        }

        Result run()
        {
            // The order matters: a refused archive must leave no trace, so the whole directory is
            // checked before openTarget may create a folder.
            if (! readDirectory() || ! openTarget())
                return result;
            for (auto& e : entries)
                if (! extract (e))
                {
                    removeCreated();
                    return result;
                }
            result.status = Result::Status::ok;
            return result;
        }

    private:
        // Always returns false, so that a caller can record the reason and leave in one statement.
        // A later call overwrites the earlier reason.
        bool fail (Result::Status status, const juce::String& text)
        {
            result.status = status;
            result.error = text;
            return false;
        }

        bool readDirectory()
        {
            archive = Fd (::open (archivePath.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
            struct stat st {};
            // Checks the opened descriptor, not the path, so the size taken from st belongs to the
            // file that is read.
            if (archive.fd < 0 || ::fstat (archive.fd, &st) != 0 || ! S_ISREG (st.st_mode))
                return fail (Result::Status::notAnArchive, "Archiv nicht lesbar");
            archiveSize = st.st_size;

            // An archive comment has at most 65535 bytes, so the end record must start within the
            // last 65557 bytes (22 + 65535).
            const auto tailSize = (std::size_t) std::min<std::int64_t> (archiveSize, endSize + 0xffff);
            std::vector<unsigned char> tail (tailSize);
            if (tailSize < endSize || ! fdio::readAt (archive.fd, tail.data(), tailSize, archiveSize - (std::int64_t) tailSize))
                return fail (Result::Status::notAnArchive, "Kein ZIP-Archiv");

            // The end record is the last one whose comment reaches exactly to the end of the file.
            const unsigned char* end = nullptr;
            // Searches backwards. The comment length sits at offset 20 of the record, and
            // requiring it to reach the end of the file rules out marker bytes that merely occur
            // in data. Without a comment the very first position, tailSize - 22, matches.
            for (auto i = (std::int64_t) (tailSize - endSize); i >= 0 && end == nullptr; --i)
                if (rd32 (&tail[(std::size_t) i]) == endSignature && (std::size_t) i + endSize + rd16 (&tail[(std::size_t) i + 20]) == tailSize)
                    end = &tail[(std::size_t) i];
            if (end == nullptr)
                return fail (Result::Status::notAnArchive, "Kein ZIP-Archiv");

            // Turns the position within tail into one within the file, to compare with the
            // directory's place.
            const auto endOffset = archiveSize - (std::int64_t) tailSize + (end - tail.data());
            const auto count = rd16 (end + 10);
            const auto directorySize = (std::int64_t) rd32 (end + 12);
            directoryOffset = (std::int64_t) rd32 (end + 16);
            // Disk numbers must be zero, and the entries on this disk must equal the total.
            if (rd16 (end + 4) != 0 || rd16 (end + 6) != 0 || rd16 (end + 8) != count)
                return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Mehrteilige Archive werden nicht unterstützt"));
            if (count == 0)
                return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Archiv ohne Einträge"));
            // 0xffff in this field is the sign that the real count is in a ZIP64 record, which is
            // not read here.
            if (count > limits.maxEntries || count == 0xffff)
                return fail (Result::Status::refused, juce::String::fromUTF8 ("Zu viele Einträge (") + juce::String (count == 0xffff ? juce::String::fromUTF8 ("über 65535") : juce::String (count))
                                                          + juce::String::fromUTF8 (", höchstens ") + juce::String (limits.maxEntries) + ")");
            // The directory has to end no later than the end record begins. The 32-bit fields were
            // widened to 64 bits, so the sum cannot wrap. The size is bounded before the
            // allocation below.
            if (directoryOffset + directorySize > endOffset || directorySize > maxDirectoryBytes)
                return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Archivverzeichnis beschädigt"));

            std::vector<unsigned char> directory ((std::size_t) directorySize);
            if (! fdio::readAt (archive.fd, directory.data(), directory.size(), directoryOffset))
                return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Archivverzeichnis beschädigt"));

            std::int64_t announced = 0;
            std::size_t pos = 0;
            for (int i = 0; i < count; ++i)
            {
                // The fixed 46 bytes must be present before any field is read; the next check does
                // the same for the variable parts, whose lengths come from the fixed ones.
                if (pos + centralSize > directory.size() || rd32 (&directory[pos]) != centralSignature)
                    return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Archivverzeichnis beschädigt"));
                const auto* h = &directory[pos];
                const auto nameLength = rd16 (h + 28), extraLength = rd16 (h + 30), commentLength = rd16 (h + 32);
                if (pos + centralSize + nameLength + extraLength + commentLength > directory.size())
                    return fail (Result::Status::notAnArchive, juce::String::fromUTF8 ("Archivverzeichnis beschädigt"));

                Entry e;
                e.name.assign (reinterpret_cast<const char*> (h + centralSize), nameLength);
                e.flags = rd16 (h + 8);
                e.method = rd16 (h + 10);
                e.crc = rd32 (h + 16);
                e.packedSize = rd32 (h + 20);
                e.size = rd32 (h + 24);
                e.localOffset = rd32 (h + 42);
                pos += centralSize + nameLength + extraLength + commentLength;

                // Set before any check on the entry, so a caller sees the first name even when the
                // archive is then refused.
                if (i == 0)
                    result.firstEntry = shown (e.name);
                // Listing skips all checks below: links, encrypted entries and odd paths are
                // reported as stored, and announced stays 0, so the total size limit does not
                // apply.
                if (listing)
                {
                    const auto listedType = (rd16 (h + 4) >> 8) == 3 ? ((mode_t) (rd32 (h + 38) >> 16) & S_IFMT) : 0;
                    listed.push_back ({ shown (e.name), (std::int64_t) e.size,
                                        (! e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) || listedType == S_IFDIR,
                                        listedType == S_IFLNK });
                    continue;
                }
                if (! validPath (e.name))
                    return fail (Result::Status::refused, juce::String::fromUTF8 ("Unzulässiger Pfad im Archiv: ") + shown (e.name));

                // The upper half of the external attributes holds a Unix mode, but only if the
                // high byte of the creator field is 3. For other systems type stays 0, and the
                // trailing slash alone decides what is a folder.
                const auto unixMode = (mode_t) (rd32 (h + 38) >> 16);
                const bool fromUnix = (rd16 (h + 4) >> 8) == 3;
                const auto type = fromUnix ? (unixMode & S_IFMT) : 0;
                if (type == S_IFLNK)
                    return fail (Result::Status::refused, juce::String::fromUTF8 ("Verknüpfung im Archiv nicht erlaubt: ") + shown (e.name));
                if (type != 0 && type != S_IFREG && type != S_IFDIR)
                    return fail (Result::Status::refused, "Sonderdatei im Archiv nicht erlaubt: " + shown (e.name));
                e.directory = e.name.back() == '/' || type == S_IFDIR;
                // Drops setuid, setgid, sticky and write access for others, and makes sure the
                // owner can read and write: 0777 becomes 0755, 0444 becomes 0644. Other entries
                // keep 0644.
                if (fromUnix && type == S_IFREG)
                    e.mode = (unixMode & 0755) | 0600;
                if ((e.flags & 1) != 0)
                    return fail (Result::Status::refused, juce::String::fromUTF8 ("Verschlüsselter Eintrag: ") + shown (e.name));
                // 0 is stored and 8 is deflate. Folders are exempt because extract does not read
                // any data for them.
                if (! e.directory && e.method != 0 && e.method != 8)
                    return fail (Result::Status::refused, juce::String::fromUTF8 ("Nicht unterstütztes Packverfahren: ") + shown (e.name));
                // All ones marks a value kept in a ZIP64 extra field, so it must not be taken as a
                // real size or offset.
                if (e.packedSize == 0xffffffff || e.size == 0xffffffff || e.localOffset == 0xffffffff)
                    return fail (Result::Status::refused, juce::String::fromUTF8 ("ZIP64-Einträge werden nicht unterstützt: ") + shown (e.name));
                if (e.directory)
                    e.name = e.name.back() == '/' ? e.name.substr (0, e.name.size() - 1) : e.name;
                // Adds up in 64 bits, where 65534 sizes of 32 bits cannot overflow. This is the
                // archive's own claim; copyData counts the real output again.
                announced += e.directory ? 0 : e.size;
                entries.push_back (std::move (e));
            }
            if (announced > limits.maxTotalBytes)
                return fail (Result::Status::refused, tooLargeText());
            return true;
        }

        // For contents that contradict the directory or cannot be read or inflated.
        bool damaged (const Entry& e)
        {
            return fail (Result::Status::failed, juce::String::fromUTF8 ("Beschädigter Eintrag: ") + shown (e.name));
        }

        // Reads errno, so it must be called directly after the system call that failed.
        bool writeFailed (const std::string& name)
        {
            return fail (Result::Status::failed, "Schreiben fehlgeschlagen: " + shown (name) + " (" + juce::String (std::strerror (errno)) + ")");
        }

        juce::String tooLargeText() const
        {
            return juce::String::fromUTF8 ("Entpackte Größe über ") + juce::String (limits.maxTotalBytes >> 20) + " MiB";
        }

        // Uses an existing folder or creates one, but just the last level: the parent must exist.
        // createdTarget records the difference, so that cleanup leaves a folder the user already
        // had.
        bool openTarget()
        {
            const auto path = target.getFullPathName().toStdString();
            struct stat st {};
            if (::lstat (path.c_str(), &st) != 0)
            {
                if (errno != ENOENT || ! target.getParentDirectory().isDirectory() || ::mkdir (path.c_str(), 0755) != 0)
                    return fail (Result::Status::failed, "Zielordner nicht nutzbar");
                createdTarget = true;
            }
            // O_NOFOLLOW makes this fail when the target itself is a symbolic link, which lstat
            // above reported as existing.
            targetDir = Fd (::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (targetDir.fd < 0)
            {
                // Has to be undone here, because run calls removeCreated only after a failed
                // extract.
                if (createdTarget)
                    ::rmdir (path.c_str());
                return fail (Result::Status::failed, "Zielordner nicht nutzbar");
            }
            return true;
        }

        // Opens (creating what is missing) the folder of `path`'s first `parts` components.
        Fd openFolders (const std::string& path, std::size_t endOfFolders, bool& ok)
        {
            // A duplicate, so that closing current while stepping down leaves targetDir open. With
            // endOfFolders 0 the loop does not run and the target folder itself is returned.
            Fd current (::dup (targetDir.fd));
            std::size_t start = 0;
            while (ok && start < endOfFolders)
            {
                // endOfFolders is an index into path, not a count of parts. For "a/b/c.txt" it is
                // 3: the rounds open "a" and then "b", and the file name is not touched.
                auto slash = path.find ('/', start);
                if (slash == std::string::npos || slash > endOfFolders)
                    slash = endOfFolders;
                const auto part = path.substr (start, slash - start);
                // An existing name is accepted, since several entries share folders, but it is not
                // noted in created and therefore survives cleanup.
                if (::mkdirat (current.fd, part.c_str(), 0755) == 0)
                    created.push_back ({ path.substr (0, slash), true });
                else if (errno != EEXIST)
                    ok = writeFailed (path);
                if (ok)
                {
                    // Opens relative to the parent just opened. A file or symbolic link standing
                    // where a folder is needed makes this fail, so entries are not written through
                    // links.
                    current = Fd (::openat (current.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (current.fd < 0)
                        ok = fail (Result::Status::failed, "Eintrag doppelt oder vorhanden: " + shown (path));
                }
                start = slash + 1;
            }
            return current;
        }

        bool extract (const Entry& e)
        {
            bool ok = true;
            if (e.directory)
            {
                // The returned descriptor is dropped at once; creating the folder is the whole
                // job.
                openFolders (e.name, e.name.size(), ok);
                result.entries += ok ? 1 : 0;
                return ok;
            }

            // "a/b.txt" gives folder end 1 and leaf "b.txt"; a name without a slash goes straight
            // into the target.
            const auto slash = e.name.rfind ('/');
            const auto folderEnd = slash == std::string::npos ? 0 : slash;
            auto folder = openFolders (e.name, folderEnd, ok);
            if (! ok)
                return false;

            unsigned char local[localSize];
            if (! fdio::readAt (archive.fd, local, localSize, e.localOffset) || rd32 (local) != localSignature)
                return damaged (e);
            // The local header has name and extra lengths of its own, which may differ from those
            // in the directory, so the data start must come from here. With offset 0, a name of 5
            // bytes and no extra field it is 35.
            const auto dataOffset = (std::int64_t) e.localOffset + (std::int64_t) localSize + rd16 (local + 26) + rd16 (local + 28);
            // Packed data must end before the central directory begins.
            if (dataOffset + (std::int64_t) e.packedSize > directoryOffset)
                return damaged (e);

            const auto leaf = slash == std::string::npos ? e.name : e.name.substr (slash + 1);
            // O_EXCL turns a duplicate entry or a file already in the target into an error instead
            // of overwriting it.
            Fd out (::openat (folder.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.mode));
            if (out.fd < 0)
                return errno == EEXIST ? fail (Result::Status::failed, "Eintrag doppelt oder vorhanden: " + shown (e.name)) : writeFailed (e.name);
            // Noted before the first byte is written, so that cleanup also removes a half-written
            // file. The mode is then set again, because the process's umask may have narrowed the
            // one given to openat.
            created.push_back ({ e.name, false });
            ::fchmod (out.fd, e.mode);

            if (! copyData (e, dataOffset, out.fd))
                return false;
            // Closed by hand because some file systems report write errors only now. fd is reset
            // before the result is judged, so the destructor does not close the number a second
            // time.
            const auto closed = ::close (out.fd);
            out.fd = -1;
            if (closed != 0)
                return writeFailed (e.name);
            ++result.entries;
            return true;
        }

        // Writes the entry's bytes, counting what really comes out against its announced size
        // and the archive's cap.
        bool copyData (const Entry& e, std::int64_t offset, int outFd)
        {
            std::vector<unsigned char> in (chunk), outBuffer (chunk);
            std::int64_t packedLeft = e.packedSize, written = 0;
            uLong crc = crc32 (0, nullptr, 0);
            z_stream z {};
            const bool deflated = e.method == 8;
            // Negative window bits select raw deflate data, which is how ZIP stores it, without
            // zlib's header and checksum.
            if (deflated && inflateInit2 (&z, -MAX_WBITS) != Z_OK)
                return damaged (e);
            // An empty stored entry is complete without a round of the loop. A deflated one still
            // needs its end marker, so with no packed bytes it ends as damaged.
            bool finished = ! deflated && e.packedSize == 0, good = true;

            // Both limits are tested before the write, so a piece that would exceed the entry's
            // announced size or the archive's total does not reach the disk. result.bytes runs on
            // across entries, written starts anew for each.
            auto emit = [&] (const unsigned char* data, std::size_t n) {
                written += (std::int64_t) n;
                if (written > (std::int64_t) e.size)
                    return damaged (e);
                if (result.bytes + (std::int64_t) n > limits.maxTotalBytes)
                    return fail (Result::Status::failed, tooLargeText());
                result.bytes += (std::int64_t) n;
                crc = crc32 (crc, data, (uInt) n);
                if (! fdio::writeAll (outFd, data, n))
                    return writeFailed (e.name);
                return true;
            };

            // Reads at most 64 KiB a round, so memory use does not depend on the entry's size. The
            // loop is left by flags, not by return, so that inflateEnd below is reached.
            while (good && ! finished && packedLeft > 0)
            {
                const auto n = (std::size_t) std::min<std::int64_t> (packedLeft, (std::int64_t) chunk);
                if (! fdio::readAt (archive.fd, in.data(), n, offset))
                {
                    good = damaged (e);
                    break;
                }
                offset += (std::int64_t) n;
                packedLeft -= (std::int64_t) n;
                if (! deflated)
                {
                    good = emit (in.data(), n);
                    finished = packedLeft == 0;
                    continue;
                }
                z.next_in = in.data();
                z.avail_in = (uInt) n;
                // Inflates until this piece of input is used up and no output is pending.
                while (good && ! finished)
                {
                    z.next_out = outBuffer.data();
                    z.avail_out = (uInt) chunk;
                    const auto status = inflate (&z, Z_NO_FLUSH);
                    const auto produced = chunk - z.avail_out;
                    // Z_BUF_ERROR without input is harmless: it occurs when the round before used
                    // up the input and exactly filled the output, so zlib has nothing left to do.
                    // With input remaining it counts as damage.
                    if (status != Z_OK && status != Z_STREAM_END && ! (status == Z_BUF_ERROR && z.avail_in == 0))
                        good = damaged (e);
                    else if (produced > 0)
                        good = emit (outBuffer.data(), produced);
                    finished = status == Z_STREAM_END;
                    // A full output buffer may mean that more is pending inside zlib, so another
                    // round is needed even with no input left.
                    if (z.avail_in == 0 && z.avail_out != 0)
                        break;
                }
            }
            if (deflated)
                inflateEnd (&z);
            // Catches streams that stop early, come out short or differ in content. The test of
            // good comes first, so that an earlier, more precise error is not replaced.
            if (good && (! finished || written != (std::int64_t) e.size || crc != e.crc))
                good = damaged (e);
            return good;
        }

        // Works backwards because a folder can be removed only once it is empty, and its contents
        // were created after it. Counters return to zero, while status and error stay for the
        // caller.
        void removeCreated()
        {
            for (auto it = created.rbegin(); it != created.rend(); ++it)
                ::unlinkat (targetDir.fd, it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
            created.clear();
            if (createdTarget)
                ::rmdir (target.getFullPathName().toRawUTF8());
            result.entries = 0;
            result.bytes = 0;
        }

        juce::File archivePath, target;
        Limits limits;
        Result result;
        Fd archive, targetDir;
        // directoryOffset is set by readDirectory and read by extract as the upper bound for
        // packed data.
        std::int64_t archiveSize = 0, directoryOffset = 0;
        std::vector<Entry> entries;
        bool listing = false;
        std::vector<EntryInfo> listed;
        // In order of creation, which removeCreated depends on; holds just what this run made
        // itself.
        std::vector<std::pair<std::string, bool>> created; // path below the target, folder?
        bool createdTarget = false;
    };
} // namespace

Result unpack (const juce::File& archive, const juce::File& target, const Limits& limits)
{
    return Unpacker (archive, target, limits).run();
}

std::vector<EntryInfo> list (const juce::File& archive, int maxEntries)
{
    Limits limits;
    limits.maxEntries = maxEntries;
    // The empty target is not used, since listOnly does not call openTarget. maxEntries still
    // applies: an archive with more entries gives an empty list.
    return Unpacker (archive, {}, limits).listOnly();
}
} // namespace safeunzip
