/*
 * Copies the root window of the default X display into an RGB image, one pixel at a time. If the
 * display cannot be opened or XGetImage delivers nothing, the caller gets an invalid image.
 */
#include "tests/vfx/engine/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image grabScreen()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    juce::Image image;
    if (auto* x = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int px = 0; px < attributes.width; ++px)
            {
                const auto p = XGetPixel (x, px, y);
                // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x336699 gives
                // 0x33, 0x66, 0x99.
                image.setPixelAt (px, y, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}
