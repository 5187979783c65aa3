// The MIDI input thread's cost of one mapped controller (lock, lookup, id copy, action
// lookup, one atomic store) with all 130 actions mapped, and the message thread's cost of
// painting the whole learn table with one row armed.

#include "audio/AudioEngine.h"
#include "look/ZelLookAndFeel.h"
#include "midi/MidiLearnComponent.h"

#include <benchmark/benchmark.h>

namespace
{
/** Every action of the catalogue on its own controller: channel 1 CC 0..127, then channel 2. */
std::unique_ptr<juce::XmlElement> mapEveryAction (const MidiActionRegistry& registry)
{
    auto xml = std::make_unique<juce::XmlElement> ("MIDIMAPPINGS");
    int i = 0;
    for (auto& action : registry.getActions())
    {
        auto* map = xml->createNewChildElement ("MAP");
        map->setAttribute ("channel", 1 + i / 128);
        map->setAttribute ("type", "cc");
        map->setAttribute ("number", i % 128);
        map->setAttribute ("action", action.id);
        ++i;
    }
    return xml;
}

void BM_DispatchMappedController (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine (nullptr);
    MidiActionRegistry registry (makeMidiTargets (engine));
    MidiMapper mapper (registry, nullptr);
    mapper.restoreMappingsFromXml (mapEveryAction (registry).get());
    // deck3.eq.mid: the 94th action, channel 1 CC 93.
    const auto message = juce::MidiMessage::controllerEvent (1, 2 * 32 + 29, 100);
    for (auto _ : state)
        mapper.handleIncomingMessage (message);
    benchmark::DoNotOptimize (engine.getChannelStrip (2).midGain.load());
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_DispatchMappedController);

void BM_RepaintLearnTable (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        AudioEngine engine (nullptr);
        MidiActionRegistry registry (makeMidiTargets (engine));
        MidiMapper mapper (registry, nullptr);
        mapper.restoreMappingsFromXml (mapEveryAction (registry).get());
        MidiLearnComponent table (mapper);
        mapper.armWaitingForAction (registry.getActions()[9].id);
        juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (BM_RepaintLearnTable)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
