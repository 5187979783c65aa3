#include "tests/ui/pads/PadsRig.h"
#include "ui/pads/BuiltInPadKit.h"
#include "ui/pads/PadDeckView.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <numbers>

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

namespace
{
// The kit as its recipes read, written here from the recipes alone: one table, one plain loop
// per kind of sound, none of the production code's helpers. The two agree bit for bit only if
// both compute what the recipes say, in the precision they say.
enum class Kind
{
    kick,
    noise,
    sine,
    square,
    sweep,
    sweepWithNoise,
    snare,
    clap
};

struct Recipe
{
    const char* name;
    double seconds;
    Kind kind;
    double a, b; // noise share, or a tone's frequency, or a sweep's start and end
    double tau;  // 0: no decay and no fade-in
    int length;  // the recipe's length in samples, as the table of sounds gives it
};

const Recipe recipes[16] {
    { "Kick", 0.55, Kind::kick, 0, 0, 0.28, 24255 },
    { "Snare", 0.22, Kind::snare, 0.6, 185, 0.13, 9702 },
    { "Hat", 0.06, Kind::noise, 0.85, 0, 0.03, 2646 },
    { "Open Hat", 0.3, Kind::noise, 0.85, 0, 0.16, 13230 },
    { "Clap", 0.28, Kind::clap, 0.7, 0, 0.14, 12348 },
    { "Rim", 0.05, Kind::square, 1600, 0, 0.02, 2205 },
    { "Tom Lo", 0.35, Kind::sine, 110, 0, 0.2, 15434 },
    { "Tom Hi", 0.3, Kind::sine, 180, 0, 0.16, 13230 },
    { "Cowbell", 0.25, Kind::square, 540, 0, 0.14, 11025 },
    { "Sub", 0.6, Kind::sine, 55, 0, 0.35, 26460 },
    { "Stab", 0.35, Kind::square, 330, 0, 0.18, 15434 },
    { "Blip", 0.12, Kind::sine, 880, 0, 0.06, 5292 },
    { "Riser", 0.9, Kind::sweepWithNoise, 200, 3000, 0, 39690 },
    { "Downer", 0.9, Kind::sweepWithNoise, 3000, 120, 0, 39690 },
    { "Zap", 0.2, Kind::sweep, 1800, 200, 0, 8820 },
    { "Perc", 0.18, Kind::sine, 420, 0, 0.09, 7938 },
};

constexpr double rate = 44100.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

std::vector<float> referenceNoise (int n, double share, juce::Random& random)
{
    std::vector<float> out ((size_t) n);
    float before = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float u = 2.0f * random.nextFloat() - 1.0f;
        out[(size_t) i] = (float) (share * ((double) u - (double) before) + (1.0 - share) * (double) u);
        before = u;
    }
    return out;
}

std::vector<float> referenceTone (int n, double hz, bool square)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double v = std::sin ((i + 1) * twoPi * hz / rate);
        out[(size_t) i] = square ? (v >= 0 ? 0.7f : -0.7f) : (float) v;
    }
    return out;
}

void referenceEnvelope (std::vector<float>& s, double tau)
{
    const int n = (int) s.size();
    for (int i = 0; i < n; ++i)
        s[(size_t) i] *= (float) std::exp (-i / (tau * rate));
    if (n < 8)
        return;
    const int m = std::min (n / 8, 64);
    for (int i = 0; i < m; ++i)
        s[(size_t) i] *= (float) i / (float) m;
}

std::vector<float> referenceSound (const Recipe& r, juce::Random& random)
{
    const int n = (int) (r.seconds * rate);
    std::vector<float> s;
    switch (r.kind)
    {
        case Kind::kick:
        {
            s.resize ((size_t) n);
            double phase = 0;
            for (int i = 0; i < n; ++i)
            {
                phase += twoPi * (45 + 75 * std::exp (-28 * (i / rate))) / rate;
                s[(size_t) i] = (float) std::sin (phase);
            }
            break;
        }
        case Kind::noise:
        case Kind::clap:
        case Kind::snare: s = referenceNoise (n, r.a, random); break;
        case Kind::sine:
        case Kind::square: s = referenceTone (n, r.a, r.kind == Kind::square); break;
        case Kind::sweep:
        case Kind::sweepWithNoise:
        {
            s.resize ((size_t) n);
            double phase = 0;
            for (int i = 0; i < n; ++i)
            {
                phase += twoPi * r.a * std::pow (r.b / r.a, (double) i / n) / rate;
                s[(size_t) i] = r.kind == Kind::sweep ? (float) std::sin (phase)
                                                      : (float) (0.5 * std::sin (phase) + 0.5 * (2.0 * random.nextFloat() - 1));
            }
            for (int i = 0; i < n; ++i)
                s[(size_t) i] *= (float) std::sin (std::numbers::pi * i / n);
            return s;
        }
    }
    referenceEnvelope (s, r.tau);
    if (r.kind == Kind::snare)
    {
        auto tone = referenceTone (n, r.b, false);
        referenceEnvelope (tone, 0.10);
        for (int i = 0; i < n; ++i)
            s[(size_t) i] = 0.8f * s[(size_t) i] + 0.5f * tone[(size_t) i];
    }
    if (r.kind == Kind::clap)
        for (int start : { 0, 529, 1058 })
            for (int i = start; i <= start + 263 && i < n; ++i)
                s[(size_t) i] *= 1.6f;
    return s;
}

/** The first sample where the kit's sound differs in its bits from the reference, or -1. */
int firstDifference (const juce::AudioBuffer<float>& sound, const std::vector<float>& reference)
{
    if (sound.getNumSamples() != (int) reference.size())
        return 0;
    for (int i = 0; i < sound.getNumSamples(); ++i)
        if (std::memcmp (sound.getReadPointer (0) + i, &reference[(size_t) i], sizeof (float)) != 0)
            return i;
    return -1;
}
} // namespace

TEST (BuiltInPadKit, EverySoundMatchesItsRecipeBitForBit)
{
    struct Case
    {
        int deck, bank;
        int skippedPad; // -1: none
    };
    for (const auto& c : { Case { 0, 0, -1 }, Case { 1, 2, 1 }, Case { 3, 3, 4 } })
    {
        const auto kit = builtinpadkit::generate (c.deck, c.bank, [&] (int j) { return j == c.skippedPad; });
        juce::Random random ((juce::int64) (c.bank + c.deck * 97 + 24301));
        for (int j = 0; j < 16; ++j)
        {
            SCOPED_TRACE (juce::String (recipes[j].name) + " of deck " + juce::String (c.deck) + ", bank "
                          + juce::String (c.bank));
            EXPECT_STREQ (builtinpadkit::names()[(size_t) j], recipes[j].name);
            if (j == c.skippedPad)
            {
                EXPECT_EQ (kit[(size_t) j], nullptr);
                continue;
            }
            const auto reference = referenceSound (recipes[j], random);
            const auto& sound = *kit[(size_t) j];
            EXPECT_EQ (sound.getNumChannels(), 1);
            EXPECT_EQ (sound.getNumSamples(), recipes[j].length);
            EXPECT_EQ (sound.getSample (0, 0), 0.0f); // faded in, or the sweep's window
            EXPECT_EQ (firstDifference (sound, reference), -1);
        }
    }

    const auto kit = wholeKit (0, 0);
    // The kick ends on its decay of exp(-0.55 / 0.28) = 0.14, not faded out: its last cycle
    // (45 Hz, about 1000 samples) still swings that far.
    const auto& kick = *kit[0];
    EXPECT_NEAR (kick.getMagnitude (0, kick.getNumSamples() - 1000, 1000), 0.14f, 0.01f);
    for (int sweep : { 12, 13, 14 })
        EXPECT_LT (std::abs (kit[(size_t) sweep]->getSample (0, kit[(size_t) sweep]->getNumSamples() - 1)), 0.01f);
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
