#pragma once

#include "tests/support/GlHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "vfx/studio/VfxPreviewComponent.h"

#include <gtest/gtest.h>

#include <mutex>

namespace studiotest
{
/** One preview on the desktop, small; frame() returns the picture of a frame begun after
    the call, so what was handed over before it shows. */
struct PreviewRig
{
    explicit PreviewRig (int w = 64, int h = 36, bool showNow = true) : width (w), height (h)
    {
        preview.onFrameDrawn = [this] (int vw, int vh)
        {
            auto pixels = GlHost::readPixels (vw, vh);
            const std::scoped_lock sl (mutex);
            last = std::move (pixels);
        };
        preview.setBounds (0, 0, w, h);
        if (showNow)
            show ();
    }

    ~PreviewRig ()
    {
        preview.onFrameDrawn = nullptr;
        preview.removeFromDesktop ();
    }

    void show ()
    {
        preview.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        preview.setVisible (true);
    }

    std::vector<juce::uint8> frame ()
    {
        const int start = preview.framesDrawn;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return preview.framesDrawn >= start + 2; }, 30000));
        const std::scoped_lock sl (mutex);
        return last;
    }

    GlPixel at (int x, int y) // y from the top
    {
        const auto pixels = frame ();
        return GlPixel::at (pixels, width, x, height - 1 - y);
    }

    /** Hands the source over and waits until it has been compiled. */
    void compile (const juce::String& source, vfx::InsertedLines inserted = {})
    {
        const int before = preview.compiles;
        preview.setShaderSource (source, inserted);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return preview.compiles > before; }, 30000));
    }

    void screenshot (const juce::String& name) { writeScreenshot (GlHost::toImage (frame (), width, height), name); }

    int width, height;
    vfx::VfxPreviewComponent preview;
    std::mutex mutex;
    std::vector<juce::uint8> last;
};
} // namespace studiotest
