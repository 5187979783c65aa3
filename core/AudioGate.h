#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>

/** The one gate through which every audio file from outside the program is read: the track
    loader, import metadata, the analysis, the stem cache, the preview and every later reader.

    A format manager filled by `registerFormats` holds, under the framework's names and file
    extensions, readers that never trust a header:
    - WAV and AIFF go to the framework's readers only as a clean header the gate wrote itself
      from checked fields, followed by the sample data the file really holds; the file's own
      other chunks (metadata, cue lists, XML) never reach them;
    - FLAC (libFLAC), MP3 (libmpg123) and Ogg Vorbis (libvorbisfile) are decoded by the
      program's own readers, which check every frame against the stream header and end where
      the stream really ends.
    Every reader the manager hands out has a plausible channel count, sample size and rate; a
    file that fails a check gets no reader at all. Writers are the framework's.
*/
namespace audiogate
{
    constexpr unsigned int maxChannels = 64;
    constexpr double minSampleRate = 8000.0;
    constexpr double maxSampleRate = 384000.0;

    /** Registers the gated readers of WAV (the default), AIFF, FLAC, Ogg Vorbis and MP3: in
        place of the framework's registerBasicFormats. */
    void registerFormats (juce::AudioFormatManager& manager);

    /** True when a reader's channel count, sample size and rate are ones real audio has. */
    bool isPlausible (const juce::AudioFormatReader& reader) noexcept;

    /** Frames a caller may set aside before decoding: a PCM file's length (the gate has bounded
        it by the bytes the file holds), a compressed file's claim when the file could hold it. */
    std::int64_t reservableFrames (const juce::AudioFormatReader& reader);

    /** True once the file a reader reads has refused a read (a drive pulled or failing, a
        share whose server went): the audio handed out since is not the file's, and where the
        reads stopped is not where its audio ends. A stream that simply ends never sets it. */
    bool readFailed (const juce::AudioFormatReader& reader) noexcept;

    /** How a whole-stream decode ended. */
    enum class DecodeEnd
    {
        complete,    // the stream's real end was reached
        tooLong,     // more than maxFrames frames
        noMemory,    // `mayAllocate` refused, or an allocation failed
        readFailed,  // the file refused a read (see readFailed): the buffer is emptied
        stopped      // `stop` was raised: what the buffer holds is of no use, and is the
                     // caller's to free (or to leave to the process end, as the program quits)
    };

    /** Decodes a reader's whole stream from its start into a stereo buffer (a mono stream in
        both channels, a wider stream its first two) and sets `frames` to what was decoded.

        The buffer grows with the audio actually decoded: it is first sized to what the file
        can plausibly hold, never to a claimed length, and doubles when the stream goes on.
        `mayAllocate` (may be empty) is asked before each growth with the bytes the buffer
        will need. The decode ends at the stream's real end, after maxFrames + 1 frames,
        which reports tooLong, or at the first read the file refuses. On return the buffer has
        exactly `frames` samples, except after a stop. `stop` (may be null) is looked at
        between chunks of decoding: once raised, the decode gives up. Any thread.
    */
    DecodeEnd decodeWhole (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, std::int64_t maxFrames,
                           std::int64_t& frames, const std::function<bool (std::int64_t bytes)>& mayAllocate = {},
                           const std::atomic<bool>* stop = nullptr);
}
