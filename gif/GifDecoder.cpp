#include "gif/GifDecoder.h"

#include "core/SafeImage.h"

#include <gif_lib.h>

#include <array>
#include <utility>
#include <cstdint>
#include <memory>

namespace media
{
namespace
{
// Bounds of what one file may cost. A GIF declares its screen and its images in a few header
// bytes, and every frame is a full copy of the screen: without limits a small hostile file
// asks for gigabytes.
constexpr int maxScreenSide = 4096;
constexpr int maxFrames = 1000;
constexpr std::int64_t maxFrameBytes = 256ll * 1024 * 1024;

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

std::vector<Frame> decodeGif (GifFileType* gif)
{
    std::vector<Frame> frames;
    const int width = gif->SWidth, height = gif->SHeight;
    if (width < 1 || height < 1 || width > maxScreenSide || height > maxScreenSide)
        return frames;

    const std::int64_t bytesPerFrame = (std::int64_t) width * height * 4;
    juce::Image canvas (juce::Image::ARGB, width, height, true, juce::SoftwareImageType ());
    juce::Image saved;
    Control control;
    int images = 0;

    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif, &record) != GIF_OK)
            return {};

        if (record == TERMINATE_RECORD_TYPE)
            break;

        if (record == EXTENSION_RECORD_TYPE)
        {
            if (! readExtension (gif, control))
                return {};
            continue;
        }

        if (record != IMAGE_DESC_RECORD_TYPE)
            return {};

        // giflib keeps a record of every image it has read until the file is closed, so
        // images that yield no frame count towards the limit too.
        if (++images > maxFrames)
            break;

        if (DGifGetImageDesc (gif) != GIF_OK)
            return {};

        const auto desc = gif->Image;
        const auto* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        const auto thisControl = std::exchange (control, Control{});

        // Images without colours or beyond any sensible size draw nothing and yield no frame.
        if (map == nullptr || desc.Width < 1 || desc.Height < 1 || desc.Width > maxScreenSide
            || desc.Height > maxScreenSide)
        {
            if (! skipImageData (gif))
                return {};
            continue;
        }

        if ((std::int64_t) (frames.size () + 1) * bytesPerFrame > maxFrameBytes)
            break;

        if (thisControl.disposal == DISPOSE_PREVIOUS)
            saved = canvas.createCopy ();

        const auto onCanvas = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height).intersects (canvas.getBounds ());
        if (! (onCanvas ? drawImage (gif, *map, thisControl, canvas) : skipImageData (gif)))
            return {};

        frames.push_back ({canvas.createCopy (), thisControl.delayMs});

        if (thisControl.disposal == DISPOSE_BACKGROUND)
            clearRectangle (canvas, desc);
        else if (thisControl.disposal == DISPOSE_PREVIOUS && saved.isValid ())
            canvas = saved.createCopy ();
    }
    return frames;
}

// Decodes the file with giflib; no frames when it is not a GIF or cannot be read whole.
std::vector<Frame> loadGifGiflib (const juce::File& file)
{
    int error = 0;
    GifHandle gif (DGifOpenFileName (file.getFullPathName ().toRawUTF8 (), &error));
    if (gif == nullptr)
        return {};
    return decodeGif (gif.get ());
}
} // namespace

std::vector<Frame> loadFrames (const juce::File& file)
{
    if (! file.existsAsFile ())
        return {};

    if (file.getFileExtension ().equalsIgnoreCase (".gif"))
        if (auto frames = loadGifGiflib (file); ! frames.empty ())
            return frames;

    // A still picture goes through the bounded reader, so it can be no larger than a GIF screen.
    auto still = safeimage::loadFile (file, (std::int64_t) maxScreenSide * maxScreenSide);
    if (! still.isValid ())
        return {};
    return {Frame{still, 0}};
}
} // namespace media
