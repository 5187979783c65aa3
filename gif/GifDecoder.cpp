#include "gif/GifDecoder.h"

#include "core/SafeImage.h"

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace media
{
namespace
{
// Interlaced images store their rows in four passes: first row and row step of each pass.
constexpr std::array<int, 4> iOffset{0, 4, 2, 1};
constexpr std::array<int, 4> iJump{8, 8, 4, 2};

constexpr int defaultDelayMs = 100;

struct GifCloser
{
    void operator() (GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile (gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// giflib reads through this, so files and bytes in memory share one decoder and nothing is
// ever copied to a file first.
int readFromStream (GifFileType* gif, GifByteType* buffer, int length)
{
    return static_cast<juce::InputStream*> (gif->UserData)->read (buffer, (size_t) juce::jmax (0, length));
}

GifHandle openGif (juce::InputStream& stream)
{
    if (! stream.setPosition (0))
        return {};
    int error = 0;
    return GifHandle (DGifOpen (&stream, readFromStream, &error));
}

// The graphics control that applies to the next image only.
struct Control
{
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int disposal = DISPOSAL_UNSPECIFIED;
    int delayMs = defaultDelayMs;
};

bool readExtension (GifFileType* gif, Control& control)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension (gif, &code, &block) != GIF_OK)
        return false;

    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
    {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB ((size_t) block[0], block + 1, &gcb) == GIF_OK)
        {
            control.transparentIndex = gcb.TransparentColor;
            control.disposal = gcb.DisposalMode;
            control.delayMs = gcb.DelayTime > 0 ? gcb.DelayTime * 10 : defaultDelayMs;
        }
    }

    while (block != nullptr)
        if (DGifGetExtensionNext (gif, &block) != GIF_OK)
            return false;
    return true;
}

// Passes over an image's data without decoding it.
bool skipImageData (GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode (gif, &codeSize, &block) != GIF_OK)
        return false;
    while (block != nullptr)
        if (DGifGetCodeNext (gif, &block) != GIF_OK)
            return false;
    return true;
}

bool screenWithinBounds (const GifFileType* gif)
{
    return gif->SWidth >= 1 && gif->SHeight >= 1 && gif->SWidth <= maxPictureSide && gif->SHeight <= maxPictureSide;
}

// Whether the image just described draws and so yields a frame.
const ColorMapObject* drawableMap (const GifFileType* gif)
{
    const auto& desc = gif->Image;
    if (desc.Width < 1 || desc.Height < 1 || desc.Width > maxPictureSide || desc.Height > maxPictureSide)
        return nullptr;
    return desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
}

// What the handler of one image tells the record walk.
enum class Next
{
    carryOn,
    stop,  // enough read: the walk ends as if the file ended here
    refuse // the file is broken or breaks a bound
};

// Walks the records of a GIF: extensions set `control`, and each image description goes to
// `onImage`, which must read or skip the image's data. True when the walk reached the end or
// was stopped, false when the data is broken or an image was refused.
template <typename OnImage>
bool walkRecords (GifFileType* gif, Control& control, OnImage&& onImage)
{
    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif, &record) != GIF_OK)
            return false;
        if (record == TERMINATE_RECORD_TYPE)
            return true;
        if (record == EXTENSION_RECORD_TYPE)
        {
            if (! readExtension (gif, control))
                return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc (gif) != GIF_OK)
            return false;
        if (const auto next = onImage (); next != Next::carryOn)
            return next == Next::stop;
    }
}

// Walks the records without decoding any pixel: true when the file is whole and stays
// within the bounds, so the decode that follows never allocates for a file it would refuse.
// giflib keeps a record of every image it has read until the file is closed, so images that
// yield no frame count towards the limit too.
bool withinBounds (GifFileType* gif)
{
    if (! screenWithinBounds (gif))
        return false;

    const std::int64_t bytesPerFrame = (std::int64_t) gif->SWidth * gif->SHeight * 4;
    Control ignored;
    int images = 0;
    std::int64_t frameBytes = 0;
    return walkRecords (gif, ignored, [&]
    {
        if (++images > maxGifImages)
            return Next::refuse;
        if (drawableMap (gif) != nullptr && (frameBytes += bytesPerFrame) > maxGifFrameBytes)
            return Next::refuse;
        return skipImageData (gif) ? Next::carryOn : Next::refuse;
    });
}

// The image row that the k-th stored row of an image is.
struct RowOrder
{
    RowOrder (int heightIn, bool interlacedIn) : height (heightIn), interlaced (interlacedIn), row (interlacedIn ? -1 : 0) {}

    int next ()
    {
        if (! interlaced)
            return row++;
        while (pass < 4)
        {
            if (row < 0)
                row = iOffset[(size_t) pass];
            else
                row += iJump[(size_t) pass];
            if (row < height)
                return row;
            ++pass;
            row = -1;
        }
        return height; // more stored rows than the image has: nothing left to place
    }

    int height;
    bool interlaced;
    int row;
    int pass = 0;
};

// Decodes one image's rows straight onto the canvas; false when the data is broken.
bool drawImage (GifFileType* gif, const ColorMapObject& map, const Control& control, juce::Image& canvas)
{
    const auto& desc = gif->Image;
    const int w = desc.Width, h = desc.Height;

    std::array<juce::PixelARGB, 256> colours{};
    std::array<bool, 256> drawable{};
    for (int i = 0; i < map.ColorCount && i < 256; ++i)
    {
        const auto& c = map.Colors[i];
        colours[(size_t) i] = juce::PixelARGB (255, c.Red, c.Green, c.Blue);
        drawable[(size_t) i] = i != control.transparentIndex;
    }

    // Columns of the image that land on the canvas.
    const int firstColumn = juce::jmax (0, -desc.Left);
    const int endColumn = juce::jmin (w, canvas.getWidth () - desc.Left);

    juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);
    std::vector<GifPixelType> line ((size_t) w);
    RowOrder order (h, desc.Interlace);

    for (int stored = 0; stored < h; ++stored)
    {
        if (DGifGetLine (gif, line.data (), w) != GIF_OK)
            return false;

        const int y = desc.Top + order.next ();
        if (y < 0 || y >= canvas.getHeight () || firstColumn >= endColumn)
            continue;

        auto* out = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)) + desc.Left;
        for (int x = firstColumn; x < endColumn; ++x)
            if (const auto index = line[(size_t) x]; drawable[index])
                out[x] = colours[index];
    }
    return true;
}

void clearRectangle (juce::Image& canvas, const GifImageDesc& desc)
{
    const auto area = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height).getIntersection (canvas.getBounds ());
    if (! area.isEmpty ())
        canvas.clear (area);
}

// Receives each composed canvas and its delay; returns false to stop decoding early.
using FrameSink = std::function<bool (const juce::Image& canvas, int delayMs)>;

// Composes every frame of a GIF that passed withinBounds; false when the data is broken.
bool decodeGif (GifFileType* gif, const FrameSink& onFrame)
{
    juce::Image canvas (juce::Image::ARGB, gif->SWidth, gif->SHeight, true, juce::SoftwareImageType ());
    juce::Image saved;
    Control control;

    return walkRecords (gif, control, [&]
    {
        const auto desc = gif->Image;
        const auto thisControl = std::exchange (control, Control{});

        // Images without colours or beyond any sensible size draw nothing and yield no frame.
        const auto* map = drawableMap (gif);
        if (map == nullptr)
            return skipImageData (gif) ? Next::carryOn : Next::refuse;

        if (thisControl.disposal == DISPOSE_PREVIOUS)
            saved = canvas.createCopy ();

        const auto onCanvas = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height).intersects (canvas.getBounds ());
        if (! (onCanvas ? drawImage (gif, *map, thisControl, canvas) : skipImageData (gif)))
            return Next::refuse;

        if (! onFrame (canvas, thisControl.delayMs))
            return Next::stop;

        if (thisControl.disposal == DISPOSE_BACKGROUND)
            clearRectangle (canvas, desc);
        else if (thisControl.disposal == DISPOSE_PREVIOUS && saved.isValid ())
            canvas = saved.createCopy ();
        return Next::carryOn;
    });
}

// Checks the whole GIF against the bounds, then decodes it; false when it is no GIF, is
// broken or breaks a bound.
bool readGif (juce::InputStream& stream, const FrameSink& onFrame)
{
    if (auto scan = openGif (stream); scan == nullptr || ! withinBounds (scan.get ()))
        return false;
    auto gif = openGif (stream);
    return gif != nullptr && decodeGif (gif.get (), onFrame);
}

std::vector<Frame> loadGifGiflib (juce::InputStream& stream, int maxKept)
{
    std::vector<Frame> frames;
    const auto keep = [&] (const juce::Image& canvas, int delayMs)
    {
        frames.push_back ({canvas.createCopy (), delayMs});
        return (int) frames.size () < maxKept;
    };
    if (maxKept < 1 || ! readGif (stream, keep))
        return {};
    return frames;
}

// A still picture goes through the bounded reader, so it can be no larger than a GIF screen.
std::vector<Frame> stillFrame (const juce::Image& still)
{
    if (! still.isValid ())
        return {};
    return {Frame{still, 0}};
}

constexpr std::int64_t maxStillPixels = (std::int64_t) maxPictureSide * maxPictureSide;
} // namespace

std::vector<Frame> loadFrames (const juce::File& file)
{
    if (! file.existsAsFile ())
        return {};

    if (file.getFileExtension ().equalsIgnoreCase (".gif"))
        if (juce::FileInputStream stream (file); stream.openedOk ())
            if (auto frames = loadGifGiflib (stream, maxGifImages); ! frames.empty ())
                return frames;

    return stillFrame (safeimage::loadFile (file, maxStillPixels));
}

std::vector<Frame> loadFrames (const void* data, std::size_t size, int maxKept)
{
    if (data == nullptr || size == 0)
        return {};

    juce::MemoryInputStream stream (data, size, false);
    if (auto frames = loadGifGiflib (stream, maxKept); ! frames.empty ())
        return frames;

    return stillFrame (safeimage::decode (data, size, maxStillPixels));
}

int gifFrameCount (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return 0;
    juce::MemoryInputStream stream (data, size, false);
    int count = 0;
    return readGif (stream, [&count] (const juce::Image&, int) { return ++count > 0; }) ? count : 0;
}
} // namespace media
