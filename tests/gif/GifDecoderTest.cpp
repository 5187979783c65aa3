#include "core/SafeImage.h"
#include "gif/GifDecoder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
void run (const juce::StringArray& command)
{
    const auto r = runTool (command);
    ASSERT_EQ (r.exitCode, 0) << command.joinIntoString (" ") << "\n" << r.output;
}

juce::String path (const juce::File& f) { return f.getFullPathName (); }

// A plain picture of one colour, with an optional rectangle of another (ImageMagick).
juce::File picture (const TempFolder& dir, const char* name, const char* size, const char* colour,
                    const char* rectColour = nullptr, const char* rect = nullptr)
{
    auto file = dir.file (name);
    juce::StringArray cmd{"convert", "-size", size, juce::String ("xc:") + colour};
    if (rectColour != nullptr)
        cmd.addArray ({"-fill", rectColour, "-draw", juce::String ("rectangle ") + rect});
    cmd.add (path (file));
    run (cmd);
    return file;
}

// ImageMagick's composed frames of a GIF, RGBA bytes per frame.
std::vector<juce::MemoryBlock> coalesced (const TempFolder& dir, const juce::File& gif, int w, int h)
{
    const auto raw = dir.file ("coalesced.rgba");
    run ({"convert", path (gif), "-coalesce", "-depth", "8", "rgba:" + path (raw)});
    juce::MemoryBlock all;
    raw.loadFileAsData (all);
    std::vector<juce::MemoryBlock> frames;
    const size_t frameBytes = (size_t) (w * h * 4);
    for (size_t at = 0; at + frameBytes <= all.getSize (); at += frameBytes)
        frames.emplace_back (static_cast<const char*> (all.getData ()) + at, frameBytes);
    return frames;
}

// Alpha everywhere, colour wherever the pixel is opaque.
void expectSamePixels (const juce::Image& image, const juce::MemoryBlock& rgba, int frame)
{
    const auto* p = static_cast<const juce::uint8*> (rgba.getData ());
    for (int y = 0; y < image.getHeight (); ++y)
        for (int x = 0; x < image.getWidth (); ++x, p += 4)
        {
            const auto c = image.getPixelAt (x, y);
            ASSERT_EQ (c.getAlpha (), p[3]) << "frame " << frame << " at " << x << "," << y;
            if (p[3] == 255)
            {
                ASSERT_EQ (c.getARGB () & 0xffffff, (juce::uint32) ((p[0] << 16) | (p[1] << 8) | p[2]))
                    << "frame " << frame << " at " << x << "," << y;
            }
        }
}

void expectSameFrames (const std::vector<media::Frame>& a, const std::vector<media::Frame>& b)
{
    ASSERT_EQ (a.size (), b.size ());
    for (size_t i = 0; i < a.size (); ++i)
    {
        ASSERT_EQ (a[i].delayMs, b[i].delayMs);
        ASSERT_EQ (a[i].image.getBounds (), b[i].image.getBounds ());
        for (int y = 0; y < a[i].image.getHeight (); ++y)
            for (int x = 0; x < a[i].image.getWidth (); ++x)
                ASSERT_EQ (a[i].image.getPixelAt (x, y).getARGB (), b[i].image.getPixelAt (x, y).getARGB ())
                    << "frame " << i << " at " << x << "," << y;
    }
}

size_t stillFrames (const juce::File& picture) { return safeimage::loadFile (picture).isValid () ? 1 : 0; }

// Delays as gifsicle reads them, in ms, with the decoder's rule: none or 0 is 100 ms.
std::vector<int> gifsicleDelays (const juce::File& gif)
{
    const auto r = runTool ({"gifsicle", "--info", path (gif)});
    std::vector<int> delays;
    for (const auto& line : juce::StringArray::fromLines (r.output))
    {
        if (line.trim ().startsWith ("+ image #"))
            delays.push_back (100);
        else if (line.contains ("delay ") && ! delays.empty ())
            if (const auto ms = juce::roundToInt (line.fromFirstOccurrenceOf ("delay ", false, false).getDoubleValue () * 1000.0); ms > 0)
                delays.back () = ms;
    }
    return delays;
}

// Four frames that exercise every disposal: a full 8x6 picture; a 4x3 patch at 3,2, partly
// transparent, cleared afterwards (disposal 2); a 3x3 patch at 1,1 undone afterwards
// (disposal 3); a 2x2 patch at the corner.
juce::File disposalGif (const TempFolder& dir, bool interlaced = false)
{
    const auto a = picture (dir, "a.gif", "8x6", "red", "yellow", "1,1 4,3");
    const auto b = picture (dir, "b.gif", "4x3", "blue", "#00ff00", "0,0 1,2");
    const auto c = picture (dir, "c.gif", "3x3", "white");
    const auto d = picture (dir, "d.gif", "2x2", "black");
    const auto out = dir.file (interlaced ? "disposal-interlaced.gif" : "disposal.gif");
    run ({"gifsicle", "--no-warnings", interlaced ? "--interlace" : "--no-interlace", "--logical-screen", "8x6",
          "--delay", "5", "--disposal", "none", "--position", "0,0", path (a),
          "--delay", "0", "--disposal", "background", "--transparent", "#00ff00", "--position", "3,2", path (b),
          "--no-transparent", "--disposal", "previous", "--position", "1,1", path (c),
          "--disposal", "none", "--position", "0,0", path (d), "-o", path (out)});
    return out;
}

// Builds a GIF from giflib's text form.
juce::File gifbuild (const TempFolder& dir, const char* name, const juce::String& text)
{
    const auto source = dir.file (juce::String (name) + ".txt");
    source.replaceWithText (text, false, false, "\n");
    const auto out = dir.file (name);
    const auto r = runTool ({"sh", "-c", "gifbuild '" + path (source) + "' > '" + path (out) + "'"});
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return out;
}

// gifbuild leaves the screen flags undefined unless every header line is given.
juce::String header (int w, int h)
{
    return "screen width " + juce::String (w) + "\nscreen height " + juce::String (h)
         + "\nscreen colors 2\nscreen background 0\npixel aspect byte 0\n\n";
}

// An image with a local map of the given colours ("255 000 000" ...), named a, b, c, d, and
// rows of the given letters.
juce::String imageBlock (int left, int top, const juce::StringArray& colours, const juce::StringArray& rows)
{
    juce::String t;
    t << "image # 1\nimage left " << left << "\nimage top " << top << "\nimage map\n";
    for (int i = 0; i < colours.size (); ++i)
        t << "\trgb " << colours[i] << " is " << juce::String::charToString ((juce::juce_wchar) ('a' + i)) << "\n";
    t << "end\nimage bits " << rows[0].length () << " by " << rows.size () << "\n" << rows.joinIntoString ("\n") << "\n\n";
    return t;
}

juce::String solidImage (int left, int top, int w, int h, const char* colour)
{
    juce::StringArray rows;
    for (int y = 0; y < h; ++y)
        rows.add (juce::String::repeatedString ("a", w));
    return imageBlock (left, top, {colour, "000 000 000"}, rows);
}

// Rewrites the local colour map of the n-th image (1-based): removed, or cut down to
// 2^(bits+1) colours while the image data keeps its indices.
void rewriteLocalMap (const juce::File& gif, int image, int bits)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (gif.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData ());
    int descriptors = 0;
    for (size_t i = 13; i + 10 < bytes.getSize (); ++i)
        if (b[i] == 0x2c && b[i + 1] == 0 && b[i + 3] == 0 && (b[i + 9] & 0x80) != 0 && ++descriptors == image)
        {
            const size_t mapBytes = 3u << ((b[i + 9] & 7) + 1);
            const size_t keptBytes = bits < 0 ? 0 : 3u << (bits + 1);
            b[i + 9] = (juce::uint8) (bits < 0 ? b[i + 9] & 0x78 : (b[i + 9] & 0xf8) | bits);
            bytes.removeSection (i + 10 + keptBytes, mapBytes - keptBytes);
            break;
        }
    ASSERT_EQ (descriptors, image);
    gif.replaceWithData (bytes.getData (), bytes.getSize ());
}

// A GIF of `count` 2x2 images on a screen of the given size.
juce::File manyImages (const TempFolder& dir, const char* name, int count, const char* screen = "2x2")
{
    const auto dot = dir.file ("dot.gif");
    if (! dot.existsAsFile ())
        run ({"convert", "-size", "2x2", "xc:red", path (dot)});
    juce::StringArray cmd{"gifsicle", "--no-warnings", "--logical-screen", screen};
    for (int i = 0; i < count; ++i)
        cmd.add (path (dot));
    const auto out = dir.file (name);
    cmd.addArray ({"-o", path (out)});
    run (cmd);
    return out;
}

juce::uint32 argbAt (const std::vector<media::Frame>& frames, size_t frame, int x, int y)
{
    return frames.at (frame).image.getPixelAt (x, y).getARGB ();
}

std::vector<media::Frame> fromMemory (const juce::File& file, int maxKept = media::maxGifImages)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return media::loadFrames (bytes.getData (), bytes.getSize (), maxKept);
}
} // namespace

// Every rule of the decoder on a fixture, checked against ImageMagick's composition and
// gifsicle's frame list where they read the file the same way; every file also decodes the
// same from memory.
TEST (GifDecoder, FixturesDecodeLikeImageMagickFromFileAndMemory)
{
    TempFolder dir;
    const auto red = picture (dir, "r.gif", "4x3", "red");
    const auto delays = dir.file ("delays.gif");
    run ({"gifsicle", "--delay", "5", path (red), "--delay", "0", path (red), "-o", path (delays)});

    const auto disposal = disposalGif (dir);
    const auto capital = dir.file ("SHOUT.GIF");
    ASSERT_TRUE (disposalGif (dir, true).copyFileTo (capital));

    // A picture tall enough for every pass of the interlace to hold rows.
    const auto tall = picture (dir, "tall.gif", "5x19", "red", "blue", "0,3 4,11");
    const auto tallInterlaced = dir.file ("tall-i.gif");
    run ({"gifsicle", "--interlace", path (tall), "-o", path (tallInterlaced)});

    const auto noControl = gifbuild (dir, "plain.gif", header (4, 3) + solidImage (0, 0, 4, 3, "255 000 000"));

    // No screen map; of three images with maps of their own the second loses its map.
    const auto mapless = gifbuild (dir, "maps.gif",
                                   header (4, 2) + solidImage (0, 0, 4, 2, "255 000 000")
                                       + solidImage (0, 0, 4, 2, "000 255 000") + solidImage (0, 0, 2, 2, "000 000 255"));
    rewriteLocalMap (mapless, 2, -1);

    // Indices 2 and 3 in an image whose map holds two colours.
    const auto pastMap = gifbuild (dir, "pastmap.gif",
                                   header (4, 1) + imageBlock (0, 0, {"255 000 000", "000 000 255", "000 255 000", "255 255 255"}, {"abcd"}));
    rewriteLocalMap (pastMap, 1, 0);

    // A 4x3 image at 2,1 on a 4x2 screen.
    const auto pastScreen = gifbuild (dir, "pastscreen.gif", header (4, 2) + solidImage (2, 1, 4, 3, "000 000 255"));

    const auto png = picture (dir, "still.png", "7x5", "blue");
    const auto jpeg = picture (dir, "still.jpg", "6x4", "white");
    const auto text = dir.file ("text.gif");
    text.replaceWithText ("GIF89a but nothing else");
    const auto truncated = dir.file ("cut.gif");
    juce::MemoryBlock whole;
    disposal.loadFileAsData (whole);
    truncated.replaceWithData (whole.getData (), whole.getSize () - 20);

    // An interlaced GIF with transparency that a Debian package ships (libtk8.6).
    const juce::File debian ("/usr/share/tcltk/tk8.6/images/tai-ku.gif");
    ASSERT_TRUE (debian.existsAsFile ()) << "install libtk8.6 (scripts/deps.sh with KAVRO_TEST_TOOLS=1)";

    struct Case
    {
        const char* name;
        juce::File file;
        size_t frames;
        std::optional<std::vector<int>> delays = std::nullopt; // unset: gifsicle's for a GIF, 0 for a still
        bool imageMagick = false;                              // every frame as convert -coalesce composes it
        std::function<void (const std::vector<media::Frame>&)> check = {};
    };
    const Case cases[] = {
        {"delays from the control block", delays, 2, std::vector<int>{50, 100}, true},
        {"no control block", noControl, 1, std::vector<int>{100}},
        {"disposal 2 and 3", disposal, 4, std::vector<int>{50, 100, 100, 100}, true,
         [] (const auto& f)
         {
             // The transparent part of the patch shows the picture below, the cleared patch
             // is transparent black, and the undone patch left the canvas as it was.
             EXPECT_EQ (argbAt (f, 1, 3, 2), 0xffffff00u);
             EXPECT_EQ (argbAt (f, 2, 5, 3), 0u);
             EXPECT_EQ (argbAt (f, 3, 2, 2), argbAt (f, 1, 2, 2));
         }},
        {"interlaced, named x.GIF", capital, 4, std::nullopt, true},
        {"interlaced through every pass", tallInterlaced, 1, std::nullopt, true},
        {"an image without any colour map is skipped", mapless, 2, std::vector<int>{100, 100}, false,
         [] (const auto& f)
         {
             EXPECT_EQ (argbAt (f, 0, 3, 1), 0xffff0000u);
             EXPECT_EQ (argbAt (f, 1, 0, 0), 0xff0000ffu);
             EXPECT_EQ (argbAt (f, 1, 3, 1), 0xffff0000u);
         }},
        {"indices past the map leave the canvas alone", pastMap, 1, std::vector<int>{100}, false,
         [] (const auto& f)
         {
             EXPECT_EQ (argbAt (f, 0, 0, 0), 0xffff0000u);
             EXPECT_EQ (argbAt (f, 0, 1, 0), 0xff0000ffu);
             EXPECT_EQ (argbAt (f, 0, 2, 0), 0u);
             EXPECT_EQ (argbAt (f, 0, 3, 0), 0u);
         }},
        {"an image reaching past the screen is clipped", pastScreen, 1, std::vector<int>{100}, false,
         [] (const auto& f)
         {
             EXPECT_EQ (f[0].image.getBounds (), juce::Rectangle<int> (0, 0, 4, 2));
             EXPECT_EQ (argbAt (f, 0, 1, 1), 0u);
             EXPECT_EQ (argbAt (f, 0, 2, 1), 0xff0000ffu);
             EXPECT_EQ (argbAt (f, 0, 3, 0), 0u);
         }},
        {"a Debian package's interlaced GIF", debian, 1, std::nullopt, true},
        // Stills come from the program's picture decoder: one frame whenever it reads them.
        {"PNG", png, stillFrames (png), std::nullopt, false,
         [] (const auto& f) { EXPECT_EQ (f[0].image.getBounds (), juce::Rectangle<int> (0, 0, 7, 5)); }},
        {"JPEG", jpeg, stillFrames (jpeg), std::nullopt, false,
         [] (const auto& f) { EXPECT_EQ (f[0].image.getBounds (), juce::Rectangle<int> (0, 0, 6, 4)); }},
        {"missing file", dir.file ("missing.gif"), 0},
        {"a folder", dir.get (), 0},
        {"only a signature", text, 0},
        {"truncated", truncated, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto frames = media::loadFrames (c.file);
        ASSERT_EQ (frames.size (), c.frames);
        if (frames.empty ())
        {
            EXPECT_TRUE (fromMemory (c.file).empty ());
            continue;
        }

        const auto isGif = c.file.hasFileExtension ("gif");
        const auto expectedDelays = c.delays ? *c.delays : isGif ? gifsicleDelays (c.file) : std::vector<int> (1, 0);
        std::vector<int> got;
        for (const auto& f : frames)
            got.push_back (f.delayMs);
        EXPECT_EQ (got, expectedDelays);

        if (c.imageMagick)
        {
            const auto reference = coalesced (dir, c.file, frames[0].image.getWidth (), frames[0].image.getHeight ());
            ASSERT_EQ (reference.size (), frames.size ());
            for (size_t i = 0; i < frames.size (); ++i)
                expectSamePixels (frames[i].image, reference[i], (int) i);
        }
        if (c.check)
            c.check (frames);

        expectSameFrames (fromMemory (c.file), frames);
    }

    // Interlaced and plain storage of the same pictures give the same frames.
    expectSameFrames (media::loadFrames (disposal), media::loadFrames (capital));
    expectSameFrames (media::loadFrames (tall), media::loadFrames (tallInterlaced));
}

// A file past a bound gives no frames at all, found out before any frame is made; a file at
// the bound decodes whole.
TEST (GifDecoder, BoundsRefuseWholeFilesBeforeAllocating)
{
    TempFolder dir;
    struct Case
    {
        const char* name;
        juce::File file;
        size_t frames;
    };
    const Case cases[] = {
        {"4097-pixel screen", gifbuild (dir, "wide.gif", header (4097, 2) + solidImage (0, 0, 2, 2, "255 000 000")), 0},
        {"4096-pixel screen", gifbuild (dir, "edge.gif", header (4096, 2) + solidImage (0, 0, 2, 2, "255 000 000")), 1},
        {"1001 images", manyImages (dir, "1001.gif", 1001), 0},
        {"1000 images", manyImages (dir, "1000.gif", 1000), 1000},
        // 4 MiB a frame: 64 frames are 256 MiB, the 65th passes it.
        {"65 frames of 4 MiB", manyImages (dir, "large.gif", 65, "1024x1024"), 0},
        {"64 frames of 4 MiB", manyImages (dir, "edge-large.gif", 64, "1024x1024"), 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::int64_t allocations = 0;
        {
            AllocationCounter counter;
            EXPECT_EQ (media::loadFrames (c.file).size (), c.frames);
            allocations = counter.allocations ();
        }
        if (c.frames == 0)
        {
            EXPECT_LT (allocations, 32);
            EXPECT_EQ (fromMemory (c.file).size (), 0u);
        }
    }
}

// A jog background named ".GIF" on a desktop whose character type pairs "i" with "İ" is still
// an animated GIF, not a still of its first frame.
TEST (GifDecoder, ACapitalGifIsAnimatedUnderATurkicCharacterType)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File ())
        GTEST_SKIP () << "no Turkish locale can be made here: " << whyNot;
    TempFolder dir;
    const auto capital = dir.file ("BACKGROUND.GIF");
    ASSERT_TRUE (disposalGif (dir).copyFileTo (capital));
    const auto asPlainCase = media::loadFrames (capital);
    ASSERT_EQ (asPlainCase.size (), 4u);
    for (const auto* locale : turkiclocales::names)
    {
        SCOPED_TRACE (locale);
        const turkiclocales::ScopedCharacterType type (locale);
        ASSERT_TRUE (type.isSet ());
        ASSERT_FALSE (juce::String (".GIF").equalsIgnoreCase (".gif")) << "the framework's comparison follows the character type";
        expectSameFrames (media::loadFrames (capital), asPlainCase);
    }
}

TEST (GifDecoder, MemoryInputKeepsTheFirstFramesAskedFor)
{
    TempFolder dir;
    const auto gif = manyImages (dir, "ten.gif", 10);
    EXPECT_EQ (fromMemory (gif, 3).size (), 3u);
    EXPECT_EQ (fromMemory (gif).size (), 10u);

    juce::MemoryBlock bytes;
    gif.loadFileAsData (bytes);
    EXPECT_EQ (media::gifFrameCount (bytes.getData (), bytes.getSize ()), 10);
    EXPECT_EQ (media::gifFrameCount (bytes.getData (), bytes.getSize () - 5), 0);
    EXPECT_EQ (media::gifFrameCount ("not a gif", 9), 0);
}
