/*
 * Builds one effects rack, lays it out and draws it, and ties its controls to the engine's
 * atomics. The constructor picks the effect unit and plug-in slot by rack index and copies their
 * values into the controls. After that, a turned knob or a clicked button writes straight to its
 * atomic. The timer brings back only the two ON flags and works out whether EDIT is usable; the
 * effect type and the knob values are read once, at construction. resized and paint repeat the
 * same column arithmetic, so a change to the widths has to be made in both.
 */
#include "ui/mixer/FxRackPanel.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "ui/mixer/MixerText.h"
#include "look/PanelFace.h"
#include "look/Tokens.h"

namespace
{
using mixertext::tr;

// Rack 0 has no case of its own: it takes the default, deck A's colour.
juce::Colour colourOfRack (int index)
{
    switch (index)
    {
        case 1: return tokens::deckB;
        case 2: return tokens::deckC;
        case 3: return tokens::deckD;
        case 4: return tokens::accentPrimary;
        default: return tokens::deckA;
    }
}
} // namespace

// The clamp keeps both array accesses within 0..4. The panel holds references into the engine and
// to the host, so both must outlive it.
FxRackPanel::FxRackPanel (AudioEngine& engineIn, PluginHost& hostIn, int index)
    : engine (engineIn), host (hostIn), rackIndex (index), isMain (index == 4),
      unit (engineIn.fxUnits[juce::jlimit (0, 4, index)]), slot (engineIn.pluginSlots[juce::jlimit (0, 4, index)]),
      rackColour (colourOfRack (index))
{
    // The box is asynchronous, so a load callback that warns returns at once instead of waiting
    // for the user to dismiss it.
    showWarning = [] (const juce::String& heading, const juce::String& text) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, heading, text);
    };

    // A combo box uses id 0 for "nothing selected", so the ids are the effect types shifted by
    // one: type 0 has id 1.
    for (int type = 0; type < FxUnit::numEffects; ++type)
        typeBox.addItem (FxUnit::getTypeName (type), type + 1);
    typeBox.setSelectedId (juce::jlimit (0, FxUnit::numEffects - 1, unit.type.load()) + 1, juce::dontSendNotification);
    typeBox.onChange = [this] {
        // Id 0, nothing selected, would otherwise store type -1.
        if (typeBox.getSelectedId() < 1)
            return;
        // Stored before the labels are refreshed, because updateParameterLabels reads the type
        // back from the unit. Id 4 stores type 3.
        unit.type.exchange (typeBox.getSelectedId() - 1);
        updateParameterLabels();
    };
    addAndMakeVisible (typeBox);

    struct KnobSpec
    {
        juce::Slider& knob;
        std::atomic<float>& value;
        double doubleClick;
    };
    // The last number is the value a knob resets to: the middle for the three effect knobs, fully
    // up for the plug-in's MIX.
    const KnobSpec knobs[] { { param1Knob, unit.param1, 0.5 },
                             { param2Knob, unit.param2, 0.5 },
                             { fxMixKnob, unit.mix, 0.5 },
                             { pluginMixKnob, slot.mix, 1.0 } };
    for (const auto& k : knobs)
    {
        k.knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        k.knob.setRange (0.0, 1.0);
        k.knob.setValue (k.value.load(), juce::dontSendNotification);
        // Besides the double-click, a single click with Alt held resets the knob.
        k.knob.setDoubleClickReturnValue (true, k.doubleClick, juce::ModifierKeys::altModifier);
        k.knob.setColour (juce::Slider::rotarySliderFillColourId, rackColour);
        k.knob.setLookAndFeel (&knobLook);
        // Captures the slider and the atomic themselves, not k: the table is local to the
        // constructor, while this callback runs long after it.
        k.knob.onValueChange = [&knob = k.knob, &value = k.value] { value.exchange ((float) knob.getValue()); };
        addAndMakeVisible (k.knob);
    }

    for (auto* label : { &param1Label, &param2Label, &fxMixLabel, &pluginMixLabel })
    {
        // The two parameter labels start empty, as their names depend on the effect type;
        // updateParameterLabels fills them at the end of the constructor.
        label->setText (label == &fxMixLabel || label == &pluginMixLabel ? tr ("MIX") : juce::String(), juce::dontSendNotification);
        label->setFont (juce::Font (9.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, tokens::textPrimary.withAlpha (0.85f));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    }

    const auto setUpOn = [this] (juce::TextButton& button, std::atomic<bool>& flag) {
        button.setButtonText (tr ("ON"));
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonOnColourId, rackColour);
        button.setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
        button.setToggleState (flag.load(), juce::dontSendNotification);
        // The button has already toggled when onClick runs, so the flag receives the new state.
        button.onClick = [&button, &flag] { flag.exchange (button.getToggleState()); };
        addAndMakeVisible (button);
    };
    setUpOn (fxOnButton, unit.enabled);

    populatePluginBox();
    pluginBox.onChange = [this] { pluginBoxChanged(); };
    addAndMakeVisible (pluginBox);

    editButton.setButtonText (tr ("EDIT"));
    editButton.onClick = [this] { openEditor(); };
    editButton.setEnabled (false);
    addAndMakeVisible (editButton);

    setUpOn (pluginOnButton, slot.enabled);

    updateParameterLabels();
    // One refresh by hand, so that the buttons are right before the first tick, 200 ms later.
    timerCallback();
    startTimerHz (5);
}

FxRackPanel::~FxRackPanel()
{
    stopTimer();
    // knobLook is declared after the sliders and so is destroyed before them; without this they
    // would still refer to it.
    for (auto* knob : { &param1Knob, &param2Knob, &fxMixKnob, &pluginMixKnob })
        knob->setLookAndFeel (nullptr);
    closeEditor();
}

juce::String FxRackPanel::title() const
{
    return isMain ? tr ("MAIN") : tr ("FX ") + tokens::deckLetter (rackIndex & 3);
}

void FxRackPanel::updateParameterLabels()
{
    const int type = unit.type.load();
    param1Label.setText (FxUnit::getParam1Name (type), juce::dontSendNotification);
    param2Label.setText (FxUnit::getParam2Name (type), juce::dontSendNotification);
}

// An unchanged state returns early and costs no repaint. While inactive, neither the panel nor its
// children take mouse clicks.
void FxRackPanel::setDeckActive (bool isActive)
{
    if (isActive == active)
        return;
    active = isActive;
    setEnabled (isActive);
    setInterceptsMouseClicks (isActive, isActive);
    repaint();
}

// Nothing is notified here, so showing a flag never writes it back to the engine. EDIT stays off
// during a load, since the instance in the slot may be about to be replaced.
void FxRackPanel::timerCallback()
{
    fxOnButton.setToggleState (unit.enabled.load(), juce::dontSendNotification);
    pluginOnButton.setToggleState (slot.enabled.load(), juce::dontSendNotification);
    editButton.setEnabled (slot.current != nullptr && pendingLoad == 0);
}

// Splits the width into the title tab, the effect column and the plug-in column. For 300 by 100
// pixels: 280 by 90 remain inside the margins, the tab takes 19 and leaves 261; 55 % of that is
// 143, capped at 132 for the left column; after a gap of 6 the right column gets 123 and starts at
// x = 167.
void FxRackPanel::resized()
{
    using std::max;
    using std::min;
    const int W = getWidth(), H = getHeight();
    const int innerW = max (0, W - 20), innerH = max (0, H - 10);
    const int left = 10, top = 5;
    const int tabW = min (19, innerW);
    const int rest = innerW - tabW;
    const int leftW = min ({ rest * 55 / 100, 132, rest });
    const int leftX = left + tabW;
    const int gap = min (6, rest - leftW);
    const int rightW = rest - leftW - gap;
    const int rightX = leftX + leftW + gap;
    const int headerH = min (max (innerH * 30 / 100, 16), innerH);
    const int boxH = min (20, headerH);
    const int boxY = top + headerH / 2 - boxH / 2;
    const int knobTop = top + headerH;
    const int restH = innerH - headerH;

    const int onW = min (leftW / 3, 34);
    const int typeW = max (0, min (leftW - onW - 6, 84));
    const int leftCentre = leftX + leftW / 2;
    const int typeX = leftCentre - (onW + typeW + 4) / 2;
    typeBox.setBounds (typeX, boxY, typeW, boxH);
    fxOnButton.setBounds (typeX + typeW + 4, boxY, max (0, onW), boxH);

    // knobSize is the space reserved, knobDraw the size drawn. With restH = 20 the space stays at
    // its minimum of 16 while the knob shrinks to 10, and off = 3 centres it.
    const int knobSize = max (16, min ((leftW - 8) / 3, restH - 10));
    const int knobDraw = max (0, min (knobSize, restH - 10));
    const int off = (knobSize - knobDraw) / 2;
    const int labelY = top + innerH - 10;
    int kx = leftCentre - (3 * knobSize + 8) / 2;
    const std::pair<juce::Slider*, juce::Label*> fxKnobs[] { { &param1Knob, &param1Label },
                                                             { &param2Knob, &param2Label },
                                                             { &fxMixKnob, &fxMixLabel } };
    for (auto [knob, label] : fxKnobs)
    {
        knob->setBounds (kx + off, knobTop, knobDraw, knobDraw);
        label->setBounds (kx - 4, labelY, knobSize + 8, 10);
        kx += knobSize + 4;
    }

    const int pOnW = max (0, min ({ rightW / 3, 32, rightW }));
    const int pBoxW = max (0, rightW - pOnW);
    const int pOnDraw = min (pBoxW / 3, 32);
    pluginBox.setBounds (rightX, boxY, pBoxW - min (3, pBoxW), boxH);
    pluginOnButton.setBounds (left + innerW - pOnW + (pOnW - pOnDraw) / 2, boxY, pOnDraw, boxH);

    // The fixed 40 and the 55 % meet without a jump: a column of 72 still gets 40, and 73 * 55 /
    // 100 is 40 as well.
    const int editW = rightW * 55 < 4000 ? 40 : min (2 * knobSize + 4, rightW * 55 / 100);
    const int span = editW + 4;
    // Centres EDIT and the MIX knob as one group in the right column.
    const int gx = rightX + rightW / 2 - (knobSize + span) / 2;
    editButton.setBounds (gx, knobTop + (restH - 30) / 2, editW, 20);
    pluginMixKnob.setBounds (gx + span + off, knobTop, knobDraw, knobDraw);
    pluginMixLabel.setBounds (gx + span - 4, labelY, knobSize + 8, 10);
}

void FxRackPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), h = b.getHeight();
    face.paint (g, getLocalBounds());

    const juce::Rectangle<float> tab (x + 2.0f, y + 4.0f, 15.0f, std::max (0.0f, h - 8.0f));
    g.setColour (tokens::tileIdle);
    g.fillRoundedRectangle (tab, 3.0f);
    g.setColour (rackColour.withAlpha (0.4f));
    g.drawRoundedRectangle (tab, 3.0f, 1.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        const float cx = x + 9.5f, cy = y + 4.0f + (h - 8.0f) / 2.0f;
        // A quarter turn anticlockwise about the tab's centre makes the title read upwards. The
        // text rectangle is therefore as wide as the tab is high. The saved state ends with this
        // block, so the divider below is drawn unrotated.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
        g.setColour (rackColour);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (title(), juce::Rectangle<float> (cx - (h - 8.0f) / 2.0f, cy - 7.5f, std::max (0.0f, h - 8.0f), 15.0f).toNearestInt(),
                    juce::Justification::centred, true);
    }

    const int innerW = std::max (0, getWidth() - 20);
    const int tabW = std::min (19, innerW);
    const int rest = innerW - tabW;
    // The right edge of the left column, as in resized. At a width of 300 it is 161, which puts
    // the two divider lines at 164 and 165, inside the gap before 167.
    const int sx = 10 + tabW + std::min ({ rest * 55 / 100, 132, rest });
    g.setColour (tokens::backgroundPrimary.withAlpha (0.8f));
    g.fillRect (sx + 3, 6, 1, std::max (0, getHeight() - 12));
    g.setColour (tokens::borderSubtle.withAlpha (0.6f));
    g.fillRect (sx + 4, 6, 1, std::max (0, getHeight() - 12));
}

// The dimming has to be drawn here because paint runs before the children and would leave the
// controls bright.
void FxRackPanel::paintOverChildren (juce::Graphics& g)
{
    if (! active)
        g.fillAll (tokens::backgroundPrimary.withAlpha (0.6f));
}
