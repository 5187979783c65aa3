#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <vector>

/** A small window with an OpenGL 3.2 core context for GL tests under Xvfb.

    The context renders nothing by itself (no component painting, no continuous repaint);
    tests run their GL code on its thread with `run`, which blocks until it has run. The
    owner callbacks follow the output views' protocol: `onCreated` runs on the GL thread
    each time the context is created, `onClosing` when it closes.
    Message thread only (every test runs on it).
*/
class GlHost : private juce::OpenGLRenderer
{
public:
    GlHost (int width = 64, int height = 64);
    ~GlHost() override;

    /** True when the context came up within 30 s of construction. */
    bool isReady() const noexcept { return created.load(); }

    /** Runs the function on the GL thread with the context current and waits for it. */
    void run (std::function<void()> function);

    /** Pixels of the bound framebuffer (GL thread), rows bottom first, RGBA bytes. */
    static std::vector<juce::uint8> readPixels (int width, int height);

    /** The pixels of readPixels as an image the right way up, for screenshots. */
    static juce::Image toImage (const std::vector<juce::uint8>& rgba, int width, int height);

    juce::OpenGLContext context;
    std::function<void()> onCreated, onClosing;

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override;

    juce::Component window;
    std::atomic<bool> created { false };
};

/** One RGBA pixel read back, with a tolerance compare for tests. */
struct GlPixel
{
    int r = 0, g = 0, b = 0, a = 0;

    static GlPixel at (const std::vector<juce::uint8>& rgba, int width, int x, int y)
    {
        const auto i = (size_t) (y * width + x) * 4;
        return { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] };
    }

    bool near (int rr, int gg, int bb, int aa, int tolerance = 2) const
    {
        return std::abs (r - rr) <= tolerance && std::abs (g - gg) <= tolerance && std::abs (b - bb) <= tolerance
               && std::abs (a - aa) <= tolerance;
    }
};
