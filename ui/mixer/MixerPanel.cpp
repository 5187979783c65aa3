/*
 * Builds the mixer panel and keeps its controls and the engine's atomics in step. A moved control
 * writes its atomic straight from its change callback; in the other direction values are read back
 * without notification, so a read never turns into a write. A slow timer polls what has no
 * callback here, the monitor outputs and the crossfader sides, and runs faster while mirroring,
 * when it also pulls the strips and the crossfader from the engine. Layout hands out the height as
 * a shrinking budget, and painting reuses the bounds that layout left behind, so resized() has to
 * run before the scale and tick marks are right.
 */
#include "ui/mixer/MixerPanel.h"

#include "audio/AudioEngine.h"
#include "ui/mixer/MixerText.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "ui/mixer/MixerLaws.h"
#include "look/PanelFace.h"

namespace
{
using mixertext::tr;

// The range is set here, before callers set a value, because a JUCE slider limits values to the
// range it has at that moment. The type is only stored as a property on the component.
void setUpKnob (juce::Slider& knob, double minimum, double maximum, double doubleClick, juce::Colour fill, int type)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (minimum, maximum);
    knob.setDoubleClickReturnValue (true, doubleClick);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    knob.getProperties().set (faderknobopts::typeProperty, type);
}

void setUpLabel (juce::Label& label, const char* text, float height, juce::Colour colour)
{
    label.setText (tr (text), juce::dontSendNotification);
    label.setFont (juce::Font (height, juce::Font::bold));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centred);
    // The captions nearly span their cell: the small knobs' halves of a narrow master column
    // are about as wide as "CUE/MIX", which would otherwise end in dots.
    label.setBorderSize ({ 0, 1, 0, 1 });
    // Text that is still too wide may be squeezed to half its width before JUCE shortens it.
    label.setMinimumHorizontalScale (0.5f);
}
} // namespace

// The strips are created in deck order, and the rest of the class relies on that: index 0 and 1
// are the pair shown with two decks. The engine is held by reference here and in the strips and
// meters, so it has to outlive the panel.
MixerPanel::MixerPanel (AudioEngine& e)
    : engine (e), masterMeterLeft (&e.masterPeakLeft, false, {}), masterMeterRight (&e.masterPeakRight, false, {}),
      limiterIndicator (e.masterClip), phaseMeter (e)
{
    const juce::Colour deckColours[] { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    for (int i = 0; i < 4; ++i)
        addAndMakeVisible (strips.add (new StripComponent (engine, i, i + 1, deckColours[i], tokens::deckLetter (i))));

    tabBar.onChange = [this] (View v) { setView (v); };
    addAndMakeVisible (tabBar);

    // These ranges appear again in the gainToDb calls below and must match them, or a knob would
    // show a wrong level. The bottom of the master knob is true silence, while the phones knob at
    // -24 dB still gives a gain of about 0.063.
    setUpKnob (masterKnob, -60.0, 6.0, 0.0, tokens::accentWarning, 6);
    setUpKnob (cueMixKnob, 0.0, 1.0, 0.0, tokens::accentPrimary, 6);
    setUpKnob (phonesKnob, -24.0, 6.0, 0.0, tokens::accentPrimary, 6);
    // A panel built again (after a language change, say) starts where the engine is.
    masterKnob.setValue (mixerlaws::gainToDb (engine.masterVolume.load(), -60.0, 6.0), juce::dontSendNotification);
    cueMixKnob.setValue (engine.cueMix.load(), juce::dontSendNotification);
    phonesKnob.setValue (mixerlaws::gainToDb (engine.headphoneLevel.load(), -24.0, 6.0), juce::dontSendNotification);
    // The callbacks are attached after the start values are in place, and those are set silently,
    // so building the panel does not write to the engine.
    masterKnob.onValueChange = [this] { engine.masterVolume.exchange (mixerlaws::masterGain (masterKnob.getValue())); };
    cueMixKnob.onValueChange = [this] { engine.cueMix.exchange ((float) cueMixKnob.getValue()); };
    phonesKnob.onValueChange = [this] { engine.headphoneLevel.exchange (mixerlaws::dbToGain (phonesKnob.getValue())); };

    setUpLabel (masterLabel, "MASTER", 10.0f, tokens::textPrimary);
    setUpLabel (cueMixLabel, "CUE/MIX", 8.0f, tokens::textSecondary);
    setUpLabel (phonesLabel, "PHONES", 8.0f, tokens::textSecondary);

    boostButton.setToggleState (engine.masterBoost.load(), juce::dontSendNotification);
    boostButton.setTooltip (tr ("BOOST: +3 dB Master-Anhebung vor dem Limiter"));
    boostButton.onClick = [this] { engine.masterBoost.exchange (boostButton.getToggleState()); };
    limiterIndicator.setTooltip (tr ("Limiter hat eingegriffen (Master \xc3\xbc" "ber 0 dB vor dem Limiter) \xe2\x80\x94 Klick setzt zur\xc3\xbc" "ck"));

    for (juce::Component* c : std::initializer_list<juce::Component*> { &masterKnob, &cueMixKnob, &phonesKnob, &masterLabel,
                                                                        &cueMixLabel, &phonesLabel, &boostButton,
                                                                        &masterMeterLeft, &masterMeterRight,
                                                                        &limiterIndicator, &phaseMeter })
        addAndMakeVisible (c);

    // Forced, because the cached flag starts as false: with no monitor output an ordinary call
    // would see no change and leave the knobs enabled and without their tooltips.
    updateMonitorState (true);
    startTimer (500);

    crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    crossfader.setRange (0.0, 1.0);
    crossfader.setDoubleClickReturnValue (true, 0.5);
    crossfader.setColour (juce::Slider::backgroundColourId, tokens::faderTrack);
    crossfader.setColour (juce::Slider::thumbColourId, tokens::textPrimary);
    crossfader.getProperties().set (faderknobopts::typeProperty, 1);
    crossfader.onValueChange = [this] { engine.crossfader.exchange ((float) crossfader.getValue()); };
    addAndMakeVisible (crossfader);
    // Needs the crossfader's 0..1 range from above. It also gives the strips their real positions,
    // since their constructor leaves the rotary knobs at zero.
    syncControlsFromEngine();

    setUpLabel (xfLabelLeft, "A", 12.0f, tokens::deckA);
    setUpLabel (xfLabelRight, "B", 12.0f, tokens::deckB);
    addAndMakeVisible (xfLabelLeft);
    addAndMakeVisible (xfLabelRight);
    updateCrossfaderLabels();

    curveBox.addItem (tr ("VOLL"), 1);
    curveBox.addItem (tr ("MIX"), 2);
    curveBox.addItem (tr ("SCRATCH"), 3);
    // Item ids are the engine's curve number plus one, because JUCE uses id 0 for "nothing
    // selected"; curve 2 is id 3. An engine value outside 0..2 is limited, so that an item is
    // always selected.
    curveBox.setSelectedId (juce::jlimit (0, 2, engine.crossfaderCurve.load()) + 1, juce::dontSendNotification);
    curveBox.onChange = [this] {
        if (curveBox.getSelectedId() > 0)
            engine.crossfaderCurve.exchange (curveBox.getSelectedId() - 1);
    };
    curveBox.setTooltip (tr ("Crossfader-Kurve: VOLL = beide Seiten in der Mitte voll (weiches Blenden), MIX = konstante "
                             "Lautst\xc3\xa4rke (\xe2\x88\x92" "3 dB Mitte, sauberer Beatmix), SCRATCH = harter, sp\xc3\xa4ter "
                             "Schnitt am Rand f\xc3\xbcr Cuts/Scratches"));
    addAndMakeVisible (curveBox);
}

// The timer stops first, so that no tick walks the strips while they are deleted. Going from the
// last to the first means no remaining strip changes its index.
MixerPanel::~MixerPanel()
{
    stopTimer();
    for (int i = strips.size(); --i >= 0;)
        strips.remove (i);
}

// The tab highlight is set from here too, so a call from code and a click on a tab end in the same
// state. Each strip does its own layout again; the panel's bounds do not depend on the view.
void MixerPanel::setView (View view)
{
    if (view == currentView)
        return;
    currentView = view;
    tabBar.setView (view);
    for (auto* strip : strips)
        strip->setView (view);
}

void MixerPanel::setMirrorFromEngine (bool on)
{
    if (on == mirrorEngine)
        return;
    mirrorEngine = on;
    // The faster rate gives 25 updates a second instead of two. The sync below avoids waiting for
    // the first tick. After switching off, the controls stay where the last sync put them.
    startTimer (on ? 40 : 500);
    if (on)
        syncControlsFromEngine();
}

// Silent setting matters here: a notification would write the displayed value back. A high gain of
// 4.0, for example, shows as the knob's limit of 6 dB and would return to the engine as about 2.0.
// The master, cue mix and phones knobs are not part of this; they are read once, in the
// constructor.
void MixerPanel::syncControlsFromEngine()
{
    for (auto* strip : strips)
        strip->mirrorFromEngine();
    crossfader.setValue (engine.crossfader.load(), juce::dontSendNotification);
}

void MixerPanel::setVisibleDeckCount (int count)
{
    const int n = count == 4 ? 4 : 2;
    if (n == visibleDeckCount)
        return;
    visibleDeckCount = n;
    for (int i = 0; i < strips.size(); ++i)
    {
        // Both flags must be set before resized() below, because a strip picks its layout from
        // them. Visibility is updated as well, since TRIM shows in every view of the two-deck
        // layout but only in the Mixer view of the other.
        strips[i]->twoDeckLayout = i < 2 && n != 4;
        strips[i]->mirrored = i == 1 && n != 4;
        strips[i]->applyKnobVisibility();
    }
    updateCrossfaderLabels();
    resized();
    repaint();
}

// Runs on each tick, so it returns early unless the state changed or the caller forces it. Only
// the headphone controls depend on the monitor outputs: the two knobs here and each strip's CUE
// button.
void MixerPanel::updateMonitorState (bool force)
{
    const bool available = engine.monitorAvailable.load();
    if (! force && available == monitorAvailable)
        return;
    monitorAvailable = available;
    for (auto* strip : strips)
        strip->setMonitorAvailable (available);
    cueMixKnob.setEnabled (available);
    phonesKnob.setEnabled (available);
    const auto none = tr (mixertext::noMonitor);
    cueMixKnob.setTooltip (available ? tr ("Kopfh\xc3\xb6rer-Mix: links nur Cue, rechts nur Master") : none);
    phonesKnob.setTooltip (available ? tr ("Kopfh\xc3\xb6rer-Pegel (Monitor-Ausgang 3/4)") : none);
}

// Lists the visible decks by side: assignment 0 goes left, 2 goes right and anything else appears
// on neither. With four decks assigned 0, 1, 2, 0 the labels read "1,4" and "3". The longest list,
// "1,2,3,4", takes 7 characters, and the zero-filled buffers keep it terminated.
void MixerPanel::updateCrossfaderLabels()
{
    // Two short lists of one-digit numbers: no allocation beyond the labels' own texts.
    char left[16] {}, right[16] {};
    int nl = 0, nr = 0;
    const int k = juce::jlimit (1, 4, visibleDeckCount);
    for (int j = 1; j <= k; ++j)
    {
        const int a = engine.crossfaderAssign[j - 1].load();
        char* list = a == 0 ? left : (a == 2 ? right : nullptr);
        int& count = a == 0 ? nl : nr;
        if (list == nullptr)
            continue;
        if (count > 0)
            list[count++] = ',';
        list[count++] = (char) ('0' + j);
    }
    static const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    // An empty side shows a dash. Comparing first keeps the frequent ticks from setting a text the
    // label already has.
    const auto apply = [] (juce::Label& label, const char* text, int n) {
        const bool same = n == 0 ? label.getText() == dash : label.getText() == text;
        if (! same)
            label.setText (n == 0 ? dash : juce::String (text), juce::dontSendNotification);
    };
    apply (xfLabelLeft, left, nl);
    apply (xfLabelRight, right, nr);
}

void MixerPanel::timerCallback()
{
    updateMonitorState (false);
    // A strip's assignment button writes only the engine and its own text, so this poll is what
    // carries a click over to the side labels, at the latest on the next tick.
    updateCrossfaderLabels();
    if (mirrorEngine)
        syncControlsFromEngine();
}

// Mode 1 forces the compact sizes, mode 2 forbids them, and any other mode decides by height, with
// 340 px already counting as normal. The strips make the same choice from their own height, with a
// limit of 240.
bool MixerPanel::isCompact() const noexcept
{
    return tokens::compactLayoutMode == 1 || (tokens::compactLayoutMode != 2 && getHeight() < 340);
}

// y is the next free top edge and left the height still to give away. Each piece takes the smaller
// of its wish and what is left, so a tiny panel yields empty rectangles instead of negative sizes.
// At 600 x 400 in normal sizes the tabs take 10..32, the crossfader row 356..390, the phase meter
// 338..352 and the strips 38..330.
void MixerPanel::resized()
{
    using std::max;
    using std::min;
    const int W = getWidth(), H = getHeight();
    const int cx = 10, cw = max (0, W - 20), ch = max (H - 20, 0);
    const bool compact = isCompact();
    int y = 10, left = ch;

    const int tabH = min (ch, compact ? 18 : 22);
    tabBar.setBounds (cx, y, cw, tabH);
    y += tabH, left -= tabH;
    const int gap1 = min (left, compact ? 4 : 6);
    y += gap1, left -= gap1;

    const int rh = min (left, compact ? 28 : 34);
    const int rowY = y + left - rh;
    left -= rh;
    const int lw = min (cw, 36);
    xfLabelLeft.setBounds (cx, rowY, lw, rh);
    const int rw = min (cw - lw, 36);
    xfLabelRight.setBounds (cx + cw - rw, rowY, rw, rh);
    const int midX = cx + lw;
    const int m = cw - lw - rw;
    const int curveW = min (m, 64);
    const auto curveCell = juce::Rectangle<int> (midX + m - curveW, rowY, curveW, rh);
    curveBox.setBounds (curveCell.withSizeKeepingCentre (min (62, curveW), min (18, rh)));
    const int g = min (4, m - curveW);
    const int m2 = m - curveW - g;
    const int B = min (m2, 200);
    // Centred in the panel, but kept between the left label and the curve box. At a width of 600
    // it is 200 wide and starts at 200; at 320 only 160 px remain and it starts at 46, right after
    // the label.
    const int xfX = juce::jlimit (midX, midX + m2 - B, W / 2 - B / 2);
    crossfader.setBounds (xfX, rowY, B, rh);

    phaseMeter.setVisible (! compact);
    if (! compact)
    {
        const int pg = min (left, 4);
        left -= pg;
        const int ph = min (left, 14);
        left -= ph;
        phaseMeter.setBounds (cx + 24, y + left, max (cw - 48, 0), ph);
    }
    const int bodyGap = min (left, compact ? 4 : 8);
    left -= bodyGap;
    const int by = y, bh = max (0, left);

    const int count = min (strips.size(), 4);
    if (visibleDeckCount == 4)
    {
        // At a width of 600 the master column gets 76 px, and the other 496 are split into four
        // strips of 118 with gaps of 8. paint() draws its separators in the middle of those gaps.
        const int F = W < 300 ? min (56, cw) : min ({ cw / 5, 76, cw });
        const int gap = min (8, cw - F);
        const int G = max (0, cw - F - gap);
        const int sw = max (0, (G - 8 * (count - 1)) / count);
        for (int i = 0; i < count; ++i)
        {
            strips[i]->setVisible (true);
            strips[i]->setBounds (cx + i * (sw + 8), by, sw, bh);
        }
        layoutMasterColumn (cx + cw - F, F, by, bh, false, compact);
    }
    else
    {
        // The master column sits between the two strips. At a width of 600 it takes 92 px and each
        // strip 236. The second strip gets whatever remains, including an odd pixel from the
        // halving.
        const int E = W < 360 ? 68 : min (cw / 5, 92);
        const int J = min (max ((cw - E - 16) / 2, 60), cw);
        strips[0]->setVisible (true);
        strips[0]->setBounds (cx, by, J, bh);
        int x = cx + J;
        int rest = cw - J;
        const int g0 = min (8, rest);
        x += g0, rest -= g0;
        const int F = max (0, min (rest, E));
        const int mx = x;
        x += F, rest -= F;
        const int g2 = min (8, rest);
        x += g2, rest -= g2;
        strips[1]->setVisible (true);
        strips[1]->setBounds (x, by, max (0, rest), bh);
        for (int i = 2; i < count; ++i)
            strips[i]->setVisible (false);
        layoutMasterColumn (mx, F, by, bh, true, compact);
    }
}

// Both variants put the title at the top and the headphone knobs at the bottom. With two decks the
// lamp and BOOST flank the master knob, which leaves the meters more height; with four the column
// is narrower and they are stacked below the meters.
void MixerPanel::layoutMasterColumn (int mx, int F, int by, int bh, bool twoDecks, bool compact)
{
    using std::max;
    using std::min;
    const int labelH = min (bh, 14);
    masterLabel.setBounds (mx, by, F, labelH);
    const int g0 = min (2, bh - labelH);
    const int y0 = by + labelH + g0;
    const int R0 = max (0, bh - labelH - g0);
    // The 30 px are two meters of 12 with a gap of 6, hence the right one's offset of 18.
    const int meterX = mx + max ((F - 30) / 2, 0);
    const int meterW = max (0, min (12, F));
    const int rightW = max (0, min (12, mx + F - (meterX + 18)));

    int s = 0, meterY = 0, meterH = 0;
    if (twoDecks)
    {
        // For F = 92 the knob is 38 and each side tile 22; for F = 68 they are 28 and 18.
        const int V = max (min (F - 40, 38), 28);
        int w = (F - V) / 2;
        w = max (w < 25 ? w - 2 : 22, 16);
        const int row = min (V, R0);
        const int ry = y0;
        limiterIndicator.setBounds (mx, ry + (row - min (22, row)) / 2, w, min (22, row));
        masterKnob.setBounds (mx + (F - V) / 2, ry + (row - min (V, row)) / 2, V, min (V, row));
        boostButton.setBounds (mx + F - w, ry + (row - min (22, row)) / 2, w, min (22, row));
        const int gap1 = min (R0 - row, 4);
        const int R1 = max (0, R0 - row - gap1);
        meterY = y0 + row + gap1 + 2;
        // s is the headphone knob size, and the 11 px added to it hold the caption. The final 4 px
        // taken off the meter height are its inset of 2 at top and bottom.
        s = max (F / 2 < 31 ? F / 2 - 4 : 26, 18);
        const int block = min (R1, s + 11);
        meterH = max (R1 - block - min (R1 - block, 4) - 4, 0);
    }
    else
    {
        const int K = min (F, compact ? 32 : 40);
        const int row = min (K, R0);
        masterKnob.setBounds (mx + (F - K) / 2, y0, K, row);
        const int gap1 = min (R0 - row, compact ? 4 : 6);
        const int R1 = max (0, R0 - row - gap1);
        const int e = y0 + row + gap1;
        meterY = e + 2;
        s = min (F / 2, compact ? 20 : 24);
        const int block = min (R1, s + 11);
        const int tileW = min (F, 58);
        const int gapA = compact ? 2 : 4, gapB = compact ? 2 : 4, gapC = compact ? 2 : 6;
        // M is the height between the master knob and the headphone block. BOOST is placed at its
        // bottom, the lamp above that, and the meters get the rest, so they are the first to
        // vanish when height runs short.
        const int M = R1 - block - min (R1 - block, gapA);
        const int b = min (M, 20);
        boostButton.setBounds (mx + (F - tileW) / 2, e + M - b, tileW, b);
        const int a = M - b - min (M - b, gapB);
        const int l = min (a, 20);
        limiterIndicator.setBounds (mx + (F - tileW) / 2, e + a - l, tileW, l);
        meterH = max (a - l - min (a - l, gapC) - 4, 0);
    }
    masterMeterLeft.setBounds (meterX, meterY, meterW, meterH);
    masterMeterRight.setBounds (meterX + 18, meterY, rightW, meterH);
    // paint() places the dB scale by this rectangle, so it has to follow any change to the meters'
    // bounds.
    meterArea = { meterX, meterY, masterMeterRight.getRight() - meterX, meterH };

    const int block = min (bh, s + 11);
    const int blockY = by + bh - block;
    const int half = F / 2;
    const int ks = min (s, block);
    cueMixKnob.setBounds (mx + (half - ks) / 2, blockY, ks, ks);
    phonesKnob.setBounds (mx + half + (F - half - ks) / 2, blockY, ks, ks);
    cueMixLabel.setBounds (mx, blockY + ks, half, max (0, by + bh - blockY - ks));
    phonesLabel.setBounds (mx + half, blockY + ks, F - half, max (0, by + bh - blockY - ks));
}

void MixerPanel::paint (juce::Graphics& g)
{
    face.paint (g, getLocalBounds());

    if (visibleDeckCount == 4)
    {
        // The line after the last strip falls between it and the master column.
        g.setColour (tokens::backgroundPrimary.withAlpha (0.6f));
        for (auto* strip : strips)
        {
            const auto b = strip->getBounds();
            g.fillRect (b.getRight() + 4, b.getY() + 2, 1, std::max (0, b.getHeight() - 4));
        }
    }

    const auto cf = crossfader.getBounds();
    if (cf.getWidth() > 60)
    {
        for (int j = 0; j <= 16; ++j)
        {
            // Multiplying before dividing keeps rounding from adding up: with a width of 200 the
            // marks run from 8 to 192 and the middle one lands exactly on 100.
            const int x = cf.getX() + 8 + j * (cf.getWidth() - 16) / 16;
            const int len = j == 8 ? 6 : 3;
            g.setColour (j == 8 ? tokens::textSecondary : tokens::borderSubtle);
            g.fillRect (x, cf.getY() + 1, 1, len);
            g.fillRect (x, cf.getBottom() - 1 - len, 1, len);
        }
    }

    // The numbers stand in the 15 px left of the meters, so they are left out when there is no
    // such room.
    if (meterArea.getWidth() > 0 && meterArea.getHeight() > 0 && meterArea.getX() > 15)
    {
        g.setColour (tokens::textSecondary.withAlpha (0.7f));
        g.setFont (juce::Font (7.0f));
        for (const int db : { 0, -6, -12, -24, -48 })
        {
            // Linear in dB like the meters' own scale, with 0 at the top and -60 at the bottom: -6
            // dB lies a tenth of the height below the top.
            const float cy = (float) meterArea.getY() + (1.0f - (float) (db + 60) / 60.0f) * (float) meterArea.getHeight();
            g.drawText (juce::String (db), meterArea.getX() - 15, juce::roundToInt (cy - 4.0f), 13, 8,
                        juce::Justification::centredRight, false);
        }
    }
}
