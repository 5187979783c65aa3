/*
 * Turns a set of engine pointers into the list of actions that MIDI input can trigger, then finds
 * them by id and runs them. The constructor builds the deck actions first and the global ones
 * after them; each goes through add(), which keeps the action list, the name parts and the id
 * index in step. The callbacks hold raw pointers into decks, strips and atomics, so those must
 * outlive the last call. Controller positions from 0 to 1 pass through a conversion function
 * before the engine gets them.
 */
#include "midi/MidiActionRegistry.h"

#include "audio/ChannelStrip.h"
#include "audio/Deck.h"
#include "look/Localization.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

// Value laws from a controller position v in 0..1 to what the engine's atomics hold.
float faderGain (float v) { return v * v; }
// Runs from -12 dB through unity at v = 0.5 to +12 dB.
float trimGain (float v) { return juce::Decibels::decibelsToGain (24.0f * v - 12.0f); }
// Unity sits at v = 0.8, as 30 * 0.8 - 24 = 0 dB; the ends are -24 dB and +6 dB.
float masterGain (float v) { return juce::Decibels::decibelsToGain (30.0f * v - 24.0f); }
float filterPosition (float v) { return 2.0f * v - 1.0f; }

// -26 … +6 dB with unity at 0.8125; the bottom of the travel kills the band, as a DJ
// expects of an isolator EQ.
float eqGain (float v)
{
    const float dB = 32.0f * v - 26.0f;
    // The cut lies at v = 0.5 / 32, about 0.0156: of the 7-bit controller values, 0 and 1 give
    // silence, while 2 gives about -25.5 dB, a gain near 0.053.
    return dB <= -25.5f ? 0.0f : juce::Decibels::decibelsToGain (dB);
}

// The range is read at every call, so a range changed on the deck applies to the next move.
double pitchRatio (float v, double rangePercent) { return 1.0 + (2.0 * (double) v - 1.0) * rangePercent / 100.0; }

std::function<void (float)> storeInto (std::atomic<float>* target, float (*law) (float))
{
    // Both pointers are copied into the callback, so it needs the atomic to stay alive but not the
    // MidiActionTargets it came from.
    return [target, law] (float v) { target->exchange (law (v)); };
}

std::function<void()> flip (std::atomic<bool>& flag)
{
    return [&flag] { flag.store (! flag.load()); };
}
} // namespace

MidiActionRegistry::MidiActionRegistry (const MidiActionTargets& targets)
{
    // A deck needs its strip too: the volume, trim, EQ and filter actions take addresses inside it
    // without a null check.
    for (int i = 0; i < 4; ++i)
        if (targets.decks[(size_t) i] != nullptr && targets.strips[(size_t) i] != nullptr)
            buildDeckActions (i, targets);

    if (targets.crossfader != nullptr)
        add ({ "global.crossfader", tr ("Global: Crossfader"), true, {}, {}, storeInto (targets.crossfader, [] (float v) { return v; }) }, { 0, "Global: Crossfader", {} });
    if (targets.masterGain != nullptr)
        add ({ "global.master", tr ("Global: Master-Gain"), true, {}, {}, storeInto (targets.masterGain, masterGain) }, { 0, "Global: Master-Gain", {} });
}

void MidiActionRegistry::buildDeckActions (int deckIndex, const MidiActionTargets& targets)
{
    // Held in locals so that the callbacks capture the pointers by value; a reference to targets
    // would dangle once a temporary is gone.
    Deck* deck = targets.decks[(size_t) deckIndex];
    ChannelStrip* strip = targets.strips[(size_t) deckIndex];
    const juce::String number (deckIndex + 1);
    const juce::String idPrefix = "deck" + number + ".";
    const juce::String namePrefix = tr ("Deck ") + number + ": ";

    auto button = [&] (const juce::String& suffix, const char* label, std::function<void()> press,
                       std::function<void()> release = {}, const juce::String& labelSuffix = {}) {
        // The display name is translated now, while the untranslated label is kept beside it for
        // nameOf(). The suffix stays separate because only the label is looked up for translation.
        add ({ idPrefix + suffix, namePrefix + tr (label) + labelSuffix, false, std::move (press), std::move (release), {} },
             { deckIndex + 1, juce::String::fromUTF8 (label), labelSuffix });
    };
    auto continuous = [&] (const juce::String& suffix, const char* label, std::function<void (float)> value) {
        add ({ idPrefix + suffix, namePrefix + tr (label), true, {}, {}, std::move (value) },
             { deckIndex + 1, juce::String::fromUTF8 (label), {} });
    };

    button ("play", "Play/Pause", [deck] { deck->togglePlay(); });
    button ("cue", "Cue", [deck] { deck->cuePressed(); }, [deck] { deck->cueReleased(); });
    button ("sync", "Sync an/aus", flip (deck->syncEnabled));
    button ("keylock", "Key Lock an/aus", flip (deck->keyLockEnabled));
    button ("quantize", "Quantize an/aus", flip (deck->quantizeEnabled));
    button ("slip", "Slip an/aus", flip (deck->slipEnabled));
    // The function is copied into the callback, which may outlive targets. It receives the index
    // counted from 0, although ids count decks from 1.
    if (targets.makeSyncMaster)
        button ("master", "Zum Sync-Master machen", [makeMaster = targets.makeSyncMaster, deckIndex] { makeMaster (deckIndex); });

    // Ids and labels count from 1, the deck's hotcues from 0: "hotcue3" calls hotcuePressed (2).
    for (int k = 1; k <= 8; ++k)
        button ("hotcue" + juce::String (k), "Hotcue ", [deck, k] { deck->hotcuePressed (k - 1); },
                [deck, k] { deck->hotcueReleased (k - 1); }, juce::String (k));

    button ("loop.in", "Loop In", [deck] { deck->loopIn(); });
    button ("loop.out", "Loop Out", [deck] { deck->loopOut(); });
    button ("loop.toggle", "Loop an/aus", [deck] { deck->loopToggle(); });
    button ("loop.halve", "Loop halbieren", [deck] { deck->loopHalve(); });
    button ("loop.double", "Loop verdoppeln", [deck] { deck->loopDouble(); });
    // The length is read at each press, so the loop uses the size selected at that moment.
    button ("loop.auto", "Auto-Loop (gewählte Größe)", [deck] { deck->autoLoop (deck->autoLoopBeats.load()); });

    const std::pair<const char*, const char*> jumps[] = { { "jump.back4", i18n::mark ("Beatjump \u22124") },
                                                          { "jump.back1", i18n::mark ("Beatjump \u22121") },
                                                          { "jump.fwd1", i18n::mark ("Beatjump +1") },
                                                          { "jump.fwd4", i18n::mark ("Beatjump +4") } };
    // Paired with jumps by index, so both arrays must keep the same order and length.
    const double jumpBeats[] = { -4.0, -1.0, 1.0, 4.0 };
    for (size_t j = 0; j < 4; ++j)
        button (jumps[j].first, jumps[j].second, [deck, beats = jumpBeats[j]] { deck->beatJump (beats); });

    // With a range of 8 percent, v = 0.75 gives 1 + 0.5 * 8 / 100 = 1.04, and v = 0.5 gives
    // exactly 1.
    continuous ("pitch", "Pitch-Fader", [deck] (float v) { deck->setPitchRatio (pitchRatio (v, deck->pitchRangePercent.load())); });
    continuous ("volume", "Kanal-Fader", storeInto (&strip->fader, faderGain));
    continuous ("trim", "Trim", storeInto (&strip->trim, trimGain));
    continuous ("eq.hi", "EQ High", storeInto (&strip->highGain, eqGain));
    continuous ("eq.mid", "EQ Mid", storeInto (&strip->midGain, eqGain));
    continuous ("eq.low", "EQ Low", storeInto (&strip->lowGain, eqGain));
    continuous ("filter", "Filter", storeInto (&strip->filterKnob, filterPosition));
}

juce::String MidiActionRegistry::nameOf (const Action& action) const
{
    // The index comes from the address, so action must be an element of this registry's list, not
    // a copy of one.
    const auto index = (size_t) (&action - actions.data());
    // Actions added through the public add() have no label parts and keep the name they came with.
    if (index >= nameParts.size() || nameParts[index].germanLabel.isEmpty())
        return action.displayName;
    const auto& parts = nameParts[index];
    const auto label = tr (parts.germanLabel.toRawUTF8()) + parts.labelSuffix;
    return parts.deck > 0 ? tr ("Deck ") + juce::String (parts.deck) + ": " + label : label;
}

void MidiActionRegistry::add (Action action) { add (std::move (action), {}); }

void MidiActionRegistry::add (Action action, NameParts parts)
{
    nameParts.push_back (std::move (parts));
    // Before the push, the size is the new element's index, and the id must be read before action
    // is moved from. A repeated id overwrites its entry, so the newest wins.
    indexById[action.id] = actions.size();
    actions.push_back (std::move (action));
}

const MidiActionRegistry::Action* MidiActionRegistry::find (const juce::String& id) const
{
    const auto it = indexById.find (id);
    // Points into the vector: a later add() may reallocate it and leave this pointer dangling.
    return it == indexById.end() ? nullptr : &actions[it->second];
}

void MidiActionRegistry::executePressed (const juce::String& id) const
{
    if (auto* action = find (id); action != nullptr && action->onPress)
        action->onPress();
}

void MidiActionRegistry::executeReleased (const juce::String& id) const
{
    if (auto* action = find (id); action != nullptr && action->onRelease)
        action->onRelease();
}

void MidiActionRegistry::executeValue (const juce::String& id, float value) const
{
    if (auto* action = find (id); action != nullptr && action->onValue)
        action->onValue (juce::jlimit (0.0f, 1.0f, value));
}
