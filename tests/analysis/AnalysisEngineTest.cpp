/*
 * Checks track analysis at three levels: the order of the waiting queue, the result for a single
 * file, and the life of the engine's background thread. The file tests write synthetic audio with
 * a known tempo, first beat or defect into a temporary folder, run the static analyzeFile on it
 * directly and compare the result with what was written. In those results ok, the error text and
 * the waveform pointer are separate signals: a result can be ok and still carry an error text or
 * no waveform. The thread tests build a live engine, pump messages until its progress reaches the
 * wanted state and then look at the delivered results. Whatever the result callback captures is
 * declared before the engine, so it is destroyed after it.
 */
#include "analysis/AnalysisEngine.h"
#include "core/AudioGate.h"
#include "tests/analysis/DrumSignals.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace
{
// Copies the same samples into each channel, so a mono mix of the buffer carries the same signal
// as the input.
juce::AudioBuffer<float> toBuffer (const std::vector<float>& mono, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, (int) mono.size());
    for (int c = 0; c < channels; ++c)
        b.copyFrom (c, 0, mono.data(), (int) mono.size());
    return b;
}

// Uses EXPECT instead of ASSERT because ASSERT returns without a value and does not compile in a
// function that returns a File. A failed write is therefore reported here and the test goes on
// with the file as it is.
juce::File writeDrums (const TempFolder& folder, const juce::String& name, const drums::Pattern& p)
{
    auto f = folder.file (name);
    EXPECT_TRUE (signals::writeFile (f, toBuffer (drums::render (p)), p.sampleRate));
    return f;
}

// Each test makes its own manager with the formats of the audio gate. The engine is handed the
// manager by the tests that start one, so a Formats object is declared before the engine and
// outlives it.
struct Formats
{
    Formats() { audiogate::registerFormats (manager); }
    juce::AudioFormatManager manager;
};

// Runs the analysis on the calling test's behalf with an empty cancel function. Pass a vector to
// record the (fraction, stage) pairs in the order they are reported; with null the reports are
// dropped.
AnalysisEngine::Result analyse (juce::AudioFormatManager& fm, const juce::File& f, std::vector<std::pair<double, int>>* progress = nullptr)
{
    return AnalysisEngine::analyzeFile (fm, f, true, {}, [progress] (double fraction, int stage) {
        if (progress != nullptr)
            progress->emplace_back (fraction, stage);
    });
}
} // namespace

TEST (AnalysisEngineQueue, ReorderPutsPriorityThenVisibleThenTheRest)
{
    // Each queued entry is a track id with its priority flag, listed in queue order.
    struct Case { std::vector<std::pair<long long, bool>> queued; std::vector<long long> visible, expected; };
    // The first case moves priority job 2 to the front, then 4 and 3 in the order of the visible
    // list, then 1. In the third, 9 is not queued and the second 3 adds nothing, which gives 3, 1,
    // 2. In the fourth, 6 is visible but already a priority job, so it keeps its place behind 5
    // and is not moved or doubled.
    const Case cases[] {
        { { { 1, false }, { 2, true }, { 3, false }, { 4, false } }, { 4, 3 }, { 2, 4, 3, 1 } },
        { { { 1, false }, { 2, true }, { 3, false }, { 4, false } }, {}, { 2, 1, 3, 4 } },
        { { { 1, false }, { 2, false }, { 3, false } }, { 3, 9, 1, 3 }, { 3, 1, 2 } },
        { { { 5, true }, { 6, true }, { 7, false } }, { 7, 6 }, { 5, 6, 7 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AnalysisEngine::reorderQueueForTest (c.queued, c.visible), c.expected);
}

TEST (AnalysisEngineFile, ClickTrackGivesTempoGridWaveformAndProgressEndingAtOne)
{
    TempFolder folder;
    Formats formats;
    drums::Pattern p;
    p.bpm = 124.0;
    p.seconds = 40.0;
    p.firstBeat = 0.3;
    p.hats = true;
    p.accentDownbeats = true;
    const auto file = writeDrums (folder, "groove.wav", p);

    std::vector<std::pair<double, int>> progress;
    const auto r = analyse (formats.manager, file, &progress);
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_NEAR (r.bpm, 124.0, 0.2);
    const double period = 60.0 / r.bpm;
    const double phase = std::fmod (r.firstBeat - p.firstBeat + 10 * period, period);
    EXPECT_LT (std::min (phase, period - phase), 0.02) << r.firstBeat;
    EXPECT_GT (r.confidence, 0.3);

    ASSERT_NE (r.waveform, nullptr);
    // One waveform point covers a hop of 512 samples, about 86.13 points per second. The first
    // point sits three hops in, at 1536 samples or about 34.8 ms, so drawing code has to add the
    // offset to match the audio.
    EXPECT_DOUBLE_EQ (r.waveform->pointsPerSecond, 44100.0 / 512.0);
    EXPECT_DOUBLE_EQ (r.waveform->timeOffset, 1536.0 / 44100.0);
    // Hops are rounded up, then four are taken off. For 40 s that is 1764000 + 511 = 1764511,
    // divided by 512 gives 3446, and less 4 leaves 3442 points.
    const auto frames = (size_t) ((int) (p.seconds * 44100) + 511) / 512 - 4;
    EXPECT_EQ (r.waveform->size(), frames);
    EXPECT_EQ (r.waveform->low.size(), frames);
    // The levels are scaled to the track's own peak, so the loudest point has to reach the top of
    // the byte range.
    EXPECT_EQ (*std::max_element (r.waveform->level.begin(), r.waveform->level.end()), 255);
    ASSERT_FALSE (r.waveform->beats.empty());
    for (float t : r.waveform->beats)
    {
        // The beats are checked one by one against the written grid, which also catches a drift
        // that the first beat alone would not show. One added period is enough for a beat up to
        // one period before the first written one.
        const double beatPhase = std::fmod (t - p.firstBeat + period, period);
        EXPECT_LT (std::min (beatPhase, period - beatPhase), 0.015) << t;
    }

    ASSERT_FALSE (progress.empty());
    // Compared exactly: the last report has to be 1.0 itself, not a sum of steps that comes close
    // to it.
    EXPECT_EQ (progress.back().first, 1.0);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE (progress[i].first, progress[i - 1].first);
    // These two pairs mark fixed points of the progress scale and are matched exactly, so a change
    // to how the stages share the range has to be carried over here.
    EXPECT_NE (std::find (progress.begin(), progress.end(), std::make_pair (0.64, 2)), progress.end());
    EXPECT_NE (std::find (progress.begin(), progress.end(), std::make_pair (0.78, 3)), progress.end());
}

TEST (AnalysisEngineFile, GridAndDownbeatSitOnTheWrittenAttacks)
{
    // Every beat starts on a known sample; the grid must not lead or trail the attacks by
    // more than a few milliseconds, whatever the sound and the sample rate.
    struct Case { const char* name; double bpm, rate, firstBeat; bool kicks, accents; };
    // The first beats fall at odd times, so a grid that merely starts at zero or on a hop edge
    // does not pass by luck. The 48000 Hz case shows up times computed with a fixed 44100.
    const Case cases[] {
        { "clicks", 124.0, 44100.0, 0.3137, false, false },
        { "kicks, hats and snares", 100.0, 48000.0, 0.52, true, true },
        { "kicks", 140.0, 44100.0, 0.2071, true, true },
    };
    TempFolder folder;
    Formats formats;
    for (const auto& c : cases)
    {
        drums::Pattern p;
        p.bpm = c.bpm;
        p.sampleRate = c.rate;
        p.seconds = 40.0;
        p.firstBeat = c.firstBeat;
        p.kicks = c.kicks;
        p.accentDownbeats = c.accents;
        p.hats = c.accents;
        const auto r = analyse (formats.manager, writeDrums (folder, juce::String (c.name) + ".wav", p));
        // An ASSERT, since with a wrong tempo the beat distances below would mean nothing.
        ASSERT_NEAR (r.bpm, c.bpm, 0.05) << c.name;
        const auto offBy = [&] (double t, double period)
        {
            // Folds a time onto the written grid and returns its distance to the nearest line,
            // early or late. The period is a parameter so that the same check serves beats (60 /
            // bpm) and bars of four beats (240 / bpm).
            const double phase = std::fmod (t - p.firstBeat + 100.0 * period, period);
            return std::min (phase, period - phase);
        };
        EXPECT_LT (offBy (r.firstBeat, 60.0 / c.bpm), 0.0015) << c.name << " first beat " << r.firstBeat;
        // The grid's own tempo carries it onto the last beat too.
        const auto beats = drums::beatTimes (p);
        const double lastLine = r.firstBeat + std::round ((beats.back() - r.firstBeat) * r.bpm / 60.0) * 60.0 / r.bpm;
        EXPECT_NEAR (lastLine, beats.back(), 0.0015) << c.name << " at " << r.bpm << " BPM";
        // Without accents the beats are alike and the pattern does not mark where a bar begins, so
        // the downbeat is checked for the accented cases alone.
        if (c.accents)
        {
            EXPECT_LT (offBy (r.firstDownbeat, 240.0 / c.bpm), 0.0015) << c.name << " first downbeat " << r.firstDownbeat;
        }
    }
}

// A track made on an exact grid, every beat alike and the first one sounding at 0 s, gives
// no beat an accent: its bars start where its music does, not a beat or two later.
TEST (AnalysisEngineFile, AnExactGridFromTheStartHasItsBarsFromTheStart)
{
    TempFolder folder;
    Formats formats;
    for (const double bpm : { 120.0, 128.0, 140.0, 170.0 })
    {
        drums::Pattern p;
        p.bpm = bpm;
        p.seconds = 40.0;
        p.firstBeat = 0.0;
        p.hats = true;
        const auto r = analyse (formats.manager, writeDrums (folder, "grid " + juce::String (bpm) + ".wav", p));
        ASSERT_NEAR (r.bpm, bpm, 0.05);
        // Measures against the bar, not the beat. At 120 BPM a bar lasts 2 s, so a downbeat that
        // is one beat late gives a phase of 0.5 s and fails, although it sits exactly on the beat
        // grid. A downbeat given as a whole bar later passes.
        const double bar = 240.0 / bpm, phase = std::fmod (r.firstDownbeat + bar, bar);
        EXPECT_LT (std::min (phase, bar - phase), 0.015) << bpm << " BPM: first downbeat " << r.firstDownbeat;
    }
}

// Goes from an unreadable file to a silent one. Only the first is not ok; the other three are ok
// with an error text that says which part of the analysis is absent, so callers must not take a
// non-empty error for a failure.
TEST (AnalysisEngineFile, ReportsTheGermanErrorTexts)
{
    TempFolder folder;
    Formats formats;
    const auto text = folder.file ("notes.wav");
    // The extension says WAV but the bytes are plain text, so the refusal has to come from the
    // content.
    text.replaceWithText ("kein Audio");
    const auto missing = analyse (formats.manager, text);
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.error, juce::String::fromUTF8 ("Datei nicht lesbar"));
    EXPECT_EQ (missing.waveform, nullptr);

    // One second: key and chroma, no waveform.
    const auto second = folder.file ("second.wav");
    ASSERT_TRUE (signals::writeFile (second, signals::sine (440.0, 44100.0, 44100), 44100.0));
    const auto shortOne = analyse (formats.manager, second);
    EXPECT_TRUE (shortOne.ok);
    EXPECT_EQ (shortOne.error, juce::String::fromUTF8 ("Datei zu kurz für eine Analyse"));
    EXPECT_EQ (shortOne.waveform, nullptr);
    EXPECT_FALSE (shortOne.key.isEmpty());
    // A pure 440 Hz tone is an A, nine semitones above C. With C at index 0 and the chroma scaled
    // to a sum of 1, all the weight lands in entry 9.
    EXPECT_NEAR (shortOne.chroma[9], 1.0, 1e-6);

    // 2.05 seconds: long enough for a waveform, too short for the tempo search.
    const auto twoSeconds = folder.file ("two.wav");
    ASSERT_TRUE (signals::writeFile (twoSeconds, signals::clicks (120.0, 44100.0, 90405), 44100.0));
    const auto tooShort = analyse (formats.manager, twoSeconds);
    EXPECT_TRUE (tooShort.ok);
    EXPECT_EQ (tooShort.error, juce::String::fromUTF8 ("Zu wenig Material für die Tempoerkennung"));
    ASSERT_NE (tooShort.waveform, nullptr);
    // 90405 samples follow the same hop count as longer files: (90405 + 511) / 512 = 177, less 4
    // is 173 points. Tempo 0 stands for no tempo found.
    EXPECT_EQ (tooShort.waveform->size(), 173u);
    EXPECT_EQ (tooShort.bpm, 0.0);

    // A minute of digital silence.
    const auto silence = folder.file ("silence.wav");
    juce::AudioBuffer<float> quiet (2, 44100 * 60);
    quiet.clear();
    ASSERT_TRUE (signals::writeFile (silence, quiet, 44100.0));
    const auto still = analyse (formats.manager, silence);
    EXPECT_TRUE (still.ok);
    EXPECT_EQ (still.error, juce::String::fromUTF8 ("Keine erkennbaren Beats"));
    EXPECT_TRUE (still.key.isEmpty());
    ASSERT_NE (still.waveform, nullptr);
    // Silence has no peak to scale by, so the levels must stay 0 and not become the result of a
    // division by zero.
    for (auto v : still.waveform->level)
        ASSERT_EQ (v, 0);
}

TEST (AnalysisEngineFile, CancelWhileReadingReturnsNoWaveformAndNoProgressEnd)
{
    TempFolder folder;
    Formats formats;
    drums::Pattern p;
    p.seconds = 20.0;
    const auto file = writeDrums (folder, "cancel.wav", p);
    int polls = 0;
    double last = 0.0;
    // The first 100 polls let the analysis run and the 101st cancels it; later polls keep saying
    // so. A cancelled run is still ok and has no error text, so the null waveform and the progress
    // short of 1.0 are what tell it from a finished one.
    const auto r = AnalysisEngine::analyzeFile (formats.manager, file, true, [&] { return ++polls > 100; },
                                                [&] (double f, int) { last = f; });
    EXPECT_TRUE (r.ok);
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.waveform, nullptr);
    EXPECT_TRUE (r.key.isEmpty());
    EXPECT_LT (last, 1.0);
}

TEST (AnalysisEngineFile, MonoFileAnalysesLikeTheSameSignalInStereo)
{
    TempFolder folder;
    Formats formats;
    drums::Pattern p;
    p.seconds = 12.0;
    p.hats = true;
    const auto mono = drums::render (p);
    const auto monoFile = folder.file ("mono.wav"), stereoFile = folder.file ("stereo.wav");
    ASSERT_TRUE (signals::writeFile (monoFile, toBuffer (mono, 1), 44100.0));
    ASSERT_TRUE (signals::writeFile (stereoFile, toBuffer (mono, 2), 44100.0));
    const auto a = analyse (formats.manager, monoFile), b = analyse (formats.manager, stereoFile);
    // Exact equality, even for the floating-point values: two equal channels must mix down to the
    // very samples of the mono file, without a change in gain that would shift the results.
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.firstBeat, b.firstBeat);
    EXPECT_EQ (a.key, b.key);
    ASSERT_NE (a.waveform, nullptr);
    ASSERT_NE (b.waveform, nullptr);
    EXPECT_EQ (a.waveform->level, b.waveform->level);
    EXPECT_EQ (a.waveform->high, b.waveform->high);
    EXPECT_EQ (a.waveform->beats, b.waveform->beats);
}

TEST (AnalysisEngineFile, HostileInputsNeverCrash)
{
    TempFolder folder;
    Formats formats;
    // The function gives the sample for a channel and a frame index, in that order.
    struct Case { const char* name; double rate; int channels; double seconds; int bits; std::function<float (int, int)> f; };
    const double twoPi = juce::MathConstants<double>::twoPi;
    // These cover the edges of the input: no signal, a file of 0.2 s, a constant offset, full
    // scale, one channel and very low and high sample rates. The pulses at 8 and 192 kHz come
    // twice a second, at 4000 and 96000 samples. The NaN case is written with 32 bits because
    // integer samples cannot hold a NaN.
    const std::vector<Case> cases {
        { "silence", 44100, 2, 5.0, 16, [] (int, int) { return 0.0f; } },
        { "blip", 44100, 2, 0.2, 16, [] (int, int i) { return i % 100 == 0 ? 0.5f : 0.0f; } },
        { "dc", 44100, 2, 8.0, 16, [] (int, int) { return 0.7f; } },
        { "square", 44100, 2, 8.0, 16, [] (int, int i) { return (i / 100) % 2 == 0 ? 1.0f : -1.0f; } },
        { "mono", 44100, 1, 8.0, 16, [=] (int, int i) { return 0.5f * (float) std::sin (twoPi * 220.0 * i / 44100.0); } },
        { "8k", 8000, 2, 10.0, 16, [] (int, int i) { return i % 4000 < 40 ? 0.8f : 0.0f; } },
        { "192k", 192000, 2, 6.0, 24, [] (int, int i) { return i % 96000 < 500 ? 0.8f : 0.0f; } },
        { "nan", 44100, 2, 8.0, 32, [] (int c, int i) { return i % 5000 == 7 ? std::nanf ("") : (i % 22050 < 300 ? 0.6f : 0.01f * (float) c); } },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (signals::writeFile (file, signals::generate (c.channels, (int) (c.rate * c.seconds), c.f), c.rate,
                                         signals::Format::wav, c.bits))
            << c.name;
        std::vector<std::pair<double, int>> progress;
        const auto r = analyse (formats.manager, file, &progress);
        EXPECT_TRUE (r.ok) << c.name << ": " << r.error;
        // A NaN that gets into a running sum stays there, so a single bad input sample would show
        // up in these values.
        EXPECT_TRUE (std::isfinite (r.bpm) && std::isfinite (r.firstBeat) && std::isfinite (r.confidence)) << c.name;
        double sum = 0.0;
        for (double v : r.chroma)
            sum += v;
        // The chroma either is scaled to a sum of 1 or stays all zero when there is nothing to
        // scale; a NaN fails both comparisons.
        EXPECT_TRUE (sum == 0.0 || std::abs (sum - 1.0) < 1e-9) << c.name;
        if (r.waveform != nullptr)
        {
            // The bands are read at the same index as the level, so their lengths must agree.
            EXPECT_EQ (r.waveform->low.size(), r.waveform->level.size()) << c.name;
        }
    }
}

TEST (AnalysisEngineFile, AFileThatClaimsHoursIsAnalysedForWhatItHolds)
{
    // Three seconds behind a header that claims 40 minutes: the analysis once decoded 40
    // minutes of silence into gigabytes of buffers.
    TempFolder folder;
    Formats formats;
    const auto file = folder.file ("claims.wav");
    ASSERT_TRUE (signals::writeFile (file, signals::clicks (120.0, 44100.0, 3 * 44100), 44100.0));
    // Only the size field in the header changes, the audio stays at three seconds. The product is
    // 423360000 bytes, which fits the unsigned 32-bit field of a WAV header.
    ASSERT_TRUE (hostilefiles::save (file, hostilefiles::withWavDataSize (hostilefiles::load (file), 44100u * 60u * 40u * 4u)));

    const auto r = analyse (formats.manager, file);
    ASSERT_TRUE (r.ok) << r.error;
    ASSERT_NE (r.waveform, nullptr);
    // Turns the point count back into seconds. Three seconds give 255 points, or about 2.96 s; the
    // tolerance takes in the hops dropped from the count.
    EXPECT_NEAR ((double) r.waveform->level.size() / r.waveform->pointsPerSecond, 3.0, 0.1);
}

// A cut file is as long as the audio that decodes from it, whatever its header claims, and the
// analysis covers that audio; a file that decodes to nothing is unreadable and claims nothing.
TEST (AnalysisEngineFile, TheLengthIsWhatDecodesNotWhatTheHeaderClaims)
{
    TempFolder folder;
    Formats formats;
    const double rate = 44100.0;
    const auto music = signals::clicks (126.0, rate, 40 * 44100);
    // Picks the encoder by extension: MP3 goes through a WAV and the lame command line tool, FLAC
    // is written directly, and other names become Ogg. Without lame no MP3 appears, which the loop
    // below checks for.
    const auto write = [&] (const juce::String& name) {
        const auto file = folder.file (name);
        if (file.hasFileExtension ("mp3"))
        {
            const auto wav = folder.file (name + ".wav");
            signals::writeFile (wav, music, rate, signals::Format::wav, 16);
            signals::run ("lame --quiet -b 192 '" + wav.getFullPathName() + "' '" + file.getFullPathName() + "'");
        }
        else
            signals::writeFile (file, music, rate, file.hasFileExtension ("flac") ? signals::Format::flac : signals::Format::ogg, 16);
        return file;
    };
    // The bytes before a FLAC stream's first frame: its header and metadata blocks.
    const auto flacAudioStart = [] (const juce::MemoryBlock& b) {
        const auto* p = static_cast<const std::uint8_t*> (b.getData());
        // Skips the four-byte stream marker. Each metadata block then has one byte whose top bit
        // marks the last block, and three bytes of length, high byte first. A first block with the
        // length bytes 00 00 22 holds 34 bytes, so the next one starts at 4 + 4 + 34 = 42. The
        // size check keeps the four header bytes inside the data.
        std::size_t at = 4;
        for (bool last = false; ! last && at + 4 <= b.getSize();)
        {
            last = (p[at] & 0x80) != 0;
            at += 4 + (std::size_t) ((p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]);
        }
        return at;
    };

    // The cut changes the encoded bytes in memory, and decodes tells whether audio is still
    // expected from them.
    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> cut;
        bool decodes;
    };
    const Case cases[] = {
        { "cut.flac", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 4); }, true },
        { "cut.mp3", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 4); }, true },
        { "cut.ogg", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 4); }, true },
        { "header-only.flac", [&] (juce::MemoryBlock& b) { b.setSize (flacAudioStart (b)); }, false },
        { "empty.mp3", [] (juce::MemoryBlock& b) { b.setSize (0); }, false },
        { "fake.wav", [] (juce::MemoryBlock& b) { b.replaceAll ("Kein Audio, nur Text.", 21); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The writer has no WAV branch, so this case starts from an Ogg file. Its bytes are then
        // replaced by text and saved under the .wav name.
        const auto file = write (juce::String (c.name).replace ("fake.wav", "fake.ogg"));
        if (! file.existsAsFile())
        {
            // Records a failure but goes on, so a machine without lame still runs the other cases.
            ADD_FAILURE() << "not written (lame missing?)";
            continue;
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        c.cut (bytes);
        const auto damaged = folder.file (juce::String ("damaged-") + c.name);
        // replaceWithData deletes the file for no bytes: an empty file is created instead.
        ASSERT_TRUE (bytes.isEmpty() ? damaged.create().wasOk() : damaged.replaceWithData (bytes.getData(), bytes.getSize()));

        // What a whole decode through the gate gives, the way a deck loads it.
        std::int64_t frames = 0;
        // If no reader can be made, frames stays 0, which is also the length expected for the
        // cases without audio.
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.manager.createReaderFor (damaged) })
        {
            juce::AudioBuffer<float> audio;
            audiogate::decodeWhole (*reader, audio, std::int64_t (3600) * 44100, frames);
        }

        const auto r = analyse (formats.manager, damaged);
        EXPECT_EQ (r.ok, c.decodes) << r.error;
        EXPECT_NEAR (r.seconds, (double) frames / rate, 0.05);
        if (c.decodes)
        {
            // A quarter of the bytes is only roughly a quarter of the 40 s, as compressed audio
            // need not spend its bytes evenly. The bounds are therefore wide around 10 s but
            // clearly below the claimed length.
            EXPECT_GT (r.seconds, 5.0);
            EXPECT_LT (r.seconds, 20.0) << "not the 40 s the header claims";
            ASSERT_NE (r.waveform, nullptr);
            // The waveform lacks up to four hops, 2048 samples or about 0.046 s, which the 0.1 s
            // tolerance covers.
            EXPECT_NEAR ((double) r.waveform->level.size() / r.waveform->pointsPerSecond, r.seconds, 0.1);
        }
        else
        {
            EXPECT_EQ (r.seconds, 0.0);
            EXPECT_EQ (r.bpm, 0.0);
            EXPECT_TRUE (r.key.isEmpty());
            EXPECT_EQ (r.waveform, nullptr);
        }
    }
}

namespace
{
/** Ten seconds of silence whose reads fail once the file is gone, as a drive's do when it is
    pulled while a file on it is read. */
struct PulledDriveFormat : juce::AudioFormat
{
    PulledDriveFormat() : juce::AudioFormat ("pulled", ".pulled") {}
    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return false; }
    using juce::AudioFormat::createWriterFor;
    // The base class requires this function; the format is used for reading here, so there is no
    // writer to give.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    struct Reader : juce::AudioFormatReader
    {
        // The base class takes ownership of the stream. The reader keeps the file's path as well,
        // since its reads depend on whether the file still exists and not on the stream's bytes.
        Reader (juce::InputStream* in, const juce::File& f) : juce::AudioFormatReader (in, "pulled"), file (f)
        {
            sampleRate = 44100.0;
            // Ten seconds at 44100 Hz, claimed whatever the file holds, so an empty file on disk
            // is enough.
            lengthInSamples = 441000;
            numChannels = 2;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }
        bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
        {
            // Asked anew at each read: on some systems an open stream goes on working after its
            // file is deleted, so the stream itself would not report the loss.
            if (! file.existsAsFile())
                return false;
            // A null entry is a channel the caller does not want. The int pointers carry float
            // samples here, and integer zero has the same bits as 0.0f, so the fill gives silence.
            for (int c = 0; c < channels; ++c)
                if (dest[c] != nullptr)
                    std::fill (dest[c] + offset, dest[c] + offset + count, 0);
            return true;
        }
        juce::File file;
    };

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
    {
        // Only a file stream knows its path. On success the stream passes to the reader; otherwise
        // it is deleted here, because the caller has given it up.
        if (const auto* stream = dynamic_cast<juce::FileInputStream*> (in))
            return new Reader (in, stream->getFile());
        delete in;
        return nullptr;
    }
};
} // namespace

// A file that is not there, or goes while it is read, is away, which says nothing about its
// audio: no length, no analysis. Only a file that opens and decodes nothing has no audio.
TEST (AnalysisEngineFile, AFileAwayIsToldApartFromOneWithoutAudio)
{
    TempFolder folder;
    Formats formats;
    juce::AudioFormatManager pulledDrive;
    // The manager takes ownership of the format. It is kept apart from the ordinary formats, so
    // the other cases do not meet it.
    pulledDrive.registerFormat (new PulledDriveFormat(), true);

    // The manager is a reference, so both managers have to outlive the table. The file is made
    // when its case runs, not when the table is built.
    struct Case
    {
        const char* name;
        juce::AudioFormatManager& manager;
        std::function<juce::File()> make;
        bool goesWhileRead;
        bool away;
    };
    const Case cases[] = {
        { "not there", formats.manager, [&] { return folder.file ("gone/track.wav"); }, false, true },
        { "a folder where the file was", formats.manager, [&] {
              // The path exists but is a directory, so a plain check for existence would wrongly
              // take the track for present.
              folder.file ("track.wav").createDirectory();
              return folder.file ("track.wav");
          }, false, true },
        { "gone while it is read", pulledDrive, [&] {
              // Creating the file also creates its parent folder. The .pulled extension is what
              // leads to the failing reader.
              folder.file ("usb/track.pulled").create();
              return folder.file ("usb/track.pulled");
          }, true, true },
        { "text, not audio", formats.manager, [&] {
              folder.file ("notes.wav").replaceWithText ("kein Audio");
              return folder.file ("notes.wav");
          }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        // The progress report serves as the moment the drive is pulled: the first one deletes the
        // file, so the next read fails. Later reports find nothing left to delete, which does no
        // harm.
        const auto r = AnalysisEngine::analyzeFile (c.manager, file, true, {}, [&] (double, int) {
            if (c.goesWhileRead)
                file.deleteFile();
        });
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.away, c.away);
        // -1 means that the length is unknown, 0 that it is known and there is no audio. Merging
        // the two would make a track on an absent drive look empty.
        EXPECT_EQ (r.seconds, c.away ? -1.0 : 0.0) << "only audio that decodes to nothing has the length 0";
        EXPECT_EQ (r.waveform, nullptr);
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_EQ (r.error, juce::String::fromUTF8 (c.away ? "Datei nicht erreichbar" : "Datei nicht lesbar"));
    }
}

// A file that is there but not readable here (no read permission for this user, a drive
// that refuses a read part-way) is not away: it is not missing, and nothing of its audio is
// known, neither a length nor an analysis.
TEST (AnalysisEngineFile, AFileThereButNotReadableHereIsNeitherAwayNorWithoutAudio)
{
    TempFolder folder;
    Formats formats;
    const auto audio = signals::sine (330.0, 44100.0, 20 * 44100);
    // The drive is passed in for the case that needs one; the error is the exact text expected.
    struct Case
    {
        const char* name;
        std::function<juce::File (LoopDrive&)> make;
        const char* error;
    };
    const Case cases[] = {
        { "no read permission", [&] (LoopDrive&) {
              const auto file = folder.file ("locked.flac");
              signals::writeFile (file, audio, 44100.0, signals::Format::flac);
              ::chmod (file.getFullPathName().toRawUTF8(), 0);
              return file;
          }, "Datei hier nicht lesbar (Zugriffsrechte)" },
        { "its drive refuses a read part-way", [&] (LoopDrive& drive) {
              const auto file = drive.file ("set.flac");
              signals::writeFile (file, audio, 44100.0, signals::Format::flac);
              // An empty File is returned if the fault cannot be set up, and the existence check
              // in the loop then stops the test instead of letting it pass on an intact file.
              return drive.cutOffFrom (file, 0.5) ? file : juce::File();
          }, "Datei hier nicht lesbar (Lesefehler)" },
    };
    int checked = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new drive for each case, declared first so that it is destroyed after the file object
        // and the user switch.
        LoopDrive drive;
        if (juce::String (c.error).contains ("Lesefehler") && ! drive.available())
            continue; // needs root, loop devices and mkfs.ext4
        const auto file = c.make (drive);
        ASSERT_TRUE (file.existsAsFile());
        // Root can read a file even with mode 0, so the switch has to be in place during the
        // analysis. It comes after the file is made, as making it needs the original rights, and
        // ends with the iteration.
        const ReadingAsOtherUser otherUser;
        const auto r = AnalysisEngine::analyzeFile (formats.manager, file, true, {}, {});
        EXPECT_FALSE (r.ok);
        EXPECT_FALSE (r.away);
        EXPECT_TRUE (r.notReadable);
        EXPECT_EQ (r.seconds, -1.0);
        EXPECT_EQ (r.waveform, nullptr);
        EXPECT_EQ (r.error, c.error);
        ++checked;
    }
    // The drive case may be skipped, but the permission case is not, so at least one must have
    // run.
    EXPECT_GE (checked, 1);
}

namespace
{
/** Records the results the engine delivers, in order. */
struct Collector
{
    // Guards both vectors: the engine can deliver a result while the test polls size().
    std::mutex lock;
    std::vector<long long> order;
    std::vector<AnalysisEngine::Result> results;

    // The returned function holds a pointer to this collector, so the collector must outlive the
    // engine that calls it. The result is copied under the lock and stays valid after the call.
    std::function<void (long long, const AnalysisEngine::Result&)> callback()
    {
        return [this] (long long id, const AnalysisEngine::Result& r) {
            std::scoped_lock sl (lock);
            order.push_back (id);
            results.push_back (r);
        };
    }
    size_t size()
    {
        std::scoped_lock sl (lock);
        return order.size();
    }
};
} // namespace

TEST (AnalysisEngineThread, RunsPriorityJobsNewestFirstThenVisibleRows)
{
    TempFolder folder;
    Formats formats;
    // Two minutes of audio keep the engine busy while the other jobs are queued.
    drums::Pattern longOne;
    longOne.seconds = 120.0;
    longOne.sampleRate = 22050.0;
    const auto blocker = writeDrums (folder, "blocker.wav", longOne);
    drums::Pattern shortOne;
    shortOne.seconds = 4.0;
    const auto small = writeDrums (folder, "small.wav", shortOne);

    Collector collector;
    AnalysisEngine engine (formats.manager, collector.callback());
    engine.enqueue (1, blocker, false);
    // The queue is filled only once job 1 is running. Otherwise the engine could start on one of
    // the small files and the expected order would not hold. The name shown is the file name
    // without its extension.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const auto progress = engine.getProgress();
        return progress.currentTrackId == 1 && progress.currentName == "blocker";
    }));

    for (long long id : { 2, 3, 4, 5 })
        engine.enqueue (id, small, false);
    engine.enqueue (6, small, true);
    engine.enqueue (7, small, true);
    // A repeated request does not raise a waiting job: 3 stays an ordinary job and ends up last.
    engine.enqueue (3, small, true); // already waiting: ignored
    // Job 8 is not queued yet and is skipped, which leaves 7, 6, 5, 4, 2, 3. Then 8 joins at the
    // end, and the second call must not return early because its list is unchanged: it moves 8
    // ahead of 5, giving 7, 6, 8, 5, 4, 2, 3.
    engine.reprioritize ({ 8, 5, 4 });
    engine.enqueue (8, small, false); // arrives after the list: the same list must sort it again
    engine.reprioritize ({ 8, 5, 4 });
    // The running job 1 still counts as queued, and the repeated 3 adds nothing to the total of 8.
    EXPECT_EQ (engine.snapshotQueued(), (std::set<long long> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE (engine.isQueued (1));
    EXPECT_EQ (engine.getProgress().total, 8);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return collector.size() == 8; }, 60000));
    // Read without the lock, since all eight jobs have delivered and none is left to write to the
    // vectors.
    EXPECT_EQ (collector.order, (std::vector<long long> { 1, 7, 6, 8, 5, 4, 2, 3 }));
    for (const auto& r : collector.results)
        EXPECT_TRUE (r.ok);
    // Waits once more because a result is delivered before the engine clears its current job, so
    // idle values cannot be expected right after the eighth result.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getProgress().currentName.isEmpty(); }));
    const auto idle = engine.getProgress();
    EXPECT_EQ (idle.done, 8);
    EXPECT_EQ (idle.currentTrackId, 0);
    EXPECT_FALSE (engine.isQueued (1));

    // A new batch restarts the counters.
    engine.enqueue (8, small, false);
    // The total starts again at 1 instead of going on to 9. The done count may be 0 or 1, as the
    // short job can finish between the two calls.
    EXPECT_EQ (engine.getProgress().total, 1);
    EXPECT_LE (engine.getProgress().done, 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return collector.size() == 8; }, 30000));
}

TEST (AnalysisEngineThread, AJobCountsAsPendingUntilItsResultIsHandedOn)
{
    TempFolder folder;
    Formats formats;
    drums::Pattern p;
    p.seconds = 4.0;
    const auto file = writeDrums (folder, "small.wav", p);

    // Set on the engine's side and read by the test, hence atomic. Together with the event it
    // holds the engine inside the callback, where the job is analysed but its result not yet
    // handed on.
    std::atomic<bool> inResult { false };
    juce::WaitableEvent release;
    AnalysisEngine engine (formats.manager, [&] (long long, const AnalysisEngine::Result&) {
        inResult = true;
        // The limit lets the engine go on by itself if the test fails before it signals.
        release.wait (60000);
    });
    engine.enqueue (1, file, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inResult.load(); }, 60000));
    // The count may drop only after the callback returns, so code that waits for 0 finds the
    // results already stored.
    EXPECT_EQ (engine.getPendingJobCount(), 1) << "a waiter would take the result for stored";
    release.signal();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getPendingJobCount() == 0; }, 30000));
    const auto idle = engine.getProgress();
    EXPECT_EQ (idle.done, idle.total);
    EXPECT_EQ (idle.currentTrackId, 0);
    EXPECT_TRUE (idle.currentName.isEmpty());
}

TEST (AnalysisEngineThread, DestructionMidFileStopsQuicklyWithoutAResult)
{
    TempFolder folder;
    Formats formats;
    drums::Pattern p;
    // Ten minutes of audio, so that the engine is still far from done when it is destroyed. A
    // single channel keeps the file and the buffer smaller.
    p.seconds = 600.0;
    p.sampleRate = 22050.0;
    const auto file = folder.file ("long.wav");
    ASSERT_TRUE (signals::writeFile (file, toBuffer (drums::render (p), 1), p.sampleRate));

    Collector collector;
    auto engine = std::make_unique<AnalysisEngine> (formats.manager, collector.callback());
    engine->enqueue (42, file, false);
    // The second job is still waiting when the engine goes, so the test also covers that a queued
    // job is dropped and not started.
    engine->enqueue (43, file, false);
    // Stage 3 is a late stage of the analysis, so this shows that stopping works there too and not
    // just while the file is being read.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->getProgress().stage == 3; }, 60000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    engine.reset();
    // Below the 15 s after which the destructor would give up on the thread, and far below a
    // whole-file analysis: the thread stopped mid-file. A loaded machine took 6 s.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 12000.0);
    // Counted after the destructor has returned; neither the interrupted job nor the waiting one
    // may deliver a partial or empty result.
    EXPECT_EQ (collector.size(), 0u);
}

TEST (AnalysisEngineQueue, AnalysisGivesWayToTheWindowAndTheSound)
{
    Formats formats;
    // No job is queued, so the empty callback is not called and the check needs no audio. The
    // thread is looked up by its name, so renaming it in the engine has to be followed here.
    AnalysisEngine engine (formats.manager, {});
    EXPECT_TRUE (threadniceness::waitFor ("Analysis Engine", 10));
}
