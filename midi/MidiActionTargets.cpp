/*
 * Collects pointers to the engine's own decks, strips and atomics, so that actions built from them
 * act on the live engine.
 */
#include "midi/MidiActionTargets.h"

#include "audio/AudioEngine.h"

MidiActionTargets makeMidiTargets (AudioEngine& engine)
{
    MidiActionTargets targets;
    for (int i = 0; i < 4; ++i)
    {
        targets.decks[(size_t) i] = &engine.getDeck (i);
        targets.strips[(size_t) i] = &engine.getChannelStrip (i);
    }
    targets.crossfader = &engine.crossfader;
    targets.masterGain = &engine.masterVolume;
    // deckIndex counts from 0, as in getDeck().
    targets.makeSyncMaster = [&engine] (int deckIndex) { engine.setMasterDeck (deckIndex); };
    return targets;
}
