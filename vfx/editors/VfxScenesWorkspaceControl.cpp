// The remote control of the program side: the control actions, MIDI learn and the OSC switch.
#include "vfx/editors/VfxScenesWorkspace.h"

#include "look/Tokens.h"
#include "vfx/editors/EditorText.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxSceneLibrary.h"

namespace vfx
{
using editortext::tr;

void VfxScenesWorkspace::buildControlRegistry()
{
    registry.clear();
    registry.addTrigger ("vfx.take", tr ("Take"), [this] { doTake(); });
    registry.addTrigger ("vfx.cut", tr ("Cut"), [this] { doCut(); });
    registry.addTrigger ("vfx.blackout", tr ("Blackout"), [this] { toggleBlackout(); });
    registry.addTrigger ("vfx.freeze", tr ("Freeze"), [this] { toggleFreeze(); });
    // The crossfader acts during a take and under the lock too; a running take overwrites it
    // at its next tick.
    registry.actions.push_back ({ "vfx.crossfader", tr ("VFX-Crossfader"), true, {}, [this] (float v) {
                                     programView.crossfader = juce::jlimit (0.0f, 1.0f, v);
                                     crossfaderSlider.setValue (v, juce::dontSendNotification);
                                 } });
    registry.addTrigger ("vfx.playlist.start", tr ("Playlist Start"), [this] { playlistStart(); });
    registry.addTrigger ("vfx.playlist.stop", tr ("Playlist Stop"), [this] { playlistStop(); });
    registry.addTrigger ("vfx.playlist.next", tr ("Playlist Weiter"), [this] { playlistNext(); });

    // A scene keeps the id it was built with: once it leaves the library its actions do nothing.
    int n = 0;
    for (const auto& stored : engine.sceneLibrary->scenes)
    {
        const auto number = juce::String (++n);
        const auto activate = [this, id = stored.id] { activateCueToProgram (id); };
        registry.addTrigger ("vfx.scene." + number, tr ("Szene ") + number, activate);
        registry.addTrigger ("vfx.cue." + number, tr ("Cue ") + number, activate);
    }

    actionBox.clear (juce::dontSendNotification);
    int itemId = 1;
    for (const auto& action : registry.actions)
        actionBox.addItem (action.label + "  [" + action.id + "]", itemId++);
}

void VfxScenesWorkspace::startMidiLearn()
{
    const int i = actionBox.getSelectedItemIndex();
    if (i < 0 || i >= (int) registry.actions.size() || midiControl == nullptr)
        return;
    const auto id = registry.actions[(size_t) i].id;
    midiControl->armForAction (id);
    setStatus (tr ("MIDI Learn: ") + id + tr ("  \xe2\x80\x93 Regler/Taste bewegen\xe2\x80\xa6"));
}

void VfxScenesWorkspace::toggleOsc()
{
    if (oscControl == nullptr)
        return;
    if (oscControl->isRunning())
        oscControl->stop();
    else
        oscControl->start (oscPort);
    showOscState();
    oscButton.setColour (juce::TextButton::textColourOffId, oscControl->isRunning() ? tokens::statusReady : tokens::textPrimary);
}

void VfxScenesWorkspace::showOscState()
{
    setStatus (oscControl->isRunning() ? "OSC :" + juce::String (oscPort) + " aktiv" : juce::String ("OSC aus"));
}
} // namespace vfx
