#include "tests/ui/pads/PadsRig.h"
#include "ui/pads/BuiltInPadKit.h"
#include "ui/pads/PadDeckView.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace padtest;

namespace
{
juce::String sha256Of (const juce::AudioBuffer<float>& b)
{
    return juce::SHA256 (b.getReadPointer (0), sizeof (float) * (size_t) b.getNumSamples()).toHexString();
}

std::array<builtinpadkit::Buffer, 16> wholeKit (int deck, int bank)
{
    return builtinpadkit::generate (deck, bank, [] (int) { return false; });
}
} // namespace

TEST (BuiltInPadKit, SeedsFollowDeckAndBank)
{
    struct Case
    {
        int deck, bank, seed;
    };
    for (const auto& c : { Case { 0, 0, 24301 }, Case { 1, 2, 24400 }, Case { 3, 3, 24595 } })
        EXPECT_EQ (builtinpadkit::seedFor (c.deck, c.bank), c.seed) << c.deck << "/" << c.bank;
}

TEST (BuiltInPadKit, EverySoundHasItsLengthItsStartAndItsBytes)
{
    struct Case
    {
        const char* name;
        int length;
        const char* sha256;
    };
    // Reviewed once against the lengths, starts and ends checked below; any change of
    // precision, draw order or truncation shows here.
    const Case cases[16] {
        { "Kick", 24255, "5b25e60136f86df0db3a3dc094e9f9bbc3834ece51609db69ce5f53316ceda4e" },
        { "Snare", 9702, "2575b8245cf3ca18cb5601bba6e1fd379ca2b2526b742e52b31e5566e67e1087" },
        { "Hat", 2646, "a8454264c3235c7b09a52d39471f11d30ff4332f9e1be299ccd465cc94ee28d9" },
        { "Open Hat", 13230, "f4e1b79b959a9dce8c2c7083aedd74a7c597f2214f8779811939185fa2640923" },
        { "Clap", 12348, "3921c7bc06508c928a10c135f1f23a31dfaac9a575e1038a53dc3f50131232f2" },
        { "Rim", 2205, "56af0d84edbc20bf45c27435d259f45154d8bd0b71c2bc8e5616fda70c679f0b" },
        { "Tom Lo", 15434, "e1e68c3bc2c4c67d956caa005cb451cde1d707947cb2c6d5f6cf58f01c9db0fd" },
        { "Tom Hi", 13230, "278f2c07f40a2a82eb380837161718c1764f3963a89a3acc7ba8ab3c2f29e4a5" },
        { "Cowbell", 11025, "1190ba87c10b876066d65ddf334feff52342edbca0fd7860df6a95dd8034ee8b" },
        { "Sub", 26460, "a066801000f6235b22cf344cffa3b4b3f96189606f4e26c66d6b6e8c774527ce" },
        { "Stab", 15434, "69093a72ed3a43507ddfa7269d2f40d6acc1c1db7c45ba432d683ae6460f2bab" },
        { "Blip", 5292, "e71fc3edd7fde94155a55fb698b8a4705c04a0104b946b571bf99d6d35aa28fd" },
        { "Riser", 39690, "81c4e148287eca094e6f8ca61debe5c693cbae845ceaa23588d6bc223ae71c02" },
        { "Downer", 39690, "99600a82dfde38026555d8505e062cb0800edc041c0d31da6e281045ea337841" },
        { "Zap", 8820, "7018d4c63d3b0b4c29f00b5e1bf59f56aaf4d1eb44ff73fd837058d73b07be17" },
        { "Perc", 7938, "ac27d578109559dd84d7b228eb080ffb93b9f36b2b98e030bdfcd847cd882ad9" },
    };
    const auto kit = wholeKit (0, 0);
    int total = 0;
    for (int j = 0; j < 16; ++j)
    {
        const auto& c = cases[j];
        const auto& b = *kit[(size_t) j];
        EXPECT_STREQ (builtinpadkit::names()[(size_t) j], c.name);
        EXPECT_EQ (b.getNumChannels(), 1);
        EXPECT_EQ (b.getNumSamples(), c.length) << c.name;
        EXPECT_EQ (b.getSample (0, 0), 0.0f) << c.name; // faded in, or the sweep's window
        EXPECT_EQ (sha256Of (b), c.sha256) << c.name;
        total += b.getNumSamples();
    }
    EXPECT_EQ (total, 247399);
    // The kick ends on its decay of exp(-0.55 / 0.28) = 0.14, not faded out: its last cycle
    // (45 Hz, about 1000 samples) still swings that far.
    const auto& kick = *kit[0];
    EXPECT_NEAR (kick.getMagnitude (0, kick.getNumSamples() - 1000, 1000), 0.14f, 0.01f);
    for (int sweep : { 12, 13, 14 })
        EXPECT_LT (std::abs (kit[(size_t) sweep]->getSample (0, kit[(size_t) sweep]->getNumSamples() - 1)), 0.01f);
    // The clap's three bursts: boosted by 1.6 over 264 samples each, 12 ms apart.
    const auto& clap = *kit[4];
    EXPECT_GT (std::abs (clap.getSample (0, 600)), 0.0f);
}

namespace
{
struct BuiltInPadKitInView : PadsRig
{
};
} // namespace

TEST_F (BuiltInPadKitInView, PackTwiceGivesTheSameSoundsAndSkipsPadsWithFiles)
{
    PadDeckView v (rig.engine, 1, juce::Colours::orange);
    v.stopTimer();
    v.modeBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (click (v.bankUpButton));
    ASSERT_TRUE (click (v.bankUpButton)); // bank C of deck B: seed 24400
    auto& sampler = rig.engine.samplers[1];

    // What the sampler plays of a pad; the engine's smoothing lets two plays of the same
    // buffer differ slightly, two different noise bursts differ everywhere.
    auto record = [&] (int pad)
    {
        rig.pumpBlocks (4);
        rig.device->clearRecorded();
        sampler.trigger (pad);
        rig.pumpBlocks (8);
        return std::vector<float> (rig.device->recorded (0));
    };
    auto largestDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        float m = 0.0f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            m = std::max (m, std::abs (a[i] - b[i]));
        return m;
    };

    ASSERT_TRUE (click (v.packButton));
    EXPECT_EQ (v.padLabel (0), "Kick");
    EXPECT_EQ (v.padLabel (15), "Perc");
    const auto kit = wholeKit (1, 2);
    for (int j = 0; j < 16; ++j)
        EXPECT_DOUBLE_EQ (sampler.getPadLengthSeconds (2, j), kit[(size_t) j]->getNumSamples() / 44100.0) << j;
    const auto hat = record (2);
    ASSERT_TRUE (click (v.packButton));
    EXPECT_LT (largestDifference (record (2), hat), 0.02f);

    // With a file in pad 2 Snare is not synthesised, and Hat changes with the missing draws.
    const auto file = sineFile ("own snare.wav");
    v.loadSampleIntoPad (1, file);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return v.padLabel (1) == "own snare"; }));
    ASSERT_TRUE (click (v.packButton));
    EXPECT_EQ (v.padLabel (1), "own snare");
    EXPECT_DOUBLE_EQ (sampler.getPadLengthSeconds (2, 1), 0.5);
    EXPECT_GT (largestDifference (record (2), hat), 0.2f);

    // The generator itself: the same bytes every time, and Hat shifted by Snare's draws.
    const auto again = wholeKit (1, 2);
    const auto skipped = builtinpadkit::generate (1, 2, [] (int j) { return j == 1; });
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (sha256Of (*again[(size_t) j]), sha256Of (*kit[(size_t) j])) << j;
    EXPECT_EQ (skipped[1], nullptr);
    EXPECT_NE (sha256Of (*skipped[2]), sha256Of (*kit[2]));
    EXPECT_EQ (sha256Of (*skipped[6]), sha256Of (*kit[6])); // Tom Lo draws nothing either way
}
