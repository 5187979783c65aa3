#pragma once

#include "tests/support/GlHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/VisualScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace editortest
{
/** A GL view of the editors alone on the desktop, drawing continuously; frame() returns the
    picture of a frame begun after the call, so changes made before it show. The view is the
    last member: its GL thread stops before the picture it writes into goes. */
template <typename View>
struct GlViewRig
{
    explicit GlViewRig (int w = 48, int h = 32, std::function<void (View&)> prepare = {})
    {
        view.onFrameDrawn = [this] (int vw, int vh)
        {
            auto pixels = GlHost::readPixels (vw, vh);
            const std::scoped_lock sl (mutex);
            last = std::move (pixels);
            lastW = vw;
            lastH = vh;
        };
        if (prepare)
            prepare (view);
        view.setBounds (0, 0, w, h);
        view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        view.setVisible (true);
    }

    ~GlViewRig() { view.removeFromDesktop(); }

    /** Waits until frames begun after the call were drawn. */
    bool waitFrames (int count = 2)
    {
        const int start = view.framesDrawn;
        const bool drawn = pumpMessagesUntil ([&] { return view.framesDrawn >= start + count; }, 30000);
        EXPECT_TRUE (drawn);
        return drawn;
    }

    std::vector<juce::uint8> frame()
    {
        waitFrames();
        const std::scoped_lock sl (mutex);
        return last;
    }

    /** The centre pixel of a fresh frame. */
    GlPixel centre()
    {
        const auto pixels = frame();
        const std::scoped_lock sl (mutex);
        return GlPixel::at (pixels, lastW, lastW / 2, lastH / 2);
    }

    juce::Image image()
    {
        const auto pixels = frame();
        const std::scoped_lock sl (mutex);
        return GlHost::toImage (pixels, lastW, lastH);
    }

    std::mutex mutex;
    std::vector<juce::uint8> last;
    int lastW = 0, lastH = 0;
    View view;
};

/** A one-layer scene whose shader writes the colour (bytes). */
inline vfx::VisualScene solidScene (int r, int g, int b)
{
    vfx::VisualLayer layer;
    layer.id = "solid" + juce::String (r) + "_" + juce::String (g) + "_" + juce::String (b);
    layer.instance.isfSource = "void main() { gl_FragColor = vec4(" + juce::String (r / 255.0, 6) + ", " + juce::String (g / 255.0, 6)
                               + ", " + juce::String (b / 255.0, 6) + ", 1.0); }";
    vfx::VisualScene scene;
    scene.id = layer.id;
    scene.layers = { layer };
    return scene;
}

inline ::testing::AssertionResult isColour (const GlPixel& p, int r, int g, int b, int tolerance = 3)
{
    if (p.near (r, g, b, 255, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p.r << "," << p.g << "," << p.b << "," << p.a << " expected " << r << "," << g << ","
                                         << b << ",255";
}
} // namespace editortest
