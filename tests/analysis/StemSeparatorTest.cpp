/*
 * Runs the stem separator on synthetic mixes whose parts are known and checks what comes back: a
 * left and right channel for each of four stems, which add up to the input again. The same mix
 * goes through the single pass and through the segmented one with worker threads, and the two must
 * agree. The callbacks act as probes: progress records how far the work got or throws, and cancel
 * counts its polls to stop at a chosen moment.
 */
#include "analysis/StemSeparator.h"
#include "analysis/StemSeparatorDetail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** A stereo mix of a bass tone, a centred voice-band tone, a side pad tone and clicks. */
juce::AudioBuffer<float> mix (double rate, int samples, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, samples);
    // The fixed seed gives the same clicks on each run, so the thresholds below meet the same
    // signal.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double bass = 0.3 * std::sin (twoPi * 70.0 * t);
        const double voice = 0.2 * std::sin (twoPi * 440.0 * t);
        const double pad = 0.1 * std::sin (twoPi * 1300.0 * t);
        // A click fills the first 4 ms of each half second, about 177 samples at 44.1 kHz (0.004 *
        // 44100 = 176.4). Noise is drawn only inside a click.
        const double click = std::fmod (t, 0.5) < 0.004 ? 0.5 * noise (rng) : 0.0;
        b.setSample (0, i, (float) (bass + voice + pad + click));
        // The pad has opposite signs left and right, so it cancels in the sum of the channels,
        // while the other parts cancel in the difference.
        if (channels > 1)
            b.setSample (1, i, (float) (bass + voice - pad + click));
    }
    return b;
}

double energy (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return e;
}
} // namespace

TEST (StemSeparator, StemsAddUpToTheInput)
{
    const double rate = 44100.0;
    const auto in = mix (rate, 3 * 44100);
    const auto stems = StemSeparator::separateSingle (in, rate, {}, {}, {});
    ASSERT_NE (stems, nullptr);
    // Stem s has its left side in channel 2 * s and its right side in 2 * s + 1, so the drums are
    // channels 2 and 3 and the bass 4 and 5.
    ASSERT_EQ (stems->getNumChannels(), 8);
    ASSERT_EQ (stems->getNumSamples(), in.getNumSamples());
    EXPECT_EQ (stems->getSample (0, 0), 0.0f);

    double worst = 0.0;
    for (int side = 0; side < 2; ++side)
        for (int i = 42; i < in.getNumSamples(); ++i)
        {
            float sum = 0.0f;
            for (int s = 0; s < 4; ++s)
                sum += stems->getSample (2 * s + side, i);
            worst = std::max (worst, (double) std::abs (sum - in.getSample (side, i)));
        }
    EXPECT_LT (worst, 1e-4);

    // The tones end up where they belong: the 70 Hz tone in the bass, the clicks in the drums.
    const int from = 22050, to = 110250;
    // The range is 88200 samples or 140 whole periods of 70 Hz, so the sine's mean square holds:
    // 0.045 * 88200 = 3969, and the bound is 80 % of it, about 3175.
    EXPECT_GT (energy (*stems, 4, from, to), 0.8 * 0.045 * (to - from)); // most of the bass tone's 0.3^2 / 2
    // The click at 0.5 s starts at sample 22050 and lies wholly in this window; 33075 is 0.75 s,
    // midway to the next click. Both windows have 600 samples, so their energies compare directly.
    const double drumsAtClick = energy (*stems, 2, 22050 - 200, 22050 + 400);
    const double drumsBetweenClicks = energy (*stems, 2, 33075 - 200, 33075 + 400);
    EXPECT_GT (drumsAtClick, 5.0 * drumsBetweenClicks);
}

TEST (StemSeparator, MonoInputGivesIdenticalPairs)
{
    const auto in = mix (22050.0, 22050, 1);
    const auto stems = StemSeparator::separate (in, 22050.0, {}, {}, {});
    ASSERT_NE (stems, nullptr);
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < stems->getNumSamples(); ++i)
            ASSERT_EQ (stems->getSample (2 * s, i), stems->getSample (2 * s + 1, i));
}

TEST (StemSeparator, SegmentsJoinToTheSinglePass)
{
    // 45 s at 8 kHz: two minimum segments of 20 s, so two threads whatever the machine.
    const double rate = 8000.0;
    const auto in = mix (rate, 45 * 8000);
    std::mutex lock;
    std::vector<float> reports;
    const auto segmented = stemseparator::separateWithWorkers (in, rate, {}, [&] (float p) {
        const std::scoped_lock l (lock);
        reports.push_back (p);
    }, {}, 12);
    const auto single = StemSeparator::separateSingle (in, rate, {}, {}, {});
    ASSERT_NE (segmented, nullptr);
    ASSERT_NE (single, nullptr);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (segmented->getSample (c, i), single->getSample (c, i), 1e-5) << c << " " << i;

    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back(), 1.0f);
    // Only the last report may be 1; the order of the earlier ones is left open. Writing i + 1 <
    // size avoids the unsigned wrap of size - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_LE (reports[i], 0.99f);
}

TEST (StemSeparator, SinglePassReportsEachWholePercentOnceThenOne)
{
    const double rate = 8000.0;
    const auto in = mix (rate, 30 * 8000); // 236 frames
    std::vector<float> reports;
    ASSERT_NE (StemSeparator::separateSingle (in, rate, {}, [&] (float p) { reports.push_back (p); }, {}), nullptr);
    const int F = in.getNumSamples() / 1024 + 2;
    // Reports are expected at frames 0, 64, 128 and 192 of F = 234 + 2 = 236, as 256 would lie
    // past the end. That gives 0, 0.258, 0.515 and 0.773. The floats are compared exactly, so the
    // arithmetic here must round as the separator's does.
    const std::vector<float> expected { 0.0f, (float) (64 * 0.95 / F), (float) (128 * 0.95 / F), (float) (192 * 0.95 / F), 1.0f };
    EXPECT_EQ (reports, expected);
}

TEST (StemSeparator, BadInputAndCancelGiveNothing)
{
    int reports = 0;
    auto count = [&] (float) { ++reports; };
    EXPECT_EQ (StemSeparator::separate (juce::AudioBuffer<float> (2, 0), 44100.0, {}, count, {}), nullptr);
    EXPECT_EQ (StemSeparator::separate (mix (8000.0, 8000), 0.0, {}, count, {}), nullptr);
    EXPECT_EQ (reports, 0);

    const auto longInput = mix (8000.0, 45 * 8000);
    std::atomic<int> polls { 0 };
    float last = 0.0f;
    auto cancelAtOnce = [&] { return ++polls > 0; };
    EXPECT_EQ (StemSeparator::separateSingle (longInput, 8000.0, {}, [&] (float p) { last = p; }, cancelAtOnce), nullptr);
    EXPECT_EQ (stemseparator::separateWithWorkers (longInput, 8000.0, {}, [&] (float p) { last = p; }, cancelAtOnce, 2),
               nullptr);
    EXPECT_LT (last, 1.0f);

    // One segment failing stops the others.
    std::atomic<int> calls { 0 };
    // Only the third poll says stop and later ones say go on again, so a null result shows that
    // one segment's stop voids the whole.
    EXPECT_EQ (stemseparator::separateWithWorkers (longInput, 8000.0, {}, {}, [&] { return ++calls == 3; }, 2), nullptr);
}

// A real track's stems are hundreds of megabytes to fill before the first frame, a second's
// work at a worker's low priority on a busy machine: a stop asked meanwhile (the program
// quitting) is seen there, not once the frames run.
TEST (StemSeparator, AStopAskedWhileTheBuffersAreFilledIsSeenBeforeAnyFrame)
{
    const auto longInput = mix (8000.0, 300 * 8000);
    for (const int workers : { 1, 2 })
    {
        std::atomic<int> polls { 0 };
        std::atomic<bool> framesRan { false };
        // Each of the two segments looks once before it starts; by the fifth look, one that
        // did not look while filling would have analysed its first frame.
        auto stopAtTheFifthLook = [&] { return ++polls >= 5; };
        auto progress = [&] (float) { framesRan = true; };
        const auto stems = workers == 1
                               ? StemSeparator::separateSingle (longInput, 8000.0, {}, progress, stopAtTheFifthLook)
                               : stemseparator::separateWithWorkers (longInput, 8000.0, {}, progress, stopAtTheFifthLook, workers);
        EXPECT_EQ (stems, nullptr) << workers;
        EXPECT_FALSE (framesRan) << workers << " worker(s): a frame was analysed after the stop was asked";
    }
}

TEST (StemSeparator, RunningOutOfMemoryInAWorkerReachesTheCallerAfterTheJoin)
{
    const auto longInput = mix (8000.0, 45 * 8000);
    std::atomic<int> calls { 0 };
    // Exactly one call throws. An exception leaving a thread's own function would end the process,
    // so it has to be caught there and thrown again on the calling thread.
    auto exhausted = [&] (float) {
        if (++calls == 2)
            throw std::bad_alloc();
    };
    EXPECT_THROW (stemseparator::separateWithWorkers (longInput, 8000.0, {}, exhausted, {}, 2), std::bad_alloc);
}

TEST (StemSeparator, MedianLengthsAndMaskPowerAreKeptInRange)
{
    const auto in = mix (8000.0, 16000);
    const auto reference = StemSeparator::separateSingle (in, 8000.0, {}, {}, {});
    struct Case
    {
        int harmonic, percussive;
        float power;
        int expectedHarmonic, expectedPercussive;
        float expectedPower;
    };
    // The first three numbers are given and the last three are what they must act as: medians of
    // 0, 1 and 2 become 3, the even 16 becomes 17, and the power is held to 0.5..4. Output that is
    // equal sample for sample is the proof.
    for (const auto& c : { Case { 0, 2, 10.0f, 3, 3, 4.0f }, Case { 16, 1, 0.1f, 17, 3, 0.5f } })
    {
        StemSeparator::Options given, expected;
        given.harmonicMedian = c.harmonic;
        given.percussiveMedian = c.percussive;
        given.maskPower = c.power;
        expected.harmonicMedian = c.expectedHarmonic;
        expected.percussiveMedian = c.expectedPercussive;
        expected.maskPower = c.expectedPower;
        const auto a = StemSeparator::separateSingle (in, 8000.0, given, {}, {});
        const auto b = StemSeparator::separateSingle (in, 8000.0, expected, {}, {});
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (a->getSample (ch, i), b->getSample (ch, i));
    }
    ASSERT_NE (reference, nullptr);
}
