// CPU time per minute of audio and peak memory of the track analysis stages, on generated
// drum tracks of 5 and 60 minutes (44.1 kHz). Peak memory is the rise of the resident set
// during the call, above what the input already holds.

#include "analysis/AnalysisEngine.h"
#include "analysis/BeatTracker.h"
#include "analysis/BeatTrackerDetail.h"
#include "bench/support/PeakMemory.h"
#include "core/AudioGate.h"
#include "tests/analysis/DrumSignals.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
// Measures the track analysis at three levels on the same generated drum loop: the onset and kick
// front end, the whole beat tracker on samples in memory, and the engine working from a WAV file.
// Each benchmark fetches its input before the timed loop, so rendering and file writing stay out
// of the figures. In each pass a new MemoryProbe marks the resident level, the stage runs and the
// rise is read; report() then turns the last pass's rise and the track length into counters.
constexpr double rate = 44100.0;

// Renders a length on its first request and keeps it until the program ends. The returned
// reference stays good when another length is added, since a std::map does not move its elements
// on insertion.
const std::vector<float>& track (int minutes)
{
    static std::map<int, std::vector<float>> cache;
    auto& t = cache[minutes];
    if (t.empty())
    {
        drums::Pattern p;
        p.bpm = 126.0;
        p.seconds = minutes * 60.0;
        p.sampleRate = rate;
        p.hats = true;
        p.accentDownbeats = true;
        p.noise = 0.01;
        t = drums::render (p);
    }
    return t;
}

// The file outlives the run and is found again by its name, which holds only the length. After a
// change to the pattern in track(), delete the old file, or analyzeFile goes on measuring the
// former signal.
juce::File trackFile (int minutes)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-" + juce::String (minutes) + "min.wav");
    if (file.existsAsFile())
        return file;
    const auto& samples = track (minutes);
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. Its destructor completes the WAV header, so it
    // must be gone before the file is read, as it is once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    constexpr int chunk = 1 << 16;
    juce::AudioBuffer<float> b (2, chunk);
    for (size_t pos = 0; pos < samples.size(); pos += chunk)
    {
        const int n = (int) std::min<size_t> (chunk, samples.size() - pos);
        b.copyFrom (0, 0, samples.data() + pos, n);
        b.copyFrom (1, 0, samples.data() + pos, n);
        writer->writeFromAudioSampleBuffer (b, 0, n);
    }
    return file;
}

struct MemoryProbe
{
    MemoryProbe()
    {
        // Reset first, so that an earlier, larger peak can't count towards this probe's rise.
        peakmemory::resetPeak();
        before = peakmemory::currentResidentBytes();
    }
    double peakMegabytes() const { return (double) (peakmemory::peakResidentBytes() - before) / (1024.0 * 1024.0); }
    std::int64_t before = 0;
};

// kIsRate divides the audio minutes processed by the CPU time, and kInvert turns the quotient
// over: three passes over 5 minutes that take 30 CPU seconds give 30 / 15 = 2.
void report (benchmark::State& state, int minutes, double peakMb)
{
    state.counters["audio_minutes"] = minutes;
    state.counters["peak_MB"] = peakMb;
    // CPU seconds per minute of audio, per iteration.
    state.counters["cpu_s_per_audio_min"] = benchmark::Counter ((double) state.iterations() * minutes,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void onsetAndKicks (benchmark::State& state)
{
    const int minutes = (int) state.range (0);
    const auto& x = track (minutes);
    double peak = 0.0;
    for (auto _ : state)
    {
        // Made before `half` is allocated, so that buffer counts towards the peak: 13,230,000
        // input samples give 6,615,000 floats, about 25 MiB.
        MemoryProbe probe;
        // The tracker's own front end: the 22050 Hz onset record and the kicks at the input rate.
        std::vector<float> half (x.size() / 2);
        for (size_t j = 0; j < half.size(); ++j)
            half[j] = x[2 * j];
        auto onset = BeatTracker::computeOnset (half.data(), (int) half.size(), 22050.0);
        auto kicks = beattracker::computeKickBase (x.data(), (int) x.size(), rate);
        benchmark::DoNotOptimize (onset.envelope.data());
        benchmark::DoNotOptimize (kicks.frames.data());
        peak = probe.peakMegabytes();
    }
    report (state, minutes, peak);
}

void beatTrackerAnalyze (benchmark::State& state)
{
    const int minutes = (int) state.range (0);
    const auto& x = track (minutes);
    double peak = 0.0;
    for (auto _ : state)
    {
        MemoryProbe probe;
        auto r = BeatTracker::analyze (x.data(), (int) x.size(), rate, 90.0, 180.0);
        benchmark::DoNotOptimize (r.bpm);
        peak = probe.peakMegabytes();
    }
    report (state, minutes, peak);
}

void analyzeFile (benchmark::State& state)
{
    const int minutes = (int) state.range (0);
    const auto file = trackFile (minutes);
    juce::AudioFormatManager formats;
    audiogate::registerFormats (formats);
    double peak = 0.0;
    for (auto _ : state)
    {
        MemoryProbe probe;
        auto r = AnalysisEngine::analyzeFile (formats, file, true, {}, {});
        benchmark::DoNotOptimize (r.bpm);
        peak = probe.peakMegabytes();
    }
    report (state, minutes, peak);
}
} // namespace

BENCHMARK (onsetAndKicks)->Arg (5)->Iterations (3)->Unit (benchmark::kSecond);
BENCHMARK (onsetAndKicks)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (beatTrackerAnalyze)->Arg (5)->Iterations (3)->Unit (benchmark::kSecond);
BENCHMARK (beatTrackerAnalyze)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (analyzeFile)->Arg (5)->Iterations (3)->Unit (benchmark::kSecond);
BENCHMARK (analyzeFile)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);

BENCHMARK_MAIN();
