// Costs of the visuals engine's hot paths:
// - the tap's pushMasterBlock of a 256-frame block, on the audio thread (goal: under 1 µs);
// - the analysis of one 1024-frame window, and the analyser's CPU share while the engine
//   plays in real time at 48 kHz with four readers copying snapshots at 240 Hz (goal: under
//   1 % of one core, no dropped blocks), as the whole thread and as its passes alone;
// - constscan::scan of a 100 KB shader source, run on every edit (goal: under 1 ms);
// - one frame of the mapping engine with 16 mappings on 32 uniforms.

#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/ConstScan.h"
#include "vfx/engine/VfxAudioAnalyzer.h"
#include "vfx/engine/VfxMappingEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> noise (int frames, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = amplitude * (0.5f * (float) std::sin (0.05 * i) + 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return v;
}

void BM_PushMasterBlock (benchmark::State& state)
{
    vfx::VfxAudioTap tap;
    const auto left = noise (256, 0.5f, 1), right = noise (256, 0.5f, 2);
    std::vector<float> drainLeft (vfx::VfxAudioTap::capacity), drainRight (vfx::VfxAudioTap::capacity);
    int count = 0;
    for (auto _ : state)
    {
        tap.pushMasterBlock (left.data(), right.data(), 256);
        if (++count % 100 == 0) // keep the FIFO from filling up, outside the timing
        {
            state.PauseTiming();
            tap.read (drainLeft.data(), drainRight.data(), vfx::VfxAudioTap::capacity);
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = tap.getDroppedBlocks();
}
BENCHMARK (BM_PushMasterBlock);

/** The engine on the 48 kHz test device with the tap installed as its master sink. */
struct Rig
{
    Rig()
    {
        device = testdevice::open (engine.deviceManager, 2, rate, 256);
        engine.masterSink.exchange (&tap);
        auto track = std::make_shared<LoadedTrack>();
        const auto l = noise ((int) rate * 20, 0.4f, 3), r = noise ((int) rate * 20, 0.4f, 4);
        track->buffer.setSize (2, (int) l.size());
        track->buffer.copyFrom (0, 0, l.data(), (int) l.size());
        track->buffer.copyFrom (1, 0, r.data(), (int) r.size());
        track->sampleRate = rate;
        track->lengthSamples = (long long) l.size();
        track->lengthSeconds = (double) l.size() / rate;
        engine.crossfaderAssign[0] = 1;
        engine.getDeck (0).injectTrackForTesting (track);
        engine.getDeck (0).pushCommand ({ Deck::Command::play, 1.0 });
    }

    ~Rig()
    {
        engine.masterSink.exchange (nullptr);
        analyzer.stopAnalysis();
    }

    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
    vfx::VfxAudioTap tap;
    vfx::VfxAudioAnalyzer analyzer { engine, tap };
};

void BM_AnalyzeWindow (benchmark::State& state)
{
    Rig rig;
    rig.device->pumpBlocks (4); // one whole window of the playing noise
    if (rig.analyzer.processPass() != 1)
    {
        state.SkipWithError ("no window");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        rig.analyzer.analyzeWindow();
    const double perWindow = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / (double) state.iterations();

    // The time of the windows of one second at 48 kHz, in percent of that second.
    state.counters["share_at_48k_pct"] = 100.0 * perWindow * rate / vfx::VfxAudioAnalyzer::windowSize;
}
BENCHMARK (BM_AnalyzeWindow)->Unit (benchmark::kMicrosecond);

double threadCpuSeconds (pthread_t thread)
{
    clockid_t clock;
    timespec t {};
    if (pthread_getcpuclockid (thread, &clock) != 0 || clock_gettime (clock, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** Plays the engine in real time for the given seconds: the calling thread stands in for
    the audio thread and pumps one 256-frame device block every 5.33 ms. */
double playInRealTime (Rig& rig, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const int blocks = (int) (seconds * rate / 256);
    for (int b = 0; b < blocks; ++b)
    {
        rig.device->pump();
        std::this_thread::sleep_until (start + std::chrono::nanoseconds ((long long) ((b + 1) * 256 / rate * 1e9)));
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The analyser thread itself, with four readers copying snapshots at 240 Hz: its whole CPU
    time, wake-ups and sleeps included. */
void BM_AnalyserRealTime (benchmark::State& state)
{
    Rig rig;
    rig.device->setRecording (false);
    rig.analyzer.startAnalysis();
    while (rig.analyzer.getThreadId() == nullptr)
        std::this_thread::yield();
    const auto analyserThread = (pthread_t) rig.analyzer.getThreadId();

    for (auto _ : state)
    {
        std::atomic<bool> done { false };
        std::atomic<long> copies { 0 };
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r)
            readers.emplace_back ([&]
            {
                auto next = std::chrono::steady_clock::now();
                while (! done.load())
                {
                    benchmark::DoNotOptimize (rig.analyzer.getSnapshot().masterRms);
                    ++copies;
                    next += std::chrono::microseconds (1000000 / 240);
                    std::this_thread::sleep_until (next);
                }
            });

        const double cpuBefore = threadCpuSeconds (analyserThread);
        const double wall = playInRealTime (rig, 5.0);
        const double cpu = threadCpuSeconds (analyserThread) - cpuBefore;
        done = true;
        for (auto& t : readers)
            t.join();

        state.counters["analyser_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["dropped_blocks"] = rig.analyzer.getDroppedBlocks();
        state.counters["snapshot_copies"] = (double) copies.load();
        state.counters["publications"] = (double) rig.analyzer.getSnapshot().frameIndex;
        state.SetIterationTime (wall);
    }
}
BENCHMARK (BM_AnalyserRealTime)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

/** The analyser's passes in real time, run by a thread that sleeps between them as the
    analyser does: the CPU time inside the passes apart from the cost of waking up. */
void BM_AnalyserPassesRealTime (benchmark::State& state)
{
    Rig rig;
    rig.device->setRecording (false);
    const auto selfCpu = [] { return threadCpuSeconds (pthread_self()); };

    for (auto _ : state)
    {
        std::atomic<bool> done { false };
        double inPasses = 0.0, total = 0.0;
        int passes = 0;
        std::thread analyser ([&]
        {
            const double begin = selfCpu();
            while (! done.load())
            {
                const double before = selfCpu();
                const int windows = rig.analyzer.processPass();
                inPasses += selfCpu() - before;
                ++passes;
                std::this_thread::sleep_for (std::chrono::milliseconds (windows > 0 ? 1 : 8));
            }
            total = selfCpu() - begin;
        });
        const double wall = playInRealTime (rig, 5.0);
        done = true;
        analyser.join();

        state.counters["passes_cpu_pct"] = 100.0 * inPasses / wall;
        state.counters["thread_cpu_pct"] = 100.0 * total / wall;
        state.counters["us_per_pass"] = 1e6 * inPasses / passes;
        state.SetIterationTime (wall);
    }
}
BENCHMARK (BM_AnalyserPassesRealTime)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

juce::String shaderSource (int bytes)
{
    const juce::String block = "// ring field with a few constants\n"
                               "float ring (vec2 p, float r) { return smoothstep (0.02, 0.0, abs (length (p) - r)); }\n"
                               "/* block comment 1.0 2.0 3.0 */\n"
                               "#define SCALE 4.5\n"
                               "const float K = 0.75;\n"
                               "vec3 shade (vec2 uv) {\n"
                               "    float v = ring (uv - vec2 (0.5, .25), 0.3) * 1.5e-1 + fract (sin (uv.x * 12.9898) * 43758.5453);\n"
                               "    return vec3 (v * 0.8, v * 0.6f, 0x1F / 255.0) * 2.0;\n"
                               "}\n";
    juce::String s;
    while (s.getNumBytesAsUTF8() < (size_t) bytes)
        s << block;
    return s;
}

void BM_ConstScan100KB (benchmark::State& state)
{
    const auto source = shaderSource (100 * 1024);
    bool truncated = false;
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::constscan::scan (source, &truncated));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) source.getNumBytesAsUTF8());
    state.counters["truncated"] = truncated ? 1 : 0;
}
BENCHMARK (BM_ConstScan100KB)->Unit (benchmark::kMicrosecond);

void BM_MappingEvaluate16On32 (benchmark::State& state)
{
    std::vector<vfx::StaticUniform> base;
    for (int i = 0; i < 32; ++i)
    {
        vfx::StaticUniform u;
        u.name = "param" + juce::String (i);
        u.values[0] = 0.5f;
        base.push_back (u);
    }
    std::vector<vfx::Mapping> mappings;
    for (int i = 0; i < 16; ++i)
    {
        vfx::Mapping m;
        m.source = 1 + (i * 5) % 26; // features, oscillators and random sources
        m.target = "param" + juce::String ((i * 7) % 32);
        m.curve = i % 4;
        m.mode = i % 3;
        m.quantizeSteps = i % 5 == 0 ? 8.0f : 0.0f;
        m.lfoSync = i % 3;
        mappings.push_back (m);
    }
    vfx::VfxMappingEngine engine;
    engine.setMappings (mappings);
    auto snapshot = vfx::FeatureSnapshot::neutral();
    snapshot.masterRms = 0.4f;
    snapshot.bass = 0.7f;
    int frame = 0;
    for (auto _ : state)
    {
        snapshot.beatPhase = (float) ((frame % 30) / 30.0);
        snapshot.beatPulse = std::pow (1.0f - snapshot.beatPhase, 3.0f);
        benchmark::DoNotOptimize (engine.evaluate (base, snapshot, 1.0 / 60.0));
        ++frame;
    }
}
BENCHMARK (BM_MappingEvaluate16On32)->Unit (benchmark::kMicrosecond);
} // namespace


BENCHMARK_MAIN();
