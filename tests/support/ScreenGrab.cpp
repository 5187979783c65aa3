/*
 * Copies the root window's picture out of the X server into a JUCE image, and compares such a
 * picture with one painted elsewhere. Each grab opens its own display connection and closes it
 * again, so nothing lasts from one call to the next. Looking at one pixel is a grab of a one by
 * one area, while the comparison works on images alone and makes no X call.
 */
#include "tests/support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <optional>

juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    const juce::Rectangle<int> screen (attributes.width, attributes.height);
    // An empty area stands for the whole screen. Other areas are cut to it, because XGetImage
    // fails on a rectangle that reaches outside the root window. On a 1920 wide screen, x 1900
    // with width 50 gives an image 20 wide; an area wholly outside gives an invalid image.
    area = area.isEmpty() ? screen : area.getIntersection (screen);
    juce::Image image;
    if (auto* x = area.isEmpty() ? nullptr
                                 : XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                              AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // A 32-bit picture in the machine's own byte order is read straight from its rows;
        // XGetPixel works out each pixel's place and bits afresh.
        const bool direct = x->bits_per_pixel == 32 && x->byte_order == (JUCE_LITTLE_ENDIAN ? LSBFirst : MSBFirst);
        for (int y = 0; y < area.getHeight(); ++y)
        {
            // Rows are found through bytes_per_line, since a row may be padded beyond its last
            // pixel.
            const auto* row = x->data + (size_t) y * (size_t) x->bytes_per_line;
            auto* out = pixels.getLinePointer (y);
            for (int px = 0; px < area.getWidth(); ++px, out += pixels.pixelStride)
            {
                unsigned long p = 0;
                if (direct)
                {
                    std::uint32_t v;
                    std::memcpy (&v, row + 4 * px, 4);
                    p = v;
                }
                else
                    p = XGetPixel (x, px, y);
                // Red is taken from bits 16 to 23, green from 8 to 15 and blue from the lowest
                // eight: 0x336699 becomes 0x33, 0x66, 0x99.
                reinterpret_cast<juce::PixelRGB*> (out)->setARGB (255, (juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
            }
        }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

juce::Colour screenPixelAt (int x, int y)
{
    const auto image = grabScreen ({ x, y, 1, 1 });
    return image.isValid() ? image.getPixelAt (0, 0) : juce::Colour();
}

int countDifferingPixels (const juce::Image& shown, const juce::Image& painted, int tolerance, juce::Image* marks, juce::Rectangle<int>* where)
{
    // One look at each image's pixels: getPixelAt and setPixelAt open the image anew per pixel.
    const juce::Image::BitmapData from (shown, juce::Image::BitmapData::readOnly), to (painted, juce::Image::BitmapData::readOnly);
    std::optional<juce::Image::BitmapData> marked;
    if (marks != nullptr)
        marked.emplace (*marks, juce::Image::BitmapData::readWrite);
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
        {
            const auto a = from.getPixelColour (x, y), b = to.getPixelColour (x, y);
            // With a tolerance of 24, channel differences of 10, 8 and 6 still pass and a sum of
            // 25 counts. Alpha plays no part.
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= tolerance)
                continue;
            ++differing;
            if (marked)
                marked->setPixelColour (x, y, juce::Colours::magenta);
            // An empty rectangle adds nothing to a union, so the box starts at the first
            // difference; a box passed in non-empty stays included.
            if (where != nullptr)
                *where = where->getUnion ({ x, y, 1, 1 });
        }
    return differing;
}
