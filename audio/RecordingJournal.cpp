/*
 * Turns a recording's identity into a small text journal and back, and keeps one number in it
 * current while the recording runs. The entry from `describe` goes to `begin`, which has `write`
 * create the whole file and then opens it; `noteFlushed` overwrites just the length digits until
 * `remove` closes and deletes the file. `read` needs no object and marks an entry as identified
 * only after its checks have passed. The mutex guards the descriptor and path, which two threads
 * use.
 */
#include "audio/RecordingJournal.h"

#include "core/FdIo.h"
#include "core/SafeText.h"

#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One "key value" line each; the path and the header as hexadecimal bytes, so that no
// character of a file name can break a line. The flushed length comes first, at a fixed place
// and width, so the disk thread can bring it up to date with one small write.
constexpr std::string_view magic = "Kavro Pro recording journal 2\n";
constexpr std::string_view flushedKey = "flushed ";
constexpr int flushedDigits = 20;
// 30 bytes of magic and 8 of key put the digits at bytes 38 to 57, so `write` must keep this line
// directly after the magic.
constexpr std::int64_t flushedAt = (std::int64_t) (magic.size() + flushedKey.size());
constexpr std::size_t maxJournalBytes = 256 * 1024;
constexpr std::size_t maxHeaderBytes = 64 * 1024;

// Pads to 20 characters, so 1234 becomes 00000000000000001234 and a new length covers the old one
// completely; a negative value counts as 0.
std::string digits (std::int64_t value)
{
    auto text = std::to_string (std::max<std::int64_t> (0, value));
    return std::string ((std::size_t) flushedDigits - std::min<std::size_t> (text.size(), flushedDigits), '0') + text;
}

std::string hex (const void* data, std::size_t size)
{
    static constexpr char symbols[] = "0123456789abcdef";
    std::string out;
    out.reserve (size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto b = static_cast<const std::uint8_t*> (data)[i];
        out += symbols[b >> 4];
        out += symbols[b & 15];
    }
    return out;
}

std::optional<std::string> unhex (std::string_view text)
{
    if (text.size() % 2 != 0)
        return {};
    std::string out;
    out.reserve (text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        unsigned value = 0;
        const auto end = text.data() + i + 2;
        // Both characters must be digits: "4g" stops at the g and fails the whole text.
        if (std::from_chars (text.data() + i, end, value, 16).ptr != end)
            return {};
        out += (char) value;
    }
    return out;
}

std::optional<std::uint64_t> number (std::string_view text)
{
    std::uint64_t value = 0;
    const auto end = text.data() + text.size();
    if (text.empty() || text.size() > (std::size_t) flushedDigits || std::from_chars (text.data(), end, value).ptr != end)
        return {};
    return value;
}

// The journal of the older form: the recording's path as the whole text.
RecordingJournal::Entry olderForm (const juce::MemoryBlock& bytes)
{
    RecordingJournal::Entry entry;
    const auto path = safetext::fromUtf8 (bytes).trim();
    if (juce::File::isAbsolutePath (path))
        entry.file = juce::File (path);
    return entry;
}
} // namespace

std::optional<RecordingJournal::Entry> RecordingJournal::read (const juce::File& journal)
{
    struct stat st {};
    // Looks at a link itself, not its target: a symbolic link is a journal that is there but
    // unreadable, so the caller gets an empty entry instead of nothing.
    if (::lstat (journal.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    Entry entry;
    const auto bytes = S_ISREG (st.st_mode) ? safetext::readBytes (journal, maxJournalBytes) : std::nullopt;
    if (! bytes.has_value())
        return entry;
    const std::string_view text (static_cast<const char*> (bytes->getData()), bytes->getSize());
    if (text.substr (0, magic.size()) != magic)
        return olderForm (*bytes);

    std::optional<std::uint64_t> flushed, device, inode;
    std::optional<std::string> path, header;
    for (std::size_t at = magic.size(); at < text.size();)
    {
        const auto end = std::min (text.find ('\n', at), text.size());
        const auto line = text.substr (at, end - at);
        at = end + 1;
        const auto space = line.find (' ');
        // One line without a space discards the whole journal, while an unknown key is passed over
        // and a repeated key takes its last value.
        if (space == std::string_view::npos)
            return entry;
        const auto key = line.substr (0, space), value = line.substr (space + 1);
        if (key == "flushed")
            flushed = number (value);
        else if (key == "device")
            device = number (value);
        else if (key == "inode")
            inode = number (value);
        else if (key == "file")
            path = unhex (value);
        else if (key == "header")
            header = unhex (value);
    }
    // A journal that lacks any of these identifies nothing: its file is left alone.
    if (! flushed || ! device || ! inode || ! path || ! header || header->empty() || header->size() > maxHeaderBytes
        || ! safetext::isValidUtf8 (path->data(), path->size()))
        return entry;
    const auto name = safetext::fromUtf8 (*path);
    // `describe` starts the length at the header's size, so a smaller one contradicts the header.
    // A value of 2^63 or more turns negative in the cast and is refused too.
    if (! juce::File::isAbsolutePath (name) || (std::int64_t) *flushed < (std::int64_t) header->size())
        return entry;
    entry.file = juce::File (name);
    entry.identified = true;
    entry.device = *device;
    entry.inode = *inode;
    entry.header.replaceAll (header->data(), header->size());
    entry.flushedBytes = (std::int64_t) *flushed;
    return entry;
}

bool RecordingJournal::write (const juce::File& journal, const Entry& entry)
{
    if (entry.header.getSize() > maxHeaderBytes || ! journal.getParentDirectory().createDirectory())
        return false;
    const auto path = entry.file.getFullPathName().toStdString();
    std::string text (magic);
    text += std::string (flushedKey) + digits (entry.flushedBytes) + "\n";
    text += "device " + std::to_string (entry.device) + "\n";
    text += "inode " + std::to_string (entry.inode) + "\n";
    text += "file " + hex (path.data(), path.size()) + "\n";
    text += "header " + hex (entry.header.getData(), entry.header.getSize()) + "\n";
    // Through a sibling moved over the journal: a kill halfway leaves the old one or the new.
    return journal.replaceWithData (text.data(), text.size());
}

RecordingJournal::~RecordingJournal()
{
    if (fd >= 0)
        ::close (fd);
}

// Takes device and inode from the open descriptor, not the path, so they belong to the file being
// written even if its name has changed. The descriptor must allow reading, as the header is read
// back.
std::optional<RecordingJournal::Entry> RecordingJournal::describe (const juce::File& recording, int recordingFd, std::int64_t headerBytes)
{
    struct stat st {};
    if (headerBytes <= 0 || (std::size_t) headerBytes > maxHeaderBytes || ::fstat (recordingFd, &st) != 0)
        return {};
    Entry entry;
    entry.file = recording;
    entry.identified = true;
    entry.device = (std::uint64_t) st.st_dev;
    entry.inode = (std::uint64_t) st.st_ino;
    entry.flushedBytes = headerBytes;
    entry.header.setSize ((std::size_t) headerBytes);
    if (! fdio::readAt (recordingFd, entry.header.getData(), entry.header.getSize(), 0))
        return {};
    return entry;
}

bool RecordingJournal::begin (const juce::File& journal, const Entry& recording)
{
    // Comes before the lock is taken, because `remove` takes the same mutex, which is not
    // recursive.
    remove();
    if (! write (journal, recording))
        return false;
    const std::lock_guard<std::mutex> guard (lock);
    file = journal;
    // Opened only after `write`, which moves a new file into place: an earlier descriptor would
    // still point at the replaced one. If the open fails, the journal keeps its first length and
    // `noteFlushed` does nothing.
    fd = ::open (journal.getFullPathName().toRawUTF8(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    return true;
}

// Call it only after the flush: a length beyond the file's real one makes the repair take the
// recording for another file, whereas one that lags behind costs at most a longer search.
void RecordingJournal::noteFlushed (std::int64_t length)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (fd < 0)
        return;
    const auto text = digits (length);
    // A write this small within one page lands whole or not at all when the process dies.
    fdio::writeAt (fd, text.data(), text.size(), flushedAt);
}

void RecordingJournal::remove()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (fd >= 0)
        ::close (fd);
    // Without the reset a later `noteFlushed` could write into another file that got the same
    // descriptor number.
    fd = -1;
    if (file != juce::File())
        file.deleteFile();
    file = juce::File();
}
