#pragma once

#include "midi/MidiActionTargets.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

/** The fixed catalogue of what a MIDI controller can drive: 32 actions per deck and the
    crossfader and master gain, each with a stable id, a translated display name and its
    press, release or value callback.

    Built once on the message thread before the mapper exists and never changed afterwards,
    so the mapper reads it on the MIDI input thread without a lock. Every callback is safe on
    that thread: an atomic store, an atomic flag flip or a command queued into a deck.
*/
class MidiActionRegistry
{
public:
    struct Action
    {
        juce::String id;          ///< stable key of stored mappings, e.g. "deck2.play"; never translated
        juce::String displayName; ///< translated when the catalogue was built
        bool continuous = false;  ///< a fader or knob driven by onValue; otherwise a button
        std::function<void()> onPress;
        std::function<void()> onRelease;
        std::function<void (float)> onValue; ///< takes 0..1
    };

    /** Builds the whole catalogue from the targets (which may be a temporary). Message thread. */
    explicit MidiActionRegistry (const MidiActionTargets& targets);

    /** Appends an action; an action with the same id stays in the list, but find() and the
        execute calls reach only the newest. Message thread, before the mapper exists. */
    void add (Action action);

    /** The action with that id, or null. Any thread. */
    const Action* find (const juce::String& id) const;

    /** Runs the action's press, release or value callback; unknown ids and empty callbacks
        are ignored, a value is clamped to 0..1 first. Any thread. */
    void executePressed (const juce::String& id) const;
    void executeReleased (const juce::String& id) const;
    void executeValue (const juce::String& id, float value) const;

    /** The action's name in the current interface language ("Deck 2: Loop halbieren" in German,
        "Deck 2: Halve loop" in English), so that a list shows the language chosen after the
        catalogue was built. Message thread. */
    juce::String nameOf (const Action& action) const;

    /** Every action in catalogue order, the order of the learn table's rows. */
    const std::vector<Action>& getActions() const noexcept { return actions; }

private:
    void buildDeckActions (int deckIndex, const MidiActionTargets& targets);

    /** What an action's name is made of, so that it can be said again in another language. */
    struct NameParts
    {
        int deck = 0;             // 1..4 for a deck's action, 0 for a global one
        juce::String germanLabel; // the untranslated name without the deck; empty: the display name stays
        juce::String labelSuffix; // after the translated label, untranslated ("3" of "Hotcue 3")
    };
    void add (Action action, NameParts parts);

    std::vector<Action> actions;
    std::vector<NameParts> nameParts; // one per action
    std::map<juce::String, size_t> indexById;

    JUCE_DECLARE_NON_COPYABLE (MidiActionRegistry)
};
