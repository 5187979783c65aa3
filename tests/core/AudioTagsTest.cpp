/*
 * Checks which title and artist come out of ID3v1, ID3v2, Vorbis comment, RIFF and AIFF metadata.
 * The first three tests build the bytes in memory and call the audiotags functions directly, so
 * each encoding, flag or damaged size is set by hand. The last two write real audio files and read
 * them back through the reader that audiogate registers, where the tags must appear in the
 * metadata and the length must still count the audio alone. Fields that hold nothing are expected
 * as empty strings.
 */
#include "core/AudioGate.h"
#include "core/AudioTags.h"

#include "tests/support/Signals.h"
#include "tests/support/TagBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace tagbytes;

namespace
{
// JUCE's plain const char* constructor is meant for ASCII, so expected values with accents, CJK or
// emoji go through here.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// Paths are put into shell commands; the double quotes keep a path with spaces one argument.
juce::String quoted (const juce::File& f) { return f.getFullPathName().quoted(); }

/** A text frame body: the encoding byte, then the bytes as given. */
Bytes textBody (std::uint8_t encoding, const Bytes& bytes)
{
    // The braces matter: they make one element holding the encoding, where parentheses would make
    // that many zero bytes.
    Bytes b { encoding };
    append (b, bytes);
    return b;
}

// strlen ends the text at its first zero byte, so bodies with zeros inside, such as two artists,
// are given to textBody as Bytes instead.
Bytes latin1 (const char* s) { return textBody (0, Bytes (s, s + std::strlen (s))); }

/** UTF-16 of an ASCII or BMP text given as code units, with the byte-order mark asked for. */
Bytes utf16 (std::initializer_list<std::uint16_t> units, bool bigEndian, bool mark = true)
{
    Bytes b;
    // Writes one unit in the chosen order: 0x00c4 becomes 00 C4 big-endian and C4 00
    // little-endian. The mark goes through the same lambda, so it comes out as FE FF or FF FE and
    // agrees with the text after it.
    const auto put = [&] (std::uint16_t u) {
        b.push_back ((std::uint8_t) (bigEndian ? u >> 8 : u));
        b.push_back ((std::uint8_t) (bigEndian ? u : u >> 8));
    };
    if (mark)
        put (0xfeff);
    for (auto u : units)
        put (u);
    return b;
}

// Parses a tag held in memory and drops the returned end position, which the test of damaged tags
// checks instead.
audiotags::TitleArtist readTag (const Bytes& tag)
{
    // The false means the stream reads the caller's bytes without copying them, so the tag has to
    // outlive it.
    juce::MemoryInputStream in (tag.data(), tag.size(), false);
    audiotags::TitleArtist tags;
    audiotags::readId3v2 (in, tags);
    return tags;
}

struct Managers
{
    juce::AudioFormatManager gated;
    Managers() { audiogate::registerFormats (gated); }

    /** The title and artist the gated reader of the file offers, and its length in frames. */
    std::tuple<juce::String, juce::String, juce::int64> read (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (gated.createReaderFor (file));
        // The placeholder title and the length -1 tell a file that did not open from one that
        // opened without tags.
        if (reader == nullptr)
            return { "(no reader)", {}, -1 };
        // The Ogg format's keys are used for each file type here, so the readers must store their
        // tags under these same two names.
        const auto& values = reader->metadataValues;
        return { values[juce::OggVorbisAudioFormat::id3title], values[juce::OggVorbisAudioFormat::id3artist], reader->lengthInSamples };
    }
};

/** Appends a chunk to a RIFF or AIFF file and corrects the container's size. */
void appendChunk (const juce::File& file, const char* id, const Bytes& body, bool littleEndian)
{
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    Bytes b (static_cast<const std::uint8_t*> (bytes.getData()), static_cast<const std::uint8_t*> (bytes.getData()) + bytes.getSize());
    append (b, id);
    // Taken from the body alone: the pad byte added below is not part of a chunk's declared size.
    const auto size = (std::uint32_t) body.size();
    // A four-byte body is written as 04 00 00 00 for RIFF and as 00 00 00 04 for AIFF.
    for (int i = 0; i < 4; ++i)
        b.push_back ((std::uint8_t) (littleEndian ? size >> (8 * i) : size >> (8 * (3 - i))));
    append (b, body);
    // Chunks in both containers start at even offsets, so an odd body is followed by one zero.
    if (body.size() % 2 != 0)
        b.push_back (0);
    // The container's size leaves out its own id and size field, 8 bytes, but counts the new chunk
    // with its header and pad. It can only be worked out once everything is appended.
    const auto formSize = (std::uint32_t) (b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[(std::size_t) (4 + i)] = (std::uint8_t) (littleEndian ? formSize >> (8 * i) : formSize >> (8 * (3 - i)));
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}
} // namespace

TEST (AudioTags, Id3v2VersionsEncodingsAndLayouts)
{
    // U+1F600 as a surrogate pair, and an unpaired high surrogate.
    const auto smile = utf16 ({ 'O', 'k', ' ', 0xd83d, 0xde00 }, false);

    Bytes extendedV3;
    appendBE32 (extendedV3, 6); // size without itself, then flags and padding size
    extendedV3.resize (extendedV3.size() + 6, 0);
    // This frame starts right behind the 10 bytes of extended header. A reader that took the size
    // 6 to include its own four bytes would start four bytes early and miss the title.
    append (extendedV3, frame (3, "TIT2", latin1 ("Extended")));
    Bytes extendedV4;
    appendSynchsafe (extendedV4, 6); // size with itself, then one flag byte and no flags
    extendedV4.insert (extendedV4.end(), { 1, 0 });
    append (extendedV4, frame (4, "TIT2", latin1 ("Extended 4")));

    Bytes withIndicator;
    // Flag 0x03 on the frame in the table announces both this length field and the
    // unsynchronisation, so the reader has to step over four bytes and then drop the inserted zero
    // to get "ÿàok".
    appendSynchsafe (withIndicator, 6);
    append (withIndicator, unsynchronised (latin1 ("\xff\xe0ok")));

    // Only the flag says compressed; the body is plain text. The empty title expected below
    // therefore shows that the flag decides, and the artist that reading goes on with the next
    // frame.
    Bytes compressedFirst = frame (3, "TIT2", latin1 ("zipped"), 0x80);
    append (compressedFirst, frame (3, "TPE1", latin1 ("Plain")));

    struct Case
    {
        const char* name;
        Bytes tag;
        juce::String title, artist;
    };
    // Some text is expected to differ from its declared encoding. Bytes 93 and 94 in a Latin-1
    // frame become curly quotes, as in Windows-1252, and C3 A9 there becomes "é" because it is
    // valid UTF-8. A broken sequence gives U+FFFD and keeps what follows: 'x', C3, 'y' yields x,
    // U+FFFD, y. Zero-separated artists are joined with a comma.
    const Case cases[] = {
        { "2.2 Latin-1", id3Tag (2, [] { auto f = frame (2, "TT2", latin1 ("Caf\xe9")); append (f, frame (2, "TP1", latin1 ("Bj\xf6rk"))); return f; }()),
          text ("Café"), text ("Björk") },
        { "2.3 UTF-16 with either mark, surrogate pair",
          id3Tag (3, [&] { auto f = frame (3, "TIT2", textBody (1, smile)); append (f, frame (3, "TPE1", textBody (1, utf16 ({ 0xc4, 'r' }, true)))); return f; }()),
          text ("Ok 😀"), text ("Är") },
        { "2.4 UTF-16BE, unpaired surrogate", id3Tag (4, frame (4, "TIT2", textBody (2, utf16 ({ 'A', 0xd800, 'B' }, true, false)))),
          text ("A\xef\xbf\xbd" "B"), {} },
        { "2.4 UTF-8 with two artists", id3Tag (4, frame (4, "TPE1", textBody (3, Bytes { 'A', 0, 'B', 0 }))), {}, "A, B" },
        { "2.4 UTF-8 broken bytes", id3Tag (4, frame (4, "TIT2", textBody (3, Bytes { 'x', 0xc3, 'y' }))), text ("x\xef\xbf\xbdy"), {} },
        { "Latin-1 with Windows quotes", id3Tag (3, frame (3, "TIT2", latin1 ("\x93Hi\x94"))), text ("“Hi”"), {} },
        { "UTF-8 in a Latin-1 frame", id3Tag (3, frame (3, "TIT2", latin1 ("Caf\xc3\xa9"))), text ("Café"), {} },
        { "2.3 unsynchronised tag", id3Tag (3, unsynchronised (frame (3, "TIT2", latin1 ("M\xff\xe9"))), 0x80), text ("Mÿé"), {} },
        { "2.4 unsynchronised frame with data length", id3Tag (4, frame (4, "TIT2", withIndicator, 0x03)), text ("ÿàok"), {} },
        { "2.3 extended header", id3Tag (3, extendedV3, 0x40), "Extended", {} },
        { "2.4 extended header", id3Tag (4, extendedV4, 0x40), "Extended 4", {} },
        { "compressed frame skipped", id3Tag (3, compressedFirst), {}, "Plain" },
        { "2.3 with a UTF-16 text lacking its mark", id3Tag (3, frame (3, "TIT2", textBody (1, utf16 ({ 'L', 'E' }, false, false)))), "LE", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tags = readTag (c.tag);
        EXPECT_EQ (tags.title, c.title);
        EXPECT_EQ (tags.artist, c.artist);
    }
}

// The end position comes from the size in the tag's header, even when the frames are unreadable or
// the file is shorter. Text found before the damage is kept.
TEST (AudioTags, DamagedTagsGiveWhatTheyReallyHold)
{
    Bytes lyingFrame = frame (3, "TPE1", latin1 ("Before"));
    // The size field claims 0x7fffffff bytes, while only an encoding byte and one letter follow
    // the frame's header.
    append (lyingFrame, Bytes { 'T', 'I', 'T', '2', 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 'x' });
    auto cutTag = id3Tag (3, frame (3, "TIT2", latin1 ("Whole")));
    // Has to be taken before the resize, since the expected end is the one the header still
    // claims. The 16 bytes left hold the 10-byte tag header and 6 bytes of a frame header, so no
    // text survives.
    const auto claimedEnd = (std::int64_t) cutTag.size();
    cutTag.resize (16); // the header claims more than the file holds
    auto hugeClaim = id3Tag (4, frame (4, "TIT2", latin1 ("Small")));
    // Each size byte carries 7 bits, so four of 0x7f give 28 set bits, 0x0fffffff, the largest
    // size a tag can claim.
    hugeClaim[6] = hugeClaim[7] = hugeClaim[8] = hugeClaim[9] = 0x7f;
    auto unknownVersion = id3Tag (5, frame (3, "TIT2", latin1 ("Future")));
    // The flag announces an extended header, but the frame comes first, so its id "TIT2" is read
    // as a size: 0x54495432, over 1.4 billion bytes.
    auto lyingExtended = id3Tag (3, frame (3, "TIT2", latin1 ("x")), 0x40);

    struct Case
    {
        const char* name;
        Bytes tag;
        juce::String title, artist;
        std::int64_t end; // where the tag says the audio begins; -1 when no tag is there
    };
    const Case cases[] = {
        { "frame larger than the tag", id3Tag (3, lyingFrame), {}, "Before", 10 + (std::int64_t) lyingFrame.size() + 64 },
        { "tag cut short", cutTag, {}, {}, claimedEnd },
        { "size claim far beyond the file", hugeClaim, "Small", {}, 10 + (std::int64_t) 0x0fffffff },
        { "unknown version", unknownVersion, {}, {}, (std::int64_t) unknownVersion.size() },
        { "extended header longer than the tag", lyingExtended, {}, {}, (std::int64_t) lyingExtended.size() },
        { "no tag", Bytes { 'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0 }, {}, {}, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryInputStream in (c.tag.data(), c.tag.size(), false);
        audiotags::TitleArtist tags;
        // This call also fills tags, so it has to come before the two checks below.
        EXPECT_EQ (audiotags::readId3v2 (in, tags), c.end);
        EXPECT_EQ (tags.title, c.title);
        EXPECT_EQ (tags.artist, c.artist);
    }
}

TEST (AudioTags, Id3v1AndVorbisCommentsAndEightBitText)
{
    // The filler in front makes the reader find the tag by its place, the last 128 bytes of the
    // stream.
    Bytes file (300, 0x55);
    Bytes v1 (128, 0);
    std::memcpy (v1.data(), "TAG", 3);
    // Title starts at byte 3 and artist at 33, after the 30-byte title field. The 11 bytes copied
    // include two trailing spaces, which the expected title no longer has.
    std::memcpy (v1.data() + 3, "Ol\xe9 Title  ", 11);
    std::memcpy (v1.data() + 33, "Band", 4);
    append (file, v1);
    juce::MemoryInputStream in (file.data(), file.size(), false);
    audiotags::TitleArtist fromV1;
    fromV1.artist = "Kept";
    audiotags::readId3v1 (in, fromV1);
    EXPECT_EQ (fromV1.title, text ("Olé Title"));
    EXPECT_EQ (fromV1.artist, "Kept"); // a field already found stays

    audiotags::TitleArtist vorbis;
    // Names match in any case but only as a whole, so ARTISTS is not taken for ARTIST. The first
    // ARTIST wins over the second, and entries without a name or without "=" change nothing.
    for (const char* entry : { "tItLe=\xe5\xa4\x9c", "ARTISTS=No", "ARTIST=First", "ARTIST=Second", "=empty", "TITLE" })
        audiotags::takeVorbisComment (entry, std::strlen (entry), vorbis);
    EXPECT_EQ (vorbis.title, text ("夜"));
    EXPECT_EQ (vorbis.artist, "First");

    // A long value is cut at a character, never inside one.
    std::string longUtf8 = "x";
    // The single "x" puts each two-byte "é" at an odd offset, so a cut at an even limit falls
    // inside one. With a limit of 8, for instance, "x" and three "é" fit in 7 bytes: 4 characters,
    // half the limit, as expected below.
    while (longUtf8.size() < audiotags::maxTextBytes + 10)
        longUtf8 += "\xc3\xa9";
    const auto cut = audiotags::legacyText (longUtf8.data(), longUtf8.size());
    EXPECT_EQ (cut.length(), (int) audiotags::maxTextBytes / 2);
    EXPECT_TRUE (cut.startsWith (text ("xé")));
    // U+FFFD would be the trace of half a character left at the cut.
    EXPECT_FALSE (cut.containsChar (0xfffd));
}

TEST (AudioTags, GatedReadersOfferTheTagsTaggingToolsWrite)
{
    TempFolder folder;
    Managers m;
    const int frames = 44100;
    const auto source = folder.file ("source.wav");
    ASSERT_TRUE (signals::writeFile (source, signals::sine (440.0, 44100.0, frames), 44100.0));
    const auto src = quoted (source);

    struct Case
    {
        const char* file;
        const char* tool;        // must be on the PATH, or the case is skipped
        // Run in order on the same file: where there are two, the first encodes the audio and the
        // second writes the tag into it.
        std::vector<juce::String> commands; // %s is the file
        juce::String title, artist;
    };
    const std::vector<Case> cases = {
        { "lame.mp3", "lame", { text ("lame --quiet --tt 'Café Über' --ta 'Jürgen' ") + src + " %s" }, text ("Café Über"), text ("Jürgen") },
        { "lame-utf16.mp3", "lame", { text ("lame --quiet --id3v2-only --id3v2-utf16 --tt '夜明け' --ta 'Jürgen' ") + src + " %s" },
          text ("夜明け"), text ("Jürgen") },
        { "lame-v1.mp3", "lame", { "lame --quiet --id3v1-only --tt 'Old Style' --ta 'ABBA' " + src + " %s" }, "Old Style", "ABBA" },
        { "id3v2.mp3", "id3v2", { "lame --quiet " + src + " %s", text ("id3v2 -2 -t 'Café' -a 'Ärzte' %s") }, text ("Café"), text ("Ärzte") },
        { "id3v1.mp3", "id3v2", { "lame --quiet " + src + " %s", "id3v2 -1 -t 'Only One' -a 'Band' %s" }, "Only One", "Band" },
        { "eyed3-23.mp3", "eyeD3", { "lame --quiet " + src + " %s", text ("eyeD3 --quiet --to-v2.3 --encoding utf16 -t 'Café 😀' -a 'Ärzte' %s") },
          text ("Café 😀"), text ("Ärzte") },
        { "eyed3-24.mp3", "eyeD3", { "lame --quiet " + src + " %s", text ("eyeD3 --quiet --to-v2.4 --encoding utf8 -t '夜明け' -a 'Björk' %s") },
          text ("夜明け"), text ("Björk") },
        { "eyed3-latin1.mp3", "eyeD3", { "lame --quiet " + src + " %s", text ("eyeD3 --quiet --to-v2.3 --encoding latin1 -t 'Noël' -a 'Ça' %s") },
          text ("Noël"), text ("Ça") },
        { "metaflac.flac", "metaflac", { "flac --silent -o %s " + src, text ("metaflac --set-tag='TITLE=夜明け' --set-tag='ARTIST=Björk' %s") },
          text ("夜明け"), text ("Björk") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // The tool named in a case may be just the tagger; the file it tags is first made by lame
        // or flac, so these are required too.
        if (! signals::haveProgram (c.tool) || ! signals::haveProgram ("lame") || ! signals::haveProgram ("flac"))
            continue;
        const auto file = folder.file (c.file);
        for (const auto& command : c.commands)
            ASSERT_EQ (signals::run (command.replace ("%s", quoted (file)) + " > /dev/null 2>&1"), 0) << command;
        const auto [title, artist, length] = m.read (file);
        EXPECT_EQ (title, c.title);
        EXPECT_EQ (artist, c.artist);
        EXPECT_EQ (length, frames); // the audio after the tags is read whole
    }
}

TEST (AudioTags, WavAndAiffCarryTheirTextChunksAndId3Chunks)
{
    TempFolder folder;
    Managers m;
    const int frames = 4410;
    const auto audio = signals::sine (330.0, 44100.0, frames);
    // One tag serves both containers: only the size in the chunk's header changes byte order, not
    // the ID3 bytes inside.
    const auto id3 = id3Tag (3, [] { auto f = frame (3, "TIT2", latin1 ("From ID3")); append (f, frame (3, "TPE1", latin1 ("Tagger"))); return f; }());

    const auto info = folder.file ("info.wav");
    {
        juce::StringPairArray values;
        values.set (juce::WavAudioFormat::riffInfoTitle, text ("Café"));
        values.set (juce::WavAudioFormat::riffInfoArtist, "Writer");
        // release() passes the stream to the writer, which then owns it. The enclosing block
        // destroys the writer, and with that the WAV header gets its final sizes, before the file
        // is read below.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (info.createOutputStream().release(), 44100.0, 2, 16, values, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    const auto wavId3 = folder.file ("id3.wav");
    ASSERT_TRUE (signals::writeFile (wavId3, audio, 44100.0));
    appendChunk (wavId3, "id3 ", id3, true);
    const auto aiffText = folder.file ("text.aiff");
    ASSERT_TRUE (signals::writeFile (aiffText, audio, 44100.0, signals::Format::aiff));
    // 0xe4 is "ä" as eight-bit text; these chunks carry no encoding mark.
    appendChunk (aiffText, "NAME", Bytes { 'N', 0xe4, 'h', 'e' }, false);
    appendChunk (aiffText, "AUTH", Bytes { 'A', 'u', 't', 'h', 'o', 'r' }, false);
    const auto aiffId3 = folder.file ("id3.aiff");
    ASSERT_TRUE (signals::writeFile (aiffId3, audio, 44100.0, signals::Format::aiff));
    appendChunk (aiffId3, "ID3 ", id3, false);

    struct Case
    {
        juce::File file;
        juce::String title, artist;
    };
    for (const auto& c : { Case { info, text ("Café"), "Writer" }, Case { wavId3, "From ID3", "Tagger" },
                           Case { aiffText, text ("Nähe"), "Author" }, Case { aiffId3, "From ID3", "Tagger" } })
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto [title, artist, length] = m.read (c.file);
        EXPECT_EQ (title, c.title);
        EXPECT_EQ (artist, c.artist);
        // The appended chunks must not be counted or played as audio.
        EXPECT_EQ (length, frames);
    }
}
