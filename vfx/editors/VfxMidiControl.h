#pragma once

#include "vfx/editors/VfxControlRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace vfx
{
/** Lets MIDI controllers drive the actions of a control registry: binds notes and
    controllers to action ids by learning and runs the bound action when its source sends.

    It opens every MIDI input by itself, apart from the application's main MIDI mapping.
    Bindings are stored as JSON under "vfxMidi" in the settings file, when it is given one.

    The MIDI input threads call processMessage(); it touches only the bindings and the armed
    action under the lock and posts everything else (actions, saving, onLearned) to the message
    thread, in arrival order. Calls still queued when the control is destroyed do nothing.
    Every other member belongs to the message thread.
*/
class VfxMidiControl : public juce::MidiInputCallback
{
public:
    /** A MIDI source: ordered by channel, then notes before controllers, then number. */
    struct SourceKey
    {
        int channel = 1;   ///< 1..16
        bool isCC = false; ///< controller or note
        int number = 0;    ///< 0..127

        bool operator< (const SourceKey& o) const noexcept
        {
            return std::tie (channel, isCC, number) < std::tie (o.channel, o.isCC, o.number);
        }
    };

    /** Keeps both (the registry must outlive the control; settings may be null, then nothing
        is loaded or stored) and loads the stored bindings. Opens no input. */
    VfxMidiControl (VfxControlRegistry& registry, juce::PropertiesFile* settings);

    /** Stops and closes the inputs. */
    ~VfxMidiControl() override;

    /** Opens every MIDI input not open yet and logs each one opened; inputs that fail are
        skipped. */
    void openAllInputs();
    /** Stops every open input, then closes them all. */
    void closeInputs();

    /** Learns or dispatches one message. Any thread (a MIDI input's). */
    void processMessage (const juce::MidiMessage& message);
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Runs a bound action: a continuous one gets value / 127; a trigger fires on a note-on,
        or on every controller value of 64 and above. */
    void executeAction (const juce::String& actionId, bool isCC, int value);

    /** Waits for the next note-on or controller to bind to the action (replaces an armed one). */
    void armForAction (const juce::String& actionId);
    void disarm();
    juce::String getArmedActionId() const;

    bool hasMapping (const juce::String& actionId) const;
    /** "Kanal 1 · CC 7" for the action's first source in key order; empty without one. */
    juce::String getAssignmentText (const juce::String& actionId) const;
    /** Removes every binding of the action; saves only when there was one. */
    void removeMapping (const juce::String& actionId);
    /** Removes every binding and saves. */
    void clearAll();

    /** Stores the bindings under "vfxMidi" (a JSON array in key order). */
    void save();
    /** Replaces the bindings with the stored ones, clamping channel and number; stored text
        that is not a JSON array leaves them as they are. */
    void load();

    /** Called on the message thread with the action id once a learn is stored; may be empty. */
    std::function<void (const juce::String&)> onLearned;

private:
    VfxControlRegistry& registry;
    juce::PropertiesFile* const settings;
    juce::CriticalSection lock;
    std::map<SourceKey, juce::String> mappings; ///< guarded by lock
    juce::String armedActionId;                 ///< guarded by lock
    std::vector<std::unique_ptr<juce::MidiInput>> inputs;

    juce::WeakReference<VfxMidiControl>::Master masterReference;
    friend class juce::WeakReference<VfxMidiControl>;
    // Made here on the message thread, copied by the MIDI threads (see VfxOscControl).
    juce::WeakReference<VfxMidiControl> selfReference;

    JUCE_DECLARE_NON_COPYABLE (VfxMidiControl)
};
} // namespace vfx
