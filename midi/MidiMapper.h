#pragma once

#include "audio/AlsaMidiNames.h"
#include "midi/MidiActionRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

/** Turns notes and controllers of every connected MIDI input into the actions of the
    registry, learns new mappings and keeps them in the settings under "midiMappings".

    A mapping is keyed by channel, kind (note or controller) and number only, so it applies
    to every device alike. Learning: arm an action, and the next note-on or controller binds
    its key to that action alone.

    The MIDI input thread calls handleIncomingMidiMessage(); everything else belongs to the
    message thread. One re-entrant lock guards the table and the armed id and is held only
    for table work, never while an action runs, the settings are written or the learn table
    is told. A learn on the MIDI thread only triggers the asynchronous update, which saves
    and notifies on the message thread.
*/
class MidiMapper : public juce::MidiInputCallback,
                   private juce::Timer,
                   private juce::AsyncUpdater
{
public:
    /** One MIDI source; ordered by channel, then controllers before notes, then number. */
    struct SourceKey
    {
        int channel = 1;     ///< 1..16
        bool isNote = false; ///< note or controller
        int number = 0;      ///< 0..127

        bool operator< (const SourceKey& other) const noexcept
        {
            return std::tie (channel, isNote, number) < std::tie (other.channel, other.isNote, other.number);
        }
    };

    /** Keeps both (the registry must outlive the mapper; the file may be null) and reads the
        stored mappings. Message thread. */
    MidiMapper (MidiActionRegistry& registry, juce::PropertiesFile* settingsFile);

    /** Unregisters from the device manager and saves a learn whose save is still pending.
        Message thread. */
    ~MidiMapper() override;

    /** Enables every MIDI input, registers for all of them and from then on looks for new
        inputs every 2 s. Message thread. */
    void attachToDeviceManager (juce::AudioDeviceManager& deviceManager);

    /** Enables each listed input the device manager has not enabled yet; logs an enabled
        input once and an input that cannot be opened once. Message thread. */
    void enableAllMidiInputs();

    /** Whether a controller's message can reach the mapper now: an input other than the
        sequencer's own through port is open in the device manager (is listed, while no device
        manager is attached). Asks the system for its inputs. Message thread. */
    bool hearsAnInput();

    /** Waits for the next note-on or controller to bind to the action; replaces an earlier
        armed action. Message thread. */
    void armWaitingForAction (const juce::String& actionId);
    /** Ends learn mode. Message thread. */
    void disarm();
    /** The action waiting for MIDI, empty when not learning. Any thread. */
    juce::String getArmedActionId() const;

    /** Whether any source maps to the action. Any thread. */
    bool hasMapping (const juce::String& actionId) const;
    /** "Kanal 1 · CC 7" for the action's first source in key order, empty without one.
        Message thread (the words are translated). */
    juce::String getAssignmentText (const juce::String& actionId) const;
    /** Removes every source of the action; when there was one, saves at once and notifies.
        Message thread. */
    void removeMapping (const juce::String& actionId);

    /** The table as a "MIDIMAPPINGS" element with one "MAP" per source, in key order. Any thread. */
    std::unique_ptr<juce::XmlElement> createMappingsXml() const;
    /** Stores the table under "midiMappings" and saves the file if needed. Message thread. */
    void saveToSettings();
    /** Replaces the table from a "MIDIMAPPINGS" element, clamping channel and number; any
        other element leaves the table as it is. Does not save. Message thread. */
    void restoreMappingsFromXml (const juce::XmlElement* xml);

    /** Learns or dispatches one message. The MIDI input thread (or any thread). */
    void handleIncomingMessage (const juce::MidiMessage& message);
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    const MidiActionRegistry& getRegistry() const noexcept { return registry; }

    /** Called on the message thread after every change of the table or the armed action;
        set and cleared by the learn table. */
    std::function<void()> onMappingsChanged;

    /** The inputs enableAllMidiInputs() offers to the device manager and the learn table
        names: every input of the sequencer, keyed by the identifier the device manager opens
        it by and named as its bytes mean, unless a test offers others. Message thread. */
    std::function<juce::Array<juce::MidiDeviceInfo>()> listInputs = [] { return alsamidinames::availableInputs(); };

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void notifyMappingsChanged();

    MidiActionRegistry& registry;
    juce::PropertiesFile* const settingsFile;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::CriticalSection lock;
    std::map<SourceKey, juce::String> mappings;
    juce::String armedActionId;
    juce::StringArray failedInputs; ///< identifiers whose failure was logged; message thread

    JUCE_DECLARE_NON_COPYABLE (MidiMapper)
};
