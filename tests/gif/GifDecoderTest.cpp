#include "gif/GifDecoder.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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
        for (int y = 0; y < a[i].image.getHeight (); ++y)
            for (int x = 0; x < a[i].image.getWidth (); ++x)
                ASSERT_EQ (a[i].image.getPixelAt (x, y).getARGB (), b[i].image.getPixelAt (x, y).getARGB ())
                    << "frame " << i << " at " << x << "," << y;
    }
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

juce::String imageBlock (int left, int top, int w, int h, const char* mapColour)
{
    juce::String t;
    t << "image # 1\nimage left " << left << "\nimage top " << top << "\n";
    t << "image map\n\trgb " << mapColour << " is a\n\trgb 000 000 000 is b\nend\n";
    t << "image bits " << w << " by " << h << "\n";
    for (int y = 0; y < h; ++y)
        t << juce::String::repeatedString ("a", w) << "\n";
    return t << "\n";
}
} // namespace

TEST (GifDecoder, DelaysComeFromTheControlBlockOrDefaultTo100Ms)
{
    TempFolder dir;
    const auto red = picture (dir, "r.gif", "4x3", "red");
    const auto anim = dir.file ("delays.gif");
    run ({"gifsicle", "--delay", "5", path (red), "--delay", "0", path (red), "-o", path (anim)});

    const auto noControl = gifbuild (dir, "plain.gif",
                                     header (4, 3) + imageBlock (0, 0, 4, 3, "255 000 000"));

    struct Case
    {
        juce::File file;
        std::vector<int> delays;
    };
    for (const auto& c : {Case{anim, {50, 100}}, Case{noControl, {100}}})
    {
        const auto frames = media::loadFrames (c.file);
        ASSERT_EQ (frames.size (), c.delays.size ()) << c.file.getFileName ();
        for (size_t i = 0; i < frames.size (); ++i)
        {
            EXPECT_EQ (frames[i].delayMs, c.delays[i]);
            EXPECT_EQ (frames[i].image.getBounds (), juce::Rectangle<int> (0, 0, 4, 3));
            EXPECT_EQ (frames[i].image.getPixelAt (2, 1).getARGB (), 0xffff0000u);
        }
    }
}

TEST (GifDecoder, DisposalsComposeLikeImageMagick)
{
    TempFolder dir;
    const auto gif = disposalGif (dir);
    const auto frames = media::loadFrames (gif);
    const auto reference = coalesced (dir, gif, 8, 6);
    ASSERT_EQ (frames.size (), 4u);
    ASSERT_EQ (reference.size (), 4u);
    for (size_t i = 0; i < frames.size (); ++i)
        expectSamePixels (frames[i].image, reference[i], (int) i);

    // The transparent part of the patch shows the picture below, the cleared patch is
    // transparent black, and the undone patch left the canvas as it was.
    EXPECT_EQ (frames[1].image.getPixelAt (3, 2).getARGB (), 0xffffff00u);
    EXPECT_EQ (frames[2].image.getPixelAt (5, 3).getARGB (), 0u);
    EXPECT_EQ (frames[3].image.getPixelAt (2, 2).getARGB (), frames[1].image.getPixelAt (2, 2).getARGB ());
}

TEST (GifDecoder, InterlacedEqualsPlainAndCapitalExtensionIsAGif)
{
    TempFolder dir;
    const auto plain = media::loadFrames (disposalGif (dir, false));
    const auto interlacedFile = disposalGif (dir, true);
    const auto capital = dir.file ("SHOUT.GIF");
    ASSERT_TRUE (interlacedFile.copyFileTo (capital));

    // A picture tall enough for every pass of the interlace to hold rows.
    const auto tall = picture (dir, "tall.gif", "5x19", "red", "blue", "0,3 4,11");
    const auto tallInterlaced = dir.file ("tall-i.gif");
    run ({"gifsicle", "--interlace", path (tall), "-o", path (tallInterlaced)});

    expectSameFrames (plain, media::loadFrames (capital));
    expectSameFrames (media::loadFrames (tall), media::loadFrames (tallInterlaced));
}

TEST (GifDecoder, ImageWithoutAnyColourMapIsSkipped)
{
    TempFolder dir;
    // No screen map; three images with maps of their own, then the second one's map is cut
    // out of the file (gifbuild refuses to write an image without colours).
    auto gif = gifbuild (dir, "maps.gif",
                         header (4, 2) + imageBlock (0, 0, 4, 2, "255 000 000")
                             + imageBlock (0, 0, 4, 2, "000 255 000") + imageBlock (0, 0, 2, 2, "000 000 255"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (gif.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData ());
    int descriptors = 0;
    for (size_t i = 13; i + 10 < bytes.getSize (); ++i)
        if (b[i] == 0x2c && b[i + 1] == 0 && b[i + 3] == 0 && (b[i + 9] & 0x80) != 0 && ++descriptors == 2)
        {
            const size_t mapBytes = 3u << ((b[i + 9] & 7) + 1);
            b[i + 9] &= 0x78;
            bytes.removeSection (i + 10, mapBytes);
            break;
        }
    ASSERT_EQ (descriptors, 2);
    gif.replaceWithData (bytes.getData (), bytes.getSize ());

    const auto frames = media::loadFrames (gif);
    ASSERT_EQ (frames.size (), 2u);
    EXPECT_EQ (frames[0].image.getPixelAt (3, 1).getARGB (), 0xffff0000u);
    EXPECT_EQ (frames[1].image.getPixelAt (0, 0).getARGB (), 0xff0000ffu);
    EXPECT_EQ (frames[1].image.getPixelAt (3, 1).getARGB (), 0xffff0000u);
}

TEST (GifDecoder, OversizedScreensAreRefusedAndLongAnimationsStopAt1000Frames)
{
    TempFolder dir;
    const auto wide = gifbuild (dir, "wide.gif", header (4097, 2) + imageBlock (0, 0, 2, 2, "255 000 000"));
    const auto edge = gifbuild (dir, "edge.gif", header (4096, 2) + imageBlock (0, 0, 2, 2, "255 000 000"));
    EXPECT_TRUE (media::loadFrames (wide).empty ());
    EXPECT_EQ (media::loadFrames (edge).size (), 1u);

    const auto dot = picture (dir, "dot.gif", "2x2", "red");
    juce::StringArray cmd{"gifsicle", "--no-warnings"};
    for (int i = 0; i < 1005; ++i)
        cmd.add (path (dot));
    const auto many = dir.file ("many.gif");
    cmd.addArray ({"-o", path (many)});
    run (cmd);
    EXPECT_EQ (media::loadFrames (many).size (), 1000u);

    // 4 MiB a frame: the 65th would pass 256 MiB.
    juce::StringArray big{"gifsicle", "--no-warnings", "--logical-screen", "1024x1024"};
    for (int i = 0; i < 70; ++i)
        big.add (path (dot));
    const auto large = dir.file ("large.gif");
    big.addArray ({"-o", path (large)});
    run (big);
    EXPECT_EQ (media::loadFrames (large).size (), 64u);
}

TEST (GifDecoder, MissingBrokenAndForeignFilesGiveNoFrames)
{
    TempFolder dir;
    const auto text = dir.file ("text.gif");
    text.replaceWithText ("GIF89a but nothing else");
    const auto truncated = dir.file ("cut.gif");
    juce::MemoryBlock whole;
    disposalGif (dir).loadFileAsData (whole);
    truncated.replaceWithData (whole.getData (), whole.getSize () - 20);

    for (const auto& f : {dir.file ("missing.gif"), text, truncated, dir.get ()})
        EXPECT_TRUE (media::loadFrames (f).empty ()) << f.getFileName ();
}

TEST (GifDecoder, StillPictureIsOneFrameWithoutDelay)
{
    TempFolder dir;
    const auto png = picture (dir, "still.png", "7x5", "blue");
    const auto frames = media::loadFrames (png);
    ASSERT_EQ (frames.size (), 1u);
    EXPECT_EQ (frames[0].delayMs, 0);
    EXPECT_EQ (frames[0].image.getBounds (), juce::Rectangle<int> (0, 0, 7, 5));
}
