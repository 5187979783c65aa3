// The track context the engine builds for the transition choice, and the pitch profiles of
// its sections.

#include "automix/BarFeatures.h"
#include "automix/PitchProfile.h"
#include "automix/TrackContext.h"
#include "core/LoadedTrack.h"
#include "tests/automix/DjTrack.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The profile measured with one filter per note, each over all samples before the next. */
std::array<double, 12> measuredNoteByNote (const std::vector<float>& mono, double rate, int lowNote, int highNote)
{
    std::array<double, 12> bins {};
    const double n = (double) mono.size();
    for (int note = lowNote; note <= highNote; ++note)
    {
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        if (! (f < rate / 2.0))
            continue;
        const double c = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (const float x : mono)
        {
            const double s = (double) x + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > 0.0)
            bins[(size_t) (note % 12)] += power / n;
    }
    double sum = 0.0;
    for (const double b : bins)
        sum += b;
    if (sum > 0.0)
        for (auto& b : bins)
            b /= sum;
    return bins;
}

/** An A: 110 Hz and 440 Hz, mono at about 11 kHz, as long as the given track. */
std::shared_ptr<LoadedTrack> aToneFor (const djtrack::Track& track)
{
    constexpr double rate = 11025.0;
    auto audio = std::make_shared<LoadedTrack>();
    audio->buffer = signals::generate (1, (int) std::ceil (track.durationSec * rate), [] (int, int i)
    {
        const double t = i / rate;
        return (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
    });
    audio->sampleRate = rate;
    audio->lengthSamples = audio->buffer.getNumSamples();
    audio->lengthSeconds = track.durationSec;
    return audio;
}
} // namespace

TEST (PitchProfile, FiltersSideBySideMeasureExactlyWhatOneAtATimeDoes)
{
    struct Case
    {
        double rate;
        int lowNote, highNote;
        int samples;
    };
    // Ranges not a multiple of the filters run together, notes above half the rate, one sample.
    const Case cases[] = { { 11025.0, pitchprofile::chromaLowNote, pitchprofile::chromaHighNote, 22050 },
                           { 11025.0, pitchprofile::bassLowNote, pitchprofile::bassHighNote, 22050 },
                           { 12000.0, 100, 130, 5000 },
                           { 8000.0, 60, 60, 1 },
                           { 11025.0, 30, 37, 777 } };
    juce::Random random (5);
    for (const auto& c : cases)
    {
        std::vector<float> mono ((size_t) c.samples);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (float) (0.4 * std::sin (0.3 * (double) i) + 0.3 * (random.nextFloat() - 0.5f));
        const auto expected = measuredNoteByNote (mono, c.rate, c.lowNote, c.highNote);
        const auto measured = pitchprofile::measure (mono, c.rate, c.lowNote, c.highNote);
        for (size_t k = 0; k < 12; ++k)
            EXPECT_EQ (measured[k], expected[k]) << c.rate << " " << c.lowNote << ".." << c.highNote << " bin " << k;
    }
}

TEST (TrackContext, HundredBarsLeaveAtTheOutroAndAtEightSixteenAndThirtyTwoBarsFromTheEnd)
{
    // 100 bars of drop and outro from bar 88, with an A underneath.
    const auto track = djtrack::makeDropAndOutro (44100.0, 100, 88);
    const auto audio = aToneFor (track);
    const auto ctx = transelect::buildContext (track.waveform.get(), audio.get(), track.bpm, track.gridAnchorSec,
                                               track.downbeatSec, track.durationSec, true);

    struct Expected
    {
        int bar;
        double score;
    };
    const Expected expected[] = { { 68, 0.49999999999999994 }, { 84, 0.6 }, { 88, 0.95 }, { 92, 0.7 } };
    ASSERT_EQ (ctx.cues.size(), std::size (expected));
    for (size_t i = 0; i < ctx.cues.size(); ++i)
    {
        EXPECT_EQ (ctx.cues[i].bar, expected[i].bar);
        EXPECT_EQ (ctx.cues[i].score, expected[i].score) << "bar " << expected[i].bar;
    }

    // Every section hears the A, in its chroma and its bass, exactly as the profiles of its
    // first 2 seconds measured one by one.
    ASSERT_FALSE (ctx.sections.empty());
    for (const auto& s : ctx.sections)
    {
        EXPECT_EQ (pitchprofile::strongest (s.chroma), 9) << s.startBar;
        EXPECT_EQ (s.bassNote, 9) << s.startBar;
        const double t0 = track.gridAnchorSec + s.startBar * ctx.barSec;
        const double t2 = std::min (t0 + 2.0, track.gridAnchorSec + s.endBar * ctx.barSec);
        EXPECT_EQ (s.chroma, pitchprofile::chromaOf (audio.get(), t0, t2, 4.0)) << s.startBar;
        EXPECT_EQ (s.bassNote, pitchprofile::bassNoteOf (audio.get(), t0, t2, 3.0)) << s.startBar;
    }
}
