/*
 * Builds small ID3, FLAC and MP4 files byte by byte, writes them to a temporary folder and checks
 * which embedded picture the reader returns. Image bytes are wrapped from the inside out, first as
 * a picture frame, block or atom and then as a tag or file. Each picture has one solid colour, so
 * the colour at the centre tells which of several candidates was chosen. Further tests cover
 * damaged input, thumbnail sizes and files tagged by outside programs.
 */
#include "library/CoverArtReader.h"
#include "tests/library/PictureBytes.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace picturebytes;

Bytes pictureBytes (juce::Colour colour, int w = 16, int h = 12, bool png = true) { return solid (colour, w, h, png); }

// Body of an ID3 picture frame: text encoding 0, the zero-terminated MIME type, the picture type,
// a zero-terminated description and the image. Picture type 3 is the front cover.
Bytes apic (int pictureType, const Bytes& data, const char* mime = "image/png")
{
    Bytes f { 0 };
    append (f, mime);
    f.push_back (0);
    f.push_back ((std::uint8_t) pictureType);
    append (f, "cover");
    f.push_back (0);
    append (f, data);
    return f;
}

// A claimedLength other than 0 replaces only the picture length inside the block, while the length
// in the block header stays true. That makes a block whose two lengths contradict each other.
Bytes flacPictureBlock (int pictureType, const Bytes& data, bool last, std::uint32_t claimedLength = 0)
{
    Bytes block;
    appendBE32 (block, (std::uint32_t) pictureType);
    appendBE32 (block, 9);
    append (block, "image/png");
    appendBE32 (block, 0);
    // Width, height, colour depth and palette size stay zero, so a reader has to take the real
    // size from the image itself.
    for (int i = 0; i < 4; ++i)
        appendBE32 (block, 0);
    appendBE32 (block, claimedLength != 0 ? claimedLength : (std::uint32_t) data.size());
    append (block, data);
    // Block type 6 is a picture and the top bit marks the last metadata block, so a last picture
    // starts with 0x86. A 24-bit big-endian length follows.
    Bytes b { (std::uint8_t) ((last ? 0x80 : 0) | 6) };
    b.push_back ((std::uint8_t) (block.size() >> 16));
    b.push_back ((std::uint8_t) (block.size() >> 8));
    b.push_back ((std::uint8_t) block.size());
    append (b, block);
    return b;
}

// The STREAMINFO header says that more blocks follow, so the caller must pass at least one and set
// the last flag on the final one.
Bytes flacFile (const Bytes& pictureBlocks)
{
    Bytes f;
    append (f, "fLaC");
    f.insert (f.end(), { 0x00, 0x00, 0x00, 34 }); // STREAMINFO, not last
    f.resize (f.size() + 34, 0);
    append (f, pictureBlocks);
    return f;
}

Bytes atom (const char* type, const Bytes& contents)
{
    Bytes a;
    // The size counts its own 8 header bytes: contents of 8 bytes give an atom of 16.
    appendBE32 (a, (std::uint32_t) (8 + contents.size()));
    append (a, type);
    append (a, contents);
    return a;
}

// Nests the cover as moov, udta, meta, ilst, covr, data. With underIlst false the same covr atom
// lies under "free", where it is intact but not on the path that makes it a cover.
Bytes mp4WithCover (const Bytes& image, bool underIlst = true)
{
    // Four bytes of type indicator and four of locale come before the image in a data atom. The
    // indicator says JPEG whatever image is passed.
    Bytes data (8, 0);
    data[3] = 13; // type indicator: JPEG
    append (data, image);
    Bytes covr = atom ("covr", atom ("data", data));
    Bytes meta (4, 0); // version and flags
    append (meta, underIlst ? atom ("ilst", covr) : atom ("free", covr));
    // This atom is exactly 16 bytes long, so moov starts at offset 16. The oversized atom test
    // patches that offset.
    Bytes f = atom ("ftyp", { 'M', '4', 'A', ' ', 0, 0, 0, 0 });
    append (f, atom ("moov", atom ("udta", atom ("meta", meta))));
    return f;
}

juce::File writeBytes (const TempFolder& dir, const juce::String& name, const Bytes& b)
{
    auto f = dir.file (name);
    f.replaceWithData (b.data(), b.size());
    return f;
}

// The tolerance of 12 per channel allows for JPEG loss. An invalid image counts as a mismatch, so
// a missing cover fails the check instead of being sampled.
bool isColour (const juce::Image& image, juce::Colour expected)
{
    if (! image.isValid())
        return false;
    const auto c = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    return std::abs (c.getRed() - expected.getRed()) < 12 && std::abs (c.getGreen() - expected.getGreen()) < 12
           && std::abs (c.getBlue() - expected.getBlue()) < 12;
}

// Any two of these differ by at least 144 in some channel, far beyond the tolerance of isColour,
// so one can't pass for another.
const auto red = juce::Colour (0xffd02020);
const auto blue = juce::Colour (0xff2040d0);
const auto green = juce::Colour (0xff20c040);
} // namespace

TEST (CoverArtReader, Id3PrefersFrontCoverAndSkipsLinks)
{
    TempFolder dir;
    struct Case
    {
        const char* name;
        Bytes frames;
        juce::Colour expected;
    };
    // A whole front cover followed by a frame with an illegal identifier and an absurd size: what
    // was read before the damage has to survive it.
    Bytes damaged = frame (3, "APIC", apic (3, pictureBytes (blue)));
    append (damaged, Bytes { 'A', 'P', 0x01, 'C', 0xff, 0xff, 0xff, 0xff, 0, 0 });

    // The red picture has type 0 and comes first, so taking the first picture found would fail
    // here.
    Bytes twoPictures = frame (3, "APIC", apic (0, pictureBytes (red)));
    append (twoPictures, frame (3, "TIT2", Bytes { 0, 'x' }));
    append (twoPictures, frame (3, "APIC", apic (3, pictureBytes (blue))));

    // The MIME type "-->" means that the data is a link and not an image. Although this frame
    // claims to be the front cover, the reader must move on to the green picture of type 4.
    Bytes link = frame (3, "APIC", apic (3, Bytes (16, 'u'), "-->"));
    append (link, frame (3, "APIC", apic (4, pictureBytes (green))));

    const Case cases[] = {
        { "later front cover wins", twoPictures, blue },
        { "front cover before damage", damaged, blue },
        { "link frame skipped", link, green },
    };
    for (const auto& c : cases)
    {
        auto f = writeBytes (dir, "t.mp3", id3Tag (3, c.frames));
        EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (f), c.expected)) << c.name;
    }
}

TEST (CoverArtReader, Id3UnsynchronisationAndDataLengthIndicator)
{
    TempFolder dir;
    // A JPEG is full of 0xff bytes: unsynchronising it inserts zeros the reader must drop.
    const Bytes jpeg = pictureBytes (blue, 20, 10, false);
    // The frame is built first and unsynchronised afterwards, so its size counts the bytes before
    // the zeros were inserted. Flag 0x80 in the tag header announces this.
    auto v3 = writeBytes (dir, "v3.mp3", id3Tag (3, unsynchronised (frame (3, "APIC", apic (3, jpeg))), 0x80));
    EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (v3), blue));

    Bytes withIndicator;
    // In version 2.4 the frame flag 0x01 puts a four-byte length before the body. The fixed 1234
    // is not worked out from the data, so the reader has to skip the field without relying on it.
    appendBE32 (withIndicator, 1234);
    append (withIndicator, apic (3, pictureBytes (green)));
    auto v4 = writeBytes (dir, "v4.mp3", id3Tag (4, frame (4, "APIC", withIndicator, 0x01)));
    EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (v4), green));
}

TEST (CoverArtReader, FlacPictureBlocks)
{
    TempFolder dir;
    const Bytes picture = pictureBytes (red);

    // An ID3 tag in front of "fLaC" must be stepped over. It holds only a title, so the red
    // picture can come from nowhere but the FLAC block.
    Bytes taggedFlac = id3Tag (3, frame (3, "TIT2", Bytes { 0, 'x' }));
    append (taggedFlac, flacFile (flacPictureBlock (3, picture, true)));
    EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (writeBytes (dir, "a.flac", taggedFlac)), red));

    Bytes twoBlocks = flacPictureBlock (0, pictureBytes (green), false);
    append (twoBlocks, flacPictureBlock (3, picture, true));
    EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (writeBytes (dir, "b.flac", flacFile (twoBlocks))), red));

    // The picture claims 100 bytes more than its block holds. The reader must give no image rather
    // than read past the end.
    auto lying = flacFile (flacPictureBlock (3, picture, true, (std::uint32_t) picture.size() + 100));
    EXPECT_FALSE (CoverArtReader::readEmbeddedCover (writeBytes (dir, "c.flac", lying)).isValid());
}

TEST (CoverArtReader, Mp4CoverOnlyOnItsPath)
{
    TempFolder dir;
    const Bytes jpeg = pictureBytes (green, 16, 16, false);
    EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (writeBytes (dir, "a.m4a", mp4WithCover (jpeg))), green));
    EXPECT_FALSE (CoverArtReader::readEmbeddedCover (writeBytes (dir, "b.m4a", mp4WithCover (jpeg, false))).isValid());
}

TEST (CoverArtReader, HostileAndOversizedPicturesAreSkipped)
{
    TempFolder dir;
    Bytes hugePng = pictureBytes (red);
    const std::uint8_t size[] = { 0, 0, 0x4e, 0x20 }; // 20000
    // In a PNG the width lies at offset 16 and the height at 20, after the 8-byte signature and
    // the length and type of the first chunk. 20000 by 20000 is 400 million pixels, about 1.6 GB
    // at four bytes each.
    std::memcpy (hugePng.data() + 16, size, 4);
    std::memcpy (hugePng.data() + 20, size, 4);

    Bytes sidesOverflow = pictureBytes (red); // sides whose product leaves 64 bits
    // The product is about 1.39e19, above the signed 64-bit limit of about 9.22e18. Wrapped to a
    // negative number it would slip under a check for too many pixels.
    const std::uint8_t wide[] = { 0xff, 0xff, 0xff, 0x00 }, tall[] = { 0xc1, 0x00, 0x0f, 0xff };
    std::memcpy (sidesOverflow.data() + 16, wide, 4);
    std::memcpy (sidesOverflow.data() + 20, tall, 4);

    Bytes truncatedJpeg = pictureBytes (blue, 64, 64, false);
    truncatedJpeg.resize (truncatedJpeg.size() / 3);

    Bytes bmpLike (64, 0x42); // a format whose size cannot be probed from its header

    Bytes lyingTag = id3Tag (3, frame (3, "APIC", apic (3, pictureBytes (red))));
    // The header keeps the old length, so the reader has to limit the tag to the bytes that exist
    // instead of rejecting it.
    lyingTag.resize (lyingTag.size() - 40); // the tag says it is longer than the file

    Bytes hugeAtom = mp4WithCover (pictureBytes (green, 8, 8, false));
    hugeAtom[hugeAtom.size() - 1] ^= 0x5a;
    const std::uint8_t bigSize[] = { 0x7f, 0xff, 0xff, 0xff };
    std::memcpy (hugeAtom.data() + 16, bigSize, 4); // moov claims 2 GiB

    // In garbage.flac the byte 0x86 opens a last picture block that claims 16777215 bytes, of
    // which three follow.
    const std::pair<const char*, Bytes> files[] = {
        { "huge.mp3", id3Tag (3, frame (3, "APIC", apic (3, hugePng))) },
        { "sides-overflow.m4a", mp4WithCover (sidesOverflow) },
        { "truncated.mp3", id3Tag (3, frame (3, "APIC", apic (3, truncatedJpeg, "image/jpeg"))) },
        { "unprobed.mp3", id3Tag (3, frame (3, "APIC", apic (3, bmpLike, "image/bmp"))) },
        { "lying.mp3", lyingTag },
        { "huge-atom.m4a", hugeAtom },
        { "empty.mp3", {} },
        { "garbage.flac", Bytes { 'f', 'L', 'a', 'C', 0x86, 0xff, 0xff, 0xff, 1, 2, 3 } },
    };
    for (const auto& [name, bytes] : files)
    {
        const auto image = CoverArtReader::readEmbeddedCover (writeBytes (dir, name, bytes));
        // For truncated.mp3 nothing is asserted about the image, since a decoder may return a
        // partial picture or none. The call only has to return.
        if (juce::String (name) == "lying.mp3")
        {
            EXPECT_TRUE (isColour (image, red)) << name; // the frame itself is whole
        }
        else if (juce::String (name) != "truncated.mp3")
        {
            EXPECT_FALSE (image.isValid()) << name;
        }
    }
    EXPECT_FALSE (CoverArtReader::readEmbeddedCover (dir.file ("missing.mp3")).isValid());
}

TEST (CoverArtReader, ThumbnailKeepsAspectAndNeverGrows)
{
    struct Case { int w, h, expectedW, expectedH; };
    // The longer side is brought down to 256: 1000 by 500 becomes 256 by 128. 200 by 100 already
    // fits and stays. For 3 by 2000 the width would be 0.384, so it is held at 1.
    for (const auto& c : { Case { 1000, 500, 256, 128 }, Case { 200, 100, 200, 100 }, Case { 3, 2000, 1, 256 } })
    {
        juce::Image image (juce::Image::ARGB, c.w, c.h, true);
        const auto block = CoverArtReader::createJpegThumbnail (image, 256);
        const auto thumb = juce::ImageFileFormat::loadFrom (block.getData(), block.getSize());
        ASSERT_TRUE (thumb.isValid());
        EXPECT_EQ (thumb.getWidth(), c.expectedW);
        EXPECT_EQ (thumb.getHeight(), c.expectedH);
    }
    // An invalid image and a size limit of zero both give an empty block.
    EXPECT_EQ (CoverArtReader::createJpegThumbnail ({}, 256).getSize(), 0u);
    EXPECT_EQ (CoverArtReader::createJpegThumbnail (juce::Image (juce::Image::RGB, 4, 4, true), 0).getSize(), 0u);
}

// Checks the reader against files that the helpers above did not build. Each part runs only if its
// programs are installed; without them the test passes with nothing compared.
TEST (CoverArtReader, PicturesWrittenByOutsideTools)
{
    TempFolder dir;
    auto picture = dir.file ("cover.png");
    const auto png = pictureBytes (blue, 32, 32);
    picture.replaceWithData (png.data(), png.size());
    const auto audio = signals::sine (440.0, 44100.0, 4410);

    if (signals::haveProgram ("metaflac"))
    {
        auto flac = dir.file ("tool.flac");
        ASSERT_TRUE (signals::writeFile (flac, audio, 44100.0, signals::Format::flac));
        ASSERT_EQ (signals::run ("metaflac --import-picture-from='" + picture.getFullPathName() + "' '" + flac.getFullPathName() + "'"), 0);
        EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (flac), blue));
    }
    if (signals::haveProgram ("eyeD3") && signals::haveProgram ("lame"))
    {
        auto wav = dir.file ("tool.wav");
        auto mp3 = dir.file ("tool.mp3");
        ASSERT_TRUE (signals::writeFile (wav, audio, 44100.0));
        ASSERT_EQ (signals::run ("lame --quiet '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);
        // Both rounds retag the same MP3, so the second one converts a file that already carries
        // the cover from the first.
        for (const char* version : { "--to-v2.3", "--to-v2.4" })
        {
            ASSERT_EQ (signals::run (juce::String ("eyeD3 --quiet ") + version + " --add-image '" + picture.getFullPathName()
                                     + ":FRONT_COVER' '" + mp3.getFullPathName() + "' >/dev/null 2>&1"),
                       0);
            EXPECT_TRUE (isColour (CoverArtReader::readEmbeddedCover (mp3), blue)) << version;
        }
    }
}
