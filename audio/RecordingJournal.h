#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <optional>

/** The journal of a running recording: a small file that names the recording and what tells
    it apart from any other file, so that after a kill the next start mends that recording and
    nothing else.

    It holds the file's place, its device and inode, the bytes the recorder wrote before the
    audio and the file's length at the recorder's last flush (which the disk thread brings up
    to date about once a second, in place). A journal of the older form names the file alone.
*/
class RecordingJournal
{
public:
    /** What a journal says. */
    struct Entry
    {
        juce::File file;        // none when the journal names no absolute path
        bool identified = false; // false for the older form, which names the file alone
        std::uint64_t device = 0, inode = 0;
        juce::MemoryBlock header;      // the file's bytes before its audio, as the recorder wrote them
        std::int64_t flushedBytes = 0; // the file's length at the recorder's last flush
    };

    /** The journal's entry; nothing when there is no journal. A journal that cannot be read
        gives an entry without a file. Any thread. */
    static std::optional<Entry> read (const juce::File& journal);

    /** Writes a whole journal for the entry, replacing one that is there. False when it could
        not be written. Any thread. */
    static bool write (const juce::File& journal, const Entry& entry);

    RecordingJournal() = default;
    ~RecordingJournal();

    /** What identifies the recording open as `fd`, whose first `headerBytes` bytes the
        recorder has written and flushed; nothing when the file cannot be read. Any thread. */
    static std::optional<Entry> describe (const juce::File& recording, int fd, std::int64_t headerBytes);

    /** Writes the journal of a running recording and keeps it open for `noteFlushed`. False
        when it could not be written. Message thread. */
    bool begin (const juce::File& journal, const Entry& recording);

    /** Notes the recording's length after a flush. Called by the thread that writes the
        recording (the disk thread). */
    void noteFlushed (std::int64_t length);

    /** Removes the journal, once the recording is complete. Message thread. */
    void remove();

private:
    std::mutex lock; // `begin` and `remove` may come while the disk thread notes a flush
    juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (RecordingJournal)
};
