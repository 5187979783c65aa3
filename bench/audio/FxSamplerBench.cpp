// CPU cost of the engine's effect units and pad samplers per 256-frame block at 48 kHz,
// reported as "block_load": the fraction of the block's real-time duration spent on it.

#include "audio/FxUnit.h"
#include "audio/OneShotSampler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double blockSeconds = block / rate;

struct Rig
{
    std::array<std::unique_ptr<FxUnit>, 5> fx;
    std::array<std::unique_ptr<OneShotSampler>, 4> samplers;
    juce::AudioBuffer<float> decks { 10, block }; // five stereo pairs: four decks and the master
    juce::AudioBuffer<float> bus { 2, block };
    int blocksSinceTrigger = 0;

    /** Effect per unit, or -1 for a unit that is off; samplers with 64 voices when asked. */
    Rig (std::array<int, 5> effects, bool withSamplers)
    {
        for (int i = 0; i < 5; ++i)
        {
            fx[(size_t) i] = std::make_unique<FxUnit>();
            auto& unit = *fx[(size_t) i];
            unit.type = juce::jmax (0, effects[(size_t) i]);
            unit.enabled = effects[(size_t) i] >= 0;
            unit.param1 = 0.7f;
            unit.param2 = 0.6f;
            unit.mix = 0.6f;
            unit.prepare (rate, block);
        }
        for (int ch = 0; ch < decks.getNumChannels(); ++ch)
            for (int i = 0; i < block; ++i)
                decks.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (i + 17 * ch)));

        if (! withSamplers)
            return;
        auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 10 * 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sample->getNumSamples(); ++i)
                sample->setSample (ch, i, 0.2f * std::sin (0.013f * (float) i * (float) (ch + 1)));
        for (auto& s : samplers)
        {
            s = std::make_unique<OneShotSampler>();
            s->prepare (rate, block);
            s->cutoff = 0.6f; // the filtered path
            s->resonance = 0.2f;
            s->pitch = 3.0f;
            for (int bank = 0; bank < 4; ++bank)
                for (int pad = 0; pad < 16; ++pad)
                    s->setPadSample (bank, pad, sample, 44100.0);
        }
        triggerAll();
    }

    void triggerAll()
    {
        for (auto& s : samplers)
            for (int pad = 0; pad < OneShotSampler::numPads; ++pad)
                s->pushCmd ({ OneShotSampler::Cmd::trigger, pad });
        blocksSinceTrigger = 0;
    }

    void renderBlock()
    {
        for (int i = 0; i < 5; ++i)
            fx[(size_t) i]->process (decks.getWritePointer (2 * i), decks.getWritePointer (2 * i + 1), block, 126.0,
                                     -1.0);
        if (samplers[0] != nullptr)
        {
            bus.clear();
            for (auto& s : samplers)
                s->renderAdd (bus.getWritePointer (0), bus.getWritePointer (1), block);
            // Ten-second samples: restart every voice well before any ends.
            if (++blocksSinceTrigger > 1000)
                triggerAll();
        }
    }
};

void measure (benchmark::State& state, Rig& rig)
{
    const juce::ScopedNoDenormals noDenormals; // as on the device thread
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.renderBlock();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
        benchmark::DoNotOptimize (rig.decks.getReadPointer (0));
    }
    state.counters["block_load"] = total / ((double) state.iterations() * blockSeconds);
}

/** All five units on one effect. */
void BM_FiveUnits (benchmark::State& state)
{
    const int effect = (int) state.range (0);
    Rig rig ({ effect, effect, effect, effect, effect }, false);
    state.SetLabel (FxUnit::getTypeName (effect));
    measure (state, rig);
}
BENCHMARK (BM_FiveUnits)->DenseRange (0, 5)->UseManualTime();

/** Four samplers, every one of their 64 voices playing, filtered and transposed. */
void BM_FourSamplers64Voices (benchmark::State& state)
{
    Rig rig ({ -1, -1, -1, -1, -1 }, true);
    measure (state, rig);
}
BENCHMARK (BM_FourSamplers64Voices)->UseManualTime();

/** The heaviest mix: reverb and flanger across the five units plus four full samplers. */
void BM_FiveUnitsAndFourSamplers (benchmark::State& state)
{
    using E = FxUnit::Effect;
    Rig rig ({ (int) E::reverb, (int) E::flanger, (int) E::reverb, (int) E::flanger, (int) E::reverb }, true);
    measure (state, rig);
}
BENCHMARK (BM_FiveUnitsAndFourSamplers)->UseManualTime();
} // namespace

BENCHMARK_MAIN();
