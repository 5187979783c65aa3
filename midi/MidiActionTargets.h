#pragma once

#include <array>
#include <atomic>
#include <functional>

class AudioEngine;
class ChannelStrip;
class Deck;

/** What the MIDI actions drive: plain pointers into the audio engine, copied by value.
    A null deck or strip gives that deck no actions, a null crossfader or master gain no
    global action of that kind, an empty makeSyncMaster no "master" actions. */
struct MidiActionTargets
{
    std::array<Deck*, 4> decks {};
    std::array<ChannelStrip*, 4> strips {};
    std::atomic<float>* crossfader = nullptr; ///< 0 side A … 1 side B
    std::atomic<float>* masterGain = nullptr; ///< linear master volume
    std::function<void (int deckIndex)> makeSyncMaster;
};

/** The engine's four decks and strips, its crossfader and master volume, and a sync-master
    setter that calls AudioEngine::setMasterDeck. The engine must outlive every registry
    built from the result. Message thread. */
MidiActionTargets makeMidiTargets (AudioEngine& engine);
