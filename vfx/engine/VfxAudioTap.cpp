/*
 * Passes stereo frames through a ring buffer whose indices AbstractFifo manages: each side
 * reserves a region, copies, then reports the count as finished. Left and right use the same
 * offsets and so stay aligned.
 */
#include "vfx/engine/VfxAudioTap.h"

#include <algorithm>

namespace vfx
{
VfxAudioTap::VfxAudioTap() : left ((size_t) capacity, 0.0f), right ((size_t) capacity, 0.0f) {}

VfxAudioTap::~VfxAudioTap() = default;

void VfxAudioTap::pushMasterBlock (const float* srcLeft, const float* srcRight, int numFrames)
{
    if (srcLeft == nullptr || srcRight == nullptr || numFrames < 1)
        return;

    // A region that crosses the end of the storage comes in two parts: with room for 512 frames
    // from slot 32700, size1 is 68 and size2 is 444 from slot 0.
    int start1, size1, start2, size2;
    fifo.prepareToWrite (numFrames, start1, size1, start2, size2);
    if (size1 + size2 < numFrames)
        droppedBlocks.fetch_add (1);

    std::copy_n (srcLeft, size1, left.data() + start1);
    std::copy_n (srcRight, size1, right.data() + start1);
    std::copy_n (srcLeft + size1, size2, left.data() + start2);
    std::copy_n (srcRight + size1, size2, right.data() + start2);
    // Comes after the copies, because it makes the frames visible to the consumer.
    fifo.finishedWrite (size1 + size2);
}

int VfxAudioTap::read (float* destLeft, float* destRight, int maxFrames) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (std::max (0, maxFrames), start1, size1, start2, size2);
    std::copy_n (left.data() + start1, size1, destLeft);
    std::copy_n (right.data() + start1, size1, destRight);
    std::copy_n (left.data() + start2, size2, destLeft + size1);
    std::copy_n (right.data() + start2, size2, destRight + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
} // namespace vfx
