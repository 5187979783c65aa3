#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Mends a recording that did not end normally (the program was killed, the disk ran full)
    so that every player reads the audio it holds.

    A WAV recording's header gets its RIFF and data sizes from the file's length (a trailing
    part of a frame is cut off; past 4 GiB the header becomes RF64 in the room the writer
    keeps for that). A FLAC recording is cut after its last frame whose checksum holds, and
    its stream header gets that frame's end as its sample count. A recording that is complete
    is left untouched. Any thread; the file must not be written by anyone else meanwhile.
*/
namespace recordingrepair
{
enum class Outcome
{
    intact,     // header and audio agree: nothing written
    repaired,   // the header was set from the audio the file holds
    unreadable  // not a WAV or FLAC recording this can mend, or it cannot be written
};

struct Result
{
    Outcome outcome = Outcome::unreadable;
    double seconds = 0.0; // the audio the file holds after the call
};

Result repair (const juce::File& file);

/** The file named by the journal of a recording that did not end, repaired, and the journal
    removed; nothing when no journal is there. A journal that names no file is removed too. */
struct Recovery
{
    juce::File file;
    Result result;
};
std::optional<Recovery> recoverUnfinished (const juce::File& journal);

/** Writes the journal that names a running recording. False when it could not be written. */
bool writeJournal (const juce::File& journal, const juce::File& recording);
} // namespace recordingrepair
