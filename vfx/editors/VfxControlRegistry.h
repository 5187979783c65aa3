#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vfx
{
/** One visuals action that can be driven from outside the screen (OSC, learned MIDI). */
struct ControlAction
{
    juce::String id;    ///< the address remote senders use, e.g. "vfx.take"; compared case-sensitively
    juce::String label; ///< display text, already translated when registered
    bool continuous = false;              ///< true: driven by setValue with 0..1; false: fired by trigger
    std::function<void()> trigger;        ///< may be empty
    std::function<void (float)> setValue; ///< may be empty
};

/** The list of remotely controllable visuals actions, in registration order.

    The owner (the scenes workspace) fills it and refills it whenever its scenes change; the
    OSC and MIDI controls only look actions up and run them. Ids are not checked for
    uniqueness: a lookup always reaches the first action with the id. The callbacks capture
    the owner, so the registry must not outlive it.

    Message thread only; it has no lock.
*/
class VfxControlRegistry
{
public:
    /** Appends a trigger action (not continuous, no setValue). */
    void addTrigger (const juce::String& id, const juce::String& label, std::function<void()> trigger);

    /** The first action with exactly this id, or null. */
    ControlAction* find (const juce::String& id);

    /** Removes every action. */
    void clear();

    /** Fires the action with the id: calls its trigger when it has one. An unknown id or an
        empty trigger does nothing. */
    void fire (const juce::String& id);

    /** Passes the value, limited to 0..1, to the action's setValue when it has one. An unknown
        id or an empty setValue does nothing, and so does a NaN. */
    void setValue (const juce::String& id, float value);

    /** The actions in registration order; an owner appends continuous actions directly. */
    std::vector<ControlAction> actions;
};
} // namespace vfx
