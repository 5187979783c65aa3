/*
 * Binds MIDI notes and controllers to action ids and runs the bound actions through the registry.
 * Input threads deliver messages to processMessage, which either completes a pending learn or
 * looks up the source, and then posts the rest to the message thread. The lock guards the mappings
 * and the armed id, which both sides use; the registry has no lock and is touched only on the
 * message thread. Changed mappings are stored as JSON in the settings and read back on
 * construction.
 */
#include "vfx/editors/VfxMidiControl.h"

#include "core/BoundedJson.h"
#include "look/SettingsFile.h"
#include "audio/AlsaMidiNames.h"

#include <cmath>

namespace vfx
{
// The weak reference is made here once, so input threads only copy it and need not create the
// shared reference themselves. Inputs stay closed until openAllInputs is called.
VfxMidiControl::VfxMidiControl (VfxControlRegistry& r, juce::PropertiesFile* s)
    : registry (r), settings (s), selfReference (this)
{
    load();
}

VfxMidiControl::~VfxMidiControl()
{
    // The inputs go first, so no new message can post a call. Clearing the master reference then
    // makes calls still in the queue find null and do nothing.
    closeInputs();
    masterReference.clear();
}

// Can be called again to pick up new devices: inputs already open are skipped by identifier, and a
// device that failed to open is tried again.
void VfxMidiControl::openAllInputs()
{
    for (const auto& device : alsamidinames::availableInputs())
    {
        const auto alreadyOpen = std::any_of (inputs.begin(), inputs.end(), [&] (const auto& in) {
            return in->getIdentifier() == device.identifier;
        });
        if (alreadyOpen)
            continue;
        if (auto input = juce::MidiInput::openDevice (device.identifier, this))
        {
            // An opened input delivers nothing until it is started.
            input->start();
            juce::Logger::writeToLog (juce::String::fromUTF8 ("VfxMidiControl: MIDI-Eingang geöffnet: ") + device.name);
            inputs.push_back (std::move (input));
        }
    }
}

void VfxMidiControl::closeInputs()
{
    // Stopped first, so no input thread is still inside processMessage while others close.
    for (auto& input : inputs)
        input->stop();
    inputs.clear();
}

void VfxMidiControl::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    processMessage (message);
}

void VfxMidiControl::processMessage (const juce::MidiMessage& message)
{
    SourceKey key;
    bool noteOff = false;
    int value = 0;
    if (message.isNoteOn (true) || message.isNoteOff (true))
    {
        // Many devices send a release as a note-on with velocity 0, while a true note-off may
        // carry a release velocity above 0. Both count as a release here.
        noteOff = message.getVelocity() == 0 || message.isNoteOff (false);
        key = { message.getChannel(), false, message.getNoteNumber() };
        value = message.getVelocity();
    }
    else if (message.isController())
    {
        key = { message.getChannel(), true, message.getControllerNumber() };
        value = message.getControllerValue();
    }
    else
        return;

    juce::String actionId;
    bool learned = false;
    {
        const juce::ScopedLock sl (lock);
        if (armedActionId.isNotEmpty())
        {
            if (noteOff)
                return; // releasing a pad never binds; the learn stays armed
            // Drops the action's earlier sources, so a learn leaves it with one. An action on note
            // 36 that learns CC 7 no longer reacts to note 36, and whatever CC 7 drove before is
            // replaced.
            for (auto it = mappings.begin(); it != mappings.end();)
                it = it->second == armedActionId ? mappings.erase (it) : std::next (it);
            mappings[key] = armedActionId;
            actionId = armedActionId;
            armedActionId.clear();
            learned = true;
        }
        else
        {
            const auto it = mappings.find (key);
            if (it == mappings.end())
                return;
            actionId = it->second;
        }
    }

    if (learned)
    {
        // Saving and the callback run on the message thread, which keeps file access off the input
        // thread. The message that was learned does not also run the action.
        juce::MessageManager::callAsync ([weak = selfReference, actionId] {
            if (auto* self = weak.get())
            {
                self->save();
                if (self->onLearned)
                    self->onLearned (actionId);
            }
        });
        return;
    }

    // Releases end here, so a continuous action driven by a note keeps the velocity of its last
    // press.
    if (noteOff)
        return;

    juce::MessageManager::callAsync ([weak = selfReference, actionId, isCC = key.isCC, value] {
        if (auto* self = weak.get())
            self->executeAction (actionId, isCC, value);
    });
}

void VfxMidiControl::executeAction (const juce::String& actionId, bool isCC, int value)
{
    // Looked up at run time, as the registry may have been refilled since the message came in. A
    // mapping whose action is absent stays stored and does nothing.
    auto* action = registry.find (actionId);
    if (action == nullptr)
        return;

    if (action->continuous)
    {
        // Maps 0..127 to 0..1: 127 gives 1.0 and 64 about 0.504.
        registry.setValue (actionId, (float) value / 127.0f);
        return;
    }

    // A controller fires on every message from the middle up (a pad that sends 127 at each press
    // fires at each press); a note fires on any press.
    if (isCC ? value >= 64 : value >= 1)
        registry.fire (actionId);
}

// Replaces any action armed before; an empty id has the same effect as disarm().
void VfxMidiControl::armForAction (const juce::String& actionId)
{
    const juce::ScopedLock sl (lock);
    armedActionId = actionId;
}

void VfxMidiControl::disarm()
{
    const juce::ScopedLock sl (lock);
    armedActionId.clear();
}

juce::String VfxMidiControl::getArmedActionId() const
{
    const juce::ScopedLock sl (lock);
    return armedActionId;
}

bool VfxMidiControl::hasMapping (const juce::String& actionId) const
{
    const juce::ScopedLock sl (lock);
    return std::any_of (mappings.begin(), mappings.end(), [&] (const auto& m) { return m.second == actionId; });
}

juce::String VfxMidiControl::getAssignmentText (const juce::String& actionId) const
{
    const juce::ScopedLock sl (lock);
    // Shows the first source in map order, for example "Kanal 1 · CC 7". Loaded settings can hold
    // several sources for one action.
    for (const auto& [key, id] : mappings)
        if (id == actionId)
            return "Kanal " + juce::String (key.channel) + juce::String::fromUTF8 (" · ") + (key.isCC ? "CC " : "Note ")
                 + juce::String (key.number);
    return {};
}

void VfxMidiControl::removeMapping (const juce::String& actionId)
{
    bool removed = false;
    {
        const juce::ScopedLock sl (lock);
        for (auto it = mappings.begin(); it != mappings.end();)
        {
            if (it->second == actionId)
            {
                it = mappings.erase (it);
                removed = true;
            }
            else
                ++it;
        }
    }
    // Outside the locked block, so the file is not written while an input thread waits for the
    // lock.
    if (removed)
        save();
}

void VfxMidiControl::clearAll()
{
    {
        const juce::ScopedLock sl (lock);
        mappings.clear();
    }
    save();
}

void VfxMidiControl::save()
{
    if (settings == nullptr)
        return;

    juce::Array<juce::var> list;
    {
        // Held only while the list is built; writing the settings needs no lock.
        const juce::ScopedLock sl (lock);
        for (const auto& [key, id] : mappings)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("channel", key.channel);
            o->setProperty ("type", key.isCC ? "cc" : "note");
            o->setProperty ("number", key.number);
            o->setProperty ("action", id);
            // The var takes over the reference-counted object, so it needs no delete.
            list.add (juce::var (o));
        }
    }
    settings->setValue ("vfxMidi", juce::JSON::toString (juce::var (list)));
    settingsfile::saveIfNeeded (*settings);
}

// Missing text, or text that is not a JSON array, leaves the mappings as they are; an array
// replaces them all.
void VfxMidiControl::load()
{
    if (settings == nullptr)
        return;
    const auto text = settings->getValue ("vfxMidi");
    if (text.isEmpty())
        return;
    const auto parsed = boundedjson::parse (text);
    const auto* list = parsed.getArray();
    if (list == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    mappings.clear();
    for (const auto& element : *list)
    {
        const auto* o = element.getDynamicObject();
        if (o == nullptr)
            continue;
        auto field = [o] (const char* name, const juce::var& fallback) {
            return o->hasProperty (name) ? o->getProperty (name) : fallback;
        };
        const auto action = field ("action", "").toString();
        if (action.isEmpty())
            continue;
        // Limited as doubles: a huge stored number must not overflow the conversion, and what
        // is no number ("nan" among it) gives the default.
        auto clamped = [] (const juce::var& v, double fallback, double lo, double hi) {
            // Fractions are cut off and the result is kept in range: a number of 200 becomes 127,
            // a channel of 0 becomes 1.
            return (int) juce::jlimit (lo, hi, std::trunc (boundedjson::toDouble (v, fallback)));
        };
        // Only the exact text "note" makes a note source; a missing or unknown type counts as a
        // controller.
        const SourceKey key { clamped (field ("channel", 1), 1, 1, 16),
                              field ("type", "cc").toString() != "note",
                              clamped (field ("number", 0), 0, 0, 127) };
        // When two entries name the same source, the later one wins.
        mappings[key] = action;
    }
}
} // namespace vfx
