/*
 * Builds the journal entry of an interrupted recording out of a finished file, which itself stays
 * as it is. journalFor finds where the audio begins, has RecordingJournal describe the open file,
 * then blanks the header fields in the entry's copy. FileLease stands apart and ties a kernel
 * lease to an object's lifetime.
 */
#include "tests/support/RecordingFixtures.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace recordingfixtures
{
namespace
{
// Where the audio begins: after the WAV header of 104 bytes, or after the FLAC metadata.
std::int64_t headerBytesOf (const juce::MemoryBlock& bytes)
{
    const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
    if (bytes.getSize() < 8 || std::memcmp (p, "fLaC", 4) != 0)
        return 104;
    std::size_t at = 4;
    while (at + 4 <= bytes.getSize())
    {
        const bool last = (p[at] & 0x80) != 0;
        // The length is three bytes, high byte first, without the block's own 4-byte head: a last
        // block of 34 bytes at 4 ends at 4 + 4 + 34 = 42.
        at += 4 + (std::size_t) ((p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]);
        if (last)
            break;
    }
    return (std::int64_t) at;
}
} // namespace

void unfinishFlac (juce::MemoryBlock& bytes)
{
    auto* p = static_cast<std::uint8_t*> (bytes.getData());
    std::memset (p + 12, 0, 6); // the smallest and largest frame
    // Only the low four bits belong to the count; the high four are part of the sample size and
    // must survive.
    p[21] &= 0xf0;              // the count's top bits
    std::memset (p + 22, 0, 20); // the rest of the count, the MD5
}

RecordingJournal::Entry journalFor (const juce::File& recording, std::int64_t flushedBytes)
{
    juce::MemoryBlock bytes;
    recording.loadFileAsData (bytes);
    const auto headerBytes = headerBytesOf (bytes);
    const int fd = ::open (recording.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    auto entry = RecordingJournal::describe (recording, fd, headerBytes).value_or (RecordingJournal::Entry {});
    ::close (fd);
    auto* header = static_cast<std::uint8_t*> (entry.header.getData());
    if (entry.header.getSize() >= 42 && std::memcmp (header, "fLaC", 4) == 0)
        unfinishFlac (entry.header);
    else if (entry.header.getSize() >= 104)
        std::memset (header + 4, 0, 4), std::memset (header + 100, 0, 4);
    if (flushedBytes > 0)
        entry.flushedBytes = flushedBytes;
    return entry;
}

juce::String digestOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return juce::String (bytes.getSize()) + ":" + juce::String::toHexString (juce::String (bytes.toBase64Encoding()).hashCode64());
}
} // namespace recordingfixtures

FileLease::FileLease (const juce::File& file)
{
    // SIGIO ends a process by default, so it is ignored before a lease that can raise it exists.
    previousHandler = std::signal (SIGIO, SIG_IGN);
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    held = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_RDLCK) == 0;
}

FileLease::~FileLease()
{
    release();
    if (fd >= 0)
        ::close (fd);
    std::signal (SIGIO, previousHandler);
}

// While a lease is being broken, F_GETLEASE gives the type it must come down to: F_UNLCK when the
// opener wants to write.
bool FileLease::isWanted() const { return held && ::fcntl (fd, F_GETLEASE) == F_UNLCK; }

void FileLease::release()
{
    if (held)
        ::fcntl (fd, F_SETLEASE, F_UNLCK);
    held = false;
}
