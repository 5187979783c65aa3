/*
 * Checks how a deck plays four separate stems in place of its plain track, by rendering blocks and
 * looking at the output level. Stems change hands in steps: the test installs a buffer, a later
 * rendered block takes it up, and a collect call afterwards frees what is no longer played. Most
 * checks therefore render at least one block between a change and its expectation. Constant levels
 * make the expected sums exact, and the plain track is silent or at a known level so that the two
 * sources can be told apart.
 */
#include "audio/Deck.h"

#include "tests/audio/DeckTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using decktest::Renderer;

namespace
{
constexpr double rate = 44100.0;

// Stems of constant levels: vocals 0.1, drums 0.2, bass 0.3, other 0.4 on both sides.
std::shared_ptr<Deck::StemsBuffer> levelStems (int channels = 8, int frames = 4 * 44100)
{
    auto s = std::make_shared<Deck::StemsBuffer> (channels, frames);
    // Channels come in stereo pairs, so c / 2 is the stem: channels 4 and 5 give 0.1 * 3 = 0.3.
    // All four stems add up to 1.0 on each side.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (s->getWritePointer (c), 0.1f * (float) (c / 2 + 1), frames);
    return s;
}

struct StemsFixture : ::testing::Test
{
    Deck deck { 0 };
    Renderer render { deck };

    void SetUp() override
    {
        deck.prepare (rate, 256);
        // The plain track is silent: anything heard comes from the stems.
        deck.injectTrackForTesting (decktest::makeTrack (4 * 44100, rate, [] (int, int) { return 0.0f; }));
        render.block();
        deck.stemPlaybackEnabled = true;
        deck.togglePlay();
    }

    // Output level after the 20 ms gain ramps have settled.
    std::pair<float, float> settledLevels()
    {
        // At the prepared 256 samples, eight blocks are 2048 samples or about 46 ms, well past the
        // 882 samples of a 20 ms ramp.
        render.blocks (8);
        return { render.left.back(), render.right.back() };
    }
};
} // namespace

TEST_F (StemsFixture, StemsPlayWithGainAndPan)
{
    deck.installStems (levelStems());
    struct Case
    {
        const char* what;
        float gains[4];
        float pans[4];
        float wantLeft, wantRight;
    };
    // Pan only turns down the far side: at -0.5 the vocals keep 0.1 on the left and fall to 0.05
    // on the right. A gain of 9 counts as 4, giving 4 * 0.1 = 0.4, and a pan of 1.5 counts as 1,
    // leaving the left silent.
    const Case cases[] = {
        { "all at unity", { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, 1.0f, 1.0f },
        { "drums muted", { 1, 0, 1, 1 }, { 0, 0, 0, 0 }, 0.8f, 0.8f },
        { "gain limited to 4", { 9, 0, 0, 0 }, { 0, 0, 0, 0 }, 0.4f, 0.4f },
        { "vocals panned -0.5: left 1, right 0.5", { 1, 0, 0, 0 }, { -0.5f, 0, 0, 0 }, 0.1f, 0.05f },
        { "other hard right beyond 1", { 0, 0, 0, 1 }, { 0, 0, 0, 1.5f }, 0.0f, 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int j = 0; j < 4; ++j)
        {
            deck.stemGain[j] = c.gains[j];
            deck.stemPan[j] = c.pans[j];
        }
        const auto [l, r] = settledLevels();
        EXPECT_TRUE (deck.stemsReady.load());
        EXPECT_NEAR (l, c.wantLeft, 1e-5f);
        EXPECT_NEAR (r, c.wantRight, 1e-5f);
    }

    deck.stemPlaybackEnabled = false;
    EXPECT_EQ (settledLevels().first, 0.0f) << "stems off: the plain track plays";
}

// Six channels hold only three stereo pairs, one short of the four stems. Such a buffer and a null
// one must both leave the deck on its silent track, with nothing waiting to be released.
TEST_F (StemsFixture, BuffersWithFewerThanEightChannelsAreNeverPlayed)
{
    deck.installStems (levelStems (6));
    deck.installStems (nullptr);
    EXPECT_EQ (settledLevels().first, 0.0f);
    EXPECT_FALSE (deck.stemsReady.load());
    EXPECT_EQ (deck.getNumRetiredStems(), 0u);
}

TEST_F (StemsFixture, StemFilterLowPassesOnlyTheTargetStem)
{
    // Drums carry a 5 kHz tone, vocals a 100 Hz tone.
    auto stems = std::make_shared<Deck::StemsBuffer> (8, 4 * 44100);
    stems->clear();
    for (int i = 0; i < stems->getNumSamples(); ++i)
    {
        const float drums = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 5000.0 * i / rate);
        const float vocals = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / rate);
        stems->setSample (2, i, drums);
        stems->setSample (3, i, drums);
        stems->setSample (0, i, vocals);
        stems->setSample (1, i, vocals);
    }
    deck.installStems (stems);
    // Mutes one stem and returns the peak of the rest. The first 20 blocks let gains and filter
    // settle; the 10 measured ones span about 58 ms, over five periods of the 100 Hz tone, so its
    // crest is caught.
    auto peakWith = [&] (int target, int mutedStem)
    {
        deck.stemFxTarget = target;
        for (int j = 0; j < 4; ++j)
            deck.stemGain[j] = j == mutedStem ? 0.0f : 1.0f;
        render.blocks (20);
        float p = 0.0f;
        for (int i = 0; i < 10; ++i)
        {
            render.block();
            p = std::max (p, render.peak());
        }
        return p;
    };
    EXPECT_GT (peakWith (-1, 0), 0.45f);        // drums alone, no filter
    EXPECT_LT (peakWith (1, 0), 0.05f);         // drums through the 600 Hz low-pass
    EXPECT_GT (peakWith (1, 1), 0.45f);         // vocals alone are untouched by the drum filter
}

TEST_F (StemsFixture, ReplacedAndClearedStemsAreRetiredOnTheMessageThread)
{
    auto first = levelStems();
    std::weak_ptr<Deck::StemsBuffer> firstWeak = first;
    // Moving the pointer gives up the test's own reference, so the weak pointer expires exactly
    // when the deck lets go of the buffer.
    deck.installStems (std::move (first));
    render.block();
    deck.installStems (levelStems());
    deck.collectRetiredStems();
    EXPECT_FALSE (firstWeak.expired()) << "still played until the next block";
    render.block();
    deck.collectRetiredStems();
    EXPECT_TRUE (firstWeak.expired());
    // The one left is the second buffer: one that is still being played is counted too, until a
    // block stops using it and a collect follows.
    EXPECT_EQ (deck.getNumRetiredStems(), 1u);

    deck.clearStems();
    EXPECT_FALSE (deck.stemsReady.load());
    EXPECT_EQ (settledLevels().first, 0.0f);

    // A new track drops the stems too.
    auto last = levelStems();
    std::weak_ptr<Deck::StemsBuffer> lastWeak = last;
    deck.installStems (std::move (last));
    render.block();
    EXPECT_TRUE (deck.stemsReady.load());
    deck.injectTrackForTesting (decktest::rampTrack (44100));
    render.block();
    EXPECT_FALSE (deck.stemsReady.load());
    // Once the rendering side points at no buffer, the collect below may free the last one.
    EXPECT_EQ (deck.adoptedStems.load(), nullptr);

    // Stems no longer played are released, the last ones too.
    deck.collectRetiredStems();
    EXPECT_TRUE (lastWeak.expired());
    EXPECT_EQ (deck.getNumRetiredStems(), 0u);
}

TEST_F (StemsFixture, StemsRenderWithoutAllocating)
{
    deck.installStems (levelStems());
    deck.stemFxTarget = 2;
    deck.keyLockEnabled = true;
    deck.setPitchRatio (1.1);
    render.blocks (10);   // the stretcher's resampler builds its tables for the new ratio once
    for (int i = 0; i < 50; ++i)
    {
        if (i == 20)
            deck.installStems (levelStems());
        if (i == 30)
            deck.clearStems();
        // Counting starts after the install or clear above, so only the block itself is measured.
        // Blocks 20 and 30 take up that change, and even there the old buffer must not be freed
        // while rendering.
        AllocationCounter counter;
        render.block();
        ASSERT_EQ (counter.allocations(), 0) << "block " << i;
        ASSERT_EQ (counter.deallocations(), 0) << "block " << i;
    }
}

TEST (DeckStemSwitch, StemsAndTrackCrossfadeWhenStemPlaybackIsSwitched)
{
    // Separated stems never sum to the track sample for sample: here the track stands at 0.5
    // and its stems at 1.0. Switching between them glides over 20 ms, both ways.
    Deck deck (0);
    deck.prepare (rate, 256);
    Renderer render (deck);
    deck.injectTrackForTesting (decktest::makeTrack (4 * 44100, rate, [] (int, int) { return 0.5f; }));
    render.block();
    deck.installStems (levelStems());
    deck.togglePlay();
    render.blocks (8);
    ASSERT_NEAR (render.left.back(), 0.5f, 1e-5f);
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        deck.stemPlaybackEnabled = on;
        // Starts with the last sample before the switch, so a jump at the very first new sample is
        // measured as well.
        std::vector<float> left { render.left.back() };
        render.seconds (0.1, rate, &left);
        float step = 0.0f;
        for (size_t i = 1; i < left.size(); ++i)
            step = std::max (step, std::abs (left[i] - left[i - 1]));
        // An even glide of 0.5 over 882 samples moves about 0.0006 a sample, while a hard switch
        // would show a step of 0.5.
        EXPECT_LT (step, 0.001f);
        EXPECT_NEAR (left.back(), on ? 1.0f : 0.5f, 1e-5f);
    }
}
