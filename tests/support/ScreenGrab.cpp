#include "tests/support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    const juce::Rectangle<int> screen (attributes.width, attributes.height);
    area = area.isEmpty() ? screen : area.getIntersection (screen);
    juce::Image image;
    if (auto* x = area.isEmpty() ? nullptr
                                 : XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                              AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto p = XGetPixel (x, px, y);
                image.setPixelAt (px, y, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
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
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
        {
            const auto a = shown.getPixelAt (x, y), b = painted.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= tolerance)
                continue;
            ++differing;
            if (marks != nullptr)
                marks->setPixelAt (x, y, juce::Colours::magenta);
            if (where != nullptr)
                *where = where->getUnion ({ x, y, 1, 1 });
        }
    return differing;
}
