// The deck panel's construction, its controls and what each of them does to the deck.

#include "ui/deck/DeckPanel.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "ui/deck/DeckPanelText.h"
#include "ui/deck/DeckReadouts.h"
#include "ui/picker/FolderPicker.h"

#include <algorithm>

using deckpaneltext::tr;
using deckpaneltext::utf8;

namespace
{
// Index 0 and any value outside 1 to 3 fall to deck A's colour, so a caller never has to check the
// index first. The panel's own colour and the colours of the four tempo copy buttons come from
// here.
juce::Colour colourOfDeck (int index)
{
    switch (index)
    {
        case 1: return tokens::deckB;
        case 2: return tokens::deckC;
        case 3: return tokens::deckD;
        default: return tokens::deckA;
    }
}

// Covers only the untoggled look. A button that can be switched on needs its on colour set
// separately, as makeToggle and setUpSegment do.
void setButtonColours (juce::Button& b, juce::Colour background, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, background);
    b.setColour (juce::TextButton::textColourOffId, text);
}

// The button flips its own toggle state before onClick runs, so the handlers that read
// getToggleState() get the new state and can write it straight to the deck.
void makeToggle (juce::Button& b, juce::Colour onColour)
{
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonOnColourId, onColour);
}

/** Styles the i-th of three buttons that sit joined as one switch in the deck's colour. */
void setUpSegment (juce::TextButton& b, int i, int radioGroup, juce::Colour deckColour)
{
    // Radio grouping works among buttons of the same parent, so the mode buttons and the row tabs
    // need different group ids. With a shared id, choosing a tab would switch off the selected
    // mode.
    b.setRadioGroupId (radioGroup, juce::dontSendNotification);
    // Only the middle button is joined on both sides. The first is joined on its right and any
    // other index on its left, which gives the switch its two outer ends.
    b.setConnectedEdges (i == 0 ? juce::Button::ConnectedOnRight
                                : (i == 1 ? juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight : juce::Button::ConnectedOnLeft));
    b.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    b.setColour (juce::TextButton::buttonOnColourId, deckColour.withAlpha (0.85f));
    b.setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
    b.setColour (juce::TextButton::textColourOnId, tokens::backgroundPrimary);
}

void setUpLabel (juce::Label& label, float height, bool bold, juce::Colour colour, juce::Justification justification)
{
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, PanelFace::readableOn (colour));
    label.setJustificationType (justification);
}
} // namespace


// The order is the mode number: the constructor hands the index of each label to setDeckMode. The
// texts are only marked for translation here and go through tr when the buttons are built.
const char* const DeckPanel::modeLabels[3] = { i18n::mark ("DECK"), i18n::mark ("PAD"), i18n::mark ("STEMS") };

//==============================================================================
DeckPanel::HotcuePad::HotcuePad (Deck& d, int i, juce::Colour c) : deck (d), index (i), colour (c) {}

// Compares the deck with the state last painted and repaints only on a difference, so it can be
// called often at little cost. A negative hotcue time means the slot is empty; a cue at exactly
// 0.0 seconds counts as set.
void DeckPanel::HotcuePad::refresh()
{
    const bool set = deck.getHotcueSeconds (index) >= 0.0;
    const bool enabled = deckreadout::isLoaded (deck.state.load());
    if (set == isSet && enabled == isEnabled)
        return;
    isSet = set;
    isEnabled = enabled;
    repaint();
}

// Works from the isEnabled value cached by refresh, not from the deck itself, so a pad starts to
// react only after the first refresh that follows a load. The right button clears the slot; any
// other button counts as a press.
void DeckPanel::HotcuePad::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled)
        return;
    if (e.mods.isRightButtonDown())
        deck.hotcueCleared (index);
    else
        deck.hotcuePressed (index);
}

// A right-button release is left out because its press cleared the cue and sent no hotcuePressed,
// so there is nothing to release.
void DeckPanel::HotcuePad::mouseUp (const juce::MouseEvent& e)
{
    if (isEnabled && ! e.mods.isRightButtonDown())
        deck.hotcueReleased (index);
}

// onPress fires as the mouse goes down, whereas a normal onClick waits for the release. The base
// class still gets the event, so the pressed look and any onClick keep working.
void DeckPanel::HoldButton::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && onPress)
        onPress();
    juce::TextButton::mouseDown (e);
}

// The component that took the press also receives the release, even if the pointer has left it by
// then. This lets a held bend or cue end when the user drags off the button before letting go.
void DeckPanel::HoldButton::mouseUp (const juce::MouseEvent& e)
{
    if (isEnabled() && onRelease)
        onRelease();
    juce::TextButton::mouseUp (e);
}

DeckPanel::TinyIndicator::TinyIndicator (const juce::String& label, juce::Colour lit) : juce::Button (label), litColour (lit)
{
    setButtonText (label);
}

DeckPanel::TempoFader::TempoFader (const Deck& d) : deck (d)
{
    // A press on the track must not make the tempo jump to the pointer. The drag sensitivity set
    // in mouseDown also depends on this, since a linear slider that snaps follows the pointer
    // position and ignores it.
    setSliderSnapsToMousePosition (false);
    // No modifier turns the drag into the framework's velocity drag, which hides the pointer.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

// Gives the drag distance in pixels that covers the whole fader. It is the visible travel or, if
// longer, the distance at which one pixel changes the tempo ratio by no more than
// mostRatioPerPixel. At a range of 8 percent the span is 2 * 8 / 100 = 0.16, so wider ranges need
// longer drags.
int DeckPanel::TempoFader::dragPixelsForWholeRange (juce::ModifierKeys mods) const
{
    // The fader spans -range .. +range percent of the tempo.
    const double span = 2.0 * std::max (0.0, deck.pitchRangePercent.load()) / 100.0;
    // The absolute value is needed because a vertical slider has its maximum at the top, where the
    // pixel coordinate is smaller.
    const double travel = std::abs ((double) getPositionOfValue (getMaximum()) - (double) getPositionOfValue (getMinimum()));
    const double pixels = std::max (travel, std::ceil (span / mostRatioPerPixel));
    // Shift makes the drag five times as long: 200 pixels become 1000. The lower bound of 1 covers
    // a fader that has no size yet, since the sensitivity must be positive.
    return std::max (1, (int) std::ceil (mods.isShiftDown() ? 5.0 * pixels : pixels));
}

// The sensitivity is worked out afresh at each press, before the base class starts the drag, so a
// changed pitch range or fader size counts from the next drag on. Shift is also read here, at the
// moment of the press.
void DeckPanel::TempoFader::mouseDown (const juce::MouseEvent& e)
{
    setMouseDragSensitivity (dragPixelsForWholeRange (e.mods));
    juce::Slider::mouseDown (e);
}

//==============================================================================
DeckPanel::DeckPanel (AudioEngine& e, LibraryService& lib, int index, juce::AudioThumbnailCache& cache)
    : engine (e),
      library (lib),
      deck (e.getDeck (index)),
      deckIndex (index),
      deckColour (colourOfDeck (index)),
      jogDisplay (deck, deckColour, tokens::deckLetter (index & 3), index),
      lcdDisplay (deck, deckColour, tokens::deckLetter (index & 3)),
      overviewWaveform (deck, e.trackLoader.getFormatManager(), cache, deckColour, WaveformView::Mode::overview,
                        waveprofile::deckOverview),
      detailWaveform (deck, e.trackLoader.getFormatManager(), cache, deckColour, WaveformView::Mode::detail, waveprofile::deck),
      zoomOutButton ("-"),
      zoomInButton ("+"),
      bpmDownButton (utf8 ("−")),
      bpmUpButton ("+"),
      syncIndicator ("SYNC", tokens::textPrimary),
      masterIndicator ("MASTER", deckColour),
      phaseMeter (e, index, deckColour),
      slipButton ("SLIP"),
      quantizeButton ("Q"),
      pitchSlider (deck),
      bendDownButton (utf8 ("◀")),
      bendUpButton (utf8 ("▶")),
      loopInButton ("IN"),
      loopOutButton ("OUT"),
      loopSizeDownButton (utf8 ("◀")),
      loopSizeUpButton (utf8 ("▶")),
      loopActiveButton ("ACTIVE"),
      loopDoubleButton ("+"),
      jumpBack4Button (utf8 ("◀◀")),
      jumpBackButton (utf8 ("◀")),
      jumpSizeButton ("1"),
      jumpForwardButton (utf8 ("▶")),
      jumpForward4Button (utf8 ("▶▶")),
      keyLockButton ("KEY"),
      keyButton (utf8 ("– ▾")),
      keyShiftButton (utf8 ("±0 ▾")),
      syncButton ("SYNC"),
      cueButton ("CUE")
{
    // Both launchers are stored as callables, so the code that opens a window depends on the
    // member and not on a fixed call. The chosen file arrives through the done callback.
    launchFileChooser = [] (const juce::String& title, const juce::String& patterns, std::function<void (const juce::File&)> done) {
        filepicker::openFile (title, juce::File::getSpecialLocation (juce::File::userPicturesDirectory), patterns, std::move (done));
    };
    launchDialog = [] (juce::DialogWindow::LaunchOptions& options) -> juce::Component* { return options.launchAsync(); };

    // Displays: one of the two is shown, by the display-type option.
    addChildComponent (jogDisplay);
    addChildComponent (lcdDisplay);
    shownDisplayType = jogfx::displayType.load();
    // Display type 1 shows the LCD and every other value the jog display. Both exist all the time,
    // and shownDisplayType remembers the choice that the current visibility reflects.
    jogDisplay.setVisible (shownDisplayType != 1);
    lcdDisplay.setVisible (shownDisplayType == 1);

    detailWaveform.ownWindow = true;
    addAndMakeVisible (detailWaveform);
    // Added after the detail waveform, so they lie above it, with a background that lets some of
    // it through. They start hidden because addChildComponent does not make them visible.
    for (auto* b : { &zoomInButton, &zoomOutButton })
    {
        setButtonColours (*b, tokens::backgroundPanel.withAlpha (0.72f), tokens::textPrimary);
        addChildComponent (*b);
    }
    zoomInButton.setTooltip (tr ("Waveform hineinzoomen (kleineres Zeitfenster)"));
    zoomOutButton.setTooltip (tr ("Waveform herauszoomen (größeres Zeitfenster)"));
    zoomInButton.onClick = [this] { zoomDetail (true); };
    zoomOutButton.onClick = [this] { zoomDetail (false); };
    addAndMakeVisible (overviewWaveform);
    jogDisplay.onRightClick = [this] { showBeatgridMenu (jogDisplay); };
    lcdDisplay.onRightClick = [this] { showBeatgridMenu (lcdDisplay); };

    // Header labels; their texts are written by the refresh.
    setUpLabel (titleLabel, 15.0f, true, tokens::textPrimary, juce::Justification::centredLeft);
    titleLabel.setText (tr ("Kein Track"), juce::dontSendNotification);
    titleLabel.setMinimumHorizontalScale (0.8f);
    setUpLabel (artistLabel, 11.0f, false, tokens::textSecondary, juce::Justification::centredLeft);
    artistLabel.setMinimumHorizontalScale (0.8f);
    setUpLabel (remainLabel, 22.0f, true, tokens::textPrimary, juce::Justification::centredRight);
    setUpLabel (lengthLabel, 12.0f, true, tokens::textSecondary, juce::Justification::centredRight);
    setUpLabel (keyLabel, 15.0f, true, deckColour.brighter (0.15f), juce::Justification::centred);
    setUpLabel (rangeLabel, 10.0f, true, tokens::textSecondary, juce::Justification::centred);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (artistLabel);
    addAndMakeVisible (remainLabel);

    // Tempo column
    bpmEditor.setFont (juce::Font (10.0f, juce::Font::bold));
    bpmEditor.setJustification (juce::Justification::centred);
    bpmEditor.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    bpmEditor.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    bpmEditor.setColour (juce::TextEditor::outlineColourId, tokens::backgroundPanel);
    bpmEditor.setColour (juce::TextEditor::focusedOutlineColourId, tokens::backgroundPanelActive);
    // Both decimal signs are allowed because parseBpmText accepts either. A minus sign cannot be
    // typed.
    bpmEditor.setInputRestrictions (7, "0123456789.,");
    bpmEditor.setSelectAllWhenFocused (true);
    bpmEditor.setTooltip (tr ("Ziel-BPM exakt eingeben (Enter)"));
    bpmEditor.onReturnKey = [this] {
        applyTargetBpm (parseBpmText (bpmEditor.getText()));
        bpmEditor.giveAwayKeyboardFocus();
    };
    // Leaving the field commits its text just as Return does. An empty field parses to 0, which
    // applyTargetBpm ignores, so the tempo stays as it was.
    bpmEditor.onFocusLost = [this] { applyTargetBpm (parseBpmText (bpmEditor.getText())); };
    addAndMakeVisible (bpmEditor);

    for (auto* b : { &bpmDownButton, &bpmUpButton })
    {
        setButtonColours (*b, tokens::buttonIdle, tokens::textPrimary);
        b->setTooltip (tr ("BPM in 0,1-Schritten"));
        addAndMakeVisible (*b);
    }
    bpmDownButton.onClick = [this] { stepBpm (-0.1); };
    bpmUpButton.onClick = [this] { stepBpm (0.1); };

    for (int i = 0; i < 4; ++i)
    {
        auto& b = copyBpmButtons[i];
        b.setButtonText (juce::String (i + 1));
        // The deck's number in a shade of its colour that reads on the button in any design.
        setButtonColours (b, tokens::buttonIdle, ZelLookAndFeel::readableShadeOn (colourOfDeck (i), tokens::buttonIdle));
        b.setTooltip (tr ("BPM von Deck ") + juce::String (i + 1) + tr (" übernehmen"));
        // The button for this panel's own deck keeps its place in the row but cannot be clicked.
        b.setEnabled (i != deckIndex);
        b.onClick = [this, i] { copyTempoFrom (engine.getDeck (i)); };
        addAndMakeVisible (b);
    }
    masterBpmButton.setButtonText (tr ("Master"));
    setButtonColours (masterBpmButton, tokens::buttonIdle, tokens::textSecondary);
    masterBpmButton.setTooltip (tr ("BPM des Master-Decks übernehmen"));
    // The master index is read at the click, so the button follows whichever deck is master at
    // that time.
    masterBpmButton.onClick = [this] { copyTempoFrom (engine.getDeck (engine.masterDeckIndex.load())); };
    addAndMakeVisible (masterBpmButton);

    addAndMakeVisible (lengthLabel);
    addAndMakeVisible (keyLabel);
    addAndMakeVisible (rangeLabel);

    syncIndicator.setTooltip (tr ("Tempo und Beatphase dem Master-Deck angleichen"));
    // The indicator inverts the deck's flag, while the SYNC button below writes its own toggle
    // state. Both change the same syncEnabled value.
    syncIndicator.onClick = [this] { deck.syncEnabled.exchange (! deck.syncEnabled.load()); };
    masterIndicator.setTooltip (tr ("Dieses Deck zum Sync-Master machen"));
    masterIndicator.onClick = [this] { engine.setMasterDeck (deckIndex); };
    addAndMakeVisible (syncIndicator);
    addAndMakeVisible (masterIndicator);
    addAndMakeVisible (phaseMeter);

    makeToggle (slipButton, tokens::accentPrimary);
    slipButton.setTooltip (tr ("Slip: Loops, Cue-Preview und Hotcue-Sprünge kehren zur weitergelaufenen Position zurück"));
    slipButton.onClick = [this] { deck.slipEnabled.exchange (slipButton.getToggleState()); };
    makeToggle (quantizeButton, tokens::accentPrimary);
    quantizeButton.setTooltip (tr ("Quantize: Cues, Loops und Beatjumps am Beatgrid einrasten"));
    quantizeButton.onClick = [this] { deck.quantizeEnabled.exchange (quantizeButton.getToggleState()); };
    addAndMakeVisible (slipButton);
    addAndMakeVisible (quantizeButton);

    pitchSlider.setSliderStyle (juce::Slider::LinearVertical);
    pitchSlider.getProperties().set (faderknobopts::typeProperty, 2);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The value is a fraction of the pitch range, not a percentage. At a range of 8 percent, 0.5
    // means +4 percent, and the interval of 0.0 leaves the movement without steps.
    pitchSlider.setRange (-1.0, 1.0, 0.0);
    pitchSlider.setValue (0.0, juce::dontSendNotification);
    // Besides the double click, a single click with Alt held also returns the fader to 0.
    pitchSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    pitchSlider.setColour (juce::Slider::trackColourId, deckColour.withAlpha (0.6f));
    pitchSlider.setTooltip (tr ("Pitch — Ziehen stellt fein, mit Umschalt feiner; Doppelklick = 0 %, Range über das Zahnrad-Menü"));
    pitchSlider.onValueChange = [this] { updatePitchFromSlider(); };
    addAndMakeVisible (pitchSlider);

    bendDownButton.setTooltip (tr ("Pitch-Bend: gehalten −4 %"));
    bendUpButton.setTooltip (tr ("Pitch-Bend: gehalten +4 %"));
    // The bend multiplies the ratio given by the fader and leaves the fader itself alone.
    // Releasing either button sets the factor back to 1.0, which brings back the fader's ratio.
    const auto holdBend = [this] (double factor) {
        bendFactor = factor;
        updatePitchFromSlider();
    };
    bendDownButton.onPress = [holdBend] { holdBend (0.96); };
    bendUpButton.onPress = [holdBend] { holdBend (1.04); };
    bendDownButton.onRelease = bendUpButton.onRelease = [holdBend] { holdBend (1.0); };
    addAndMakeVisible (bendDownButton);
    addAndMakeVisible (bendUpButton);

    // Loop row
    loopInButton.onClick = [this] { deck.loopIn(); };
    loopOutButton.onClick = [this] { deck.loopOut(); };
    loopSizeDownButton.onClick = [this] { setLoopSizeIndex (loopSizeIndex - 1, true); };
    loopSizeUpButton.onClick = [this] { setLoopSizeIndex (loopSizeIndex + 1, true); };
    loopSizeButton.setTooltip (tr ("Auto-Loop-Größe in Beats — Klick öffnet alle Größen"));
    loopSizeButton.onClick = [this] { showLoopSizeMenu(); };
    for (auto* b : { &loopInButton, &loopOutButton, &loopSizeDownButton, &loopSizeButton, &loopSizeUpButton })
        addAndMakeVisible (*b);
    // Index 7 is a loop of 4 beats. The call also gives the size button its first text, and false
    // keeps it from resizing a loop that is already running on the deck.
    setLoopSizeIndex (7, false);

    for (int i = 0; i < 5; ++i)
    {
        auto& b = autoLoopButtons[i];
        // The five buttons cover indices 5 to 9 of the size table, which are 1, 2, 4, 8 and 16
        // beats.
        const double size = loopSizeBeats (i + 5);
        const auto text = loopSizeLabel (size);
        b.setButtonText (text);
        b.setColour (juce::TextButton::buttonOnColourId, tokens::accentPrimary);
        b.setTooltip (tr ("Auto-Loop ") + text + tr (" Beats"));
        b.onClick = [this, i, size] {
            // Only the selection is updated here, because the next call sets the loop itself.
            // Passing true would call autoLoop twice when a loop is active.
            setLoopSizeIndex (i + 5, false);
            deck.autoLoop (size);
        };
        addAndMakeVisible (b);
    }
    loopActiveButton.setColour (juce::TextButton::buttonOnColourId, tokens::accentPrimary);
    loopActiveButton.setColour (juce::TextButton::textColourOffId, tokens::accentWarning);
    loopActiveButton.setTooltip (tr ("Loop an/aus (Reloop bzw. Auto-Loop)"));
    loopActiveButton.onClick = [this] { toggleLoopActive(); };
    loopDoubleButton.setTooltip (tr ("Loop verdoppeln"));
    loopDoubleButton.onClick = [this] { deck.loopDouble(); };
    addAndMakeVisible (loopActiveButton);
    addAndMakeVisible (loopDoubleButton);

    // Beat-jump, key and sync row
    jumpBack4Button.setTooltip (tr ("Beatjump −4×Weite"));
    jumpForward4Button.setTooltip (tr ("Beatjump +4×Weite"));
    jumpSizeButton.setTooltip (tr ("Beatjump-Weite — Klick wechselt 1 → 2 → 4 → 8"));
    // The width is read at the click, so the jump buttons follow cycleBeatJumpWidth without being
    // set up again. At a width of 8 this one goes back 32 beats.
    jumpBack4Button.onClick = [this] { deck.beatJump (-4.0 * beatJumpBeats); };
    jumpBackButton.onClick = [this] { deck.beatJump (-(double) beatJumpBeats); };
    jumpSizeButton.onClick = [this] { cycleBeatJumpWidth(); };
    jumpForwardButton.onClick = [this] { deck.beatJump ((double) beatJumpBeats); };
    jumpForward4Button.onClick = [this] { deck.beatJump (4.0 * beatJumpBeats); };
    for (auto* b : { &jumpBack4Button, &jumpBackButton, &jumpSizeButton, &jumpForwardButton, &jumpForward4Button })
        addAndMakeVisible (*b);

    makeToggle (keyLockButton, tokens::accentPrimary);
    keyLockButton.setTooltip (tr ("Key Lock: Tonhöhe bleibt bei Tempoänderung erhalten"));
    keyLockButton.onClick = [this] { deck.keyLockEnabled.exchange (keyLockButton.getToggleState()); };
    keyButton.setColour (juce::TextButton::textColourOffId, deckColour.brighter (0.15f));
    keyButton.setTooltip (tr ("Erkannte Tonart — Klick für manuelle Korrektur"));
    keyButton.onClick = [this] { showKeyMenu(); };
    keyShiftButton.setTooltip (tr ("Key-Shift in Halbtönen (−6 … +6)"));
    keyShiftButton.onClick = [this] { showKeyShiftMenu(); };
    makeToggle (syncButton, deckColour);
    syncButton.setTooltip (tr ("Tempo und Beatphase dem Master-Deck angleichen"));
    syncButton.onClick = [this] { deck.syncEnabled.exchange (syncButton.getToggleState()); };
    for (auto* b : { &keyLockButton, &keyButton, &keyShiftButton, &syncButton })
        addAndMakeVisible (*b);

    // Transport, pads and views
    playButton.setColour (juce::TextButton::buttonColourId, deckColour.withMultipliedBrightness (0.55f));
    playButton.setColour (juce::TextButton::buttonOnColourId, deckColour);
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    playButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    playButton.onClick = [this] { deck.togglePlay(); };
    addAndMakeVisible (playButton);

    cueButton.setColour (juce::TextButton::buttonOnColourId, tokens::accentWarning);
    // Cue acts on press and release, so the deck can tell how long it is held; play needs only the
    // completed click.
    cueButton.onPress = [this] { deck.cuePressed(); };
    cueButton.onRelease = [this] { deck.cueReleased(); };
    addAndMakeVisible (cueButton);

    gearButton.setTooltip (tr ("Beatgrid-/Deck-Menü (Slip, Quantize, Grid-Edit, Master, Pitch-Range)"));
    gearButton.onClick = [this] { showBeatgridMenu (gearButton); };
    addAndMakeVisible (gearButton);

    setButtonColours (ejectButton, juce::Colours::transparentBlack, tokens::textSecondary);
    ejectButton.setTooltip (tr ("Track auswerfen"));
    ejectButton.setEnabled (false);
    ejectButton.onClick = [this] { deck.ejectTrack(); };
    addAndMakeVisible (ejectButton);

    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (hotcuePads.add (new HotcuePad (deck, i, deckColour)));

    for (int i = 0; i < 3; ++i)
    {
        auto& b = modeButtons[i];
        b.setButtonText (tr (modeLabels[i]));
        b.setClickingTogglesState (true);
        setUpSegment (b, i, 23856, deckColour);
        b.setTooltip (tr ("Deck-Ansicht: Deck / Pad / Stems"));
        b.onClick = [this, i] { setDeckMode (i, true); };
        addAndMakeVisible (b);
    }
    // Selects the first mode without a notification, so setDeckMode does not run while the panel
    // is still being built.
    modeButtons[0].setToggleState (true, juce::dontSendNotification);

    // One index ties together the text, the tip, the button and the value stored in switchedRow,
    // so both lists must keep the same order.
    const char* const rowTabTexts[numRowTabs] = { i18n::mark ("JUMP"), i18n::mark ("LOOP"), i18n::mark ("CUE"), i18n::mark ("STEM"),
                                                  i18n::mark ("FX") };
    const char* const rowTabTips[numRowTabs] = { i18n::mark ("BEAT JUMP"), i18n::mark ("Loop"), i18n::mark ("HOT CUE"),
                                                 i18n::mark ("STEM MODE"), i18n::mark ("STEM FX") };
    for (int i = 0; i < numRowTabs; ++i)
    {
        auto& b = rowTabs[i];
        b.setButtonText (tr (rowTabTexts[i]));
        setUpSegment (b, std::min (i, 2), 23857, deckColour); // the layout joins the tabs it shows
        b.setTooltip (tr (rowTabTips[i]));
        b.onClick = [this, i] {
            // The panel's size does not change with a tab, so no layout would follow by itself.
            // The row is stored first because the direct call to resized has to lay out the new
            // choice.
            switchedRow = i;
            resized();
            // The panel paints the place's BEAT JUMP tile and dividers itself.
            repaint();
        };
        addChildComponent (b);
    }

    padView = std::make_unique<PadDeckView> (engine, deckIndex, deckColour);
    stemView = std::make_unique<StemDeckView> (engine, deckIndex, deckColour);
    addChildComponent (*padView);
    addChildComponent (*stemView);

    // The panel's tick also saves the deck's state and follows grid edits: it runs while the
    // window is minimised too.
    setCalledWhileHidden (true);
    // Comes last, when every control and both views exist. The tick is due every 50 milliseconds.
    startTimerHz (20);
}

DeckPanel::~DeckPanel()
{
    // The timer stops first so that no further tick can start while the panel is being taken
    // apart.
    stopTimer();
    // What waits to be stored is stored now; the owner hears nothing any more.
    flushPendingStateSave();
    if (gridEditActive)
    {
        // The flag is cleared before endGridEdit, so code reached from there already sees grid
        // editing as over.
        gridEditActive = false;
        endGridEdit();
    }
    // The pointer turns null when the dialog has already been destroyed, and deleting null does
    // nothing, so this closes only a dialog that still exists.
    delete gifDialog.getComponent();
}

//==============================================================================
// Tempo

void DeckPanel::updatePitchFromSlider()
{
    // With the fader at 0.5, a range of 8 percent and a bend of 1.04, the ratio is (1 + 0.04) *
    // 1.04 = 1.0816.
    deck.setPitchRatio ((1.0 + pitchSlider.getValue() * deck.pitchRangePercent.load() / 100.0) * bendFactor);
}

// "128,5" and "128.5" both give 128.5. Text that does not begin with a number gives 0, which
// applyTargetBpm treats as no entry.
double DeckPanel::parseBpmText (const juce::String& text)
{
    return text.replaceCharacter (',', '.').getDoubleValue();
}

// Turns a target tempo into a ratio of the track's own tempo: 126 on a track of 120 gives 1.05.
// The ratio may lie outside the fader's range and is held only between 0.25 and 4. The fader is
// not moved here.
void DeckPanel::applyTargetBpm (double bpm)
{
    const double trackBpm = deck.trackBpm.load();
    // A track tempo of 0 would make the division meaningless. The second test is written as a
    // negation so that a target that is not a number is rejected too.
    if (trackBpm <= 0.0 || ! (bpm > 0.0))
        return;
    // A bend still held must not be counted on top of the exact tempo that was asked for.
    bendFactor = 1.0;
    deck.setPitchRatio (juce::jlimit (0.25, 4.0, bpm / trackBpm));
}

// Steps from the current tempo and not from the track's, so repeated clicks add up: 126.0 goes to
// 126.1 and then to 126.2.
void DeckPanel::stepBpm (double delta)
{
    const double current = deck.currentBpm.load();
    if (current <= 0.0 || deck.trackBpm.load() <= 0.0)
        return;
    applyTargetBpm (current + delta);
}

void DeckPanel::copyTempoFrom (const Deck& source)
{
    // A one-time tempo match: the phase is not touched and sync stays as it is.
    applyTargetBpm (source.currentBpm.load());
}

//==============================================================================
// Loops and beat jumps

double DeckPanel::loopSizeBeats (int index)
{
    // Each size is twice the one before it, so one index step halves or doubles the loop. Index 5
    // is one beat.
    static const double sizes[11] = { 1.0 / 32.0, 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0 };
    return sizes[juce::jlimit (0, 10, index)];
}

// Sizes below one beat are shown as a fraction: 0.03125 gives 1 / 0.03125 = 32 and so "1/32". The
// test for zero only guards the division.
juce::String DeckPanel::loopSizeLabel (double beats)
{
    if (beats >= 1.0)
        return juce::String ((int) beats);
    return "1/" + juce::String (beats > 0.0 ? juce::roundToInt (1.0 / beats) : 0);
}

// The stored index is always clamped, so the arrow buttons can pass one below or above the ends
// and simply stay there. The deck gets the new size in every case; a running loop is resized only
// when the caller asks for it.
void DeckPanel::setLoopSizeIndex (int index, bool applyToActiveLoop)
{
    loopSizeIndex = juce::jlimit (0, 10, index);
    const double size = loopSizeBeats (loopSizeIndex);
    deck.autoLoopBeats = size;
    loopSizeButton.setButtonText (loopSizeLabel (size) + utf8 (" ▾"));
    if (applyToActiveLoop && deck.loopActive.load())
        deck.autoLoop (size);
}

void DeckPanel::toggleLoopActive()
{
    const double in = deck.loopInSeconds.load(), out = deck.loopOutSeconds.load();
    if (in >= 0.0 && out > in)
        deck.loopToggle();
    else
        deck.autoLoop (loopSizeBeats (loopSizeIndex));
}

void DeckPanel::cycleBeatJumpWidth()
{
    // Runs 1, 2, 4, 8 and then back to 1.
    beatJumpBeats = beatJumpBeats < 8 ? beatJumpBeats * 2 : 1;
    jumpSizeButton.setButtonText (juce::String (beatJumpBeats));
}

//==============================================================================
void DeckPanel::zoomDetail (bool zoomIn)
{
    auto& w = detailWaveform.ownWindowSeconds;
    auto& full = detailWaveform.ownFullTrack;
    if (zoomopts::deckStepless.load())
    {
        // 0.8 and 1.25 are reciprocals, so one step in and one step out cancel: 16 seconds go to
        // 12.8 and back to 16. This mode stops at 32 seconds and never switches to the whole
        // track.
        w = juce::jlimit (2.0, 32.0, (zoomIn ? 0.8 : 1.25) * w);
        full = false;
    }
    else if (zoomIn)
    {
        // Coming from the whole track, the first step lands on the longest window of 32 seconds
        // rather than on a shortened one.
        w = full ? 32.0 : std::max (0.8 * w, 2.0);
        full = false;
    }
    else if (full || w >= 31.999999999)
    {
        // One step past the longest window shows the whole track.
        w = 32.0;
        // The condition compares with a value just under 32 so that a window left slightly short
        // by rounding still counts as the longest.
        full = true;
    }
    else
    {
        // A step that would pass the limit stops at it: 28 * 1.25 = 35 becomes 32, and only the
        // next step out shows the whole track.
        w = std::min (1.25 * w, 32.0);
        full = false;
    }
    detailWaveform.repaint();
}
