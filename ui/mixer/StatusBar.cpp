/*
 * Builds the top bar, lays it out and keeps its readouts current. The constructor connects the
 * AUTOMIX, VFX, NEWS and settings buttons to callbacks the owner may leave empty, and the two
 * boxes to the shared waveopts values. A tempo that is typed, stepped or set from outside goes
 * through applyMasterBpm. A timer tick first deals with a failed recording, then reads the device,
 * the clock and the loads, and repaints only the cells that need it. Those cells come from
 * resized, so painting and hits on REC depend on its having run.
 */
#include "ui/mixer/StatusBar.h"

#include "audio/AudioEngine.h"
#include "core/SafeText.h"
#include "look/GeneralOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "ui/mixer/MixerText.h"

#include <cmath>

namespace
{
using mixertext::tr;

constexpr const char* productAddress = "https://kavro.pro";

juce::String newsTooltip()
{
    return i18n::Localization::get().translate (juce::String::fromUTF8 ("Neuigkeiten & Changelog \xc2\xb7 Nach Updates suchen"))
           + " (" + productAddress + ")";
}

void styleBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    box.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
    box.setColour (juce::ComboBox::outlineColourId, tokens::borderSubtle);
}

// waveopts::onChanged is one shared hook that may be empty. Both boxes write their value before
// calling it, so a listener reads the new choice.
void notifyWaveOptions()
{
    if (waveopts::onChanged)
        waveopts::onChanged();
}
} // namespace

StatusBar::StatusBar (AudioEngine& e, KernelFileReader reader) : readKernelFile (std::move (reader)), engine (e)
{
    showWarning = [] (const juce::String& heading, const juce::String& text) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, heading, text);
    };
    // Only an empty reader gets the default, so a reader passed in by a test stays in place.
    if (! readKernelFile)
        readKernelFile = [] (const char* path, juce::String& text) {
            // One read of the head of the file: the kernel builds these texts anew on every
            // read call, and the values needed are in their first lines.
            juce::FileInputStream in { juce::File (path) };
            if (! in.openedOk())
                return false;
            // At most 4095 bytes are read. A failed read returns a negative count, which is raised
            // to 0 and gives an empty text; sampleLoads then gives up because the text does not
            // start with "cpu".
            char head[4096];
            const auto n = in.read (head, (int) sizeof (head) - 1);
            text = safetext::fromUtf8 (head, (std::size_t) std::max (0, n));
            return true;
        };

    deviceWarning.setFont (juce::Font (12.0f));
    deviceWarning.setColour (juce::Label::textColourId, tokens::textSecondary);
    deviceWarning.setJustificationType (juce::Justification::centredLeft);
    deviceWarning.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (deviceWarning);
    notice.setFont (juce::Font (12.0f, juce::Font::bold));
    notice.setColour (juce::Label::textColourId, tokens::accentWarning);
    notice.setJustificationType (juce::Justification::centredLeft);
    notice.setMinimumHorizontalScale (0.6f);
    notice.setInterceptsMouseClicks (false, false); // a click on it reaches the bar and puts it away
    // Added without being shown: showWarningOrNotice decides when the notice is visible.
    addChildComponent (notice);

    tempoLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    tempoLabel.setColour (juce::Label::textColourId, ZelLookAndFeel::readableOn (tokens::accentPrimary, tokens::insetBox.darker (0.25f)));
    tempoLabel.setColour (juce::Label::backgroundColourId, tokens::insetBox.darker (0.25f));
    tempoLabel.setColour (juce::Label::backgroundWhenEditingColourId, tokens::insetBox);
    tempoLabel.setColour (juce::Label::textWhenEditingColourId, tokens::textPrimary);
    tempoLabel.setColour (juce::Label::outlineWhenEditingColourId, tokens::accentPrimary);
    tempoLabel.setMinimumHorizontalScale (1.0f);
    tempoLabel.setJustificationType (juce::Justification::centred);
    // One click does nothing and a double click opens the editor. The last false means that losing
    // the focus keeps the typed text instead of discarding it.
    tempoLabel.setEditable (false, true, false);
    tempoLabel.setTooltip (tr ("Master-BPM = AutoMix-Ziel-Tempo (Doppelklick oder \xe2\x96\xb2/\xe2\x96\xbc zum \xc3\x84ndern)"));
    // Text that is no number reads as 0 and ends up as 60 after the clamp. applyMasterBpm then
    // writes the tempo in force back into the label, so the typed text does not stay.
    tempoLabel.onTextChange = [this] { applyMasterBpm (tempoLabel.getText().getDoubleValue(), true); };
    addAndMakeVisible (tempoLabel);

    upButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb2"));
    downButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xbc"));
    for (auto* arrow : { &upButton, &downButton })
    {
        arrow->setColour (juce::TextButton::buttonColourId, tokens::insetBox);
        arrow->setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
        addAndMakeVisible (arrow);
    }
    // The step starts from masterBpm and not from the label's text. At the upper end 200 + 1 is
    // clamped back to 200, and onMasterBpmChanged is still called.
    upButton.onClick = [this] { applyMasterBpm (masterBpm + 1.0, true); };
    downButton.onClick = [this] { applyMasterBpm (masterBpm - 1.0, true); };

    clockLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    clockLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    clockLabel.setColour (juce::Label::backgroundColourId, tokens::insetBox.darker (0.25f));
    clockLabel.setMinimumHorizontalScale (1.0f);
    clockLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (clockLabel);

    autoMixButton.setButtonText ("AUTOMIX");
    // The button flips its own state before onClick runs, so getToggleState below already gives
    // the new state.
    autoMixButton.setClickingTogglesState (true);
    autoMixButton.setColour (juce::TextButton::buttonOnColourId, tokens::statusReady);
    autoMixButton.setColour (juce::TextButton::textColourOnId, tokens::backgroundPrimary);
    autoMixButton.setTooltip (tr ("AutoMix (Jukebox): w\xc3\xa4hlt automatisch harmonisch und im Tempo passende Tracks und "
                                  "mixt sie nach DJ-Regeln ineinander"));
    autoMixButton.onClick = [this] {
        if (onAutoMixToggled)
            onAutoMixToggled (autoMixButton.getToggleState());
    };
    vfxButton.setButtonText ("VFX-STUDIO");
    vfxButton.setTooltip (tr ("VFX-Studio: audioreaktive Visuals (ISF/GLSL) zum Master-Signal"));
    vfxButton.onClick = [this] {
        if (onOpenVfxStudio)
            onOpenVfxStudio();
    };
    newsButton.setButtonText ("NEWS");
    newsButton.setTooltip (newsTooltip());
    newsButton.onClick = [this] {
        if (onOpenNews)
            onOpenNews();
    };
    settingsButton.setButtonText (tr ("EINSTELLUNGEN"));
    settingsButton.setTooltip (tr ("Einstellungen (Themes \xc2\xb7 Audio-Setup \xc2\xb7 MIDI)"));
    settingsButton.onClick = [this] {
        if (onOpenSettings)
            onOpenSettings();
    };
    for (auto* b : { &autoMixButton, &vfxButton, &newsButton, &settingsButton })
        addAndMakeVisible (b);

    bendLabel.setText (tr ("BEND"), juce::dontSendNotification);
    bendLabel.setFont (juce::Font (9.0f, juce::Font::bold));
    bendLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    bendLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (bendLabel);

    // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected". The settings hold
    // the index instead, 0 to 3.
    int id = 1;
    for (const char* text : { "2 %", "5 %", "10 %", "20 %" })
        bendBox.addItem (text, id++);
    // An index outside the list is clamped for display only: a stored 7 shows "20 %" while the
    // stored value stays 7 until the user picks an entry.
    bendBox.setSelectedItemIndex (juce::jlimit (0, 3, waveopts::brakeStrengthIdx.load()), juce::dontSendNotification);
    styleBox (bendBox);
    bendBox.setTooltip (tr ("Pitch-Bend-St\xc3\xa4rke (Klick auf die Waveform)"));
    bendBox.onChange = [this] {
        // What is stored is the position in the list and not the percentage: "5 %" stores 1.
        // Changing the order of the items would change the meaning of saved settings.
        waveopts::brakeStrengthIdx.exchange (bendBox.getSelectedItemIndex());
        notifyWaveOptions();
    };
    addAndMakeVisible (bendBox);

    clickModeBox.addItem (tr ("Bend"), 1);
    clickModeBox.addItem (tr ("Aus"), 2);
    // Index 0 is bend and index 1 is off, in the order the items were added above.
    clickModeBox.setSelectedItemIndex (juce::jlimit (0, 1, waveopts::clickMode.load()), juce::dontSendNotification);
    styleBox (clickModeBox);
    clickModeBox.setTooltip (tr ("Klick auf spielende Waveform: Pitch Bend oder Aus"));
    clickModeBox.onChange = [this] {
        waveopts::clickMode.exchange (clickModeBox.getSelectedItemIndex());
        notifyWaveOptions();
    };
    addAndMakeVisible (clickModeBox);

    // Puts the starting tempo into the label without notifying, as the owner has had no chance to
    // set its callback yet.
    applyMasterBpm (masterBpm, false);
    startTimer (500);
    // The first tick runs at once so that the clock, the loads and the device warning do not stay
    // blank for half a second. It has to come last, because it uses readKernelFile and the labels
    // set up above.
    timerCallback();
}

StatusBar::~StatusBar() = default;

void StatusBar::setAutoMixActive (bool active) { autoMixButton.setToggleState (active, juce::dontSendNotification); }

void StatusBar::setMasterBpm (double bpm) { applyMasterBpm (bpm, false); }

// The single place that changes masterBpm. With notify false the owner can set the tempo without
// hearing its own change back.
void StatusBar::applyMasterBpm (double bpm, bool notify)
{
    // The test for a finite number is needed because jlimit lets NaN through: both of its
    // comparisons fail and the value comes back as it was. Infinity becomes 60 as well, not 200.
    masterBpm = juce::jlimit (60.0, 200.0, std::isfinite (bpm) ? bpm : 60.0);
    // Sent silently, since a notification would run tempoLabel.onTextChange, which calls this
    // method again with notify set to true.
    tempoLabel.setText (juce::String (masterBpm, 0), juce::dontSendNotification);
    if (notify && onMasterBpmChanged)
        onMasterBpmChanged (masterBpm);
}

void StatusBar::setUpdateAvailable (bool available, const juce::String& version)
{
    if (available)
    {
        newsButton.setButtonText (juce::String::fromUTF8 ("NEWS \xe2\x97\x8f"));
        newsButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.28f));
        newsButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
        newsButton.setTooltip (tr ("Update verf\xc3\xbcgbar: v") + version + tr (" \xe2\x80\x94 klicken zum Anzeigen & Herunterladen"));
        return;
    }
    newsButton.setButtonText ("NEWS");
    // Removing the two colours gives the button back to the look and feel; setting fixed ones here
    // would keep it from following the theme.
    newsButton.removeColour (juce::TextButton::buttonColourId);
    newsButton.removeColour (juce::TextButton::textColourOffId);
    newsButton.setTooltip (newsTooltip());
}

void StatusBar::timerCallback()
{
    // Comes before isRecording is asked further down, so the REC cell is handled in the state the
    // stop has left.
    if (engine.recorder.hasWriteFailed())
        recordingFailed();
    if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr)
    {
        if (deviceWarning.getText().isNotEmpty())
            deviceWarning.setText ({}, juce::dontSendNotification);
        // JUCE gives the load as a proportion, so 0.125 becomes 12.5 percent.
        dspLoad = engine.deviceManager.getCpuUsage() * 100.0;
        deviceActive = true;
    }
    else
    {
        // The last literal is split after \xb6 because a hex escape takes every hex digit that
        // follows, and the "ff" of the word would become part of it.
        const auto warning = tr ("Kein Audioger\xc3\xa4t aktiv \xe2\x80\x94 Einstellungen \xe2\x80\xba Audio \xc3\xb6" "ffnen");
        if (deviceWarning.getText() != warning)
            deviceWarning.setText (warning, juce::dontSendNotification);
        deviceWarning.setColour (juce::Label::textColourId, tokens::accentWarning);
        dspLoad = 0.0;
        deviceActive = false;
    }
    // Runs after the warning text is settled for this tick, because the choice between the two
    // labels depends on whether that text is empty.
    showWarningOrNotice();
    const auto clock = juce::Time::getCurrentTime().formatted ("%H:%M");
    if (clockLabel.getText() != clock)
        clockLabel.setText (clock, juce::dontSendNotification);
    sampleLoads();
    // Only a cell that shows another value is drawn again, and only that cell: the machine's
    // load moves on every tick, the rest of the block stays. A recording blinks and counts.
    const bool recording = engine.recorder.isRecording();
    // The DSP load is compared in tenths because it is drawn with one decimal: 12.31 and 12.34
    // both give 123 and cause no repaint, while 12.36 gives 124. The stored values start at -1, so
    // the first tick finds every one of them changed.
    const std::array<int, 5> readouts { deviceActive ? 1 : 0, juce::roundToInt (dspLoad * 10.0), loadsValid ? 1 : 0, cpuPercent, ramPercent };
    const bool dspChanged = readouts[0] != shownReadouts[0] || readouts[1] != shownReadouts[1];
    // When the loads become valid, both cells change from a dash to a number, even if the
    // percentage itself is still the same.
    const bool validChanged = readouts[2] != shownReadouts[2];
    if (dspChanged)
        repaint (dspCell);
    if (validChanged || readouts[3] != shownReadouts[3])
        repaint (cpuCell);
    if (validChanged || readouts[4] != shownReadouts[4])
        repaint (ramCell);
    // The test of blinkOn gives one more repaint on the tick after a recording ends while the dot
    // was lit.
    if (recording || blinkOn)
        repaint (recCell);
    shownReadouts = readouts;
    // Flips on each tick while recording and falls to false otherwise. The repaint asked for above
    // is carried out later, so it already draws the new value.
    blinkOn = recording && ! blinkOn;
}

// Hands out the width in order of importance: AUTOMIX, VFX, settings, NEWS, then the centre block.
// rem is what is left; each width and gap is capped by it, so it never goes below zero and the
// later parts shrink first. At 1300 by 40, avail is 1280, VFX starts at 104, settings at 1166 and
// NEWS at 1092, and 868 remain for the middle.
void StatusBar::resized()
{
    using std::max;
    using std::min;
    const int W = getWidth(), H = getHeight();
    const int avail = max (0, W - 20), innerH = max (0, H - 8), btnH = max (0, innerH - 2);

    const int autoW = min (86, avail);
    autoMixButton.setBounds (10, 5, autoW, btnH);
    int rem = avail - autoW;
    int g = min (8, rem);
    rem -= g;
    const int vfxX = 10 + autoW + g;
    const int vfxW = min (104, rem);
    rem -= vfxW;
    vfxButton.setBounds (vfxX, 5, vfxW, btnH);
    g = min (8, rem);
    rem -= g;
    const int freeX = vfxX + vfxW + g;
    const int setW = min (124, rem);
    rem -= setW;
    settingsButton.setBounds (10 + avail - setW, 5, setW, btnH);
    g = min (8, rem);
    rem -= g;
    const int newsW = min (66, rem);
    newsButton.setBounds (freeX + rem - newsW, 5, newsW, btnH);
    rem -= newsW;
    g = min (8, rem);
    rem -= g;

    const int centreW = min (396, rem);
    // The centre block sits in the middle of the remaining space. With 868 left, side is (868 -
    // 396) / 2 = 236 and the block starts at 216 + 236 = 452.
    const int side = (rem - centreW) / 2;
    const int centreX = freeX + side;
    centreBlock = { centreX, 4, centreW, innerH };
    deviceWarning.setBounds (freeX, 4, max (0, side - 8), innerH);
    // The notice takes exactly the place of the warning, which is why only one of them may be
    // visible at a time.
    notice.setBounds (deviceWarning.getBounds());

    const int cellH = max (0, innerH - 4);
    const int inner = max (0, centreW - 14);
    int x = centreX + 7, left = inner;
    // Cuts the next cell from the left of what remains. When the block is too narrow, the cells on
    // the right end up with no width, and paintReadout skips those.
    const auto take = [&] (int wanted) {
        const int w = min (wanted, left);
        const juce::Rectangle<int> cell (x, 6, w, cellH);
        x += w;
        left -= w;
        return cell;
    };
    recCell = take (58);
    tempoCell = take (104);
    timeCell = take (60);
    dspCell = take (54);
    cpuCell = take (54);
    // RAM takes the rest, so the cells fill the block exactly: 382 - 58 - 104 - 60 - 54 - 54
    // leaves 52.
    ramCell = take (left);

    // The arrows are cut from the right end of the tempo cell and the label gets the rest: of 104
    // pixels, 20 go to the arrows and 84 to the tempo.
    const int arrowW = min (20, inner - recCell.getWidth());
    const int half = cellH / 2;
    const int ax = timeCell.getX() - arrowW + 1;
    upButton.setBounds (ax, 7, max (0, arrowW - 2), max (0, half - 2));
    downButton.setBounds (ax, 7 + half, max (0, arrowW - 2), max (0, cellH - half - 2));
    // The 10 pixels left free at the bottom hold the caption that paintCentreBlock draws under the
    // label.
    tempoLabel.setBounds (tempoCell.getX(), 6, max (0, tempoCell.getWidth() - arrowW), cellH - min (10, cellH));
    clockLabel.setBounds (timeCell.getX(), 6, timeCell.getWidth(), cellH - min (10, cellH));

    const int e = centreX + centreW;
    const int boxH = max (0, min (22, innerH - 2));
    const int boxY = 4 + (innerH - boxH) / 2;
    bendLabel.setBounds (e + 10, boxY, 44, boxH);
    bendBox.setBounds (e + 56, boxY, 60, boxH);
    clickModeBox.setBounds (e + 120, boxY, 74, boxH);
}

void StatusBar::paint (juce::Graphics& g)
{
    const int style = tokens::renderStyle;
    // Styles 2, 4 and 5 get a flat fill, and all others a slight gradient from top to bottom.
    if (style == 2 || style == 4 || style == 5)
        g.fillAll (tokens::backgroundPanel);
    else
    {
        g.setGradientFill (juce::ColourGradient (tokens::backgroundPanel.brighter (0.06f), 0.0f, 0.0f,
                                                 tokens::backgroundPanel.darker (0.1f), 0.0f, (float) getHeight(), false));
        g.fillAll();
    }
    g.setColour (style == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.5f) : tokens::borderSubtle.withAlpha (0.7f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    // A very narrow bar leaves no centre block, and then its frame and dividers are not drawn
    // either.
    if (centreBlock.getWidth() > 0 && centreBlock.getHeight() > 0)
        paintCentreBlock (g);
}
