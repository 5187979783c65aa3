#include "tests/vfx/engine/EngineRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using vfx::VfxAudioTap;

namespace
{
std::vector<float> ramp (int frames, float start)
{
    std::vector<float> v ((size_t) frames);
    std::iota (v.begin(), v.end(), start);
    return v;
}
} // namespace

TEST (VfxAudioTap, ABlockThatDoesNotFitIsStoredAsFarAsItFitsAndCountedOnce)
{
    VfxAudioTap tap;
    const int room = 1000;
    const auto filler = ramp (VfxAudioTap::capacity - 1 - room, 0.0f);
    tap.pushMasterBlock (filler.data(), filler.data(), (int) filler.size());
    EXPECT_EQ (tap.getDroppedBlocks(), 0);

    const auto left = ramp (4096, 100000.0f), right = ramp (4096, -100000.0f);
    tap.pushMasterBlock (left.data(), right.data(), 4096);
    EXPECT_EQ (tap.getNumReady(), VfxAudioTap::capacity - 1);
    EXPECT_EQ (tap.getDroppedBlocks(), 1);

    // Nothing is counted for what is ignored.
    tap.pushMasterBlock (nullptr, right.data(), 16);
    tap.pushMasterBlock (left.data(), nullptr, 16);
    tap.pushMasterBlock (left.data(), right.data(), 0);
    EXPECT_EQ (tap.getDroppedBlocks(), 1);

    std::vector<float> outLeft ((size_t) VfxAudioTap::capacity), outRight ((size_t) VfxAudioTap::capacity);
    ASSERT_EQ (tap.read (outLeft.data(), outRight.data(), VfxAudioTap::capacity), VfxAudioTap::capacity - 1);
    const auto stored = outLeft.begin() + (long) filler.size();
    EXPECT_TRUE (std::equal (filler.begin(), filler.end(), outLeft.begin()));
    EXPECT_TRUE (std::equal (left.begin(), left.begin() + room, stored));
    EXPECT_EQ (outRight[filler.size()], -100000.0f);
    EXPECT_EQ (outRight[filler.size() + room - 1], -100000.0f + room - 1);

    // The read position is now near the end: the next block wraps round and reads in order.
    tap.pushMasterBlock (left.data(), right.data(), 4096);
    ASSERT_EQ (tap.read (outLeft.data(), outRight.data(), 8192), 4096);
    EXPECT_TRUE (std::equal (left.begin(), left.end(), outLeft.begin()));
    EXPECT_TRUE (std::equal (right.begin(), right.end(), outRight.begin()));
    EXPECT_EQ (tap.getDroppedBlocks(), 1);
}

TEST (VfxAudioTap, OnTheAudioThreadItNeitherAllocatesFreesNorLocks)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        vfxtest::EngineRig rig (rate);
        ASSERT_NE (rig.device, nullptr);
        rig.play (signals::sine (440.0, rate, (int) rate * 30));
        rig.device->setRecording (false);
        rig.device->pumpBlocks (20);

        // The framework's device manager and the preview player lock their own mutexes in
        // every device callback; the tap must add no lock of its own to theirs.
        rig.engine.masterSink.exchange (nullptr);
        std::int64_t frameworkLocks = 0;
        {
            AllocationCounter counter;
            rig.device->pumpBlocks (2000);
            frameworkLocks = counter.locks();
        }
        rig.engine.masterSink.exchange (&rig.tap);
        {
            AllocationCounter counter;
            rig.device->pumpBlocks (2000); // far more than the FIFO holds: overflow included
            EXPECT_EQ (counter.allocations(), 0) << rate;
            EXPECT_EQ (counter.deallocations(), 0) << rate;
            EXPECT_EQ (counter.locks(), frameworkLocks) << rate;
        }
        EXPECT_GT (rig.tap.getDroppedBlocks(), 0);
        EXPECT_EQ (rig.tap.getNumReady(), VfxAudioTap::capacity - 1);

        // The engine's own rendering, tap included, locks nothing at all.
        std::vector<float> left (256), right (256);
        {
            AllocationCounter counter;
            for (int i = 0; i < 2000; ++i)
                rig.engine.renderChunk (left.data(), right.data(), nullptr, nullptr, 256);
            EXPECT_EQ (counter.allocations(), 0) << rate;
            EXPECT_EQ (counter.deallocations(), 0) << rate;
            EXPECT_EQ (counter.locks(), 0) << rate;
        }
    }
}
