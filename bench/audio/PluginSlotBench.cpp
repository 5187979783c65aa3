// CPU cost of a plug-in slot around its plug-in per 256-frame block at 48 kHz: the dry copy,
// the hand-over check, the NaN guard and the ramped dry/wet mix. The hosted plug-in is an
// in-process gain, so the figure is the slot's own overhead. "block_load" is the fraction
// of the block's real-time duration spent.

#include "audio/PluginSlot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double blockSeconds = block / rate;

class GainPlugin final : public juce::AudioPluginInstance
{
public:
    GainPlugin()
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::stereo())
                                         .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Gain"; }
    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** arg 0: the slot is off (the block passes untouched); 1: on with a moving mix. */
void BM_PluginSlotBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PluginSlot slot;
    slot.enabled = state.range (0) != 0;
    slot.mix = 0.5f;
    slot.prepare (rate, block);
    slot.setInstance (std::make_unique<GainPlugin>(), {});

    juce::AudioBuffer<float> buffer (2, block);
    double seconds = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        slot.mix = (n++ % 2 == 0) ? 0.4f : 0.6f;
        const auto start = std::chrono::steady_clock::now();
        slot.process (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    state.counters["block_load"] = seconds / (double) state.iterations() / blockSeconds;
    slot.collectRetired();
}
} // namespace

BENCHMARK (BM_PluginSlotBlock)->Arg (0)->Arg (1);
BENCHMARK_MAIN();
