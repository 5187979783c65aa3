#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** The text tags of audio files as the gated readers read them: ID3v2 (versions 2.2 to 2.4,
    with unsynchronisation and extended headers), ID3v1, Vorbis comments and the 8-bit text
    chunks of WAV and AIFF files.

    Every size is checked against the bytes really there before it is used, no more than a
    bounded number of bytes is read or held, and every text becomes a string through the
    strict UTF-8 gate: ID3's Latin-1 and UTF-16 are converted here, never handed to the
    framework's conversion. Nothing throws for bad bytes. Any thread.
*/
namespace audiotags
{
/** A text value longer than this many bytes is cut: no list shows more of a title. */
constexpr std::size_t maxTextBytes = 4096;

/** A tag text frame or chunk above this size is not read at all. */
constexpr std::size_t maxTextFrameBytes = 65536;

/** An ID3v2 tag that is unsynchronised as a whole must be read whole; above this it is not. */
constexpr std::int64_t maxWholeTagBytes = 64 << 20;

/** Title and artist of a file, as far as they were found. */
struct TitleArtist
{
    juce::String title;
    juce::String artist;

    bool complete() const noexcept { return title.isNotEmpty() && artist.isNotEmpty(); }

    /** Sets what was found as the reader's metadata values, under the framework's keys
        (those its Ogg Vorbis reader uses), which the library's import reads. */
    void addTo (juce::StringPairArray& values) const;

    /** Takes a value for a field that is still empty. */
    void offerTitle (const juce::String& text);
    void offerArtist (const juce::String& text);
};

/** One ID3v2 frame as handed to a walker's visitor: its id ("TIT2", or three letters in
    version 2.2) and its body with the frame's own unsynchronisation, grouping byte and data
    length indicator already removed. */
struct Id3Frame
{
    char id[5] {};
    int version = 0;
    std::vector<std::uint8_t> body;
};

/** Asked with each frame's id: the most bytes of that frame's body to read, 0 to skip it. */
using Id3FrameFilter = std::function<std::size_t (const char* id)>;
/** Gets each wanted frame; returns false to end the walk. */
using Id3FrameVisitor = std::function<bool (const Id3Frame&)>;

/** Walks the frames of the ID3v2 tag that starts at the stream's position. Only frames the
    filter wants are read; compressed and encrypted ones are skipped. Returns the stream
    position where the tag ends (the audio after it begins), or -1 when no ID3v2 tag starts
    there. The stream's position is left anywhere. */
std::int64_t walkId3v2 (juce::InputStream& in, const Id3FrameFilter& wanted, const Id3FrameVisitor& visit);

/** Title (TIT2, TT2) and artist (TPE1, TP1) of the ID3v2 tag at the stream's position, for
    the fields still empty. Returns where the tag ends, as walkId3v2 does. */
std::int64_t readId3v2 (juce::InputStream& in, TitleArtist& tags);

/** Title and artist of an ID3v1 tag in the stream's last 128 bytes, for the fields still
    empty. The stream's position is left anywhere. */
void readId3v1 (juce::InputStream& in, TitleArtist& tags);

/** The text of an ID3v2 text frame's body (its first byte names the encoding: Latin-1,
    UTF-16 with a byte-order mark, UTF-16 big-endian or UTF-8). Several values, as version
    2.4 separates them by zeros, are joined with ", "; empty when there is no text. */
juce::String id3Text (const std::uint8_t* body, std::size_t size);

/** Text in an 8-bit encoding a file does not name (ID3v1, RIFF INFO, AIFF text chunks, and
    ID3v2's Latin-1, which many taggers fill with UTF-8): UTF-8 when the bytes are well-formed
    UTF-8, otherwise Latin-1 with the letters Windows puts at 0x80..0x9f. Ends at the first
    zero byte, trimmed. */
juce::String legacyText (const void* data, std::size_t size);

/** One "NAME=value" entry of a Vorbis comment (FLAC, Ogg): TITLE and ARTIST, names in any
    case, fill the fields still empty. */
void takeVorbisComment (const void* entry, std::size_t size, TitleArtist& tags);
} // namespace audiotags
