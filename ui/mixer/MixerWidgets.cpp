// The mixer's small widgets: the tab bar, the BOOST and band pad tiles, the level meters,
// the phase meter and the limiter lamp.

#include "ui/mixer/MixerPanel.h"

#include "audio/AudioEngine.h"
#include "ui/mixer/MixerText.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelStyle.h"

#include <cmath>

namespace
{
using mixertext::tr;

/** The frame of a sunken display (meters, tab bar): a bevel in style 1, else a rounded fill
    with an outline in the style's rim colour. */
void sunkenFrame (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float radius)
{
    const int style = tokens::renderStyle;
    if (style == 1)
    {
        g.setColour (fill);
        g.fillRect (r);
        zelstyle::bevel (g, r, fill, false);
        return;
    }
    g.setColour (fill);
    g.fillRoundedRectangle (r, radius);
    // Style 4 tints the rim with the accent colour; the other styles that get here use the plain
    // meter frame colour.
    g.setColour (style == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.35f) : tokens::meterFrame);
    g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
}

// The option colours are atomics, read afresh on each call, so a changed option shows at the next
// paint without any notification.
juce::Colour optionColour (const std::atomic<juce::uint32>& c) { return juce::Colour (c.load()); }

/** Tile painter shared by the lamp and the BOOST button: text on a lit or idle tile. */
void paintTileButton (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Colour fill, bool on, bool highlighted,
                      const char* longText, const char* shortText)
{
    auto r = bounds.toFloat().reduced (1.0f);
    r.setSize (std::max (0.0f, r.getWidth()), std::max (0.0f, r.getHeight()));
    zelstyle::tile (g, r, fill, tokens::tileIdle, 3.5f, on, highlighted, tokens::borderSubtle);
    g.setColour (on ? tokens::backgroundPrimary : tokens::textPrimary.withAlpha (0.8f));
    // From 30 px up, the tile shows the translated long text at size 9; a narrower one shows the
    // untranslated short text at size 11.
    const bool wide = bounds.getWidth() > 29;
    g.setFont (juce::Font (wide ? 9.0f : 11.0f, juce::Font::bold));
    g.drawText (wide ? tr (longText) : juce::String (shortText), r.toNearestInt(), juce::Justification::centred, true);
}
} // namespace

//==============================================================================
MixerPanel::TabBar::TabBar() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

// Moves the highlight without calling onChange, so an owner can answer onChange with this call and
// not start a loop.
void MixerPanel::TabBar::setView (View v)
{
    if (v == current)
        return;
    current = v;
    repaint();
}

// Splits the width into three equal parts with integer maths: at width 90, x = 59 gives 177 / 90 =
// 1 and x = 60 gives 2. The clamp keeps x = 90 on the last tab, and a bar without width gives -1
// instead of dividing by zero.
int MixerPanel::TabBar::tabIndexAt (juce::Point<int> p) const
{
    if (getWidth() < 1)
        return -1;
    return juce::jlimit (0, 2, p.x * 3 / getWidth());
}

void MixerPanel::TabBar::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f));
    const int style = tokens::renderStyle;
    if (style == 1)
    {
        g.setColour (tokens::tabBarBackground);
        g.fillRect (r);
        zelstyle::bevel (g, r, tokens::tabBarBackground, false);
    }
    else
    {
        const float radius = style == 5 ? 0.0f : (style == 4 ? 2.0f : 4.0f);
        g.setColour (tokens::tabBarBackground);
        g.fillRoundedRectangle (r, radius);
        g.setColour (style == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.35f) : tokens::borderSubtle);
        g.drawRoundedRectangle (r, radius, 1.0f);
    }

    // The array order must follow the values of View, because the loop index is compared with the
    // current view and mouseDown casts it back. Translation happens while painting, so the texts
    // follow the language in use at that moment.
    static const char* const names[] { i18n::mark ("MIXER"), i18n::mark ("EQ"), i18n::mark ("FILTER") };
    const float tw = W / 3.0f;
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    for (int i = 0; i < 3; ++i)
    {
        // Each edge is computed from the index, so rounding does not add up: at width 100 the tabs
        // start at 0, 33 and 67.
        const float x = (float) i * tw;
        if (i > 0)
        {
            g.setColour (tokens::tabSeparator);
            g.fillRect (x, 4.0f, 1.0f, H - 8.0f);
        }
        const bool isCurrent = i == (int) current;
        g.setColour (isCurrent ? tokens::accentPrimary : (i == hover ? tokens::textPrimary : tokens::textSecondary));
        g.drawText (tr (names[i]), juce::roundToInt (x), 0, juce::roundToInt (tw), (int) H, juce::Justification::centred, true);
        if (isCurrent)
        {
            // A faint glow behind the underline, reaching 1.5 px past it on both sides, which is
            // why its width is tw - 13 against tw - 16.
            g.setColour (tokens::accentPrimary.withAlpha (0.28f));
            g.fillRoundedRectangle (x + 8.0f - 1.5f, H - 4.0f, std::max (tw - 13.0f, 0.0f), 4.0f, 2.0f);
            g.setColour (tokens::accentPrimary);
            g.fillRoundedRectangle (x + 8.0f, H - 3.0f, std::max (tw - 16.0f, 0.0f), 2.0f, 1.0f);
        }
    }
}

// Runs for every pointer move but repaints only when the pointer enters another tab.
void MixerPanel::TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int index = tabIndexAt (e.getPosition());
    if (index != hover)
    {
        hover = index;
        repaint();
    }
}

// Only reports the choice; the highlight stays where it is until setView is called. A click on the
// current tab is reported too.
void MixerPanel::TabBar::mouseDown (const juce::MouseEvent& e)
{
    // The width test comes first so that the -1 of tabIndexAt is never turned into a view.
    if (getWidth() > 0 && onChange)
        onChange ((View) juce::jlimit (0, 2, tabIndexAt (e.getPosition())));
}

void MixerPanel::TabBar::mouseExit (const juce::MouseEvent&)
{
    // -1 matches no tab index, so paint draws none as hovered.
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

//==============================================================================
MixerPanel::BoostButton::BoostButton() : juce::Button ("BOOST") { setClickingTogglesState (true); }

void MixerPanel::BoostButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressed wins over hovered, as a pressed button is usually both.
    const auto fill = down ? tokens::boostActive.brighter (0.2f) : (highlighted ? tokens::boostActive.brighter (0.1f) : tokens::boostActive);
    paintTileButton (g, getLocalBounds(), fill, getToggleState(), highlighted, "BOOST", "B");
}

MixerPanel::BandPadButton::BandPadButton() : juce::Button ("band") { setClickingTogglesState (true); }

void MixerPanel::BandPadButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A pad less than 1 px high gets height and radius 0; otherwise the radius grows with the
    // height up to 2.5, e.g. 2 at h = 5.
    float h = (float) getHeight() - 1.0f;
    float radius = 0.0f;
    if (h > 0.0f)
        radius = std::min (0.4f * h, 2.5f);
    else
        h = 0.0f;
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max ((float) getWidth() - 1.0f, 0.0f), h);
    const bool on = getToggleState();
    const auto fill = down ? colour.brighter (0.2f) : (highlighted ? colour.brighter (0.1f) : colour);
    zelstyle::tile (g, r, fill, tokens::tileIdle, radius, on, highlighted, tokens::borderSubtle);
    if (label.isNotEmpty())
    {
        g.setColour (on ? tokens::backgroundPrimary.withAlpha (0.92f) : tokens::textSecondary);
        // The font follows the pad height within 7 to 10: h = 10 gives 8.2, while h = 15 would
        // give 12.3 and is held at 10.
        g.setFont (juce::Font (juce::jlimit (7.0f, 10.0f, 0.82f * h), juce::Font::bold));
        // A word longer than the pad (French, Romanian) is squeezed a little rather than
        // losing its last letters; one that still does not fit is cut with an ellipsis.
        g.drawFittedText (label, r.toNearestInt(), juce::Justification::centred, 1, 0.8f);
    }
}

//==============================================================================
MixerPanel::VUMeter::VUMeter (const std::atomic<float>* sourceIn, bool channel, juce::Colour c)
    : source (sourceIn), channelMeter (channel), colour (c)
{
    setOpaque (false);
    startTimerHz (30);
}

// Maps a linear level to a bar height on a 60 dB scale: 1.0 is 0 dB and fills the meter, 0.5 is
// about -6 dB and gives 0.9, 0.1 is -20 dB and gives 0.67. Zero and negative values return early
// because they have no logarithm.
float MixerPanel::VUMeter::scaleFraction (float value) noexcept
{
    if (value <= 0.0f)
        return 0.0f;
    const float db = 20.0f * std::log10 (value);
    if (db <= -60.0f)
        return 0.0f;
    return std::min ((db + 60.0f) / 60.0f, 1.0f);
}

void MixerPanel::VUMeter::timerCallback()
{
    // Rises at once and falls by 18 % per tick, so after a full-scale peak the bar takes 35 ticks,
    // a little over a second, to reach zero. A null source counts as silence.
    float v = std::max (source != nullptr ? source->load (std::memory_order_relaxed) : 0.0f, 0.82f * level);
    // A NaN or infinity would otherwise stay in level through the decay. The 0.001 floor, which is
    // -60 dB, ends the endless tail, so an idle meter stops repainting.
    if (! std::isfinite (v) || v < 0.001f)
        v = 0.0f;
    if (v != level)
    {
        level = v;
        repaint();
    }
}

// Returns the member gradient, rebuilt only when a colour, the kind of gradient or the rectangle
// differs from the last call. Comparing the resolved colours catches option changes. The reference
// holds the new content after the next call.
const juce::ColourGradient& MixerPanel::VUMeter::gradientFor (juce::Rectangle<float> r)
{
    const int mode = meteropts::chMode.load();
    // Channel meters use their own colour in mode 0 and the shared channel colour in mode 2. Other
    // modes, and meters that are not channel meters, get the low, mid and high colours.
    const bool plain = channelMeter && (mode == 0 || mode == 2);
    juce::Colour bottom, top, stop1, stop2;
    if (plain)
    {
        const auto base = mode == 0 ? colour : optionColour (meteropts::chColour);
        bottom = base.withMultipliedBrightness (0.35f);
        top = base.brighter (0.15f);
    }
    else
    {
        bottom = optionColour (meteropts::colourLow);
        top = optionColour (meteropts::colourHigh);
        stop1 = optionColour (meteropts::colourMid);
        stop2 = stop1.interpolatedWith (top, 0.55f);
    }
    if (gradientValid && bottom == cachedBottom && top == cachedTop && stop1 == cachedStop1 && stop2 == cachedStop2
        && cachedStops == ! plain && r == cachedInner)
        return gradient;

    // Spans the whole meter, not just the lit bar, so a colour belongs to a fixed level: the stop
    // at 0.55 sits at -27 dB and the one at 0.82 at -10.8 dB.
    gradient = juce::ColourGradient (bottom, r.getX(), r.getBottom(), top, r.getX(), r.getY(), false);
    if (! plain)
    {
        gradient.addColour (0.55, stop1);
        gradient.addColour (0.82, stop2);
    }
    cachedBottom = bottom;
    cachedTop = top;
    cachedStop1 = stop1;
    cachedStop2 = stop2;
    cachedStops = ! plain;
    cachedInner = r;
    gradientValid = true;
    return gradient;
}

void MixerPanel::VUMeter::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, std::max (W - 2.0f, 0.0f), std::max (H - 2.0f, 0.0f));
    sunkenFrame (g, getLocalBounds().toFloat(), tokens::meterOff, tokens::renderStyle == 5 ? 0.0f : 2.0f);
    if (r.isEmpty())
        return;

    const float f = scaleFraction (level);
    const bool grid = ! channelMeter && meteropts::gridEnabled.load();
    const int form = meteropts::gridForm.load();

    if (grid && form == 0)
    {
        const auto low = optionColour (meteropts::colourLow), mid = optionColour (meteropts::colourMid),
                   high = optionColour (meteropts::colourHigh), hot = mid.interpolatedWith (high, 0.55f);
        // About one segment per 6 px with 1.5 px gaps: a height of 198 gives n = 33 and s = (198 -
        // 48) / 33 = 4.5. The minimum of 12 also keeps the divisor n - 1 above zero.
        const int n = juce::jlimit (12, 36, (int) (r.getHeight() / 6.0f));
        const float s = (r.getHeight() - 1.5f * (float) (n - 1)) / (float) n;
        const float x = r.getX() + 1.0f, w = r.getWidth() - 2.0f;
        // With n = 33 and f = 0.9 this is 29.7, rounded to 30 lit segments.
        const int lit = std::min (n, juce::roundToInt ((float) n * f));
        for (int j = 1; j <= n; ++j)
        {
            // Position from 0 at the lowest segment to 1 at the highest. With 33 segments, 1 to 16
            // are low, 17 to 24 mid, 25 to 28 hot and 29 to 33 high.
            const float t = (float) (j - 1) / (float) (n - 1);
            const auto c = t < 0.5f ? low : (t < 0.72f ? mid : (t < 0.86f ? hot : high));
            const float top = r.getBottom() - (float) j * s - 1.5f * (float) (j - 1);
            if (j <= lit)
            {
                // A lit segment is layered from back to front: a halo, the body, then a small
                // highlight in its middle.
                g.setColour (c.withAlpha (0.3f));
                g.fillRoundedRectangle (x - 1.5f, top - 1.0f, w + 3.0f, s + 2.0f, 1.5f);
                g.setColour (c.brighter (0.15f));
                g.fillRect (x, top, w, s);
                g.setColour (c.brighter (0.85f).withAlpha (0.55f));
                g.fillRect (x + 0.3f * w, top + 0.25f * s, 0.4f * w, 0.5f * s);
            }
            else
            {
                g.setColour (c.withAlpha (0.05f));
                g.fillRect (x, top, w, s);
            }
        }
        // A centre line in the background colour splits the ladder into two columns that show the
        // same level.
        g.setColour (tokens::meterOff);
        g.fillRect (r.getX() + 0.5f * r.getWidth() - 0.5f, r.getY(), 1.0f, r.getHeight());
        return;
    }

    if (f > 0.0f)
    {
        g.setGradientFill (gradientFor (r));
        g.fillRoundedRectangle (r.getX(), r.getBottom() - f * r.getHeight(), r.getWidth(), f * r.getHeight(), 1.0f);
    }
    if (! grid)
        return;

    // The grid is drawn over the bar in the meter's background colour, so it shows only where the
    // bar is lit. The clip holds lines and hexagons inside the inner area, and the saved state is
    // restored on either way out.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (r.toNearestInt());
    g.setColour (tokens::meterOff);
    if (form == 1)
    {
        // Rows are 1/28 of the height apart and columns a quarter of the width, both at least 4
        // px, which also keeps the loop steps above zero.
        const float d = std::max (r.getHeight() / 28.0f, 4.0f), e = std::max (0.25f * r.getWidth(), 4.0f);
        for (float y = r.getY(); y <= r.getBottom(); y += d)
            g.fillRect (r.getX(), y - 0.6f, r.getWidth(), 1.2f);
        for (float x = r.getX(); x <= r.getRight(); x += e)
            g.fillRect (x - 0.6f, r.getY(), 1.2f, r.getHeight());
        return;
    }
    static const juce::PathStrokeType hexStroke (1.1f);
    // R is the distance from centre to corner and a, R times cos 30°, half the width of an upright
    // hexagon. A width of 20 gives R = 6.8 and a = 5.9.
    const float R = juce::jlimit (5.0f, 14.0f, 0.34f * r.getWidth());
    const float a = R * 0.8660254f;
    juce::Path hexes;
    int k = 0;
    // Rows lie 1.5 R apart and odd rows shift by a, so the cells interlock. k goes up in the loop
    // step before y is computed, so both belong to the same row in the body.
    for (float y = r.getY(); y - R <= r.getBottom(); y = r.getY() + (float) (++k) * 1.5f * R)
        for (float x = r.getX() + ((k & 1) != 0 ? a : 0.0f); x - a <= r.getRight() + a; x += 2.0f * a)
        {
            hexes.startNewSubPath (x, y - R);
            hexes.lineTo (x + a, y - R / 2.0f);
            hexes.lineTo (x + a, y + R / 2.0f);
            hexes.lineTo (x, y + R);
            hexes.lineTo (x - a, y + R / 2.0f);
            hexes.lineTo (x - a, y - R / 2.0f);
            hexes.closeSubPath();
        }
    g.strokePath (hexes, hexStroke);
}

//==============================================================================
MixerPanel::PhaseMeter::PhaseMeter (AudioEngine& e) : engine (e) { startTimerHz (30); }

void MixerPanel::PhaseMeter::timerCallback()
{
    auto& d1 = engine.getDeck (0);
    auto& d2 = engine.getDeck (1);
    const double p1 = d1.beatPhase.load(), p2 = d2.beatPhase.load();
    // A negative phase on either deck makes the meter inactive, just as a deck that is not playing
    // does.
    const bool nowActive = d1.state.load() == Deck::State::Playing && d2.state.load() == Deck::State::Playing
                           && p1 >= 0.0 && p2 >= 0.0;
    double nowOffset = 0.0;
    if (nowActive)
    {
        // Wraps the difference to the shorter way round, within -0.5 to 0.5: phases 0.95 and 0.05
        // differ by 0.9, which becomes -0.1.
        const double d = p1 - p2;
        nowOffset = d - std::round (d);
    }
    // Compares with the offset last drawn, which stays unchanged below the threshold, so a slow
    // drift adds up until it is shown.
    if (nowActive != active || std::abs (nowOffset - offset) > 0.002)
    {
        active = nowActive;
        offset = nowOffset;
        repaint();
    }
}

void MixerPanel::PhaseMeter::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, std::max ((float) getWidth() - 2.0f, 0.0f), std::max ((float) getHeight() - 2.0f, 0.0f));
    const int style = tokens::renderStyle;
    sunkenFrame (g, r, tokens::meterOff, style == 5 ? 0.0f : (style == 4 ? 2.0f : 3.0f));
    g.setColour (tokens::borderSubtle.brighter (0.3f));
    g.fillRect (r.getX() + 0.5f * r.getWidth() - 0.5f, r.getY() + 2.0f, 1.0f, r.getHeight() - 4.0f);

    if (active)
    {
        const auto c = std::abs (offset) < 0.03 ? tokens::meterLow : tokens::accentWarning;
        // Zero is the centre and a positive offset, deck 0 ahead, goes right. Taking 8 px off the
        // travel keeps the 8 px halo inside: at width 108 an offset of 0.5 puts x 50 px from the
        // centre and the halo's edge at 54.
        const float x = r.getX() + 0.5f * r.getWidth() + (r.getWidth() - 8.0f) * (float) offset;
        g.setColour (c.withAlpha (0.3f));
        g.fillRoundedRectangle (x - 4.0f, r.getY() + 1.0f, 8.0f, r.getHeight() - 2.0f, 3.0f);
        g.setColour (c);
        g.fillRoundedRectangle (x - 2.0f, r.getY() + 2.0f, 4.0f, r.getHeight() - 4.0f, 2.0f);
        return;
    }
    g.setColour (tokens::textSecondary.withAlpha (0.5f));
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (tr ("PHASE"), r.toNearestInt(), juce::Justification::centred, true);
}

//==============================================================================
MixerPanel::LimiterIndicator::LimiterIndicator (std::atomic<bool>& flag) : clipFlag (&flag) { startTimerHz (10); }

// Latches the lamp: it only ever switches on here, and stays lit even if the flag is cleared
// elsewhere.
void MixerPanel::LimiterIndicator::timerCallback()
{
    if (clipFlag->load() && ! lit)
    {
        lit = true;
        repaint();
    }
}

void MixerPanel::LimiterIndicator::mouseDown (const juce::MouseEvent&)
{
    // The shared flag must be cleared along with lit, or the next tick would light the lamp again.
    // A flag set after the click relights it within about a tenth of a second.
    clipFlag->exchange (false);
    lit = false;
    repaint();
}

void MixerPanel::LimiterIndicator::paint (juce::Graphics& g)
{
    paintTileButton (g, getLocalBounds(), tokens::accentWarning, lit, false, "LIMITER", "L");
}

//==============================================================================
double MixerPanel::DetentSlider::snapValue (double value, juce::Slider::DragMode mode)
{
    // Values that do not come from a drag pass through unchanged, so a value near the detent can
    // still be set exactly.
    if (mode == juce::Slider::notDragging || ! mixerknobopts::detentEnabled.load())
        return value;
    const double range = getMaximum() - getMinimum();
    // Catches 4 % of the range on each side: with a range of 0 to 2 and the detent at 1, anything
    // from 0.92 to 1.08 becomes 1.
    if (range > 0.0 && std::abs (value - detentValue) <= 0.04 * range)
        return detentValue;
    return value;
}
