/*
 * Checks that safeimage turns PNG and JPEG bytes into the right pixels and answers broken or
 * oversized input with an invalid image. Sources are drawn as gradients, encoded by JUCE's own
 * writers (turbojpeg for CMYK) and handed to the decoder as raw bytes. For the hostile cases the
 * encoded bytes are cut, flipped or given a false size in their header, so one well-formed picture
 * yields many broken ones. The last two tests start from files on disk instead.
 */
#include "core/SafeImage.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out of the stream, whose buffer goes away with it on return. PNG keeps the
// pixels exactly and JPEG does not, which decides how closely a test may compare them.
Bytes encode (const juce::Image& image, bool png)
{
    juce::MemoryOutputStream out;
    if (png)
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);
    const auto* p = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (p, p + out.getDataSize());
}

// Red grows with x and green with y, so swapped axes or channels show up as wrong colours. For
// ARGB the alpha stays between 40 and 239: at zero, premultiplying would wipe out the colour. At x
// = 36 of 37, red is 36 * 255 / 37 = 248 and alpha is 76.
juce::Image gradient (juce::Image::PixelFormat format, int w, int h)
{
    juce::Image image (format, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((std::uint8_t) (x * 255 / w), (std::uint8_t) (y * 255 / h), (std::uint8_t) 90,
                                                  format == juce::Image::ARGB ? (std::uint8_t) (40 + x % 200) : (std::uint8_t) 255));
    return image;
}

Bytes cmykJpeg (int w, int h, std::uint8_t c, std::uint8_t m, std::uint8_t yellow, std::uint8_t k)
{
    std::vector<unsigned char> inks ((std::size_t) (w * h * 4));
    for (std::size_t i = 0; i < inks.size(); i += 4)
    {
        inks[i] = c;
        inks[i + 1] = m;
        inks[i + 2] = yellow;
        inks[i + 3] = k;
    }
    auto* tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    // With a null buffer turbojpeg allocates the output itself, so tjFree has to release it. The
    // pitch of 0 stands for rows without padding, as inks is laid out. If compression fails, the
    // result is empty.
    if (tjCompress2 (tj, inks.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0) == 0)
        out.assign (jpeg, jpeg + size);
    tjFree (jpeg);
    tjDestroy (tj);
    return out;
}

// Expects a PNG of at least 33 bytes that starts with signature and header chunk: width sits at
// offset 16, height at 20, both big-endian. 20000 is 0x4e20 and is stored as 00 00 4e 20.
void setPngSize (Bytes& png, std::uint32_t w, std::uint32_t h)
{
    for (int i = 0; i < 4; ++i)
    {
        png[(std::size_t) (16 + i)] = (std::uint8_t) (w >> (24 - 8 * i));
        png[(std::size_t) (20 + i)] = (std::uint8_t) (h >> (24 - 8 * i));
    }
    // A correct checksum, so that only the size is wrong.
    const auto crc = (std::uint32_t) crc32 (0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[(std::size_t) (29 + i)] = (std::uint8_t) (crc >> (24 - 8 * i));
}

// Looks for the first frame header marker (ff c0 to ff c2) and overwrites the two 16-bit sizes in
// it, height before width. They follow two marker bytes, two length bytes and one precision byte,
// hence i + 5. 60000 is 0xea60 and is stored as ea 60. JPEG headers have no checksum to renew.
void setJpegSize (Bytes& jpeg, int w, int h)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] >= 0xc0 && jpeg[i + 1] <= 0xc2)
        {
            jpeg[i + 5] = (std::uint8_t) (h >> 8);
            jpeg[i + 6] = (std::uint8_t) h;
            jpeg[i + 7] = (std::uint8_t) (w >> 8);
            jpeg[i + 8] = (std::uint8_t) w;
            return;
        }
}
} // namespace

TEST (SafeImage, DecodesPngAndJpegAsTheFrameworkWroteThem)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        const auto source = gradient (format, 37, 21);
        const auto bytes = encode (source, true);
        const auto image = safeimage::decode (bytes.data(), bytes.size());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 37);
        EXPECT_EQ (image.getHeight(), 21);
        EXPECT_EQ (image.hasAlphaChannel(), format == juce::Image::ARGB);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x)
            {
                // Premultiplied on both sides: the same colour may round one step apart.
                const auto a = image.getPixelAt (x, y), b = source.getPixelAt (x, y);
                // Alpha itself is not premultiplied, so it has to match exactly.
                ASSERT_EQ (a.getAlpha(), b.getAlpha());
                ASSERT_NEAR (a.getRed(), b.getRed(), 3) << x << "," << y;
                ASSERT_NEAR (a.getGreen(), b.getGreen(), 3);
                ASSERT_NEAR (a.getBlue(), b.getBlue(), 3);
            }
    }

    const auto source = gradient (juce::Image::RGB, 64, 48);
    const auto jpeg = encode (source, false);
    const auto image = safeimage::decode (jpeg.data(), jpeg.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 64);
    EXPECT_EQ (image.getHeight(), 48);
    // JPEG is lossy, so one pixel is compared with a wide tolerance. At (50, 40) the source has
    // red 50 * 255 / 64 = 199 and green 40 * 255 / 48 = 212.
    EXPECT_NEAR (image.getPixelAt (50, 40).getRed(), source.getPixelAt (50, 40).getRed(), 12);
    EXPECT_NEAR (image.getPixelAt (50, 40).getGreen(), source.getPixelAt (50, 40).getGreen(), 12);
}

TEST (SafeImage, CmykJpegComesOutInScreenColours)
{
    // Print software stores inverted inks: full "cyan" ink 0, no black (255) is pure cyan.
    const auto jpeg = cmykJpeg (16, 16, 0, 255, 255, 255);
    const auto image = safeimage::decode (jpeg.data(), jpeg.size());
    ASSERT_TRUE (image.isValid());
    const auto c = image.getPixelAt (8, 8);
    EXPECT_LT (c.getRed(), 10);
    EXPECT_GT (c.getGreen(), 245);
    EXPECT_GT (c.getBlue(), 245);
}

TEST (SafeImage, ThumbnailScaleKeepsTheLongerSideAtLeastTheWish)
{
    const auto jpeg = encode (gradient (juce::Image::RGB, 1000, 600), false);
    const auto small = safeimage::decodeForSize (jpeg.data(), jpeg.size(), 256);
    ASSERT_TRUE (small.isValid());
    // The result may be larger than the wish but not smaller, and must be smaller than the
    // original.
    EXPECT_GE (small.getWidth(), 256);
    EXPECT_LT (small.getWidth(), 1000);
    // Multiplied crosswise to compare the ratio without rounding: 375 by 225 passes, as 375 * 600
    // and 225 * 1000 are both 225000.
    EXPECT_EQ (small.getWidth() * 600, small.getHeight() * 1000);

    const auto png = encode (gradient (juce::Image::RGB, 300, 200), true);
    EXPECT_EQ (safeimage::decodeForSize (png.data(), png.size(), 16).getWidth(), 300); // PNG has no cheap scales
}

TEST (SafeImage, HostilePicturesGiveAnInvalidImageOrAWholeOne)
{
    const auto png = encode (gradient (juce::Image::ARGB, 40, 30), true);
    const auto jpeg = encode (gradient (juce::Image::RGB, 120, 80), false);
    // The minimum keeps resize from padding a short input with zeros.
    const auto cut = [] (Bytes b, std::size_t size) {
        b.resize (std::min (size, b.size()));
        return b;
    };
    // XOR with a non-zero value is sure to change the byte; the index must lie inside the input.
    const auto flip = [] (Bytes b, std::size_t at) {
        b[at] ^= 0x5a;
        return b;
    };

    auto hugePng = png;
    setPngSize (hugePng, 20000, 20000);
    auto widePng = png;
    // 0x7fffffff is the largest width a PNG may state; at several bytes per pixel, one row no
    // longer fits 32-bit arithmetic.
    setPngSize (widePng, 0x7fffffff, 1);
    auto hugeJpeg = jpeg;
    setJpegSize (hugeJpeg, 60000, 60000);
    auto zeroJpeg = jpeg;
    setJpegSize (zeroJpeg, 0, 80);

    // "either" is for damage that a decoder may notice or may read past: the image can be invalid,
    // but if it is valid it must have an area.
    enum Expect { invalid, either };
    struct Case
    {
        const char* name;
        Bytes bytes;
        Expect expect;
    };
    const Case cases[] = {
        // The framework's PNG loader jumped into a frame that had returned on libpng errors.
        { "png cut in its data", cut (png, png.size() / 2), invalid },
        { "png cut in its header", cut (png, 30), invalid },
        { "png data damaged", flip (png, png.size() - 30), either },
        { "png 20000 x 20000", hugePng, invalid },
        { "png 2^31 wide", widePng, invalid },
        // The framework's JPEG loader carried on after libjpeg's fatal errors.
        { "jpeg cut in its data", cut (jpeg, jpeg.size() / 2), either },
        { "jpeg cut in its header", cut (jpeg, 40), invalid },
        { "jpeg 60000 x 60000", hugeJpeg, invalid },
        { "jpeg zero wide", zeroJpeg, invalid },
        { "jpeg tables damaged", flip (flip (jpeg, 25), 26), either },
        { "gif", Bytes { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0 }, invalid },
        { "nothing", Bytes(), invalid },
        { "garbage", Bytes (500, 0xff), invalid },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = safeimage::decode (c.bytes.data(), c.bytes.size());
        if (c.expect == invalid)
        {
            EXPECT_FALSE (image.isValid());
        }
        else if (image.isValid())
        {
            EXPECT_GT (image.getWidth() * image.getHeight(), 0);
        }
    }
    EXPECT_FALSE (safeimage::decode (nullptr, 100).isValid());

    // The pixel limit is the caller's.
    EXPECT_TRUE (safeimage::decode (png.data(), png.size(), 1200).isValid());
    // The picture has 40 * 30 = 1200 pixels, so a limit of exactly that passes and one less
    // refuses.
    EXPECT_FALSE (safeimage::decode (png.data(), png.size(), 1199).isValid());
}

TEST (SafeImage, LoadFileReadsPicturesAndRefusesWhatCannotBeOne)
{
    TempFolder folder;
    const auto png = encode (gradient (juce::Image::RGB, 20, 10), true);
    const auto good = folder.file ("good.png");
    good.replaceWithData (png.data(), png.size());
    EXPECT_EQ (safeimage::loadFile (good).getWidth(), 20);
    EXPECT_FALSE (safeimage::loadFile (folder.file ("missing.png")).isValid());

    // Larger than any picture within the limit could be: not even read.
    const auto big = folder.file ("big.png");
    big.replaceWithData (png.data(), png.size());
    {
        // Writing one byte at offset maxFileBytes (100) makes the file one byte larger than that
        // limit. The inner scope closes the stream, so the byte is on disk before loadFile looks.
        juce::FileOutputStream out (big);
        out.setPosition (safeimage::maxFileBytes (100));
        out.writeByte (0);
    }
    EXPECT_FALSE (safeimage::loadFile (big, 100).isValid());
}

// The results are ignored on purpose: the test is that decoding each fixture returns at all. A new
// file in the folder becomes a case without a change here.
TEST (SafeImage, FuzzFindingsStayFixed)
{
    const juce::File fixtures (KAVRO_CORE_FIXTURES "/image");
    for (const auto& file : fixtures.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        juce::ignoreUnused (safeimage::decode (bytes.getData(), bytes.getSize()));
        juce::ignoreUnused (safeimage::decodeForSize (bytes.getData(), bytes.getSize(), 64));
    }
}
