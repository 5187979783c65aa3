#pragma once

#include "tests/support/GlHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/VfxOutputView.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vfxtest
{
/** One output view on the desktop, small, drawing continuously; frame() returns the
    window's picture of a frame begun after the call (so settings stored before it show). */
struct OutputRig
{
    explicit OutputRig (int w = 64, int h = 36, bool showNow = true) : width (w), height (h)
    {
        view.onFrameDrawn = [this] (int vw, int vh) {
            auto pixels = GlHost::readPixels (vw, vh);
            const std::scoped_lock sl (mutex);
            last = std::move (pixels);
            lastW = vw;
            lastH = vh;
        };
        view.setBounds (0, 0, w, h);
        if (showNow)
            show();
    }

    /** Puts the view on the desktop: its context comes up and it starts drawing. */
    void show()
    {
        view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        view.setVisible (true);
    }

    ~OutputRig()
    {
        view.onFrameDrawn = nullptr;
        view.removeFromDesktop();
    }

    std::vector<juce::uint8> frame()
    {
        const int start = view.framesDrawn;
        const bool drawn = pumpMessagesUntil ([&] { return view.framesDrawn >= start + 2; }, 30000);
        EXPECT_TRUE (drawn);
        const std::scoped_lock sl (mutex);
        EXPECT_EQ (lastW, width);
        return last;
    }

    GlPixel at (int x, int y) // y from the top
    {
        const auto pixels = frame();
        return GlPixel::at (pixels, width, x, height - 1 - y);
    }

    void screenshot (const juce::String& name) { writeScreenshot (GlHost::toImage (frame(), width, height), name); }

    int width, height;
    vfx::VfxOutputView view;
    std::mutex mutex;
    std::vector<juce::uint8> last;
    int lastW = 0, lastH = 0;
};

inline vfx::VisualScene sceneWith (const juce::String& body, const juce::String& id = "s")
{
    vfx::VisualLayer l;
    l.id = id;
    l.instance.isfSource = "void main() { " + body + " }";
    vfx::VisualScene s;
    s.id = id;
    s.layers = { l };
    return s;
}

inline vfx::VisualScene solidScene (int r, int g, int b)
{
    return sceneWith ("gl_FragColor = vec4(" + juce::String (r / 255.0, 6) + ", " + juce::String (g / 255.0, 6) + ", "
                      + juce::String (b / 255.0, 6) + ", 1.0);",
                      "solid" + juce::String (r) + "_" + juce::String (g) + "_" + juce::String (b));
}

/** The largest difference of any byte of two pictures of one size. */
inline int maxDifference (const std::vector<juce::uint8>& a, const std::vector<juce::uint8>& b)
{
    EXPECT_EQ (a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs ((int) a[i] - (int) b[i]));
    return worst;
}

inline ::testing::AssertionResult isNear (const GlPixel& p, int r, int g, int b, int tolerance = 3)
{
    if (p.near (r, g, b, p.a, tolerance)) // alpha aside
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p.r << "," << p.g << "," << p.b << "," << p.a << " expected " << r << ","
                                         << g << "," << b;
}
} // namespace vfxtest
