#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

namespace vfx
{
/** Off-screen render targets of one OpenGL context, reused across frames by exact size.

    Every target is an RGBA texture of 8 bits per channel with clamp-to-edge wrapping.
    Entries live until releaseAll; a size no longer asked for stays allocated. GL thread of
    the context only.
*/
class VfxRenderTargetPool
{
public:
    struct Entry
    {
        std::unique_ptr<juce::OpenGLFrameBuffer> frameBuffer;
        int width = 0, height = 0;
        bool inUse = false;
    };

    /** A free target of w x h (each side clamped to 1..the limit), marked in use until
        releaseFrame; a new one when none is free. Null when the frame buffer could not be
        created, in which case nothing is added. */
    Entry* acquire (juce::OpenGLContext& context, int w, int h);

    /** Frees every entry handed out in this frame for reuse. */
    void releaseFrame() noexcept;

    /** Releases the GPU objects of every entry and forgets them all. */
    void releaseAll();

    /** The size a request of w x h gets: each side at least 1 and at most the limit. */
    static int clampSide (int requested, int limit) noexcept { return std::max (1, std::min (requested, std::max (1, limit))); }

    std::vector<std::unique_ptr<Entry>> entries;
    int maxWidth = 7680, maxHeight = 4320;
    /** Hands out nothing, as a driver out of memory does (tests). */
    bool refuse = false;
    /** Set by every acquire that handed out nothing; the owner clears it. */
    bool missed = false;
};

/** A new frame buffer of w x h on the context (RGBA, no depth), or null when the driver
    refused it. GL thread. */
std::unique_ptr<juce::OpenGLFrameBuffer> makeFrameBuffer (juce::OpenGLContext& context, int w, int h);
} // namespace vfx
