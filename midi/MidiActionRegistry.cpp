#include "midi/MidiActionRegistry.h"

#include "audio/AudioEngine.h"

MidiActionTargets makeMidiTargets (AudioEngine& engine)
{
    MidiActionTargets t;
    for (int i = 0; i < 4; ++i)
    {
        t.decks[i] = &engine.getDeck (i);
        t.strips[i] = &engine.getChannelStrip (i);
    }
    t.crossfader = &engine.crossfader;
    t.masterGain = &engine.masterVolume;
    t.makeSyncMaster = [&engine] (int deck) { engine.setMasterDeck (deck); };
    return t;
}

MidiActionRegistry::MidiActionRegistry (const MidiActionTargets& targetsIn) : targets (targetsIn) {}

MidiActionRegistry::~MidiActionRegistry() = default;
