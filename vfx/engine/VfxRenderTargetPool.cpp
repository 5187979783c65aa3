/*
 * Lends out frame buffers by clamped size, looking for a free match before creating one. acquire
 * marks an entry as used and releaseFrame clears the marks, so without that call each request adds
 * another entry. Entries sit behind unique_ptr, which keeps pointers already handed out valid
 * while the vector grows.
 */
#include "vfx/engine/VfxRenderTargetPool.h"

namespace vfx
{
std::unique_ptr<juce::OpenGLFrameBuffer> makeFrameBuffer (juce::OpenGLContext& context, int w, int h)
{
    auto frameBuffer = std::make_unique<juce::OpenGLFrameBuffer>();
    if (! frameBuffer->initialise (context, w, h))
        return nullptr;
    return frameBuffer;
}

VfxRenderTargetPool::Entry* VfxRenderTargetPool::acquire (juce::OpenGLContext& context, int w, int h)
{
    if (refuse)
    {
        missed = true;
        return nullptr;
    }
    // With the default limits, 8000 x 0 becomes 7680 x 1; the search compares these clamped sizes,
    // not the requested ones.
    const int tw = clampSide (w, maxWidth), th = clampSide (h, maxHeight);
    for (auto& entry : entries)
    {
        if (! entry->inUse && entry->width == tw && entry->height == th)
        {
            entry->inUse = true;
            return entry.get();
        }
    }
    auto frameBuffer = makeFrameBuffer (context, tw, th);
    if (frameBuffer == nullptr)
    {
        missed = true;
        return nullptr;
    }
    auto entry = std::make_unique<Entry>();
    entry->frameBuffer = std::move (frameBuffer);
    entry->width = tw;
    entry->height = th;
    entry->inUse = true;
    entries.push_back (std::move (entry));
    return entries.back().get();
}

void VfxRenderTargetPool::releaseFrame() noexcept
{
    for (auto& entry : entries)
        entry->inUse = false;
}

void VfxRenderTargetPool::releaseAll()
{
    for (auto& entry : entries)
        entry->frameBuffer->release();
    entries.clear();
}
} // namespace vfx
