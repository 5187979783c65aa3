/*
 * Grabs a screen area through Xlib and averages it down, either once with grab() or repeatedly on
 * a watching thread. That thread uses its own display connection and appends to the list of
 * pictures without a lock, so the list may be read only after stop() has joined it. Both paths
 * share grabOn(), which makes their pictures comparable with difference().
 */
#include "bench/app/ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int shrink = 4;

ScreenWatch::Picture grabOn (Display* display, juce::Rectangle<int> area)
{
    ScreenWatch::Picture picture;
    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    // Integer division drops the remainder at the right and bottom: an area 10 pixels wide gives 2
    // columns, and pixels 8 and 9 are not read.
    const int w = area.getWidth() / shrink, h = area.getHeight() / shrink;
    picture.assign ((size_t) (w * h * 3), 0);
    const bool direct = image->bits_per_pixel == 32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            unsigned sum[3] {};
            for (int dy = 0; dy < shrink; ++dy)
            {
                const auto* row = image->data + (size_t) (y * shrink + dy) * (size_t) image->bytes_per_line;
                for (int dx = 0; dx < shrink; ++dx)
                {
                    unsigned long p = 0;
                    if (direct)
                    {
                        std::uint32_t v;
                        // Copied, not cast, because the char buffer may not be read through an
                        // integer pointer.
                        std::memcpy (&v, row + 4 * (x * shrink + dx), 4);
                        p = v;
                    }
                    else
                        p = XGetPixel (image, x * shrink + dx, y * shrink + dy);
                    sum[0] += (unsigned) ((p >> 16) & 0xff);
                    sum[1] += (unsigned) ((p >> 8) & 0xff);
                    sum[2] += (unsigned) (p & 0xff);
                }
            }
            // Sixteen samples of at most 255 sum to 4080, and 4080 / 16 = 255 still fits the byte.
            for (int c = 0; c < 3; ++c)
                picture[(size_t) ((y * w + x) * 3 + c)] = (std::uint8_t) (sum[c] / (shrink * shrink));
        }
    XDestroyImage (image);
    return picture;
}
} // namespace

ScreenWatch::ScreenWatch (juce::Rectangle<int> areaIn) : area (areaIn)
{
    thread = std::thread ([this] {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        while (! quit.load())
        {
            auto picture = grabOn (display, area);
            const double ms = juce::Time::getMillisecondCounterHiRes();
            // The empty test must come first, as back() needs an element.
            if (seen.empty() || picture != seen.back().picture)
                seen.push_back ({ ms, std::move (picture) });
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        XCloseDisplay (display);
    });
}

ScreenWatch::~ScreenWatch()
{
    stop();
}

std::vector<ScreenWatch::Seen> ScreenWatch::stop()
{
    quit = true;
    // After an earlier stop() the thread is no longer joinable, so the destructor's call passes
    // through.
    if (thread.joinable())
        thread.join();
    return std::move (seen);
}

ScreenWatch::Picture ScreenWatch::grab (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    auto picture = grabOn (display, area);
    XCloseDisplay (display);
    return picture;
}

double ScreenWatch::difference (const Picture& a, const Picture& b)
{
    // Also keeps the division below from dividing by zero.
    if (a.empty() || a.size() != b.size())
        return 255.0;
    double total = 0.0;
    // Channels 10, 20, 30 against 10, 26, 30 give 6 / 3 = 2.
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs ((int) a[i] - (int) b[i]);
    return total / (double) a.size();
}
