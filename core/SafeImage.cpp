#include "core/SafeImage.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Both libraries are driven through their error-returning interfaces only: libpng's
// simplified API keeps its long jumps inside the library, and TurboJPEG returns -1 where
// plain libjpeg would call an exit handler. Nothing here jumps across our own frames.
namespace
{
const std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

bool isPng (const std::uint8_t* bytes, std::size_t n) { return n >= 8 && std::memcmp (bytes, pngSignature, 8) == 0; }

bool isJpeg (const std::uint8_t* bytes, std::size_t n) { return n >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff; }

bool withinLimit (std::int64_t width, std::int64_t height, std::int64_t maxPixels)
{
    // Each side must also fit the framework's int coordinates.
    return width > 0 && height > 0 && width <= std::numeric_limits<int>::max() && height <= std::numeric_limits<int>::max()
           && width * height <= maxPixels;
}

juce::Image decodePng (const std::uint8_t* bytes, std::size_t n, std::int64_t maxPixels)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, bytes, n) == 0)
        return {};

    struct Finisher
    {
        png_image& image;
        ~Finisher() { png_image_free (&image); }
    } finisher { png };

    if (! withinLimit (png.width, png.height, maxPixels))
        return {};

    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;

    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, (int) png.width, (int) png.height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    if (pixels.pixelStride != (alpha ? 4 : 3))
        return {};
    if (png_image_finish_read (&png, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
        return {};

    if (alpha)
    {
        // libpng hands out straight alpha; the framework's ARGB pixels are premultiplied.
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* p = pixels.getLinePointer (y);
            for (int x = 0; x < pixels.width; ++x, p += 4)
            {
                const unsigned a = p[3];
                if (a == 255)
                    continue;
                for (int c = 0; c < 3; ++c)
                    p[c] = (std::uint8_t) ((p[c] * a + 127) / 255);
            }
        }
    }
    return image;
}

struct TjHandle
{
    tjhandle handle = tjInitDecompress();
    ~TjHandle()
    {
        if (handle != nullptr)
            tjDestroy (handle);
    }
};

juce::Image decodeJpeg (const std::uint8_t* bytes, std::size_t n, std::int64_t maxPixels, int minLongerSide)
{
    if (n > std::numeric_limits<unsigned long>::max())
        return {};

    TjHandle tj;
    if (tj.handle == nullptr)
        return {};

    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* source = const_cast<unsigned char*> (bytes);
    if (tjDecompressHeader3 (tj.handle, source, (unsigned long) n, &width, &height, &subsampling, &colourspace) != 0)
        return {};
    if (! withinLimit (width, height, maxPixels))
        return {};

    // The smallest scale the decoder offers whose longer side still covers the wish.
    if (minLongerSide > 0)
    {
        int numFactors = 0;
        const tjscalingfactor* factors = tjGetScalingFactors (&numFactors);
        const int fullWidth = width, fullHeight = height, longer = std::max (width, height);
        for (int i = 0; factors != nullptr && i < numFactors; ++i)
        {
            const auto& f = factors[i];
            const int w = TJSCALED (fullWidth, f), h = TJSCALED (fullHeight, f);
            if (f.num <= f.denom && TJSCALED (longer, f) >= minLongerSide && (std::int64_t) w * h < (std::int64_t) width * height)
            {
                width = w;
                height = h;
            }
        }
    }

    // Progressive pictures with thousands of scans take minutes to decode: refused.
    constexpr int flags = TJFLAG_LIMITSCANS;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;

    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    if (pixels.pixelStride != 3)
        return {};

    const auto accepted = [&tj] (int result) {
        // A warning (a picture cut short, say) still leaves a whole, if grey-tailed, image.
        return result == 0 || tjGetErrorCode (tj.handle) == TJERR_WARNING;
    };

    if (! cmyk)
    {
        if (! accepted (tjDecompress2 (tj.handle, source, (unsigned long) n, pixels.data, width, pixels.lineStride, height, TJPF_BGR, flags)))
            return {};
        return image;
    }

    // CMYK pictures (as print software saves them) store inverted inks.
    std::vector<std::uint8_t> inks ((std::size_t) width * (std::size_t) height * 4);
    if (! accepted (tjDecompress2 (tj.handle, source, (unsigned long) n, inks.data(), width, width * 4, height, TJPF_CMYK, flags)))
        return {};
    for (int y = 0; y < height; ++y)
    {
        const auto* in = inks.data() + (std::size_t) y * (std::size_t) width * 4;
        auto* out = pixels.getLinePointer (y);
        for (int x = 0; x < width; ++x, in += 4, out += 3)
        {
            const unsigned k = in[3];
            out[0] = (std::uint8_t) ((in[2] * k + 127) / 255); // blue from yellow
            out[1] = (std::uint8_t) ((in[1] * k + 127) / 255); // green from magenta
            out[2] = (std::uint8_t) ((in[0] * k + 127) / 255); // red from cyan
        }
    }
    return image;
}
} // namespace

namespace safeimage
{
juce::Image decode (const void* data, std::size_t numBytes, std::int64_t maxPixels)
{
    return decodeForSize (data, numBytes, 0, maxPixels);
}

juce::Image decodeForSize (const void* data, std::size_t numBytes, int minLongerSide, std::int64_t maxPixels)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (bytes == nullptr)
        return {};
    try
    {
        if (isPng (bytes, numBytes))
            return decodePng (bytes, numBytes, maxPixels);
        if (isJpeg (bytes, numBytes))
            return decodeJpeg (bytes, numBytes, maxPixels, minLongerSide);
    }
    catch (const std::bad_alloc&)
    {
    }
    return {};
}

juce::Image loadFile (const juce::File& file, std::int64_t maxPixels)
{
    // A picture file is read whole before it is decoded; anything larger than the biggest
    // picture the pixel limit allows (four bytes a pixel, uncompressed) is not a picture.
    const auto size = file.getSize();
    if (size <= 0 || size > maxFileBytes (maxPixels))
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return decode (bytes.getData(), bytes.getSize(), maxPixels);
}

std::int64_t maxFileBytes (std::int64_t maxPixels)
{
    return std::max<std::int64_t> (maxPixels, 0) * 4 + 16 * 1024 * 1024;
}
} // namespace safeimage
