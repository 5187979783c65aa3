// The stem separator on a 5-minute 44.1 kHz stereo track: wall time with 1, 2 and 8 worker
// threads and the rise of the resident high-water mark ("peak_MiB", the input not counted).
//
// "cache_save" and "cache_load" write and read back the 5-minute stems as a cache file
// (24-bit FLAC; loading checks the whole file's integrity before reading it).
//
// "quality" mixes four known sources (a drum loop, a bass line, a voice spoken by espeak-ng
// when it is installed, else a vowel-like formant tone, and a wide stereo pad), separates the
// mix and reports each stem's signal-to-distortion ratio against its source in dB.

#include "analysis/StemEngine.h"
#include "analysis/StemSeparator.h"
#include "analysis/StemSeparatorDetail.h"
#include "bench/support/PeakMemory.h"
#include "core/AudioGate.h"
#include "tests/analysis/Grooves.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace
{
// Times the separation and the writing and reading of its cache, and scores separated stems
// against the sources they were mixed from. makeSources() builds the four sources and their sum.
// The speed and cache benchmarks share one 5-minute mix, and the cache ones also one separation of
// it, both made on first use and kept. The quality run makes its own 30-second set, because it
// needs the sources as well as the mix.
constexpr double rate = 44100.0;
constexpr double twoPi = 6.283185307179586;

// `mix` is the plain sum of the four stems, with no gain or limiting, so separated stems can be
// compared with the sources without rescaling.
struct Sources
{
    juce::AudioBuffer<float> stems[4]; // vocals, drums, bass, other, as the separator orders them
    juce::AudioBuffer<float> mix;
};

// Returns `samples` mono values at `rate`. Speech is used when the command exits with 0 and its
// file opens; otherwise the synthetic tone takes its place. The vocal source, and with it the
// quality figures, thus differs between machines with and without espeak-ng.
std::vector<float> voice (int samples)
{
    std::vector<float> out ((std::size_t) samples, 0.0f);
    const auto wav = juce::File::createTempFile (".wav");
    const juce::String text = "The quick brown fox jumps over the lazy dog while the band keeps playing all night long.";
    if (std::system (("espeak-ng -s 150 -w '" + wav.getFullPathName() + "' \"" + text + "\" 2>/dev/null").toRawUTF8()) == 0)
    {
        juce::AudioFormatManager formats;
        audiogate::registerFormats (formats);
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (wav) })
        {
            juce::AudioBuffer<float> spoken (1, (int) reader->lengthInSamples);
            reader->read (&spoken, 0, spoken.getNumSamples(), 0, true, false);
            const double step = reader->sampleRate / rate;
            for (int i = 0; i < samples && spoken.getNumSamples() > 1; ++i)
            {
                // Repeats the phrase and resamples it linearly. Wrapping at length - 1 keeps k + 1
                // inside the buffer. Speech at 22,050 Hz gives a step of 0.5, so i = 3 lands on p
                // = 1.5 and takes half each of samples 1 and 2.
                const double p = std::fmod (i * step, (double) spoken.getNumSamples() - 1.0);
                const auto k = (int) p;
                out[(std::size_t) i] = 0.6f * (spoken.getSample (0, k) * (float) (1.0 - (p - k)) + spoken.getSample (0, k + 1) * (float) (p - k));
            }
            wav.deleteFile();
            return out;
        }
    }
    wav.deleteFile();
    for (int i = 0; i < samples; ++i) // a sung vowel: 220 Hz with formants at 700 and 1200 Hz
    {
        const double t = i / rate;
        // The 1210 Hz part swells five times a second between 0.2 and 1 times its 0.08, and the
        // sum stays within 0.33.
        out[(std::size_t) i] = (float) (0.15 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 660.0 * t)
                                        + 0.08 * std::sin (twoPi * 1210.0 * t) * (0.6 + 0.4 * std::sin (twoPi * 5.0 * t)));
    }
    return out;
}

Sources makeSources (double seconds)
{
    const int n = (int) (seconds * rate);
    Sources s;
    for (auto& b : s.stems)
    {
        b.setSize (2, n);
        b.clear();
    }

    const auto drums = grooves::render (grooves::steadyBeats (124.0, seconds, 0.1), rate, seconds);
    const auto spoken = voice (n);
    const double notes[] = { 41.2, 41.2, 55.0, 49.0 }; // E1 E1 A1 G1, one per beat
    const double chords[][3] = { { 329.6, 415.3, 493.9 }, { 440.0, 554.4, 659.3 } };
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The same 124 bpm as the drum loop, so bass and chords keep its tempo. At t = 4.5 s beat
        // is 9.3, which picks notes[1] and the second chord.
        const double beat = t * 124.0 / 60.0;
        const double note = notes[(int) beat % 4];
        // Each note fades within its beat from an amplitude of 0.35 to about 0.05, as exp(-2) is
        // 0.135.
        const double bass = 0.35 * std::sin (twoPi * note * t) * std::exp (-2.0 * std::fmod (beat, 1.0));
        double padL = 0.0, padR = 0.0;
        for (double f : chords[(int) (beat / 8.0) % 2])
        {
            padL += 0.03 * std::sin (twoPi * f * t);
            // Detuning and a phase offset set the right channel apart from the left: 440 Hz
            // becomes 441.76 Hz. The other three sources are the same in both channels.
            padR += 0.03 * std::sin (twoPi * f * 1.004 * t + 1.0);
        }
        const float v[4][2] = { { spoken[(std::size_t) i], spoken[(std::size_t) i] },
                                { drums[(std::size_t) i], drums[(std::size_t) i] },
                                { (float) bass, (float) bass },
                                { (float) padL, (float) padR } };
        for (int st = 0; st < 4; ++st)
            for (int c = 0; c < 2; ++c)
                s.stems[st].setSample (c, i, v[st][c]);
    }
    s.mix.setSize (2, n);
    s.mix.clear();
    for (auto& b : s.stems)
        for (int c = 0; c < 2; ++c)
            s.mix.addFrom (c, 0, b, c, 0, n);
    return s;
}

const juce::AudioBuffer<float>& fiveMinutes()
{
    // Only the mix is kept; the four source buffers go with the temporary. At 300 s the mix takes
    // about 101 MiB.
    static const auto track = makeSources (300.0).mix;
    return track;
}

std::shared_ptr<juce::AudioBuffer<float>> stemsOfFiveMinutes()
{
    static const auto stems = StemSeparator::separate (fiveMinutes(), rate, {}, {}, {});
    return stems;
}

void separation (benchmark::State& state)
{
    const auto& track = fiveMinutes();
    const int workers = (int) state.range (0);
    std::int64_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::resetPeak();
        const auto before = peakmemory::currentResidentBytes();
        auto stems = stemseparator::separateWithWorkers (track, rate, {}, {}, {}, workers);
        benchmark::DoNotOptimize (stems.get());
        peak = std::max (peak, peakmemory::peakResidentBytes() - before);
    }
    state.counters["peak_MiB"] = (double) peak / (1024.0 * 1024.0);
}

void quality (benchmark::State& state)
{
    const auto sources = makeSources (30.0);
    // Declared outside the loop so that the last pass's result can be scored afterwards, untimed.
    std::shared_ptr<juce::AudioBuffer<float>> stems;
    for (auto _ : state)
        stems = StemSeparator::separate (sources.mix, rate, {}, {}, {});
    const char* names[] = { "SDR_vocals_dB", "SDR_drums_dB", "SDR_bass_dB", "SDR_other_dB" };
    for (int s = 0; s < 4; ++s)
    {
        double signal = 0.0, error = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sources.mix.getNumSamples(); ++i)
            {
                // The result holds two channels per stem, in the order of Sources::stems: drums
                // right is 2 * 1 + 1 = 3.
                const double truth = sources.stems[s].getSample (c, i), got = stems->getSample (2 * s + c, i);
                signal += truth * truth;
                error += (truth - got) * (truth - got);
            }
        // An error energy of 1 % of the signal's gives 20 dB. The floor avoids a division by zero
        // on an exact match.
        state.counters[names[s]] = 10.0 * std::log10 (signal / std::max (error, 1e-20));
    }
}
void cacheSave (benchmark::State& state)
{
    const auto stems = stemsOfFiveMinutes();
    const auto file = juce::File::createTempFile (".stems.flac");
    for (auto _ : state)
        benchmark::DoNotOptimize (StemEngine::saveCache (file, *stems, rate));
    state.counters["file_MiB"] = (double) file.getSize() / (1024.0 * 1024.0);
    file.deleteFile();
}

void cacheLoad (benchmark::State& state)
{
    const auto stems = stemsOfFiveMinutes();
    const auto file = juce::File::createTempFile (".stems.flac");
    StemEngine::saveCache (file, *stems, rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (StemEngine::loadCache (file, stems->getNumSamples()));
    file.deleteFile();
}
} // namespace

// The argument is the number of workers. UseRealTime is needed to compare them: the default CPU
// time covers only the main thread and would miss work done on others.
BENCHMARK (separation)->Arg (1)->Arg (2)->Arg (8)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (quality)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (cacheSave)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (cacheLoad)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
