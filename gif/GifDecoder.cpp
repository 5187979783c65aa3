#include "gif/GifDecoder.h"

#include "core/AsciiCase.h"
#include "core/SafeImage.h"
#include "gif/FrameArena.h"
#include "gif/GifLzwDecoder.h"

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// What a walk over the records without decoding any pixel found: the screen's size and how
// many frames the images will give.
struct Scan
{
    int width = 0, height = 0, frames = 0;
};

// Walks the records without decoding any pixel: the scan when the file is whole and stays
// within the bounds, so the decode that follows never allocates for a file it would refuse.
// giflib keeps a record of every image it has read until the file is closed, so images that
// yield no frame count towards the limit too.
std::optional<Scan> scanWithinBounds (GifFileType* gif)
{
    if (! screenWithinBounds (gif))
        return {};

    const std::int64_t bytesPerFrame = (std::int64_t) gif->SWidth * gif->SHeight * 4;
    Control ignored;
    Scan scan { gif->SWidth, gif->SHeight, 0 };
    int images = 0;
    const auto whole = walkRecords (gif, ignored, [&]
    {
        if (++images > maxGifImages)
            return Next::refuse;
        if (drawableMap (gif) != nullptr && (std::int64_t) ++scan.frames * bytesPerFrame > maxGifFrameBytes)
            return Next::refuse;
        return skipImageData (gif) ? Next::carryOn : Next::refuse;
    });
    if (! whole)
        return {};
    return scan;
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

// The colours of an image's map as pixels, and whether the image leaves any pixel as it was.
struct Palette
{
    Palette (const ColorMapObject& map, int transparentIndex)
    {
        for (int i = 0; i < map.ColorCount && i < 256; ++i)
        {
            const auto& c = map.Colors[i];
            colours[(size_t) i] = juce::PixelARGB (255, c.Red, c.Green, c.Blue);
            drawable[(size_t) i] = i != transparentIndex;
        }
        // An index past the map leaves its pixel as it was, like the transparent one.
        seeThrough = map.ColorCount < 256 || (transparentIndex >= 0 && transparentIndex < 256);
    }

    std::array<juce::PixelARGB, 256> colours{};
    std::array<bool, 256> drawable{};
    bool seeThrough = false;
};

// Expands an image's colour indices, all rows in the order stored; false when the data is
// broken. Reads the image's data to its end either way.
bool readIndices (GifFileType* gif, GifLzwDecoder& lzw, std::vector<std::uint8_t>& indices)
{
    const auto& desc = gif->Image;
    indices.resize ((size_t) desc.Width * (size_t) desc.Height);

    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode (gif, &codeSize, &block) != GIF_OK)
        return false;
    bool whole = lzw.start (codeSize, indices.data (), indices.size ());
    while (block != nullptr)
    {
        if (whole)
            whole = lzw.feed (block + 1, block[0]);
        if (DGifGetCodeNext (gif, &block) != GIF_OK)
            return false;
    }
    return whole && lzw.complete ();
}

// Decodes one image straight onto the canvas; false when the data is broken.
bool drawImage (GifFileType* gif, const Palette& palette, juce::Image& canvas, GifLzwDecoder& lzw, std::vector<std::uint8_t>& indices)
{
    if (! readIndices (gif, lzw, indices))
        return false;

    const auto& desc = gif->Image;
    const int w = desc.Width, h = desc.Height;

    // Columns of the image that land on the canvas.
    const int firstColumn = juce::jmax (0, -desc.Left);
    const int endColumn = juce::jmin (w, canvas.getWidth () - desc.Left);
    if (firstColumn >= endColumn)
        return true;

    juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);
    RowOrder order (h, desc.Interlace);

    for (int stored = 0; stored < h; ++stored)
    {
        const int y = desc.Top + order.next ();
        if (y < 0 || y >= canvas.getHeight ())
            continue;

        auto* out = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)) + desc.Left;
        const auto* in = indices.data () + (size_t) stored * (size_t) w;
        if (palette.seeThrough)
        {
            for (int x = firstColumn; x < endColumn; ++x)
                if (const auto index = in[x]; palette.drawable[index])
                    out[x] = palette.colours[index];
        }
        else
        {
            for (int x = firstColumn; x < endColumn; ++x)
                out[x] = palette.colours[in[x]];
        }
    }
    return true;
}

void clearRectangle (juce::Image& canvas, const GifImageDesc& desc)
{
    const auto area = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height).getIntersection (canvas.getBounds ());
    if (! area.isEmpty ())
        canvas.clear (area);
}

// Copies every pixel of one image onto another of the same size.
void copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData in (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (to, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) from.getWidth () * (size_t) in.pixelStride;
    for (int y = 0; y < from.getHeight (); ++y)
        std::memcpy (out.getLinePointer (y), in.getLinePointer (y), rowBytes);
}

// Receives each composed frame and its delay; returns false to stop decoding early.
using FrameSink = std::function<bool (const juce::Image& frame, int delayMs)>;
// Hands out the image the next frame is composed in: a new one for each frame that is kept,
// or the same one again when frames are only counted. A null image ends the decode.
using CanvasSource = std::function<juce::Image ()>;

// Composes every frame of a GIF that passed the scan; false when the data is broken.
// Each frame is drawn straight into the image it is handed over in: the frame before is
// copied in first only where the new image leaves pixels of it visible.
bool decodeGif (GifFileType* gif, const CanvasSource& nextCanvas, const FrameSink& onFrame)
{
    juce::Image shown;   // the frame handed over last
    juce::Image saved;   // the screen a "restore to previous" disposal brings back
    GifImageDesc shownArea{};
    int shownDisposal = DISPOSAL_UNSPECIFIED;
    GifLzwDecoder lzw;
    std::vector<std::uint8_t> indices;
    Control control;

    return walkRecords (gif, control, [&]
    {
        const auto desc = gif->Image;
        const auto thisControl = std::exchange (control, Control{});

        // Images without colours or beyond any sensible size draw nothing and yield no frame.
        const auto* map = drawableMap (gif);
        if (map == nullptr)
            return skipImageData (gif) ? Next::carryOn : Next::refuse;

        auto canvas = nextCanvas ();
        if (! canvas.isValid ())
            return Next::refuse;

        const Palette palette (*map, thisControl.transparentIndex);
        const auto area = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height);
        const bool coversAll = ! palette.seeThrough && area.contains (canvas.getBounds ());

        // The screen as it stands before this image: the last frame after its disposal.
        // An image that paints every pixel needs none of it, unless it must be saved.
        if (! coversAll || thisControl.disposal == DISPOSE_PREVIOUS)
        {
            if (shown.isValid () && shown.getPixelData () != canvas.getPixelData ())
                copyPixels (shown, canvas);
            if (shownDisposal == DISPOSE_BACKGROUND)
                clearRectangle (canvas, shownArea);
            else if (shownDisposal == DISPOSE_PREVIOUS && saved.isValid ())
                copyPixels (saved, canvas);
        }

        if (thisControl.disposal == DISPOSE_PREVIOUS)
        {
            if (! saved.isValid ())
                saved = juce::Image (juce::Image::ARGB, canvas.getWidth (), canvas.getHeight (), false, juce::SoftwareImageType ());
            copyPixels (canvas, saved);
        }

        const auto onCanvas = area.intersects (canvas.getBounds ());
        if (! (onCanvas ? drawImage (gif, palette, canvas, lzw, indices) : skipImageData (gif)))
            return Next::refuse;

        if (! onFrame (canvas, thisControl.delayMs))
            return Next::stop;

        shown = canvas;
        shownArea = desc;
        shownDisposal = thisControl.disposal;
        return Next::carryOn;
    });
}

// Scans the whole GIF against the bounds and then decodes it: `prepare` learns the scan
// before any frame and gives the source of the images to compose in. False when the bytes
// are no GIF, are broken or break a bound.
template <typename Prepare>
bool readGif (juce::InputStream& stream, Prepare&& prepare, const FrameSink& onFrame)
{
    std::optional<Scan> scan;
    if (auto scanned = openGif (stream); scanned == nullptr || ! (scan = scanWithinBounds (scanned.get ())))
        return false;
    const CanvasSource source = prepare (*scan);
    if (source == nullptr)
        return false;
    auto gif = openGif (stream);
    return gif != nullptr && decodeGif (gif.get (), source, onFrame);
}

std::vector<Frame> loadGifGiflib (juce::InputStream& stream, int maxKept)
{
    if (maxKept < 1)
        return {};

    // All frames live in one block, sized by the scan before anything is decoded.
    std::shared_ptr<FrameArena> arena;
    std::vector<Frame> frames;
    const auto prepare = [&] (const Scan& scan) -> CanvasSource
    {
        if (scan.frames < 1 || (arena = FrameArena::create (scan.width, scan.height, juce::jmin (scan.frames, maxKept))) == nullptr)
            return {};
        frames.reserve ((size_t) arena->getCount ());
        return [&] { return FrameArena::image (arena, (int) frames.size ()); };
    };
    const auto keep = [&] (const juce::Image& frame, int delayMs)
    {
        frames.push_back ({frame, delayMs});
        return (int) frames.size () < maxKept;
    };
    if (! readGif (stream, prepare, keep))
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

    if (asciicase::hasExtension (file, "gif"))
        if (juce::FileInputStream stream (file); stream.openedOk ())
        {
            // giflib reads a byte or a block at a time: one system call each without a buffer.
            juce::BufferedInputStream buffered (stream, 64 * 1024);
            if (auto frames = loadGifGiflib (buffered, maxGifImages); ! frames.empty ())
                return frames;
        }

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
    juce::Image canvas;
    const auto prepare = [&canvas] (const Scan& scan) -> CanvasSource
    {
        canvas = juce::Image (juce::Image::ARGB, scan.width, scan.height, true, juce::SoftwareImageType ());
        return [&canvas] { return canvas; };
    };
    int count = 0;
    return readGif (stream, prepare, [&count] (const juce::Image&, int) { return ++count > 0; }) ? count : 0;
}
} // namespace media
