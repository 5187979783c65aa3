/*
 * Receives MIDI notes and controllers, and either binds them to the armed action or runs the
 * action already bound to them. Messages reach handleIncomingMessage() on the MIDI input thread; a
 * learned binding is saved and announced later, on the message thread, through
 * handleAsyncUpdate(). The lock guards the mappings and the armed id, which both threads use, and
 * is released before actions run, settings are saved or listeners are told. Device input starts
 * with attachToDeviceManager(), after which a timer keeps looking for new inputs.
 */
#include "midi/MidiMapper.h"

#include "core/SafeNumber.h"
#include "core/SafeXml.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"

#include <algorithm>

namespace
{
// Saved mappings are found again under this key; renaming it would leave them unread.
const char* const settingsKey = "midiMappings";
}

MidiMapper::MidiMapper (MidiActionRegistry& actionRegistry, juce::PropertiesFile* settings)
    : registry (actionRegistry), settingsFile (settings)
{
    // With no settings file, or when parsing gives null, the mapper starts without mappings.
    if (settingsFile != nullptr)
        if (auto xml = safexml::parse (settingsFile->getValue (settingsKey), settingsfile::maxBytes, safexml::References::anyTextCharacter))
            restoreMappingsFromXml (xml.get());
}

MidiMapper::~MidiMapper()
{
    // Unregistered first, so no learn can arrive after the pending save below has run.
    if (deviceManager != nullptr)
        deviceManager->removeMidiInputDeviceCallback ({}, this);
    // The flush after this runs a pending handleAsyncUpdate() at once, as JUCE drops pending
    // updates with the object. It also calls onMappingsChanged if that is set, so whatever the
    // callback uses must still exist.
    stopTimer();
    // A mapping learned just before quitting is still waiting for its save.
    handleUpdateNowIfNeeded();
}

void MidiMapper::attachToDeviceManager (juce::AudioDeviceManager& manager)
{
    deviceManager = &manager;
    enableAllMidiInputs();
    // An empty identifier registers for every enabled MIDI input, including those the timer
    // enables later.
    deviceManager->addMidiInputDeviceCallback ({}, this);
    startTimer (2000);
}

void MidiMapper::enableAllMidiInputs()
{
    if (deviceManager == nullptr)
        return;

    for (const auto& input : listInputs())
    {
        if (deviceManager->isMidiInputDeviceEnabled (input.identifier))
            continue;

        // An input that cannot be opened is asked for again at every poll (it may be free
        // by then), but reported once, not every two seconds.
        deviceManager->setMidiInputDeviceEnabled (input.identifier, true);
        // Enabling returns no result, so the state is asked for again to tell success from
        // failure.
        if (deviceManager->isMidiInputDeviceEnabled (input.identifier))
        {
            // Forgotten on success, so that a later failure of the same input is logged again.
            failedInputs.removeString (input.identifier);
            juce::Logger::writeToLog (juce::String::fromUTF8 ("MidiMapper: MIDI-Eingang aktiviert: ") + input.name);
        }
        else if (! failedInputs.contains (input.identifier))
        {
            failedInputs.add (input.identifier);
            juce::Logger::writeToLog (juce::String::fromUTF8 ("MidiMapper: MIDI-Eingang konnte nicht aktiviert werden: ") + input.name);
        }
    }
}

void MidiMapper::timerCallback() { enableAllMidiInputs(); }

bool MidiMapper::hearsAnInput()
{
    // ALSA's "Midi Through" ports exist wherever the kernel sequencer runs and only pass on
    // what programs send them: no controller is heard through them.
    for (const auto& input : listInputs())
        if (! input.name.startsWithIgnoreCase ("Midi Through")
            && (deviceManager == nullptr || deviceManager->isMidiInputDeviceEnabled (input.identifier)))
            return true;
    return false;
}

//==============================================================================
void MidiMapper::armWaitingForAction (const juce::String& actionId)
{
    {
        const juce::ScopedLock sl (lock);
        // Only one action can be armed: arming another replaces it.
        armedActionId = actionId;
    }
    // Called after the lock is released, so the MIDI thread is not held up while the listener
    // refreshes.
    notifyMappingsChanged();
}

void MidiMapper::disarm()
{
    {
        const juce::ScopedLock sl (lock);
        armedActionId.clear();
    }
    notifyMappingsChanged();
}

juce::String MidiMapper::getArmedActionId() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, since the MIDI thread clears the id when it learns.
    return armedActionId;
}

bool MidiMapper::hasMapping (const juce::String& actionId) const
{
    const juce::ScopedLock sl (lock);
    // Mappings are keyed by source, so finding an action means searching the values.
    for (const auto& [key, id] : mappings)
        if (id == actionId)
            return true;
    return false;
}

juce::String MidiMapper::getAssignmentText (const juce::String& actionId) const
{
    SourceKey first;
    {
        const juce::ScopedLock sl (lock);
        // Learning leaves an action one source, but restored settings may hold several; only the
        // first one found is shown.
        const auto it = std::find_if (mappings.begin(), mappings.end(), [&] (const auto& m) { return m.second == actionId; });
        if (it == mappings.end())
            return {};
        // The key is copied so that translating and building the text need no lock. Controller 7
        // on channel 1 reads "Kanal 1 · CC 7" in German.
        first = it->first;
    }
    const auto& loc = i18n::Localization::get();
    return loc.translate ("Kanal ") + juce::String (first.channel) + juce::String::fromUTF8 (" \u00b7 ")
         + (first.isNote ? loc.translate ("Note ") : juce::String ("CC ")) + juce::String (first.number);
}

void MidiMapper::removeMapping (const juce::String& actionId)
{
    size_t removed = 0;
    {
        const juce::ScopedLock sl (lock);
        // Removes every source of the action, not just the one getAssignmentText() shows.
        removed = std::erase_if (mappings, [&] (const auto& m) { return m.second == actionId; });
    }
    if (removed == 0)
        return;
    saveToSettings();
    notifyMappingsChanged();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> MidiMapper::createMappingsXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("MIDIMAPPINGS");
    const juce::ScopedLock sl (lock);
    for (const auto& [key, id] : mappings)
    {
        auto* map = xml->createNewChildElement ("MAP");
        map->setAttribute ("channel", key.channel);
        map->setAttribute ("type", key.isNote ? "note" : "cc");
        map->setAttribute ("number", key.number);
        map->setAttribute ("action", id);
    }
    return xml;
}

void MidiMapper::saveToSettings()
{
    if (settingsFile == nullptr)
        return;
    // The lock is held only while this snapshot is built, not during the file write.
    const auto xml = createMappingsXml();
    settingsFile->setValue (settingsKey, xml.get());
    settingsfile::saveIfNeeded (*settingsFile);
}

void MidiMapper::restoreMappingsFromXml (const juce::XmlElement* xml)
{
    // A null or foreign element leaves the current mappings untouched.
    if (xml == nullptr || ! xml->hasTagName ("MIDIMAPPINGS"))
        return;

    {
        const juce::ScopedLock sl (lock);
        // A restore replaces the mappings; it does not merge with them.
        mappings.clear();
        for (auto* map : xml->getChildWithTagNameIterator ("MAP"))
        {
            const auto actionId = map->getStringAttribute ("action");
            if (actionId.isEmpty())
                continue;
            // Ids are not checked against the registry: a mapping of an action this version
            // does not know is kept and saved again.
            const SourceKey key { juce::jlimit (1, 16, safenumber::intAttribute (*map, "channel", 1)),
                                  map->getStringAttribute ("type") == "note",
                                  juce::jlimit (0, 127, safenumber::intAttribute (*map, "number", 0)) };
            // Numbers were clamped above, so channel 20 becomes 16 and number 200 becomes 127. If
            // two entries end up with the same key, the later one wins.
            mappings[key] = actionId;
        }
    }
    notifyMappingsChanged();
}

//==============================================================================
void MidiMapper::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    handleIncomingMessage (message);
}

void MidiMapper::handleIncomingMessage (const juce::MidiMessage& message)
{
    // A note-on with velocity 0 counts as a note-off here and in the next line, as many keyboards
    // send it for a release.
    const bool noteOn = message.isNoteOn (false);
    const bool noteOff = message.isNoteOff (true);
    const bool controller = message.isController();
    if (! noteOn && ! noteOff && ! controller)
        return;

    // Velocity and controller value are not part of the key, so a release finds the same mapping
    // as its press.
    const SourceKey key { message.getChannel(), ! controller,
                          controller ? message.getControllerNumber() : message.getNoteNumber() };
    juce::String actionId;
    {
        const juce::ScopedLock sl (lock);
        if (armedActionId.isNotEmpty())
        {
            // A note-off is the release of a key pressed before arming: it must not bind.
            // The learning message itself runs no action.
            if (noteOff)
                return;
            // The action loses its former source first, then takes this key from whatever action
            // held it. The armed id is cleared last because both steps read it.
            std::erase_if (mappings, [this] (const auto& m) { return m.second == armedActionId; });
            mappings[key] = armedActionId;
            armedActionId.clear();
            // Saving writes a file, so it is left to the message thread.
            triggerAsyncUpdate();
            return;
        }

        const auto it = mappings.find (key);
        if (it == mappings.end())
            return;
        // Copied so that the action runs without the lock, even if the mapping is removed
        // meanwhile.
        actionId = it->second;
    }

    const auto* action = registry.find (actionId);
    // Reached for restored ids that the registry does not know; they stay mapped but do nothing.
    if (action == nullptr)
        return;

    if (action->continuous)
    {
        // Controller value 64 becomes 64 / 127, about 0.504. A note sets the value by its
        // velocity, and its release leaves that value in place.
        if (controller)
            registry.executeValue (actionId, (float) message.getControllerValue() / 127.0f);
        else if (noteOn)
            registry.executeValue (actionId, (float) message.getVelocity() / 127.0f);
    }
    else if (noteOn || (controller && message.getControllerValue() >= 64))
    {
        // A controller acts as a button with its threshold at the middle: 64 presses, 63 releases.
        registry.executePressed (actionId);
    }
    else
    {
        registry.executeReleased (actionId);
    }
}

void MidiMapper::handleAsyncUpdate()
{
    // Several updates triggered before this runs are merged into one save.
    saveToSettings();
    notifyMappingsChanged();
}

void MidiMapper::notifyMappingsChanged()
{
    // On any other thread the call does nothing; learning gets its notification through
    // handleAsyncUpdate().
    if (juce::MessageManager::existsAndIsCurrentThread() && onMappingsChanged)
        onMappingsChanged();
}
