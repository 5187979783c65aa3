/*
 * Measures key detection on synthesised chords sent through an audio file and the whole analysis.
 * Cadences in the 12 major and 12 minor keys must each be named exactly, and a graded score for
 * near misses is printed as well. A second test uses bare sine triads, where there are no
 * overtones to help.
 */
#include "analysis/AnalysisEngine.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The index is the pitch class, C = 0, and the spelling must match the detector's, since keys are
// compared as text.
const char* const names[12] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

/** A cadence I-IV-V-I (or i-iv-V-i with the raised leading tone) with a bass root, in
    sawtooth-like tones of eight harmonics. */
juce::AudioBuffer<float> cadence (int tonic, bool minor, double rate)
{
    const int third = minor ? 3 : 4;
    // Semitones above the tonic, root first. The 11 in the third chord is the raised leading tone,
    // kept in minor too.
    const std::vector<std::vector<int>> chords {
        { 0, third, 7 }, { 5, minor ? 8 : 9, 12 }, { 7, 11, 14 }, { 0, third, 7 },
    };
    const int chordSamples = (int) (2.0 * rate);
    juce::AudioBuffer<float> out (1, chordSamples * (int) chords.size());
    out.clear();
    for (size_t c = 0; c < chords.size(); ++c)
    {
        std::vector<double> freqs;
        for (int iv : chords[c])
            freqs.push_back (261.6256 * std::pow (2.0, (tonic + iv) / 12.0));
        // The bass doubles the chord's root two octaves below the register of the triad.
        freqs.push_back (65.406 * std::pow (2.0, (tonic + chords[c][0]) / 12.0));
        for (int i = 0; i < chordSamples; ++i)
        {
            const double t = i / rate;
            // Each chord restarts t, so the 10 ms attack makes it begin at zero without a click;
            // it decays to about a quarter over its two seconds.
            const double env = std::min (1.0, t / 0.01) * std::exp (-t * 0.7);
            double v = 0.0;
            // Harmonics stop below half the sample rate, as higher ones would fold back as false
            // tones.
            for (double f : freqs)
                for (int h = 1; h <= 8 && f * h < rate / 2; ++h)
                    v += std::sin (juce::MathConstants<double>::twoPi * f * h * t) / h;
            out.setSample (0, (int) c * chordSamples + i, (float) (0.08 * env * v));
        }
    }
    return out;
}

/** MIREX key score: 1 same key, 0.5 a fifth apart in the same mode, 0.3 relative, 0.2 parallel. */
double mirex (int tonic, bool minor, const juce::String& key)
{
    const bool gotMinor = key.endsWith ("m");
    const auto name = gotMinor ? key.dropLastCharacters (1) : key;
    int got = -1;
    for (int i = 0; i < 12; ++i)
        if (name == names[i])
            got = i;
    // A spelling outside the table, such as C#, scores nothing.
    if (got < 0)
        return 0.0;
    if (got == tonic && gotMinor == minor)
        return 1.0;
    // Both directions count: for C these are G (0 + 7) and F (0 + 5).
    if (gotMinor == minor && (got == (tonic + 7) % 12 || got == (tonic + 5) % 12))
        return 0.5;
    // The relative minor lies nine semitones up: C major (0) gives A minor (9).
    if (! minor && gotMinor && got == (tonic + 9) % 12)
        return 0.3;
    // The way back is three semitones up: A minor, (9 + 3) % 12 = 0, gives C.
    if (minor && ! gotMinor && got == (tonic + 3) % 12)
        return 0.3;
    // The same tonic in the same mode has returned above, so here the modes differ, as in C
    // against Cm.
    if (got == tonic)
        return 0.2;
    return 0.0;
}
} // namespace

TEST (KeyCorpus, CadencesInAll24KeysAreNamed)
{
    TempFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int correct = 0;
    double score = 0.0;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (bool minor : { false, true })
        {
            const auto expected = juce::String (names[tonic]) + (minor ? "m" : "");
            const auto file = folder.file (expected + ".flac");
            ASSERT_TRUE (signals::writeFile (file, cadence (tonic, minor, 22050.0), 22050.0, signals::Format::flac));
            const auto r = AnalysisEngine::analyzeFile (formats, file, false, {}, {});
            // A mismatch doesn't end the loop, so the accuracy and score below still cover the 24
            // keys.
            EXPECT_EQ (r.key, expected);
            correct += r.key == expected ? 1 : 0;
            score += mirex (tonic, minor, r.key);
        }
    std::cout << "key accuracy " << correct << "/24, MIREX score " << score / 24.0 << "\n";
    RecordProperty ("keyAccuracy", correct);
}

TEST (KeyCorpus, PureTriadsAroundMiddleCKeepTheirMode)
{
    // Plain sine triads from middle C up, at 44.1 kHz: their roots lie where a bin is wider
    // than a semitone; read without them, E minor is named G.
    struct Case { int tonic; bool minor; const char* key; };
    const Case cases[] { { 4, true, "Em" }, { 0, false, "C" }, { 2, true, "Dm" }, { 5, false, "F" } };
    TempFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (1, (int) (4.0 * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            double v = 0.0;
            for (const int interval : { 0, c.minor ? 3 : 4, 7 })
                v += std::sin (juce::MathConstants<double>::twoPi * 261.6256 * std::pow (2.0, (c.tonic + interval) / 12.0) * i / rate);
            // Three sines at 0.2 peak at 0.6 at most, so the file can't clip.
            audio.setSample (0, i, (float) (0.2 * v));
        }
        const auto file = folder.file (juce::String (c.key) + ".wav");
        ASSERT_TRUE (signals::writeFile (file, audio, rate, signals::Format::wav));
        EXPECT_EQ (AnalysisEngine::analyzeFile (formats, file, false, {}, {}).key, c.key);
    }
}
