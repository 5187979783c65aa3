// One channel strip of the mixer: controls, laws, mirroring, layout and painting.

#include "ui/mixer/MixerPanel.h"

#include "audio/AudioEngine.h"
#include "ui/mixer/MixerText.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "ui/mixer/MixerLaws.h"

#include <cmath>

namespace
{
using mixertext::tr;

} // namespace

// Sets up the channel's controls and ties each one to its atomic. The meter's initialiser uses
// channelStrip, which works because that member is declared before it in the class. The rotary
// knobs are left at zero here; the panel calls mirrorFromEngine() once all strips exist, while the
// pads, CUE, the fader and the assignment are read from the engine right away.
MixerPanel::StripComponent::StripComponent (AudioEngine& e, int index, int number, juce::Colour c, const juce::String& n)
    : engine (e), deckIndex (index), deckNumber (number), channelStrip (e.getChannelStrip (index)), name (n), colour (c),
      meter (&channelStrip.peak, true, c)
{
    // The references point at members, so the table only saves repeating the set-up and may go
    // when the constructor ends. Texts are marked for translation here and translated in the loop.
    struct KnobSpec
    {
        DetentSlider& knob;
        juce::Label& label;
        const char* text;
        double minimum, maximum;
        int type;
    };
    const KnobSpec knobs[] { { trimKnob, trimLabel, i18n::mark ("TRIM"), -12.0, 12.0, 5 },
                             { hiKnob, hiLabel, i18n::mark ("HI"), -26.0, 6.0, 3 },
                             { midKnob, midLabel, i18n::mark ("MID"), -26.0, 6.0, 3 },
                             { lowKnob, lowLabel, i18n::mark ("LOW"), -26.0, 6.0, 3 },
                             { colorKnob, colorLabel, i18n::mark ("COLOR"), -1.0, 1.0, 4 } };
    for (const auto& k : knobs)
    {
        addKnob (k.knob, k.label, tr (k.text), k.minimum, k.maximum, 0.0, tokens::accentPrimary);
        k.knob.getProperties().set (faderknobopts::typeProperty, k.type);
        // Puts 0 dB at the middle of the travel, although the middle of -26..6 would be -10 dB.
        // The skew is worked out from the current range, so this has to follow addKnob().
        if (k.type == 3)
            k.knob.setSkewFactorFromMidPoint (0.0);
    }
    trimKnob.onValueChange = [this] { channelStrip.trim.exchange (mixerlaws::dbToGain (trimKnob.getValue())); };
    // The three EQ knobs use eqGain, so the end of their travel cuts the band completely: -25.4 dB
    // still gives about 0.054, while -25.5 and below give 0. TRIM has no such stop and bottoms out
    // at about 0.25.
    hiKnob.onValueChange = [this] { channelStrip.highGain.exchange (mixerlaws::eqGain (hiKnob.getValue())); };
    midKnob.onValueChange = [this] { channelStrip.midGain.exchange (mixerlaws::eqGain (midKnob.getValue())); };
    lowKnob.onValueChange = [this] { channelStrip.lowGain.exchange (mixerlaws::eqGain (lowKnob.getValue())); };
    colorKnob.onValueChange = [this] { channelStrip.filterKnob.exchange ((float) colorKnob.getValue()); };

    struct PadSpec
    {
        BandPadButton& pad;
        const char* text;
        std::atomic<bool>& flag;
    };
    const PadSpec pads[] { { hiPad, i18n::mark ("HI"), channelStrip.highOn },
                           { midPad, i18n::mark ("MID"), channelStrip.midOn },
                           { lowPad, i18n::mark ("LOW"), channelStrip.lowOn },
                           { colorPad, i18n::mark ("COLOR"), channelStrip.filterOn } };
    for (const auto& p : pads)
    {
        p.pad.colour = colour;
        p.pad.label = tr (p.text);
        p.pad.setTooltip (tr ("Band ein/aus"));
        p.pad.setToggleState (p.flag.load(), juce::dontSendNotification);
        // The captures bind to the pad and the atomic themselves, not to the table entry. That is
        // necessary because the table is gone by the time of a click; capturing p by reference
        // would leave a dangling reference.
        p.pad.onClick = [&pad = p.pad, &flag = p.flag] { flag.exchange (pad.getToggleState()); };
        addAndMakeVisible (p.pad);
    }
    // The pads already carry these names, so only TRIM, which has no pad, keeps its label. It has
    // to come after the loop above, since addKnob() makes each label visible.
    for (auto* hidden : { &hiLabel, &midLabel, &lowLabel, &colorLabel })
        hidden->setVisible (false);

    cueButton.setButtonText (tr ("CUE"));
    // JUCE flips the state before it calls onClick, so the handler below reads the new one.
    cueButton.setClickingTogglesState (true);
    cueButton.setColour (juce::TextButton::buttonOnColourId, tokens::accentPrimary);
    cueButton.setToggleState (engine.isCueEnabled (deckIndex), juce::dontSendNotification);
    cueButton.onClick = [this] { engine.setCueEnabled (deckIndex, cueButton.getToggleState()); };
    addAndMakeVisible (cueButton);
    setMonitorAvailable (engine.monitorAvailable.load());

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (0.0, 1.0);
    fader.setColour (juce::Slider::trackColourId, colour);
    fader.setColour (juce::Slider::backgroundColourId, tokens::faderTrack);
    fader.setColour (juce::Slider::thumbColourId, tokens::textPrimary);
    fader.getProperties().set (faderknobopts::typeProperty, 0);
    fader.setValue (mixerlaws::faderPosition (channelStrip.fader.load()), juce::dontSendNotification);
    // The square undoes faderPosition(): half way up gives a gain of 0.25, and reading 0.25 back
    // puts the fader at 0.5 again. Both directions must change together, or the fader would jump
    // when mirrored.
    fader.onValueChange = [this] { channelStrip.fader.exchange ((float) (fader.getValue() * fader.getValue())); };
    addAndMakeVisible (fader);
    addAndMakeVisible (meter);

    xfAssignButton.setColour (juce::TextButton::buttonOnColourId, colour);
    xfAssignButton.setTooltip (tr ("Crossfader-Zuordnung dieses Kanals: L = linke Seite, THRU = umgeht den Crossfader "
                                   "(immer voll), R = rechte Seite"));
    // Each click moves on through 0 (L), 1 (THRU) and 2 (R) and back to 0. The button's text and
    // light are then taken from the engine's value, not from the click.
    xfAssignButton.onClick = [this] {
        auto& assign = engine.crossfaderAssign[juce::jlimit (0, 3, deckIndex)];
        assign.exchange ((assign.load() + 1) % 3);
        refreshXfAssign();
    };
    addAndMakeVisible (xfAssignButton);
    refreshXfAssign();
}

MixerPanel::StripComponent::~StripComponent() = default;

// The range comes before the value and the double-click value, because the slider limits a value
// to the range it has. The start value is also what a double click returns to: 0 dB for TRIM and
// the EQ, the centre for COLOR.
void MixerPanel::StripComponent::addKnob (juce::Slider& knob, juce::Label& label, const juce::String& text, double minimum,
                                           double maximum, double startValue, juce::Colour fill)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (minimum, maximum);
    knob.setValue (startValue, juce::dontSendNotification);
    knob.setDoubleClickReturnValue (true, startValue);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    addAndMakeVisible (knob);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (9.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, tokens::textSecondary);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

// The inverse of the change callbacks, and silent so that nothing is written back. The ranges must
// equal those in the constructor's table. A high gain of 0.5 shows as about -6 dB and a killed
// band, gain 0, as -26. CUE and the crossfader assignment are not touched.
void MixerPanel::StripComponent::mirrorFromEngine()
{
    fader.setValue (mixerlaws::faderPosition (channelStrip.fader.load()), juce::dontSendNotification);
    trimKnob.setValue (mixerlaws::gainToDb (channelStrip.trim.load(), -12.0, 12.0), juce::dontSendNotification);
    hiKnob.setValue (mixerlaws::gainToDb (channelStrip.highGain.load(), -26.0, 6.0), juce::dontSendNotification);
    midKnob.setValue (mixerlaws::gainToDb (channelStrip.midGain.load(), -26.0, 6.0), juce::dontSendNotification);
    lowKnob.setValue (mixerlaws::gainToDb (channelStrip.lowGain.load(), -26.0, 6.0), juce::dontSendNotification);
    colorKnob.setValue (channelStrip.filterKnob.load(), juce::dontSendNotification);
    hiPad.setToggleState (channelStrip.highOn.load(), juce::dontSendNotification);
    midPad.setToggleState (channelStrip.midOn.load(), juce::dontSendNotification);
    lowPad.setToggleState (channelStrip.lowOn.load(), juce::dontSendNotification);
    colorPad.setToggleState (channelStrip.filterOn.load(), juce::dontSendNotification);
}

// Any value other than 0 or 2 reads as THRU. The button is lit in the deck colour only while the
// channel belongs to a side.
void MixerPanel::StripComponent::refreshXfAssign()
{
    const int value = engine.crossfaderAssign[juce::jlimit (0, 3, deckIndex)].load();
    const auto text = tr (value == 0 ? "L" : (value == 2 ? "R" : "THRU"));
    if (xfAssignButton.getButtonText() != text)
        xfAssignButton.setButtonText (text);
    xfAssignButton.setToggleState (value == 0 || value == 2, juce::dontSendNotification);
}

// Only the button's usability and tooltip change; a cue that is switched on stays on in the engine
// and on the button.
void MixerPanel::StripComponent::setMonitorAvailable (bool available)
{
    cueButton.setEnabled (available);
    cueButton.setTooltip (available ? tr ("Kopfh\xc3\xb6rer-Vorh\xc3\xb6ren: Kanal auf den Monitor-Bus legen (pre-Fader)")
                                    : tr (mixertext::noMonitor));
}

// The Mixer view shows everything, Eq drops COLOR and Filter keeps only COLOR, apart from TRIM,
// which the two-deck layout always shows. It must run after a change of view or twoDeckLayout, and
// a new layout has to follow, as no bounds are set here.
void MixerPanel::StripComponent::applyKnobVisibility()
{
    trimKnob.setVisible (twoDeckLayout || view == View::Mixer);
    trimLabel.setVisible (twoDeckLayout || view == View::Mixer);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &hiKnob, &midKnob, &lowKnob, &hiPad, &midPad, &lowPad })
        c->setVisible (view != View::Filter);
    colorKnob.setVisible (view != View::Eq);
    colorPad.setVisible (view != View::Eq);
}

void MixerPanel::StripComponent::setView (View v)
{
    if (v == view)
        return;
    view = v;
    applyKnobVisibility();
    // Called directly, because the strip's size has not changed and JUCE would not call it by
    // itself.
    resized();
    repaint();
}

void MixerPanel::StripComponent::resized()
{
    if (twoDeckLayout)
        layoutTwoDeck();
    else
        layoutNormal();
}

// Stacks, from the top, the header, the knob rows of the current view, CUE, the fader and the
// assignment button. The knob rows are sized first, within limits that reserve height for the
// fader, and the fader then takes what is left. Knobs that the view hides are not placed and keep
// their old bounds.
void MixerPanel::StripComponent::layoutNormal()
{
    using std::max;
    using std::min;
    const int W = getWidth(), H = getHeight();
    const bool compact = tokens::compactLayoutMode == 1 || (tokens::compactLayoutMode != 2 && H < 240);

    const int header = min (H, compact ? 16 : 20);
    const int y0 = header;
    const int f0 = H - header;
    const int row = min (f0, compact ? 13 : 15);
    const int rowY = H - row;
    const int bw = max (0, min (W - 2, 52)), bh = min (row, compact ? 13 : 14);
    xfAssignButton.setBounds ((W - bw) / 2, rowY + (row - bh) / 2, bw, bh);
    const int gap = min (3, max (0, f0 - row));
    const int f = max (0, f0 - row - gap);

    juce::Slider* rows[5] {};
    // The divisor is 100 times the number of rows, so the cap below lets the rows share about 72 %
    // of the height.
    int n = 0, divisor = 100, widthTerm = 0;
    if (view == View::Mixer)
    {
        rows[0] = &trimKnob, rows[1] = &hiKnob, rows[2] = &midKnob, rows[3] = &lowKnob, rows[4] = &colorKnob;
        n = 5, divisor = 500, widthTerm = max (W - 8, 48);
    }
    else if (view == View::Eq)
    {
        rows[0] = &hiKnob, rows[1] = &midKnob, rows[2] = &lowKnob;
        n = 3, divisor = 300, widthTerm = max (W - 6, 56);
    }
    else
    {
        rows[0] = &colorKnob;
        n = 1, divisor = 100, widthTerm = max (W - 6, 60);
    }
    const int c0 = compact ? 18 : 22;
    // B is the height of one row. In a 118 x 292 strip in the Mixer view f is 254, so B = (254 -
    // 22 - 96) / 5 = 27; the cap of 33 does not apply here.
    int B = (f - c0 - (compact ? 60 : 96)) / n;
    const int cap = min (max ((f - c0) * 72 / divisor, 24), widthTerm + 13);
    B = max (min (B, cap), 16);
    // The pad height is 32 % of the row, held within 10..14. The comparison switches at B = 32,
    // the first row height where the percentage reaches 10.
    const int p = B * 32 > 999 ? min (B * 32 / 100, 14) : 10;
    const int k = juce::jlimit (20, 90, min (B - p, max (W - 10, 4)));
    const int t = min (k, compact ? 32 : 40);
    const bool colourGap = view == View::Mixer && ! compact;

    // This sum must use the same row heights as the loop below, because CUE and the fader start
    // right after it. For the 118 x 292 strip it is 3 + 32 + 4 * 27 = 143.
    int G = colourGap ? 3 : 0;
    for (int i = 0; i < n; ++i)
        G += rows[i] == &trimKnob ? p + t + 2 : B;
    const int area = min (G, f);
    // The knob column leaves 6 px free on the right, where the 4 px meter stands.
    const int N = max (0, W - 6);

    int y = y0, left = area, meterBottom = y0;
    auto padFor = [this] (juce::Slider* knob) -> juce::Component* {
        if (knob == &hiKnob) return &hiPad;
        if (knob == &midKnob) return &midPad;
        if (knob == &lowKnob) return &lowPad;
        if (knob == &colorKnob) return &colorPad;
        // TRIM has no pad, so its label takes the place below the knob.
        return &trimLabel;
    };
    for (int i = 0; i < n; ++i)
    {
        auto* knob = rows[i];
        if (knob == &colorKnob && colourGap)
        {
            const int g = min (3, left);
            y += g, left -= g;
        }
        const bool isTrim = knob == &trimKnob;
        const int h = min (isTrim ? p + t + 2 : B, left);
        const int q = min (h, p);
        // The knob also has to fit above its pad: k is at least 20, but a 27 px row with a 10 px
        // pad leaves 17.
        const int size = max (0, min (isTrim ? t : k, h - q));
        auto* below = padFor (knob);
        const int belowW = isTrim ? N : min (N - 2, 34);
        below->setBounds ((N - belowW) / 2, y + h - q, max (0, belowW), q);
        knob->setBounds ((N - size) / 2, y + (h - q - size) / 2, size, size);
        y += h, left -= h;
        // In the Mixer view the meter ends beside LOW and stays clear of COLOR; in the other views
        // it spans all rows shown.
        if (knob == &lowKnob || view != View::Mixer)
            meterBottom = y;
    }
    meter.setBounds (W - 4, y0, 4, max (8, meterBottom - y0));
    for (auto* hidden : { &hiLabel, &midLabel, &lowLabel, &colorLabel })
        hidden->setBounds ({});

    const int V = max (0, f - area);
    const int top = y0 + area;
    const int cueRow = min (V, c0);
    const int cw = max (0, min (W - 4, 46)), ch = min (cueRow, compact ? 17 : 20);
    cueButton.setBounds ((W - cw) / 2, top + (cueRow - ch) / 2, cw, ch);
    const int g2 = min (2, V - cueRow);
    const int faderTop = top + cueRow + g2;
    const int rest = max (0, V - cueRow - g2);
    // Never narrower than 28 px, even when the strip is, in which case the fader sticks out evenly
    // on both sides of its column.
    const int fw = W - 6 < 28 ? 28 : min (W - 6, 72);
    fader.setBounds ((W - 6 - fw) / 2, faderTop, fw, rest - min (2, rest));
}

// Two columns: knobs with pads on one side, and TRIM, fader, meter and CUE on the other. The
// mirrored strip swaps them, so that both faders lie next to the master column in the middle of
// the panel.
void MixerPanel::StripComponent::layoutTwoDeck()
{
    using std::max;
    using std::min;
    const int W = getWidth(), H = getHeight();
    const int header = min (H, 16);
    const int y0 = header;
    const int rest0 = H - header;
    const int row = min (rest0, 13);
    const int bw = max (0, min (W - 2, 54));
    xfAssignButton.setBounds ((W - bw) / 2, H - row + (row - min (row, 12)) / 2, bw, min (row, 12));
    const int gap = min (3, rest0 - row);
    const int bh = max (0, rest0 - row - gap);

    // The fader column is 44 % of the width, held within 42..74. A strip of 236 gets 74, a gap of
    // 5 and 157 for the knobs.
    const int fc = W * 44 < 4197 ? 42 : min (W * 44 / 100, 74);
    int kx = 0, kw = 0, fx = 0, G = 0;
    if (! mirrored)
    {
        kw = max (0, W - fc - 5);
        fx = kw + 5;
        G = max (0, W - fx);
    }
    else
    {
        G = min (W, fc);
        fx = 0;
        kx = G + min (5, W - G);
        kw = max (0, W - kx);
    }

    juce::Slider* rows[4] {};
    int n = 0;
    if (view == View::Filter)
        rows[n++] = &colorKnob;
    else
    {
        rows[n++] = &hiKnob, rows[n++] = &midKnob, rows[n++] = &lowKnob;
        if (view == View::Mixer)
            rows[n++] = &colorKnob;
    }
    // n is 1, 3 or 4 here, so the division is defined. The lower limit of 18 can make the rows
    // taller than the column in total; the loop then cuts them to what is left.
    const int r = max (bh / n, 18);
    int p = 10, k = 0;
    // From a row height of 46 the pad grows as 22 % of it, up to 15; below that it stays at 10. A
    // row of 65 gives a pad part of 14 and a knob of 46.
    if (r * 22 > 998)
    {
        p = min (r * 22 / 100, 15);
        k = min ({ kw - 4, 46, r - p - 2 });
    }
    else
        k = min ({ kw - 4, 46, r - 12 });
    k = max (k, 22);
    int y = y0, left = bh;
    for (int i = 0; i < n; ++i)
    {
        auto* knob = rows[i];
        juce::Component* pad = knob == &hiKnob ? (juce::Component*) &hiPad
                              : knob == &midKnob ? (juce::Component*) &midPad
                              : knob == &lowKnob ? (juce::Component*) &lowPad
                                                 : (juce::Component*) &colorPad;
        const int h = max (0, min (r, left));
        const int block = min (p + k + 2, h);
        // Knob and pad are centred in the row as one block, so spare height falls above and below
        // the pair instead of between them.
        const int by = y + (h - block) / 2;
        const int ks = min (k, block);
        knob->setBounds (kx + (kw - ks) / 2, by, ks, ks);
        const int g = min (2, block - ks);
        const int padRest = block - ks - g;
        const int pw = max (0, min (kw - 2, 44)), ph = min (padRest, 14);
        pad->setBounds (kx + (kw - pw) / 2, by + ks + g + (padRest - ph) / 2, pw, ph);
        y += h, left -= h;
    }
    for (auto* hidden : { &hiLabel, &midLabel, &lowLabel, &colorLabel })
        hidden->setBounds ({});

    // J is the height of the TRIM block, knob plus label. For G = 74 that is 34 + 12 = 46; the
    // fader begins right below it.
    const int J = min (G < 22 ? 30 : min (G - 4, 34) + 12, bh);
    const int labelH = min (J, 11);
    trimLabel.setBounds (fx, y0 + J - labelH, G, labelH);
    const int ts = min (G < 22 ? 18 : min (G - 4, 34), J - labelH);
    trimKnob.setBounds (fx + (G - max (0, ts)) / 2, y0 + (J - labelH - ts) / 2, max (0, ts), max (0, ts));
    const int cueRow = max (0, min (bh - J, 18));
    const int cw = max (0, min (G - 2, 48)), ch = min (cueRow, 16);
    cueButton.setBounds (fx + (G - cw) / 2, y0 + bh - cueRow + (cueRow - ch) / 2, cw, ch);
    const int faderTop = y0 + J;
    const int faderH = max (0, bh - J - cueRow - min (3, max (0, bh - J - cueRow)));
    // S keeps the 4 px meter and 1 px of air clear of the fader. It counts from the left in the
    // mirrored strip, where the meter stands on that edge, and from the right otherwise. For G =
    // 74 the fader is 28 wide and starts at 20, or at 25 when mirrored.
    const int S = min (G, 5);
    const int U = min (G - S, 2);
    const int L = G - S - U - min (G - S - U, 2);
    const int w = juce::jlimit (14, 28, L);
    fader.setBounds (fx + (mirrored ? S : 0) + U + (L - w) / 2, faderTop, w, faderH);
    meter.setBounds (mirrored ? fx : fx + G - 4, faderTop + 2, 4, max (0, faderH - 4));
}

void MixerPanel::StripComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const bool compact = tokens::compactLayoutMode == 1 || (tokens::compactLayoutMode != 2 && H < 240);
    const int textH = std::min (H, compact ? 12 : 15);
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (compact ? 12.0f : 15.0f, juce::Font::bold));
    g.drawText (juce::String (deckNumber), 0, 0, W, textH, juce::Justification::centred, true);
    g.setColour (colour);
    g.fillRoundedRectangle ((float) W / 2.0f - 7.0f, (float) textH + 1.0f, 14.0f, 2.0f, 1.0f);

    g.setColour (tokens::textSecondary.withAlpha (0.55f));
    for (auto* knob : { &trimKnob, &hiKnob, &midKnob, &lowKnob, &colorKnob })
    {
        // Hidden knobs keep the bounds of an earlier view, so without this check their marks would
        // be drawn over other controls.
        if (! knob->isVisible() || knob->getWidth() <= 0 || knob->getHeight() <= 0)
            continue;
        const auto c = knob->getBounds().toFloat().getCentre();
        const float half = (float) knob->getWidth() / 2.0f;
        // The factors are the sine and cosine of 36 degrees, measured from straight down. These
        // are the two ends of JUCE's default rotary travel, 1.2 pi to 2.8 pi clockwise from the
        // top. Each mark is 3 px long and crosses the knob's outer circle.
        for (const float dx : { -0.5878f, 0.5878f })
            g.drawLine (c.x + dx * (half - 1.5f), c.y + 0.8090f * (half - 1.5f), c.x + dx * (half + 1.5f),
                        c.y + 0.8090f * (half + 1.5f), 1.0f);
    }

    const auto fb = fader.getBounds();
    if (fader.isVisible() && fb.getHeight() > 40)
    {
        g.setColour (tokens::borderSubtle);
        for (int j = 0; j <= 8; ++j)
        {
            // Nine marks with 9 px free at each end. An 85 px fader has them from 9 to 76, with
            // the middle one at 42; at 40 px or less they would crowd and are left out.
            const int y = fb.getY() + 9 + j * (fb.getHeight() - 18) / 8;
            g.fillRect (fb.getX() + 1, y, 5, 1);
            g.fillRect (fb.getRight() - 6, y, 5, 1);
        }
    }
}
