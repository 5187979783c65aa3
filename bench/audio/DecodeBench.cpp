// Whole-file decoding of a 10-minute 44.1 kHz stereo file: throughput in seconds of audio
// per second ("audio_s_per_s") and the process's peak resident memory ("peak_MB"), through
// the track loader (the audio gate's own FLAC and MP3 readers) and, for comparison, through
// the framework's readers as the loader used them before the gate (one read into a buffer of
// the claimed length).

#include "audio/TrackLoader.h"
#include "bench/support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr int minutes = 10;

// Fixture files are made once per run in the temp folder: a WAV through the framework's
// writer, then FLAC and MP3 from it.
const juce::File& fixtureFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-decode-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File fixture (const juce::String& extension)
{
    const auto wav = fixtureFolder().getChildFile ("ten-minutes.wav");
    if (! wav.existsAsFile())
    {
        const int frames = (int) (minutes * 60 * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            // A chord with a slow swell, so that the codecs have real work.
            const double t = i / rate;
            const float v = 0.2f * (float) (std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                                            + std::sin (2 * juce::MathConstants<double>::pi * 277.2 * t)
                                            + std::sin (2 * juce::MathConstants<double>::pi * 329.6 * t))
                            * (float) (0.6 + 0.4 * std::sin (t));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, -v);
        }
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.createOutputStream().release(), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    const auto target = fixtureFolder().getChildFile ("ten-minutes." + extension);
    if (! target.existsAsFile())
    {
        const auto in = wav.getFullPathName().quoted();
        const auto out = target.getFullPathName().quoted();
        const auto command = extension == "flac" ? "flac --silent -f -o " + out + " " + in
                                                 : "lame --quiet -b 256 " + in + " " + out;
        if (std::system (command.toRawUTF8()) != 0)
            return {};
    }
    return target;
}

void decode (benchmark::State& state, const char* extension)
{
    const auto file = fixture (extension);
    if (! file.existsAsFile())
    {
        state.SkipWithError ("fixture could not be made (flac or lame missing)");
        return;
    }
    TrackLoader loader;
    peakmemory::resetPeak();
    const auto before = peakmemory::currentResidentBytes();
    double seconds = 0.0;
    for (auto _ : state)
    {
        juce::String error;
        auto track = loader.decode (file, error);
        if (track == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        seconds += track->lengthSeconds;
        benchmark::DoNotOptimize (track->buffer.getReadPointer (0));
    }
    state.counters["audio_s_per_s"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = (double) peakmemory::peakResidentBytes() / (1024.0 * 1024.0);
    state.counters["peak_over_start_MB"] = (double) (peakmemory::peakResidentBytes() - before) / (1024.0 * 1024.0);
}


void decodeWithFrameworkReaders (benchmark::State& state, const char* extension)
{
    const auto file = fixture (extension);
    if (! file.existsAsFile())
    {
        state.SkipWithError ("fixture could not be made (flac or lame missing)");
        return;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double seconds = 0.0;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        seconds += (double) reader->lengthInSamples / reader->sampleRate;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["audio_s_per_s"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (decode, flac, "flac")->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decode, mp3, "mp3")->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFrameworkReaders, flac, "flac")->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFrameworkReaders, mp3, "mp3")->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();

BENCHMARK_MAIN();
