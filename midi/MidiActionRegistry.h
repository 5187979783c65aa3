#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

class AudioEngine;
class ChannelStrip;
class Deck;

/** What the MIDI actions drive; a null entry means no actions for it. Copied by value. */
struct MidiActionTargets
{
    Deck* decks[4] {};
    ChannelStrip* strips[4] {};
    std::atomic<float>* crossfader = nullptr;
    std::atomic<float>* masterGain = nullptr;
    std::function<void (int)> makeSyncMaster;
};

/** The engine's four decks and strips, crossfader, master gain and sync-master setter. The
    engine must outlive the registry built from the record. */
MidiActionTargets makeMidiTargets (AudioEngine& engine);

/** The table of MIDI-controllable actions (a stand-in until the catalogue lands: it keeps
    the targets and holds no actions). Built once on the message thread, read-only after.
*/
class MidiActionRegistry
{
public:
    explicit MidiActionRegistry (const MidiActionTargets& targets);
    ~MidiActionRegistry();

private:
    MidiActionTargets targets;

    JUCE_DECLARE_NON_COPYABLE (MidiActionRegistry)
};
