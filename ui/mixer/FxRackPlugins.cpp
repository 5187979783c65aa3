// The plug-in column of an FX rack: the box with its entries and the scan, asynchronous
// loading, the editor window and the plug-in kept in the settings.

#include "ui/mixer/FxRackPanel.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "core/SafeBlock.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "look/WindowPlacement.h"
#include "ui/mixer/PluginStateFile.h"
#include "ui/mixer/MixerText.h"

namespace
{
using mixertext::tr;

// Settings key of a rack: rack 2 with ".pluginId" gives "fx2.pluginId".
juce::String key (int rack, const char* suffix) { return "fx" + juce::String (rack) + suffix; }
} // namespace

//==============================================================================
FxRackPanel::EditorWindow::EditorWindow (const juce::String& windowTitle, juce::Colour background)
    : juce::DocumentWindow (windowTitle, background, juce::DocumentWindow::closeButton)
{
}

// Deletes the editor the window owns while the window itself is still whole.
FxRackPanel::EditorWindow::~EditorWindow() { clearContentComponent(); }

// onClose may delete this window, so nothing may touch a member after the call.
void FxRackPanel::EditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

bool FxRackPanel::EditorWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        // The close handler deletes the window, which must not happen under its own key press.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<EditorWindow> (this)] {
            // The window may have been closed between the key press and this call, for instance by
            // a new plug-in choice.
            if (safe != nullptr)
                safe->closeButtonPressed();
        });
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

//==============================================================================
void FxRackPanel::populatePluginBox()
{
    // Entry ids: 1 is the "load" entry, which also stands for an empty slot, 2 + i is plug-in i of
    // the known list, and scanEntryId starts a scan. The ids are mere positions, so the box must
    // be refilled whenever the list changes.
    populating = true;
    pluginBox.clear (juce::dontSendNotification);
    pluginBox.addItem (tr ("Plugin laden..."), 1);
    const auto types = host.knownList.getTypes();
    for (int i = 0; i < types.size(); ++i)
        pluginBox.addItem (types.getReference (i).name + " (" + types.getReference (i).manufacturerName + ")", 2 + i);
    pluginBox.addSeparator();
    pluginBox.addItem (tr ("PLUGINS SCANNEN..."), scanEntryId);

    // Entry 1 also stays selected when the slot's plug-in is not in the list; the slot itself is
    // left as it is.
    int selected = 1;
    if (slot.current != nullptr)
    {
        const auto identifier = slot.description.createIdentifierString();
        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).createIdentifierString() == identifier)
                selected = 2 + i;
    }
    pluginBox.setSelectedId (selected, juce::dontSendNotification);
    populating = false;
}

void FxRackPanel::pluginBoxChanged()
{
    if (populating)
        return;
    // Three kinds of choice follow: the scan, entry 1, which empties the slot, and a plug-in,
    // which is loaded.
    const int id = pluginBox.getSelectedId();
    if (id == scanEntryId)
    {
        // Moves off the scan entry without a notification: the slot's plug-in is not unloaded as a
        // real choice of entry 1 would do, and the scan entry can be picked again.
        // populatePluginBox later selects the slot's plug-in.
        populating = true;
        pluginBox.setSelectedId (1, juce::dontSendNotification);
        pluginBox.setTextWhenNothingSelected (tr ("Scanne Plugins..."));
        populating = false;
        if (host.isScanning())
        {
            // The host drops a second request without an answer: show the list as it stands.
            populatePluginBox();
            pluginBox.setTextWhenNothingSelected ({});
            return;
        }
        // A scan can outlast the panel, hence the safe pointer. The answer refills the box from
        // the new list.
        host.startScan ([safe = juce::Component::SafePointer<FxRackPanel> (this)] (int count) {
            if (safe == nullptr)
                return;
            safe->populatePluginBox();
            safe->pluginBox.setTextWhenNothingSelected ({});
            juce::Logger::writeToLog ("FxRackPanel: Scan lieferte " + juce::String (count) + " Plugins");
        });
        return;
    }
    if (id == 1)
    {
        // The editor goes before the instance it shows. Raising the serial makes the answer of a
        // running load stale: if load 3 is under way, the serial becomes 4 and answer 3 is
        // dropped. That answer returns before it resets pendingLoad, so it is reset here. With the
        // kept values cleared too, the next save removes the rack's keys.
        closeEditor();
        ++loadSerial;
        pendingLoad = 0;
        keptPluginId.clear();
        keptPluginState.clear();
        keptPluginStateHash.clear();
        slot.clearInstance();
        editButton.setEnabled (false);
        return;
    }
    const auto types = host.knownList.getTypes();
    // Id 2 is the first plug-in. The range check also catches id 0, nothing selected, and an id
    // beyond a list that has become shorter.
    const int i = id - 2;
    if (i >= 0 && i < types.size())
    {
        // The user's choice overrides the restored plug-in, so a save made while the new one loads
        // no longer writes the old entry. The empty state lets the plug-in start with its
        // defaults.
        keptPluginId.clear();
        keptPluginState.clear();
        keptPluginStateHash.clear();
        loadPlugin (types.getReference (i), {});
    }
}

// With no device open, 48000 Hz here and 512 samples below stand in, so a plug-in can still be
// loaded.
double FxRackPanel::getCurrentSampleRate() const
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentSampleRate() : 48000.0;
}

int FxRackPanel::getCurrentBlockSize() const
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 512;
}

void FxRackPanel::loadPlugin (const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    // An editor left open on the instance about to be retired would outlive it.
    closeEditor();
    // Each load takes a new serial, and an answer counts only if its serial is still the latest.
    // Choose A (1), then B (2): A's answer finds 2 and is ignored, whichever arrives first. Until
    // the answer comes, the slot keeps its previous instance.
    const int serial = ++loadSerial;
    pendingLoad = serial;
    editButton.setEnabled (false);
    // The callback holds its own copy of the state, since the caller's block may be gone by the
    // time the answer arrives.
    host.createInstance (
        description, getCurrentSampleRate(), getCurrentBlockSize(),
        [safe = juce::Component::SafePointer<FxRackPanel> (this), state, serial] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                                   juce::String error) {
            if (safe == nullptr || serial != safe->loadSerial)
                return; // the rack is gone or a later choice replaced this one: the instance dies here
            auto& rack = *safe;
            rack.pendingLoad = 0;
            if (instance != nullptr)
            {
                // The host reads a state with decoders that trust the sizes written in it.
                if (state.getSize() > 0)
                {
                    // The state is applied before the instance enters the slot. An unreadable one
                    // costs only the settings: the plug-in is still used, with its defaults.
                    if (const auto readable = safeblock::hostedPluginState (state, pluginstatefile::maxFileBytes))
                        instance->setStateInformation (readable->getData(), (int) readable->getSize());
                    else
                    {
                        juce::Logger::writeToLog ("FxRackPanel: Plugin-Zustand unlesbar, verworfen: fx" + juce::String (rack.rackIndex)
                                                  + " (" + juce::String ((juce::int64) state.getSize()) + " Bytes)");
                        rack.tellStateDropped();
                    }
                }
                rack.closeEditor();
                // Read before the move, which leaves instance empty.
                const auto loaded = instance->getPluginDescription();
                rack.slot.setInstance (std::move (instance), loaded);
                // Only now does the slot speak for the rack, so from here on a save asks the
                // plug-in itself for its state.
                rack.keptPluginId.clear();
                rack.keptPluginState.clear();
                rack.keptPluginStateHash.clear();
                rack.editButton.setEnabled (true);
                rack.populatePluginBox();
                return;
            }
            juce::Logger::writeToLog ("FxRackPanel: Plugin-Laden fehlgeschlagen: " + error);
            // A failed load leaves the slot's previous plug-in in place, and the refilled box
            // selects it again. The kept values stay as well, so a restored plug-in that failed to
            // load is written back at the next save.
            rack.editButton.setEnabled (rack.slot.current != nullptr);
            rack.populatePluginBox();
            if (rack.showWarning)
                rack.showWarning (tr ("Plugin"), tr ("Das Plugin konnte nicht geladen werden.\n\n") + error);
        });
}

void FxRackPanel::openEditor()
{
    auto* instance = slot.current;
    // During a load the current instance may be replaced at any moment, so no editor is opened on
    // it.
    if (instance == nullptr || pendingLoad != 0)
        return;
    if (editorWindow == nullptr)
    {
        editorWindow = std::make_unique<EditorWindow> (slot.description.name + tr (rackIndex == 0 ? "  [FX A]" : "  [FX B]"),
                                                       tokens::backgroundPanel);
        editorWindow->onClose = [safe = juce::Component::SafePointer<FxRackPanel> (this)] {
            if (safe != nullptr)
                safe->closeEditor();
        };
        // A plug-in that offers no editor, or fails to create one, gets JUCE's generic parameter
        // view.
        juce::AudioProcessorEditor* editor = instance->hasEditor() ? instance->createEditorIfNeeded() : nullptr;
        if (editor == nullptr)
            editor = new juce::GenericAudioProcessorEditor (*instance);
        editorWindow->setUsingNativeTitleBar (true);
        // The window takes ownership of the editor and adopts its size. This comes before the
        // centring below, which reads that size and asks for at least 300 by 200: 250 by 400
        // becomes 300 by 400.
        editorWindow->setContentOwned (editor, true);
        editorWindow->setResizable (editor->isResizable(), false);
        windowplacement::centre (*editorWindow, std::max (300, editorWindow->getWidth()), std::max (200, editorWindow->getHeight()), this,
                                 windowplacement::Centre::onScreen);
        editorWindow->setVisible (true);
    }
    editorWindow->toFront (true);
}

// Deletes the window and with it the editor; does nothing when none is open.
void FxRackPanel::closeEditor()
{
    // Deleting from inside the window's own close handler is safe: nothing touches it after.
    editorWindow.reset();
}

//==============================================================================
void FxRackPanel::restorePluginFromSettings (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return;
    const auto identifier = settings->getValue (key (rackIndex, ".pluginId"));
    if (identifier.isEmpty())
        return;
    // A state no host wrote (an imported or edited file) is dropped now, not at the quit, when
    // it would be read again to be kept.
    if (pluginstatefile::dropUnreadable (*settings, rackIndex))
        tellStateDropped();
    // Kept until the slot holds a plug-in or the user chooses another entry, so that a plug-in
    // missing for one run (a drive not mounted) is not forgotten at the next save.
    keptPluginId = identifier;
    // Read after dropUnreadable, so the kept copies are what that check left in the settings.
    keptPluginState = settings->getValue (key (rackIndex, ".pluginState"));
    keptPluginStateHash = settings->getValue (key (rackIndex, ".pluginStateHash"));
    const auto description = host.knownList.getTypeForIdentifierString (identifier);
    if (description == nullptr)
    {
        // The kept values remain set, so the next save writes the same entry again.
        juce::Logger::writeToLog ("FxRackPanel: gespeichertes Plugin nicht in der Liste: " + identifier);
        return;
    }
    // Without a stored state the block is empty, and loadPlugin then leaves the plug-in at its
    // defaults.
    loadPlugin (*description, pluginstatefile::load (*settings, rackIndex).value_or (juce::MemoryBlock()));
}

// Called both at the restore and from a finished load; silent when showWarning is empty.
void FxRackPanel::tellStateDropped()
{
    if (showWarning)
    {
        const auto text = tr ("Der gespeicherte Zustand des Plugins in %1 war unlesbar und wurde verworfen; das Plugin startet mit seinen Grundeinstellungen.");
        showWarning (tr ("Plugin"), text.replace ("%1", title()));
    }
}

void FxRackPanel::savePluginToSettings (juce::PropertiesFile* settings) const
{
    if (settings == nullptr)
        return;
    const auto stateKey = key (rackIndex, ".pluginState"), hashKey = key (rackIndex, ".pluginStateHash");
    // The slot is asked only when nothing is kept. A kept identifier means that the restore has
    // not succeeded yet, so it takes precedence even over a plug-in in the slot.
    if (slot.current != nullptr && keptPluginId.isEmpty())
    {
        juce::MemoryBlock state;
        slot.current->getStateInformation (state);
        settings->setValue (key (rackIndex, ".pluginId"), slot.description.createIdentifierString());
        pluginstatefile::store (*settings, rackIndex, state);
    }
    else if (keptPluginId.isNotEmpty())
    {
        settings->setValue (key (rackIndex, ".pluginId"), keptPluginId);
        // The state lives under one key at a time, as text or as the hash of a file. Whichever is
        // written, the other is removed, so a later start cannot find two states.
        if (keptPluginStateHash.isNotEmpty())
        {
            settings->removeValue (stateKey);
            settings->setValue (hashKey, keptPluginStateHash);
        }
        else if ((std::size_t) keptPluginState.length() > pluginstatefile::maxInlineBytes)
        {
            // A large state from a file of an older build: into a file of its own now (the
            // start dropped any that is no state the host wrote).
            if (const auto state = pluginstatefile::decode (keptPluginState))
                pluginstatefile::store (*settings, rackIndex, *state);
        }
        else
        {
            settings->setValue (stateKey, keptPluginState);
            settings->removeValue (hashKey);
        }
    }
    else
    {
        // Without an identifier the next restore returns at once, so the rack starts empty.
        settings->removeValue (key (rackIndex, ".pluginId"));
        settings->removeValue (stateKey);
        settings->removeValue (hashKey);
    }
    // Files are removed only after the settings were saved. Otherwise a failed save would leave
    // settings on disk that still name a deleted state file.
    if (settingsfile::saveIfNeeded (*settings))
        pluginstatefile::removeUnused (*settings, rackIndex);
}
