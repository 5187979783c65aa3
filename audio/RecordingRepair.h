#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

/** Mends a recording of this program that did not end normally (the program was killed, the
    disk ran full) so that every player reads the audio it holds, and touches nothing else.

    Only the recorder's own layouts are taken: a WAV (or RF64) of two 24-bit channels with the
    header the recorder writes, and a FLAC of two 24-bit channels in blocks of one size whose
    stream header the encoder has not finished. Anything else is refused as it is.

    A WAV's header gets its sizes from the whole frames the file holds; chunks or an ID3v1 tag
    after the audio it counts mean the file was finished, and it stays as it is. A FLAC is cut
    after its last whole frame (header and checksum right, and its exact length known) and its
    stream header gets that frame's end as its sample count; an ID3v1 tag after the last frame
    stays, and a FLAC whose header holds a count was finished and stays as it is.

    The file is read in blocks of at most 1 MiB whatever its size, opened without following a
    link, and checked again before the first write. Any thread; the file must not be written
    by anyone else meanwhile.
*/
namespace recordingrepair
{
enum class Outcome
{
    intact,     // nothing to mend: nothing written
    repaired,   // the header was set from the audio the file holds, a damaged tail cut off
    unreadable, // not a recording this can mend: nothing written
    mismatch,   // not the file the journal names (replaced, edited, a link): nothing written
    failed,     // a read or write failed; a second repair takes up what this one left
    cancelled,  // stopped on request before anything was written
    unreachable // the file's folder is not there (its drive is not mounted): nothing written
};

struct Result
{
    Outcome outcome = Outcome::unreadable;
    double seconds = 0.0; // the audio the file holds after the call
};

struct Options
{
    /** A length the file had at a flush of the recorder: the frames before it were whole.
        0 when unknown. */
    std::int64_t flushedBytes = 0;

    /** Asked between reads; true stops the repair before it writes anything. */
    std::function<bool()> shouldStop;
};

/** Mends the file when it needs it. */
Result repair (const juce::File& file, const Options& options = {});

/** The recording a journal names, repaired when it is still the file the recorder left: a
    regular file at the journal's place with the recorder's header as the journal holds it and
    at least the length of the last flush, and on the device the journal names, the same
    inode. A drive that comes back under another device number is known by the rest.

    A journal of the older form names the file alone: it is acted on only for a file the
    recorder could have written, in one of `recorderFolders` under the recorder's name pattern
    (`isRecorderName`) and with the header its writer writes; any other file is `unreadable`.

    The journal is removed unless the repair failed, was stopped or found the file's folder
    out of reach (a drive that is not mounted, its empty mount point), so that a later start
    tries again. Nothing when there is no journal or the file it names is gone from a folder
    that is there (the journal is removed then too). */
struct Recovery
{
    juce::File file;
    Result result;
};
std::optional<Recovery> recoverUnfinished (const juce::File& journal, const std::function<bool()>& shouldStop = {},
                                           const juce::Array<juce::File>& recorderFolders = {});

/** Whether a file name is one the recorder gives a recording: "Kavro YYYY-MM-DD HH.MM.SS",
    perhaps " (N)" when that name was taken, then ".wav" or ".flac". */
bool isRecorderName (const juce::String& fileName);
} // namespace recordingrepair
