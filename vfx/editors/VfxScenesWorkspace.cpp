/*
 * Builds the scene editing and live control screen: it styles and lays out the controls, wires
 * them to the edited scene, the program view and the playlist, and steps playback from a timer.
 * Layer controls write into scene and pass it on through applyAndPersist, while the crossfader and
 * transition box write programView's atomic controls. OSC, MIDI and the number keys go through one
 * shared registry. The constructor depends on its order: widgets and handlers first, then the
 * loaded scene, the registry, its remote controls and finally the timer.
 */
#include "vfx/editors/VfxScenesWorkspace.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"

namespace vfx
{
namespace
{
// The German text itself is the lookup key, so changing a literal also changes what its
// translation is found by.
juce::String tr (const char* german)
{
    return i18n::Localization::get().translate (german);
}

void styleButton (juce::TextButton& button, const juce::String& text, juce::Colour colour)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    button.setColour (juce::TextButton::textColourOffId, colour);
}

void styleToggle (juce::ToggleButton& toggle, const juce::String& text, juce::Colour tick)
{
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, tokens::textPrimary);
    toggle.setColour (juce::ToggleButton::tickColourId, tick);
}

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, tokens::textSecondary);
}

void styleBox (juce::ComboBox& box, juce::Colour background)
{
    box.setColour (juce::ComboBox::backgroundColourId, background);
    box.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
}

void styleSlimSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.getProperties().set ("slimSlider", true);
}
} // namespace

// An empty clock or snapshot provider is replaced by JUCE's millisecond counter or the engine's
// own snapshot. The engine is held by reference and repository is a plain pointer obtained from
// it, so the engine must outlive the workspace.
VfxScenesWorkspace::VfxScenesWorkspace (VfxEngine& e, Clock c, SnapshotProvider snapshots, int port)
    : engine (e),
      repository (e.repository.get()),
      clock (c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); })),
      snapshotProvider (snapshots ? std::move (snapshots) : SnapshotProvider ([&e] { return e.getSnapshot(); })),
      oscPort (port)
{
    titleLabel.setText (tr ("Szene \xe2\x80\x93 Layer"), juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    scriptBox.setTextWhenNothingSelected (tr ("Script w\xc3\xa4hlen\xe2\x80\xa6"));
    styleBox (scriptBox, tokens::backgroundPanel);
    styleButton (addLayerButton, "+ Layer", tokens::accentPrimary);
    styleButton (upButton, juce::String::fromUTF8 ("\xe2\x96\xb2"), tokens::textPrimary);
    styleButton (downButton, juce::String::fromUTF8 ("\xe2\x96\xbc"), tokens::textPrimary);
    styleButton (removeButton, juce::String::fromUTF8 ("\xc3\x97"), tokens::accentDanger);
    layerList.setModel (this);
    layerList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);
    layerList.setRowHeight (30);
    styleLabel (blendLabel, tr ("Blend"));
    // Item ids start at 1 because a ComboBox uses 0 for no selection. Layers store the zero-based
    // index instead: Multiply has id 3 and is stored as blend 2, so the order of the names is part
    // of the scene data.
    int itemId = 1;
    for (const auto* name : { "Normal", "Add", "Multiply", "Screen", "Overlay", "Difference", "Lighten", "Darken", "Soft Light", "Hard Light",
                              "Subtract" })
        blendBox.addItem (name, itemId++);
    styleBox (blendBox, tokens::insetBox);
    styleLabel (opacityLabel, tr ("Deckkraft"));
    styleSlimSlider (opacitySlider);
    opacitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    opacitySlider.setRange (0.0, 1.0, 0.01);
    styleToggle (visibleToggle, tr ("Sichtbar"), tokens::accentPrimary);
    styleToggle (soloToggle, tr ("Solo"), tokens::accentPrimary);
    styleToggle (muteToggle, tr ("Mute"), tokens::accentPrimary);
    // This runs on the view's GL thread, so getSnapshot is called from outside the message thread.
    programView.snapshotProvider = [&e] { return e.getSnapshot(); };
    styleLabel (crossfaderLabel, tr ("Program  \xe2\x97\x84 Crossfader \xe2\x96\xba  Preview"));
    crossfaderLabel.setJustificationType (juce::Justification::centred);
    styleSlimSlider (crossfaderSlider);
    crossfaderSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    crossfaderSlider.setRange (0.0, 1.0, 0.001);
    crossfaderSlider.setValue (0.0, juce::dontSendNotification);
    // The literal is split because a hex escape swallows the hex digits that follow: without the
    // break, the b and e of the word would be read as part of the escape.
    styleLabel (transitionLabel, tr ("\xc3\x9c" "bergang"));
    itemId = 1;
    for (const auto* name : { "Cut", "Crossfade", "Dip to Black", "Dip to White", "Wipe" })
        transitionBox.addItem (name, itemId++);
    transitionBox.setSelectedItemIndex (1, juce::dontSendNotification);
    styleBox (transitionBox, tokens::insetBox);
    styleButton (takeButton, "Take", tokens::accentPrimary);
    styleButton (cutButton, "Cut", tokens::textPrimary);
    styleToggle (programLockToggle, tr ("Program-Lock"), tokens::accentDanger);
    sceneNameEditor.setColour (juce::TextEditor::backgroundColourId, tokens::backgroundPanel);
    sceneNameEditor.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    styleButton (newSceneButton, tr ("Neue Szene"), tokens::textPrimary);
    styleButton (saveSceneButton, tr ("Szene speichern"), tokens::accentPrimary);
    styleButton (blackoutButton, tr ("Blackout"), tokens::textPrimary);
    styleButton (freezeButton, tr ("Freeze"), tokens::textPrimary);
    styleButton (recButton, "REC", tokens::textPrimary);
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setFont (juce::Font (11.0f));
    actionBox.setTextWhenNothingSelected (tr ("Aktion\xe2\x80\xa6"));
    styleBox (actionBox, tokens::insetBox);
    styleButton (oscButton, "OSC", tokens::textPrimary);
    styleButton (midiLearnButton, "MIDI Learn", tokens::textPrimary);

    addLayerButton.onClick = [this] { addLayerFromPicker(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (+1); };
    removeButton.onClick = [this] { removeSelected(); };
    // Shared path of the layer controls: finds the selected layer, applies the edit, then hands
    // the scene on. It does nothing without a valid selection (row is -1) or while syncingControls
    // is set, so values written into the controls under that flag don't come back as edits. The
    // handlers capture it by copy because it is a local of the constructor.
    const auto editSelected = [this] (const std::function<void (VisualLayer&)>& edit, bool repaintList)
    {
        const int row = layerList.getSelectedRow();
        if (syncingControls || row < 0 || row >= (int) scene.layers.size())
            return;
        edit (scene.layers[(size_t) row]);
        applyAndPersist();
        if (repaintList)
            layerList.repaint();
    };
    blendBox.onChange = [this, editSelected] { editSelected ([this] (VisualLayer& l) { l.blend = blendBox.getSelectedItemIndex(); }, true); };
    // The list is not repainted here, so dragging the slider doesn't ask for a redraw at each
    // step.
    opacitySlider.onValueChange = [this, editSelected]
    { editSelected ([this] (VisualLayer& l) { l.opacity = (float) opacitySlider.getValue(); }, false); };
    visibleToggle.onClick = [this, editSelected]
    { editSelected ([this] (VisualLayer& l) { l.visible = visibleToggle.getToggleState(); }, true); };
    soloToggle.onClick = [this, editSelected] { editSelected ([this] (VisualLayer& l) { l.solo = soloToggle.getToggleState(); }, true); };
    muteToggle.onClick = [this, editSelected] { editSelected ([this] (VisualLayer& l) { l.mute = muteToggle.getToggleState(); }, true); };
    crossfaderSlider.onValueChange = [this]
    {
        // While a take runs, the slider doesn't write the mix position, so its moves can't disturb
        // the take.
        if (! takeInProgress)
            programView.crossfader = juce::jlimit (0.0f, 1.0f, (float) crossfaderSlider.getValue());
    };
    transitionBox.onChange = [this] { programView.transitionType = transitionBox.getSelectedItemIndex(); };
    takeButton.onClick = [this] { doTake(); };
    cutButton.onClick = [this] { doCut(); };
    programLockToggle.onClick = [this]
    {
        const bool unlocked = ! programLockToggle.getToggleState();
        takeButton.setEnabled (unlocked);
        cutButton.setEnabled (unlocked);
        crossfaderSlider.setEnabled (unlocked);
    };
    newSceneButton.onClick = [this] { newScene(); };
    saveSceneButton.onClick = [this] { saveSceneToLibrary(); };
    blackoutButton.onClick = [this]
    {
        toggleBlackout();
        blackoutButton.setColour (juce::TextButton::textColourOffId, programView.blackout ? tokens::accentDanger : tokens::textPrimary);
    };
    freezeButton.onClick = [this]
    {
        toggleFreeze();
        freezeButton.setColour (juce::TextButton::textColourOffId, programView.freeze ? tokens::statusReady : tokens::textPrimary);
    };
    recButton.onClick = [this] { toggleRecording(); };
    livePanel.onCueActivated = [this] (juce::String id) { activateCueToProgram (id); };
    // With playlistIndex 2, an edit down to two items stops playback, while one that leaves three
    // lets it go on.
    livePanel.onPlaylistChanged = [this] (VfxPlaylist p)
    {
        playlist = std::move (p);
        // Playback must never read past the list: an edit that removes the current item stops it.
        if (playlistPlaying && playlistIndex >= (int) playlist.items.size())
            playlistStop();
    };
    livePanel.onPlay = [this] { playlistStart(); };
    livePanel.onStop = [this] { playlistStop(); };
    livePanel.onNext = [this] { playlistNext(); };
    oscButton.onClick = [this] { toggleOsc(); };
    midiLearnButton.onClick = [this] { startMidiLearn(); };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &titleLabel, &scriptBox, &addLayerButton, &upButton, &downButton, &removeButton, &layerList, &blendLabel, &blendBox,
             &opacityLabel, &opacitySlider, &visibleToggle, &soloToggle, &muteToggle, &programView, &crossfaderLabel, &crossfaderSlider,
             &transitionLabel, &transitionBox, &takeButton, &cutButton, &programLockToggle, &sceneNameEditor, &newSceneButton,
             &saveSceneButton, &blackoutButton, &freezeButton, &recButton, &livePanel, &statusLabel, &actionBox, &oscButton,
             &midiLearnButton })
        addAndMakeVisible (child);

    reloadAvailableScripts();
    repository->addChangeListener (this);
    // Claims the engine's change callback. The destructor clears it, because the lambda holds
    // this.
    engine.onChange = [this] { applyLiveEdit(); };
    // Loading comes before the id check, so a stored scene keeps its id and only one still without
    // an id gets a new Uuid.
    load();
    if (scene.id.isEmpty())
        scene.id = juce::Uuid().toString();
    sceneNameEditor.setText (scene.name, juce::dontSendNotification);
    // The registry is filled before the OSC and MIDI controls are built on it, since input may
    // arrive once start and openAllInputs have run.
    buildControlRegistry();
    refreshCueList();
    oscControl = std::make_unique<VfxOscControl> (registry);
    oscControl->start (oscPort);
    showOscState();
    midiControl = std::make_unique<VfxMidiControl> (registry, nullptr);
    midiControl->openAllInputs();
    midiControl->onLearned = [this] (const juce::String&) { setStatus (tr ("MIDI gelernt")); };
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    // Program and preview begin with the same scene. The program copy is taken before
    // syncSceneWithRepo and the preview copy after it, so a change that call makes to scene shows
    // in the preview alone.
    programScene = scene;
    programView.setProgramScene (programScene);
    programView.transitionType = 1;
    syncSceneWithRepo (scene);
    programView.setPreviewScene (scene);
    save();
    // At 1 the view shows the preview alone. The slider is set without a notification, which is
    // why programView.crossfader is written separately.
    crossfaderSlider.setValue (1.0, juce::dontSendNotification);
    programView.crossfader = 1.0f;
    syncSelectedControls();
    // The timer starts last, once the state that timerCallback uses is in place.
    startTimerHz (60);
}

VfxScenesWorkspace::~VfxScenesWorkspace()
{
    // Cuts the links through which the timer, the repository, the engine and the list could still
    // call this object. The list is a member and outlives this body for a moment, so it must not
    // keep the workspace as its model.
    stopTimer();
    repository->removeChangeListener (this);
    engine.onChange = nullptr;
    layerList.setModel (nullptr);
}

void VfxScenesWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

// Maps keys to the live actions. True means the key is consumed; other keys, 0 among them, return
// false and go on to the parent components. A digit fires a registry entry, so 3 fires vfx.cue.3.
bool VfxScenesWorkspace::keyPressed (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
        doTake();
    else if (c >= '1' && c <= '9')
        registry.fire ("vfx.cue." + juce::String::charToString (c)); // past the stored scenes: consumed, nothing runs
    else if (c == 'b' || c == 'B')
        toggleBlackout();
    else if (c == 'f' || c == 'F')
        toggleFreeze();
    else if (c == 'c' || c == 'C')
        doCut();
    else
        return false;
    return true;
}

// Cuts the bounds from the outside in: title row and bottom row, program column at the right, live
// panel beside it, and the layer column from the rest. The helpers shrink the rectangle they are
// given, so the order of the calls is the layout, and calls whose result is dropped are gaps.
void VfxScenesWorkspace::resized()
{
    auto area = getLocalBounds().reduced (8);
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));
    // Every piece takes what it asks for or what is left, so tiny sizes never go negative.
    const auto fromTop = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::min (h, r.getHeight())); };
    const auto fromBottom = [] (juce::Rectangle<int>& r, int h) { return r.removeFromBottom (std::min (h, r.getHeight())); };
    const auto fromLeft = [] (juce::Rectangle<int>& r, int w) { return r.removeFromLeft (std::min (w, r.getWidth())); };
    const auto fromRight = [] (juce::Rectangle<int>& r, int w) { return r.removeFromRight (std::min (w, r.getWidth())); };
    // Limits the inset to half the width: 2 on a piece 3 pixels wide becomes 1.
    const auto inset = [] (juce::Rectangle<int> r, int dx) { return r.reduced (std::min (dx, r.getWidth() / 2), 0); };

    auto top = fromTop (area, 26);
    titleLabel.setBounds (fromLeft (top, 60));
    fromLeft (top, 6);
    saveSceneButton.setBounds (inset (fromRight (top, 130), 1));
    newSceneButton.setBounds (inset (fromRight (top, 100), 1));
    fromRight (top, 6);
    sceneNameEditor.setBounds (top);
    fromTop (area, 6);

    auto bottom = fromBottom (area, 26);
    oscButton.setBounds (fromLeft (bottom, 64));
    fromLeft (bottom, 6);
    // Half of what is left, at most 240: 400 pixels give 200, 900 give 240.
    actionBox.setBounds (fromLeft (bottom, std::min (240, bottom.getWidth() / 2)));
    fromLeft (bottom, 4);
    midiLearnButton.setBounds (fromLeft (bottom, 100));
    fromLeft (bottom, 8);
    statusLabel.setBounds (bottom);
    fromBottom (area, 6);

    const int mainWidth = area.getWidth();
    // Takes 44 percent of the width, but at least 340 and no more than there is: 1000 gives 440,
    // 700 gives 340 instead of 308, and 300 gives 300. The fixed widths in the two button rows
    // below add up to 280 and 324, so both fit into 340.
    auto programColumn = fromRight (area, std::min (mainWidth, std::max (340, mainWidth * 44 / 100)));
    auto block = fromBottom (programColumn, 112);
    crossfaderLabel.setBounds (fromTop (block, 14));
    crossfaderSlider.setBounds (inset (fromTop (block, 22), 2));
    fromTop (block, 5);
    auto transitionRow = fromTop (block, 26);
    transitionLabel.setBounds (fromLeft (transitionRow, 48));
    transitionBox.setBounds (inset (fromLeft (transitionRow, 120), 2));
    takeButton.setBounds (inset (fromLeft (transitionRow, 60), 2));
    cutButton.setBounds (inset (fromLeft (transitionRow, 52), 2));
    fromTop (block, 5);
    auto switchRow = fromTop (block, 26);
    blackoutButton.setBounds (inset (fromLeft (switchRow, 82), 2));
    freezeButton.setBounds (inset (fromLeft (switchRow, 70), 2));
    recButton.setBounds (inset (fromLeft (switchRow, 54), 2));
    programLockToggle.setBounds (fromRight (switchRow, 118));
    fromBottom (programColumn, 6);
    programView.setBounds (programColumn);
    fromRight (area, 8);

    const int restWidth = area.getWidth();
    // Same rule with 40 percent and 220: after a program column of 440 in 1000 and the gap, 552
    // are left, so the panel gets 220 and the layer column 324.
    livePanel.setBounds (fromRight (area, std::min (restWidth, std::max (220, restWidth * 40 / 100))));
    fromRight (area, 8);

    const int columnWidth = area.getWidth();
    auto pickerRow = fromTop (area, 26);
    addLayerButton.setBounds (fromRight (pickerRow, 86));
    fromRight (pickerRow, 6);
    scriptBox.setBounds (pickerRow);
    fromTop (area, 6);
    // Taken from the bottom before the list is placed, so the list absorbs changes in height. Rows
    // and gaps use 82 of the 104 pixels.
    auto propertyBlock = fromBottom (area, 104);
    auto blendRow = fromTop (propertyBlock, 24);
    blendLabel.setBounds (fromLeft (blendRow, 58));
    blendBox.setBounds (blendRow);
    fromTop (propertyBlock, 4);
    auto opacityRow = fromTop (propertyBlock, 24);
    opacityLabel.setBounds (fromLeft (opacityRow, 58));
    opacitySlider.setBounds (opacityRow);
    fromTop (propertyBlock, 6);
    auto toggleRow = fromTop (propertyBlock, 24);
    // Integer thirds: a width of 100 gives 33 and 33, and the last toggle takes the remaining 34.
    visibleToggle.setBounds (fromLeft (toggleRow, columnWidth / 3));
    soloToggle.setBounds (fromLeft (toggleRow, columnWidth / 3));
    muteToggle.setBounds (toggleRow);
    fromBottom (area, 6);
    auto moveRow = fromBottom (area, 26);
    upButton.setBounds (fromLeft (moveRow, 40));
    fromLeft (moveRow, 4);
    downButton.setBounds (fromLeft (moveRow, 40));
    fromLeft (moveRow, 4);
    removeButton.setBounds (fromLeft (moveRow, 40));
    fromBottom (area, 6);
    layerList.setBounds (area);
}

void VfxScenesWorkspace::timerCallback()
{
    const double now = nowMs();
    // Seconds since the last tick, measured so that late ticks don't slow the playlist: 33 ms give
    // 0.033. The first tick has no predecessor and counts as one sixtieth.
    const double dt = lastTickMs > 0.0 ? (now - lastTickMs) * 0.001 : 1.0 / 60.0;
    lastTickMs = now;
    if (playlistPlaying)
        stepPlaylist (dt);
    if (takeInProgress)
        stepTake();

    // A recording that could not start says why; REC does not stay red.
    if (programView.recording && programView.recordingFailed && ! recordFailureShown)
    {
        // Keeps the message from being written again at later ticks. Clearing recording also lets
        // the GL thread drop the failed sink at its next rendered frame.
        recordFailureShown = true;
        programView.recording = false;
        setStatus (programView.getRecordingError());
        recButton.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    }
}

void VfxScenesWorkspace::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}
} // namespace vfx
