#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>

namespace media
{
    /** One block of memory behind the pixels of many ARGB images of one size, such as the
        frames of an animation.

        Each frame allocated on its own costs a page fault on every 4 KB of fresh memory, which
        for a long animation takes several times as long as decoding it. One mapping, backed by
        large pages where the system has them, takes a few dozen faults instead. The block lives
        as long as any image of it does. Any thread.
    */
    class FrameArena
    {
    public:
        /** Room for `count` images of width x height, or nullptr when the sizes are not
            positive or the memory cannot be had. The memory starts zeroed. */
        static std::shared_ptr<FrameArena> create (int width, int height, int count);

        ~FrameArena();

        /** The image whose pixels are slot `index` (0 <= index < count). The slots are
            distinct: drawing into one never changes another. */
        static juce::Image image (const std::shared_ptr<FrameArena>& arena, int index);

        int getWidth() const noexcept { return width; }
        int getHeight() const noexcept { return height; }
        int getCount() const noexcept { return count; }

    private:
        FrameArena (int w, int h, int n, std::byte* memory, std::size_t mappedBytes);

        const int width, height, count;
        std::byte* const memory;
        const std::size_t mappedBytes;

        JUCE_DECLARE_NON_COPYABLE (FrameArena)
    };
}
