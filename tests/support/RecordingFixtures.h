#pragma once

#include "audio/RecordingJournal.h"

#include <juce_core/juce_core.h>

/** Recordings as a run that did not end leaves them, for the tests of their repair. */
namespace recordingfixtures
{
/** The journal the recorder would have written when it began this file: its device and
    inode, the bytes before its audio (the fields a flush or the encoder's finish fill in as
    they were at the start) and the given length at the last flush (the header's when 0). */
RecordingJournal::Entry journalFor (const juce::File& recording, std::int64_t flushedBytes = 0);

/** The bytes of a FLAC stream as the encoder leaves them while it runs: the stream info
    without the count, frame sizes and checksum its finish writes. */
void unfinishFlac (juce::MemoryBlock& bytes);

/** The bytes of a file and a digest of them, to show a file is unchanged. */
juce::String digestOf (const juce::File& file);
} // namespace recordingfixtures

/** A read lease on a file, as a program that has it open may hold one: while it is held,
    another process's open of the file for writing waits until the lease is let go (or the
    kernel's lease time has run out). SIGIO, which tells of such a wait, is ignored meanwhile. */
class FileLease
{
public:
    explicit FileLease (const juce::File& file);
    ~FileLease();

    bool isHeld() const noexcept { return held; }

    /** True once another process waits to open the file for writing. */
    bool isWanted() const;

    /** Lets the waiting process go on. */
    void release();

private:
    int fd = -1;
    bool held = false;
    void (*previousHandler) (int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FileLease)
};
