#pragma once

#include "audio/AudioEngine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace vfx
{
/** The master sink of the visuals: a lock-free FIFO of stereo frames from the audio thread
    to the analyser thread.

    The audio thread is the single producer, the analyser the single consumer. A block that
    does not fit whole is stored as far as it fits and counted once as dropped; nothing
    blocks, allocates or locks.
*/
class VfxAudioTap : public AudioEngine::MasterAudioSink
{
public:
    /** Frames the storage holds; the FIFO keeps one slot free, so at most capacity - 1 wait. */
    static constexpr int capacity = 32768;

    VfxAudioTap();
    ~VfxAudioTap() override;

    /** Stores the block; counts it as dropped when it does not fit whole. Null channels or
        fewer than one frame are ignored. This is called on the audio thread. */
    void pushMasterBlock (const float* left, const float* right, int numFrames) override;

    /** Frames waiting to be read. Any thread; exact on the consumer's. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Moves up to maxFrames of the oldest frames into the two arrays and returns how many.
        Consumer thread only. */
    int read (float* destLeft, float* destRight, int maxFrames) noexcept;

    /** Master blocks that did not fit whole since the tap was built. Any thread. */
    int getDroppedBlocks() const noexcept { return droppedBlocks.load(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::vector<float> left, right;
    std::atomic<int> droppedBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE (VfxAudioTap)
};
} // namespace vfx
