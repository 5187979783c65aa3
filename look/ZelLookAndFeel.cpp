/*
 * Paints the framework's widgets in one of six numbered render styles (2 and 5 share their
 * painters) and picks text colours that read on the painted faces. An override of ZelLookAndFeel
 * asks currentStyle for the number and calls the matching free painter; sliders and knobs are
 * first packed into SliderLook or KnobLook, with the colour and size of their declared type
 * applied. Painters read many tokens directly, while refreshColours copies others into the colour
 * table, so it has to run again when the tokens change. The tempo fader needs getSliderThumbRadius
 * and drawLinearSlider to agree on one indent.
 */
#include "look/ZelLookAndFeel.h"

#include "look/PanelFace.h"

#include "look/KnobGeometry.h"
#include "look/MixerOptions.h"
#include "look/ShapedTypeface.h"
#include "look/Tokens.h"
#include "look/ZelStyle.h"

#include <cmath>

using juce::Colour;
namespace Colours = juce::Colours;
using juce::PathStrokeType;
using juce::Rectangle;

namespace
{
// Painters treat an unknown style as Modern, so a bad stored value never blanks a widget.
int currentStyle ()
{
    // Copied once, so that the range test and the returned number come from the same reading. A
    // stored 7 or -1 gives 0, which the switches below handle in their default case.
    const int s = tokens::renderStyle;
    return s >= 0 && s <= 5 ? s : 0;
}

// Eight 1 px bands: light from the top left when raised, from the bottom right when sunken.
void drawRetroBevel (juce::Graphics& g, Rectangle<float> r, Colour c, bool raised) { zelstyle::bevel (g, r, c, raised); }

// The gradient is tied to r's own top and bottom edges, so a shape of any height shows the full
// run from `top` to `bottom`. It stays behind as the context's fill: set a colour before the next
// fill.
void fillVertical (juce::Graphics& g, Rectangle<float> r, Colour top, Colour bottom, float corner)
{
    g.setGradientFill (juce::ColourGradient (top, r.getCentreX (), r.getY (), bottom, r.getCentreX (), r.getBottom (), false));
    g.fillRoundedRectangle (r, corner);
}

// The stroke is centred on r's outline, half of it outside. That is why callers pass rectangles
// reduced by 0.5: a 1 px line then covers the outermost pixel row whole instead of blurring over
// two.
void ring (juce::Graphics& g, Rectangle<float> r, Colour c, float corner, float thickness)
{
    g.setColour (c);
    g.drawRoundedRectangle (r, corner, thickness);
}

//==============================================================================
// Buttons

void drawModernButton (juce::Graphics& g, Rectangle<float> bounds, Colour c, bool on, bool enabled, bool highlighted, bool down)
{
    // Low buttons get a smaller corner: at 10 px high the radius is at most 3, whatever the token
    // says.
    const float r = juce::jmin (tokens::buttonCornerRadius, 0.3f * bounds.getHeight ());
    // A lit face sits 1.5 px inside the bounds, which makes room for the inner glow ring centred
    // 0.5 px inside them. An unlit face has no glow and needs just the half pixel for its outline.
    const auto b = bounds.reduced (on ? 1.5f : 0.5f);

    // One adjustment at most is made, in this order: disabled wins over pressed, pressed over
    // hovered. The changed colour then serves the face, the glow and the outline of a lit button
    // alike.
    if (!enabled)
        c = c.withMultipliedAlpha (0.4f);
    else if (down)
        c = c.brighter (0.25f);
    else if (highlighted)
        c = c.brighter (on ? 0.1f : 0.18f);

    if (!on)
    {
        g.setColour (c);
        g.fillRoundedRectangle (b, r);
        ring (g, b, highlighted && enabled ? tokens::borderSubtle.brighter (0.55f) : tokens::borderSubtle, r, 1.0f);
        return;
    }

    // The glow goes down before the face, which covers the inner half of the strokes. A disabled
    // button has none.
    if (enabled)
    {
        ring (g, b.expanded (1.0f), c.withMultipliedAlpha (0.35f), r + 1.0f, 2.0f);
        ring (g, b.expanded (2.5f), c.withMultipliedAlpha (0.15f), r + 2.0f, 2.0f);
    }
    fillVertical (g, b, c.brighter (0.12f), c, r);
    ring (g, b, c.brighter (0.35f), r, 1.0f);
}

// An unlit retro button takes its face from the knob body and not from the button's own colour, so
// no off colour is passed in. buttonFace repeats this choice for the text's contrast; change both
// together.
void drawRetroButton (juce::Graphics& g, Rectangle<float> b, Colour onColour, bool on, bool enabled, bool highlighted, bool down)
{
    Colour c;
    bool raised;
    if (on)
    {
        c = enabled ? onColour : onColour.withMultipliedAlpha (0.4f);
        // Sunken means either switched on or held down, so a lit button keeps its sunken bevel
        // while it is pressed and looks the same throughout.
        raised = false;
    }
    else
    {
        c = tokens::knobBodyTop.brighter (0.1f);
        if (!enabled)
            c = c.withMultipliedAlpha (0.45f);
        else if (highlighted)
            c = c.brighter (0.12f);
        raised = !down;
    }
    g.setColour (c);
    g.fillRect (b);
    drawRetroBevel (g, b, c, raised);
}

// Takes the button itself, unlike the other button painters, and looks up its colours and state
// here.
void drawFlatButton (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const auto b = button.getLocalBounds ().toFloat ().reduced (0.5f);
    const bool on = button.getToggleState (), enabled = button.isEnabled ();
    Colour c = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    Colour outline = tokens::borderSubtle;

    if (!enabled)
        c = c.withMultipliedAlpha (0.4f);
    else if (down)
    {
        // Pressing darkens a lit button and brightens an unlit one, so the press moves the face
        // away from its resting shade in both states.
        c = on ? c.darker (0.15f) : c.brighter (0.18f);
        if (highlighted)
            outline = tokens::accentPrimary.withAlpha (0.6f);
    }
    else if (highlighted)
    {
        c = c.brighter (0.1f);
        outline = tokens::accentPrimary.withAlpha (0.6f);
    }

    g.setColour (c);
    g.fillRect (b);
    // A lit button has no outline, so the accent outline chosen above for hovering shows on unlit
    // ones alone.
    if (!on)
    {
        g.setColour (outline);
        g.drawRect (b, 1.0f);
    }
}

void drawConsoleButton (juce::Graphics& g, Rectangle<float> bounds, Colour c, bool on, bool enabled, bool highlighted, bool down)
{
    const float r = juce::jmin (tokens::buttonCornerRadius, 0.3f * bounds.getHeight ());
    if (!on)
    {
        const auto b = bounds.reduced (0.5f);
        if (!enabled)
            c = c.withMultipliedAlpha (0.4f);
        else if (down)
            c = c.darker (0.12f);
        else if (highlighted)
            c = c.brighter (0.14f);
        // The face runs from lighter than `c` at the top to darker at the bottom. buttonFace
        // stands in for this run with a single shade, and readableOnButton tests the text against
        // a lighter one for the upper part.
        fillVertical (g, b, c.brighter (0.3f), c.darker (0.18f), r);
        // A faint light line just inside the outline: 0.2 px below the face's top, but 1.4 px
        // above its bottom, so it reads as light from above. The jmax calls keep the size from
        // going negative on a face narrower or lower than 1.6 px. The dark outline is drawn
        // afterwards and lies over it.
        ring (g,
              {b.getX () + 0.8f, b.getY () + 0.2f, juce::jmax (0.0f, b.getWidth () - 1.6f),
               juce::jmax (0.0f, b.getHeight () - 1.6f)},
              Colours::white.withAlpha (enabled ? 0.07f : 0.03f), r, 1.0f);
        ring (g, b, tokens::borderSubtle.darker (0.2f), r, 1.0f);
        return;
    }

    const auto b = bounds.reduced (1.5f);
    if (!enabled)
        c = c.withMultipliedAlpha (0.4f);
    else
        ring (g, b.expanded (1.5f), c.withMultipliedAlpha (0.35f), r + 1.5f, 2.0f);
    fillVertical (g, b, c.brighter (0.22f), c.darker (0.05f), r);
    ring (g, b, c.brighter (0.45f), r, 1.2f);
}

// Unlit LCD buttons are painted from the tokens alone, so the button's own off colour has no
// effect and is not passed in. Hovering changes unlit buttons but not lit ones.
void drawLcdButton (juce::Graphics& g, Rectangle<float> bounds, Colour onColour, bool on, bool enabled, bool highlighted,
                    bool down)
{
    constexpr float r = 2.0f;
    if (on)
    {
        const auto b = bounds.reduced (1.0f);
        auto c = onColour;
        if (!enabled)
            c = c.withMultipliedAlpha (0.4f);
        else
        {
            if (down)
                c = c.darker (0.15f);
            ring (g, b.expanded (1.5f), c.withMultipliedAlpha (0.35f), 3.5f, 2.0f);
        }
        g.setColour (c);
        g.fillRoundedRectangle (b, r);
        ring (g, b, c.brighter (0.4f), r, 1.0f);
        return;
    }

    const auto b = bounds.reduced (0.5f);
    // buttonFace makes the same choice between these two tokens for the text's contrast. A change
    // here without one there would test the text against a face that is not drawn.
    auto face = down ? tokens::backgroundPanelActive : tokens::backgroundPrimary;
    if (!enabled)
        face = face.withMultipliedAlpha (0.5f);
    g.setColour (face);
    g.fillRoundedRectangle (b, r);

    if (!enabled)
        ring (g, b, tokens::accentPrimary.withMultipliedAlpha (0.2f), r, 1.0f);
    else if (!highlighted)
        ring (g, b, tokens::accentPrimary.withMultipliedAlpha (0.45f), r, 1.0f);
    else
    {
        // A wider, fainter ring goes under the sharp one to make the outline glow while the
        // pointer is over the button.
        ring (g, b.expanded (1.0f), tokens::accentPrimary.withMultipliedAlpha (0.28f), 3.0f, 1.5f);
        ring (g, b, tokens::accentPrimary, r, 1.0f);
    }
}

//==============================================================================
// Combo boxes

void drawChevron (juce::Graphics& g, Rectangle<float> box, float thickness, Colour colour)
{
    // The arrow lives in the last 18 px of the box, 5 px in from either side of that zone. For a
    // box whose right edge is at 100 it runs from 87 over 91 to 95. In a box narrower than 10 px
    // the span is held at 0 rather than turning negative.
    const float zoneWidth = juce::jmin (18.0f, box.getWidth ());
    const float x0 = box.getRight () - zoneWidth + 5.0f;
    const float span = juce::jmax (0.0f, zoneWidth - 10.0f);
    const float cy = box.getCentreY ();

    juce::Path p;
    p.startNewSubPath (x0, cy - 2.0f);
    p.lineTo (x0 + span * 0.5f, cy + 3.0f);
    p.lineTo (x0 + span, cy - 2.0f);
    g.setColour (colour);
    g.strokePath (p, PathStrokeType (thickness));
}

void drawFlatCombo (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    // Set in by half a pixel, so that the 1 px outline falls on whole pixels; jmax keeps a box of
    // no size from getting a negative one.
    const Rectangle<float> b (0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f));
    const bool enabled = box.isEnabled ();
    g.setColour (enabled ? tokens::insetBox : tokens::insetBox.withMultipliedAlpha (0.6f));
    g.fillRect (b);
    g.setColour (tokens::borderSubtle);
    g.drawRect (b, 1.0f);
    drawChevron (g, b, 1.4f, enabled ? tokens::textSecondary : tokens::textSecondary.withAlpha (0.4f));
}

//==============================================================================
// Linear sliders

// The fader type a slider declares (faderknobopts), -1 for none, and its size factor.
int faderType (const juce::Slider& slider)
{
    // The number is checked here so that the callers can index faderknobopts::defs with the
    // result. A number past the last type counts as no type at all, while drawRotarySlider treats
    // that case separately.
    const int type = slider.getProperties ().getWithDefault (faderknobopts::typeProperty, -1);
    return type >= 0 && type < faderknobopts::numTypes ? type : -1;
}

float faderScale (int type)
{
    // Expects a number that faderType has checked. A negative one gives the plain size 1; a stored
    // size is held to 0.5 to 1.5, so 3 acts as 1.5.
    return type < 0 ? 1.0f : (float) juce::jlimit (0.5, 1.5, faderknobopts::defs[(size_t) type].size.load ());
}

bool isSlim (const juce::Slider& slider) { return (bool) slider.getProperties ().getWithDefault ("slimSlider", false); }

// The upright tempo fader's value runs where its cap can go: from the cap at the rail's top to
// the cap at its bottom. Its rail starts at the slider's ends, so this is half the cap beyond
// the rail's end inset, by render style (the other sliders keep the framework's indent).
int tempoFaderIndent (int style, float scale)
{
    // Insets and cap lengths repeat the numbers in the slider painters, so change them together.
    // In the default style at scale 1 this is 2 + 7.5 = 9.5, rounded up to 10; in style 3 it is 8
    // + 11 = 19. Rounding up keeps the cap from being stopped by the rail's end before the value
    // reaches its own.
    float inset = 6.0f, capLength = 0.0f;
    switch (style)
    {
        case 1: capLength = 16.0f; break;
        case 2:
        case 5: capLength = 8.0f; break;
        case 3: inset = 8.0f; capLength = 22.0f; break;
        case 4: capLength = 6.0f; break;
        default: inset = 2.0f; capLength = 15.0f; break;
    }
    return (int) std::ceil (inset + 0.5f * capLength * scale);
}

bool indentsLikeTempoFader (const juce::Slider& slider)
{
    // getSliderThumbRadius shortens the travel on this answer and drawLinearSlider lengthens the
    // drawing again, so both have to ask here. Slim sliders are left out because their painter has
    // insets of its own.
    return faderType (slider) == 2 && slider.getSliderStyle () == juce::Slider::LinearVertical && ! isSlim (slider);
}

// What the linear painters share. `sliderPos` is a pixel position in the same coordinates as
// `bounds`, y for an upright slider and x for a lying one, not a proportion. `scale` sizes the cap
// and leaves the rail's thickness alone.
struct SliderLook
{
    Rectangle<float> bounds;
    bool vertical, enabled;
    Colour track;
    float scale;
    float sliderPos;
};

// The cap's start along the travel: centred on the value, kept inside the rail.
Rectangle<float> placeCap (const SliderLook& s, float railStart, float railEnd, float length, float breadth)
{
    // On a rail from 2 to 98 with a cap of 15: a value at 5 would start the cap at -2.5 and is
    // held at 2, one at 50 starts it at 42.5, and one at 97 is held at 83 so that the cap ends at
    // 98.
    const float start =
        s.sliderPos - length * 0.5f < railStart ? railStart : juce::jmin (s.sliderPos - length * 0.5f, railEnd - length);
    const auto c = s.bounds.getCentre ();
    return s.vertical ? Rectangle<float> (c.x - breadth * 0.5f, start, breadth, length)
                      : Rectangle<float> (start, c.y - breadth * 0.5f, length, breadth);
}

// The value fill of a vertical rail: from the (clamped) value down to the rail's end less inset.
void fillFromValue (juce::Graphics& g, const SliderLook& s, float railTop, float railBottom, float inset, float x, float width,
                    float corner)
{
    // The caller sets the colour first. Lying sliders get no value fill from here and neither do
    // disabled ones, so painters call this without testing for either.
    if (!s.enabled || !s.vertical)
        return;
    // With a rail from 2 to 98, an inset of 1.5 and the value at 40, the fill starts at 40 and is
    // 56.5 long. With 1 px or less left it is dropped, so a fader at the bottom shows no sliver.
    const float top = juce::jlimit (railTop, railBottom, s.sliderPos);
    const float length = railBottom - inset - top;
    if (length > 1.0f)
        g.fillRoundedRectangle (x, top, width, length, corner);
}

float capBreadth (float wanted, const SliderLook& s)
{
    // The breadth lies across the travel, so it is limited by an upright slider's width or a lying
    // one's height, with 1 px free on each side: a cap of 34 in a slider 24 wide becomes 22.
    const float across = s.vertical ? s.bounds.getWidth () : s.bounds.getHeight ();
    return juce::jmin (wanted, across - 2.0f);
}

void drawModernSlider (juce::Graphics& g, const SliderLook& s, int type)
{
    const auto b = s.bounds;
    const auto c = b.getCentre ();
    Rectangle<float> rail;
    float railStart, railEnd;
    if (s.vertical)
    {
        // The tempo fader's rail starts 2 px from the ends, others 8 px. The 2 belongs to the
        // inset in tempoFaderIndent's default case; if the two differ, the cap and the value no
        // longer reach the rail's ends together.
        const float e = type == 2 ? 2.0f : 8.0f;
        rail = {c.x - 1.5f, b.getY () + e, 3.0f, b.getHeight () - 2.0f * e};
        railStart = rail.getY ();
        railEnd = rail.getBottom ();
    }
    else
    {
        rail = {b.getX () + 8.0f, c.y - 1.5f, b.getWidth () - 16.0f, 3.0f};
        railStart = rail.getX ();
        railEnd = rail.getRight ();
    }
    g.setColour (tokens::faderRail);
    g.fillRoundedRectangle (rail, 1.5f);
    ring (g, rail.expanded (0.5f), tokens::borderSubtle.withAlpha (0.5f), 1.5f, 1.0f);

    // The wide translucent fill goes first and stands out 1.35 px on either side of the 3 px rail
    // (5.7 in all). The solid fill then covers its middle, leaving a soft edge.
    g.setColour (s.track.withMultipliedAlpha (0.28f));
    fillFromValue (g, s, railStart, railEnd, 0.0f, rail.getX () - 1.35f, 5.7f, 3.0f);
    g.setColour (s.track.brighter (0.1f));
    fillFromValue (g, s, railStart, railEnd, 0.0f, rail.getX (), 3.0f, 1.5f);

    const auto cap = s.vertical ? placeCap (s, railStart, railEnd, 15.0f * s.scale, capBreadth (34.0f * s.scale, s))
                                : placeCap (s, railStart, railEnd, 16.0f * s.scale, capBreadth (40.0f * s.scale, s));

    // The shadow is the cap's own shape 1.4 px lower, so it has to be drawn before the body to
    // show below it alone.
    g.setColour (Colours::black.withAlpha (s.enabled ? 0.4f : 0.18f));
    g.fillRoundedRectangle (cap.translated (0.0f, 1.4f), 3.5f);
    const float bodyAlpha = s.enabled ? 1.0f : 0.5f;
    fillVertical (g, cap, tokens::faderCapTop.withMultipliedAlpha (bodyAlpha),
                  tokens::faderCapBottom.withMultipliedAlpha (bodyAlpha), 3.5f);
    ring (g, cap.reduced (0.6f), (s.enabled ? tokens::faderCapTop.brighter (0.45f) : tokens::faderCapTop).withAlpha (0.85f), 3.1f,
          1.0f);

    g.setColour (tokens::faderCapGroove.withAlpha (s.enabled ? 0.85f : 0.4f));
    if (s.vertical)
        g.fillRoundedRectangle (cap.getX () + 4.0f, cap.getCentreY () - 1.0f, cap.getWidth () - 8.0f, 2.0f, 1.0f);
    else
        for (float offset : {-3.5f, 0.0f, 3.5f})
            g.fillRoundedRectangle (cap.getCentreX () + offset - 0.8f, cap.getY () + 4.0f, 1.6f, cap.getHeight () - 8.0f, 0.8f);
}

void drawRetroSlider (juce::Graphics& g, const SliderLook& s)
{
    const auto b = s.bounds;
    const auto c = b.getCentre ();
    const auto rail = s.vertical ? Rectangle<float> (c.x - 3.0f, b.getY () + 6.0f, 6.0f, b.getHeight () - 12.0f)
                                 : Rectangle<float> (b.getX () + 6.0f, c.y - 3.0f, b.getWidth () - 12.0f, 6.0f);
    const float railStart = s.vertical ? rail.getY () : rail.getX ();
    const float railEnd = s.vertical ? rail.getBottom () : rail.getRight ();

    g.setColour (tokens::faderRail);
    g.fillRect (rail);
    drawRetroBevel (g, rail, tokens::faderRail, false);

    g.setColour (s.track);
    // The inset of 1.5 px at the side and at the end keeps the fill inside the rail's sunken bevel
    // drawn just before.
    fillFromValue (g, s, railStart, railEnd, 1.5f, rail.getX () + 1.5f, 3.0f, 0.0f);

    const auto cap = placeCap (s, railStart, railEnd, 16.0f * s.scale, capBreadth ((s.vertical ? 30.0f : 34.0f) * s.scale, s));
    // Two colours are kept apart on purpose of use: `fill` fades with a disabled slider and paints
    // the body and bevel, while the centre line below is derived from the unfaded `face`.
    const auto face = tokens::knobBodyTop.brighter (0.1f);
    const auto fill = s.enabled ? face : face.withMultipliedAlpha (0.5f);
    g.setColour (fill);
    g.fillRect (cap);
    drawRetroBevel (g, cap, fill, true);

    g.setColour (face.darker (0.5f));
    if (s.vertical)
        g.fillRect (cap.getX () + 3.0f, cap.getCentreY () - 0.5f, cap.getWidth () - 6.0f, 1.0f);
    else
        g.fillRect (cap.getCentreX () - 0.5f, cap.getY () + 3.0f, 1.0f, cap.getHeight () - 6.0f);
}

// Takes its values one by one and packs them into a SliderLook here, because placeCap, capBreadth
// and fillFromValue work on that. The cap is a plain rectangle without shadow or groove, so
// disabling shows in its colour and in the missing value fill.
void drawFlatSlider (juce::Graphics& g, Rectangle<float> bounds, float sliderPos, bool vertical, bool enabled, Colour track,
                     float scale)
{
    const SliderLook s{bounds, vertical, enabled, track, scale, sliderPos};
    const auto c = bounds.getCentre ();
    const auto groove = vertical ? Rectangle<float> (c.x - 1.0f, bounds.getY () + 6.0f, 2.0f, bounds.getHeight () - 12.0f)
                                 : Rectangle<float> (bounds.getX () + 6.0f, c.y - 1.0f, bounds.getWidth () - 12.0f, 2.0f);
    const float railStart = vertical ? groove.getY () : groove.getX ();
    const float railEnd = vertical ? groove.getBottom () : groove.getRight ();

    g.setColour (tokens::borderSubtle);
    g.fillRect (groove);
    g.setColour (track);
    fillFromValue (g, s, railStart, railEnd, 0.0f, groove.getX (), 2.0f, 0.0f);

    g.setColour (enabled ? tokens::textPrimary : tokens::textSecondary);
    g.fillRect (placeCap (s, railStart, railEnd, 8.0f * scale, capBreadth (26.0f * scale, s)));
}

void drawConsoleSlider (juce::Graphics& g, const SliderLook& s)
{
    const auto b = s.bounds;
    const auto c = b.getCentre ();
    const auto rail = s.vertical ? Rectangle<float> (c.x - 4.0f, b.getY () + 8.0f, 8.0f, b.getHeight () - 16.0f)
                                 : Rectangle<float> (b.getX () + 8.0f, c.y - 4.0f, b.getWidth () - 16.0f, 8.0f);
    const float railStart = s.vertical ? rail.getY () : rail.getX ();
    const float railEnd = s.vertical ? rail.getBottom () : rail.getRight ();

    g.setColour (tokens::faderRail);
    g.fillRoundedRectangle (rail, 3.0f);
    // A dark ring just inside the edge and a light one just outside it make the slot look cut into
    // the panel. Their radii follow the offset: 3.0 less 0.4 inside, plus 0.4 outside.
    ring (g, rail.reduced (0.6f), Colours::black.withAlpha (0.5f), 2.6f, 1.0f);
    ring (g, rail.expanded (0.6f), tokens::knobRim.withAlpha (0.5f), 3.4f, 1.0f);

    g.setColour (s.track.withMultipliedAlpha (0.85f));
    // The fill is 4 px wide in the 8 px slot and stops 2 px short of its end, so the slot shows
    // around it.
    fillFromValue (g, s, railStart, railEnd, 2.0f, c.x - 2.0f, 4.0f, 0.0f);

    const auto cap = placeCap (s, railStart, railEnd, 22.0f * s.scale, capBreadth ((s.vertical ? 38.0f : 40.0f) * s.scale, s));
    g.setColour (Colours::black.withAlpha (s.enabled ? 0.45f : 0.2f));
    g.fillRoundedRectangle (cap.translated (0.0f, 1.4f), 3.0f);
    fillVertical (g, cap, tokens::knobBodyTop.brighter (0.3f), tokens::knobBodyBottom, 3.0f);
    ring (g, cap.reduced (0.6f), tokens::knobRim.brighter (0.35f).withAlpha (0.85f), 2.6f, 1.0f);

    g.setColour (tokens::backgroundPrimary.withAlpha (s.enabled ? 0.6f : 0.3f));
    // Five grooves across the travel at -6, -3, 0, 3 and 6 px from the cap's centre, each pulled
    // back by half its 1 px width. The middle one is covered by the 1.5 px value line drawn after
    // the loop.
    for (int k = -2; k <= 2; ++k)
    {
        if (s.vertical)
            g.fillRect (cap.getX () + 4.0f, cap.getCentreY () + 3.0f * (float) k - 0.5f, cap.getWidth () - 8.0f, 1.0f);
        else
            g.fillRect (cap.getCentreX () + 3.0f * (float) k - 0.5f, cap.getY () + 4.0f, 1.0f, cap.getHeight () - 8.0f);
    }

    g.setColour (s.enabled ? s.track.brighter (0.3f) : tokens::textSecondary);
    if (s.vertical)
        g.fillRect (cap.getX () + 2.0f, cap.getCentreY () - 0.75f, cap.getWidth () - 4.0f, 1.5f);
    else
        g.fillRect (cap.getCentreX () - 0.75f, cap.getY () + 2.0f, 1.5f, cap.getHeight () - 4.0f);
}

void drawLcdSlider (juce::Graphics& g, const SliderLook& s)
{
    const auto b = s.bounds;
    const auto c = b.getCentre ();
    const auto accent = tokens::accentPrimary.withMultipliedAlpha (s.enabled ? 0.25f : 0.12f);
    // Two strips share the same ends: a 4 px rail in the background colour and a 2 px accent line
    // over its middle. The rail's ends, which `line` shares, bound the value fill and the cap.
    Rectangle<float> rail, line;
    if (s.vertical)
    {
        rail = {c.x - 2.0f, b.getY () + 6.0f, 4.0f, b.getHeight () - 12.0f};
        line = {c.x - 1.0f, b.getY () + 6.0f, 2.0f, b.getHeight () - 12.0f};
    }
    else
    {
        rail = {b.getX () + 6.0f, c.y - 2.0f, b.getWidth () - 12.0f, 4.0f};
        line = {b.getX () + 6.0f, c.y - 1.0f, b.getWidth () - 12.0f, 2.0f};
    }
    const float railStart = s.vertical ? rail.getY () : rail.getX ();
    const float railEnd = s.vertical ? rail.getBottom () : rail.getRight ();

    g.setColour (tokens::backgroundPrimary);
    g.fillRect (rail);
    g.setColour (accent);
    g.fillRect (line);

    g.setColour (s.track.withMultipliedAlpha (0.4f));
    // A 5 px translucent strip under a 2 px bright one, both centred on the accent line, gives the
    // value its glow.
    fillFromValue (g, s, railStart, railEnd, 0.0f, c.x - 2.5f, 5.0f, 0.0f);
    g.setColour (s.track.brighter (0.25f));
    fillFromValue (g, s, railStart, railEnd, 0.0f, c.x - 1.0f, 2.0f, 0.0f);

    const auto cap = placeCap (s, railStart, railEnd, 6.0f * s.scale, capBreadth (22.0f * s.scale, s));
    if (s.enabled)
    {
        // The halo reaches 2 px beyond the cap and goes down first, so that the solid cap leaves
        // just its rim visible. Both take the slider's track colour, which a declared type may
        // have replaced.
        g.setColour (s.track.withMultipliedAlpha (0.4f));
        g.fillRect (cap.expanded (2.0f));
        g.setColour (s.track.brighter (0.35f));
    }
    else
        g.setColour (tokens::textSecondary);
    g.fillRect (cap);
}

void drawSlimSlider (juce::Graphics& g, const SliderLook& s, const juce::Slider& slider)
{
    // Slim sliders look alike in each render style and have a thumb of fixed size, so `scale` is
    // not read. The groove follows the slider's own background colour, with a fixed grey where
    // that is fully transparent.
    auto groove = slider.findColour (juce::Slider::backgroundColourId);
    if (groove.isTransparent ())
        groove = Colour (0xff30353e);

    const auto b = s.bounds;
    const auto c = b.getCentre ();
    const auto track = s.track.brighter (0.05f);
    juce::Point<float> thumb;

    if (s.vertical)
    {
        const Rectangle<float> r (c.x - 1.5f, b.getY () + 4.0f, 3.0f, b.getHeight () - 8.0f);
        g.setColour (groove);
        g.fillRoundedRectangle (r, 1.5f);
        // The clamped value serves the fill and the thumb alike, so the fill always ends under the
        // thumb's centre. Half a pixel or less of fill is skipped.
        const float v = juce::jlimit (r.getY (), r.getBottom (), s.sliderPos);
        if (s.enabled && r.getBottom () - v > 0.5f)
        {
            g.setColour (track);
            g.fillRoundedRectangle (r.getX (), v, 3.0f, r.getBottom () - v, 1.5f);
        }
        thumb = {c.x, v};
    }
    else
    {
        const Rectangle<float> r (b.getX () + 6.0f, c.y - 1.5f, b.getWidth () - 12.0f, 3.0f);
        g.setColour (groove);
        g.fillRoundedRectangle (r, 1.5f);
        // Unlike fillFromValue, this painter fills a lying slider too, from the rail's left end to
        // the value.
        const float v = juce::jlimit (r.getX (), r.getRight (), s.sliderPos);
        if (s.enabled && v - r.getX () > 0.5f)
        {
            g.setColour (track);
            g.fillRoundedRectangle (r.getX (), r.getY (), v - r.getX (), 3.0f, 1.5f);
        }
        thumb = {v, c.y};
    }

    const auto circle = knobgeometry::circle (thumb, 6.5f);
    g.setColour (Colours::black.withAlpha (s.enabled ? 0.35f : 0.15f));
    g.fillEllipse (circle.translated (0.0f, 1.0f));
    // The thumb's shading runs over the circle's own height. A disabled thumb is half transparent,
    // so the groove shows through it.
    const auto top = s.enabled ? tokens::faderCapTop.brighter (0.15f) : tokens::faderCapTop.withMultipliedAlpha (0.5f);
    const auto bottom = s.enabled ? tokens::faderCapBottom : tokens::faderCapBottom.withMultipliedAlpha (0.5f);
    g.setGradientFill (juce::ColourGradient (top, thumb.x, circle.getY (), bottom, thumb.x, circle.getBottom (), false));
    g.fillEllipse (circle);
    g.setColour (s.track.withAlpha (s.enabled ? 0.9f : 0.4f));
    g.drawEllipse (circle.reduced (0.7f), 1.3f);
}

//==============================================================================
// Rotary knobs

using namespace knobgeometry;

// What the knob painters share. `R` is the outer edge of the value arc, and the bodies are sized
// inward from it. The angles are in radians; `origin` is where the value arc starts, which
// arcOrigin decides and which need not be `startAngle`. Of the painters that take this struct, the
// LCD one alone reads `startAngle` and `endAngle`, for its full track.
struct KnobLook
{
    juce::Point<float> centre;
    float R, angle, origin, startAngle, endAngle;
    bool enabled;
    Colour value;

    // A value within 0.01 radians (about 0.6 degrees) of the origin draws no arc, and neither does
    // a disabled knob.
    bool hasArc () const { return enabled && std::abs (angle - origin) > 0.01f; }
};

void drawModernKnob (juce::Graphics& g, const KnobLook& k)
{
    // `ra` is the arc's centre line, half a thickness inside R, so the arc's outer edge touches R
    // exactly. For R = 30: t = 3.6, ra = 28.2 and rb = 22.08, which leaves 4.32 px between the
    // arc's inner edge at 26.4 and the body.
    const float t = juce::jmax (2.5f, 0.12f * k.R);
    const float ra = k.R - t * 0.5f;
    const float rb = juce::jmax (3.0f, ra - 1.7f * t);
    const auto c = k.centre;

    if (k.hasArc ())
    {
        // The glow is 2.2 times as thick on the same centre line and so reaches 0.6 t beyond R,
        // about 2.2 px for R = 30. It goes under the solid arc.
        g.setColour (k.value.withMultipliedAlpha (0.35f));
        strokeArc (g, c, ra, k.origin, k.angle, 2.2f * t, PathStrokeType::curved, PathStrokeType::rounded);
        g.setColour (k.value.brighter (0.06f));
        strokeArc (g, c, ra, k.origin, k.angle, t, PathStrokeType::curved, PathStrokeType::rounded);
    }

    const auto body = circle (c, rb);
    g.setColour (Colours::black.withAlpha (k.enabled ? 0.45f : 0.22f));
    g.fillEllipse (circle (c, rb + 1.0f).translated (0.0f, 0.08f * k.R));
    g.setGradientFill (juce::ColourGradient (tokens::knobBodyTop.brighter (0.18f), c.x, body.getY (),
                                             tokens::knobBodyTop.darker (0.34f), c.x, body.getBottom (), false));
    g.fillEllipse (body);

    if (k.enabled)
    {
        // The last argument makes this gradient radial. White at 0.11 sits 0.65 rb above the
        // knob's centre and fades to nothing at a distance of 1.05 rb, which gives the top a soft
        // shine. Disabled knobs go without it.
        g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (0.11f), c.x, body.getY () + 0.35f * rb,
                                                 Colours::white.withAlpha (0.0f), c.x, c.y + 0.4f * rb, true));
        g.fillEllipse (body.translated (0.0f, -0.3f * rb));
    }

    g.setColour (tokens::knobRim.darker (0.3f));
    g.drawEllipse (body, 1.4f);
    g.setColour (Colours::white.withAlpha (k.enabled ? 0.22f : 0.06f));
    // A light ring 0.9 px smaller in radius than the rim and raised by 0.8 px, so that it nearly
    // touches the rim at the top and draws away from it at the bottom, like an edge lit from
    // above.
    g.drawEllipse (body.getX () + 0.9f, body.getY () + 0.1f, 2.0f * rb - 1.8f, 2.0f * rb - 1.8f, 1.2f);

    g.setColour (k.enabled ? Colours::white.withAlpha (0.9f) : tokens::textSecondary.withAlpha (0.5f));
    // The pointer runs from near the centre to short of the rim, with its thickness growing with
    // the body but never under 1.6 px, so that it stays visible on small knobs.
    line (g, c, k.angle, 0.16f * rb, 0.82f * rb, juce::jmax (1.6f, 0.11f * rb));
}

void drawRetroKnob (juce::Graphics& g, const KnobLook& k)
{
    const float t = juce::jmax (2.5f, 0.12f * k.R);
    const float ra = k.R - t * 0.5f;
    const float rb = juce::jmax (4.0f, ra - 1.9f * t);
    const auto face = tokens::knobBodyTop.brighter (0.1f);
    const auto c = k.centre;

    if (k.hasArc ())
    {
        g.setColour (k.value);
        strokeArc (g, c, ra, k.origin, k.angle, t, PathStrokeType::mitered, PathStrokeType::butt);
    }

    const auto body = circle (c, rb);
    // The bevel is made of three discs, and their order matters: a dark one shifted 1.3 px down
    // and right, a light one shifted as far up and left, then the face in the middle. What remains
    // visible of the first two are the crescents at the edge.
    g.setColour (face.darker (0.6f));
    g.fillEllipse (body.translated (1.3f, 1.3f));
    g.setColour (face.brighter (0.85f));
    g.fillEllipse (body.translated (-1.3f, -1.3f));
    g.setColour (k.enabled ? face : face.withMultipliedAlpha (0.5f));
    g.fillEllipse (body);
    g.setColour (face.darker (0.35f));
    g.drawEllipse (body, 1.0f);

    g.setColour (k.enabled ? Colours::black.withAlpha (0.75f) : tokens::textSecondary.withAlpha (0.5f));
    line (g, c, k.angle, 0.1f * rb, 0.86f * rb, juce::jmax (2.0f, 0.14f * rb));
}

void drawFlatKnob (juce::Graphics& g, float radius, juce::Point<float> centre, float angle, bool enabled, Colour value,
                   float startAngle, float endAngle, juce::Slider& slider)
{
    const float t = juce::jmax (2.0f, 0.1f * radius);
    const float ra = radius - t * 0.5f;
    const float rf = juce::jmax (3.0f, ra - 1.4f * t);
    // Worked out anew from the same slider and angles that drawRotarySlider uses for KnobLook,
    // since this painter gets loose values instead of the struct.
    const float origin = arcOrigin (slider, startAngle, endAngle);

    g.setColour (tokens::backgroundPanelActive);
    g.fillEllipse (circle (centre, rf));
    g.setColour (enabled ? tokens::borderSubtle : tokens::borderSubtle.withAlpha (0.5f));
    g.drawEllipse (circle (centre, rf), 1.0f);

    // The faint track covers the whole sweep and is drawn in the disabled state too. The value arc
    // has the same radius and thickness, so it hides the track where it lies.
    g.setColour (tokens::borderSubtle.withAlpha (enabled ? 0.5f : 0.25f));
    strokeArc (g, centre, ra, startAngle, endAngle, t, PathStrokeType::curved, PathStrokeType::butt);

    // The same test as KnobLook::hasArc; keep the two alike so that the styles agree on when an
    // arc appears.
    if (enabled && std::abs (angle - origin) > 0.01f)
    {
        g.setColour (value);
        strokeArc (g, centre, ra, origin, angle, t, PathStrokeType::curved, PathStrokeType::butt);
    }

    g.setColour (enabled ? value : tokens::textSecondary.withAlpha (0.5f));
    line (g, centre, angle, 0.2f * rf, 0.92f * rf, juce::jmax (1.5f, 0.6f * t));
}

void drawConsoleKnob (juce::Graphics& g, const KnobLook& k)
{
    // From outside in: arc, skirt (`rk`), cap (`rc`). For R = 30: t = 3.3, ra = 28.35, rk = 24.06
    // and rc = 19.73. The skirt's visible rim is 0.18 rk wide, but at least 2.5 px while the floor
    // of 3 on `rc` does not take over.
    const float t = juce::jmax (2.5f, 0.11f * k.R);
    const float ra = k.R - t * 0.5f;
    const float rk = juce::jmax (5.0f, ra - 1.3f * t);
    const float rc = juce::jmax (3.0f, rk - juce::jmax (2.5f, 0.18f * rk));
    const auto c = k.centre;

    if (k.hasArc ())
    {
        g.setColour (k.value.withMultipliedAlpha (0.3f));
        strokeArc (g, c, ra, k.origin, k.angle, 1.9f * t, PathStrokeType::curved, PathStrokeType::rounded);
        g.setColour (k.value);
        strokeArc (g, c, ra, k.origin, k.angle, t, PathStrokeType::curved, PathStrokeType::rounded);
    }

    g.setColour (Colours::black.withAlpha (k.enabled ? 0.5f : 0.25f));
    g.fillEllipse (circle (c, rk + 1.0f).translated (0.0f, 0.08f * k.R));

    const auto skirt = circle (c, rk);
    g.setGradientFill (juce::ColourGradient (tokens::knobRim.brighter (0.35f), c.x, skirt.getY (), tokens::knobRim.darker (0.45f),
                                             c.x, skirt.getBottom (), false));
    g.fillEllipse (skirt);

    g.setColour (tokens::backgroundPrimary.withAlpha (k.enabled ? 0.55f : 0.3f));
    // 24 ticks, one per 15 degrees, from 0.84 to 0.99 of the skirt's radius. For R = 30 they start
    // at 20.2, just outside the cap at 19.7, so the cap drawn next does not cover them. They do
    // not turn with the value.
    for (int i = 0; i < 24; ++i)
        line (g, c, juce::MathConstants<float>::twoPi * (float) i / 24.0f, 0.84f * rk, 0.99f * rk, 1.0f);

    const auto cap = circle (c, rc);
    g.setGradientFill (juce::ColourGradient (tokens::knobBodyTop.darker (0.05f), c.x, cap.getY (), tokens::knobBodyBottom, c.x,
                                             cap.getBottom (), false));
    g.fillEllipse (cap);
    if (k.enabled)
    {
        g.setColour (Colours::white.withAlpha (0.08f));
        // A light disc of radius 0.7 rc, centred 0.22 rc above the cap's centre. Its top lies at
        // 0.92 rc, so it stays within the cap.
        g.fillEllipse (cap.getX () + 0.3f * rc, cap.getY () + 0.08f * rc, 1.4f * rc, 1.4f * rc);
    }
    g.setColour (tokens::knobRim.darker (0.3f));
    g.drawEllipse (cap, 1.2f);

    g.setColour (k.enabled ? Colours::white.withAlpha (0.92f) : tokens::textSecondary.withAlpha (0.5f));
    line (g, c, k.angle, 0.18f * rc, 0.9f * rc, juce::jmax (2.0f, 0.13f * rc));
}

void drawLcdKnob (juce::Graphics& g, const KnobLook& k)
{
    // The ring, the track and the pointer use the theme's accent. The colour chosen for the knob's
    // type or slider shows in the value arc alone.
    const auto accent = tokens::accentPrimary.withMultipliedAlpha (k.enabled ? 1.0f : 0.4f);
    const float t = juce::jmax (1.5f, 0.09f * k.R);
    const float ra = k.R - t * 0.5f;
    const float rf = juce::jmax (3.0f, ra - 1.7f * t);
    const auto c = k.centre;

    g.setColour (tokens::backgroundPrimary);
    g.fillEllipse (circle (c, rf));
    g.setColour (accent.withMultipliedAlpha (0.4f));
    g.drawEllipse (circle (c, rf), 1.0f);

    g.setColour (accent.withMultipliedAlpha (0.15f));
    strokeArc (g, c, ra, k.startAngle, k.endAngle, t, PathStrokeType::curved, PathStrokeType::butt);

    if (k.hasArc ())
    {
        g.setColour (k.value.withMultipliedAlpha (0.35f));
        strokeArc (g, c, ra, k.origin, k.angle, 2.4f * t, PathStrokeType::curved, PathStrokeType::rounded);
        g.setColour (k.value.brighter (0.25f));
        strokeArc (g, c, ra, k.origin, k.angle, t, PathStrokeType::curved, PathStrokeType::rounded);
    }

    const float thickness = juce::jmax (1.4f, 0.7f * t);
    if (k.enabled)
    {
        // The pointer's glow, at 2 t, goes under the sharp line drawn last. Both branches leave a
        // colour set for that line.
        g.setColour (accent.withMultipliedAlpha (0.35f));
        line (g, c, k.angle, 0.15f * rf, 0.95f * rf, 2.0f * t);
        g.setColour (accent.brighter (0.4f));
    }
    else
        g.setColour (tokens::textSecondary.withAlpha (0.5f));
    line (g, c, k.angle, 0.15f * rf, 0.95f * rf, thickness);
}

//==============================================================================
// Title bar

/** A title-bar button; kind as the framework numbers them (1 minimise, 2 maximise, 4 close). */
class ZelTitleBarButton : public juce::Button
{
public:
    // A kind other than 1 or 2 is named and drawn as the close button; paintButton's isClose
    // follows the same rule.
    explicit ZelTitleBarButton (int buttonKind)
        : juce::Button (buttonKind == 1   ? "minimise"
                        : buttonKind == 2 ? "maximise"
                                          : "close"),
          kind (buttonKind)
    {
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto b = getLocalBounds ().toFloat ();
        const auto c = b.getCentre ();
        const bool isClose = kind != 1 && kind != 2;
        Colour glyph = tokens::textSecondary;

        if (highlighted || down)
        {
            // The hover face is narrower than the button by 3 px on each side and lower by 5 px at
            // top and bottom. jmax stops at an empty face for a button smaller than that.
            const Rectangle<float> face (b.getX () + 3.0f, b.getY () + 5.0f, juce::jmax (0.0f, b.getWidth () - 6.0f),
                                         juce::jmax (0.0f, b.getHeight () - 10.0f));
            if (isClose)
                g.setColour (down ? tokens::accentDanger.darker (0.2f) : tokens::accentDanger);
            else
                g.setColour (tokens::textPrimary.withAlpha (down ? 0.24f : 0.14f));
            g.fillRoundedRectangle (face, 4.0f);
            glyph = isClose ? Colours::white : tokens::textPrimary;
        }

        // The glyphs share a box of 9 px around the centre. The minimise bar sits at its foot: 3.1
        // + 1.4 = 4.5 px below the centre, level with the lower edge of the other two.
        g.setColour (glyph);
        if (kind == 1)
            g.fillRect (c.x - 4.5f, c.y + 3.1f, 9.0f, 1.4f);
        else if (kind == 2)
            g.drawRoundedRectangle (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f, 1.0f, 1.4f);
        else
        {
            g.drawLine (c.x - 4.5f, c.y - 4.5f, c.x + 4.5f, c.y + 4.5f, 1.4f);
            g.drawLine (c.x - 4.5f, c.y + 4.5f, c.x + 4.5f, c.y - 4.5f, 1.4f);
        }
    }

private:
    const int kind;
};

// Naming the typeface makes getTypefaceForFont answer with the shaped one. `plain` below works the
// same way without the bold flag.
juce::Font bold (float height)
{
    return juce::Font (ZelLookAndFeel::typefaceName, height, juce::Font::bold);
}

juce::Font plain (float height)
{
    return juce::Font (ZelLookAndFeel::typefaceName, height, juce::Font::plain);
}
/** The colour a text button's face shows behind its text in the current style. */
Colour buttonFace (juce::Button& button, int style)
{
    // Has to follow the button painters, since readableOnButton judges the text by this colour. It
    // is the resting face: fading and hovering are left out, and a gradient is reduced to one
    // shade. Style 4 alone looks at whether the button is held down. A transparent result means
    // that the text lies on the panel.
    const bool on = button.getToggleState ();
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);
    const auto offColour = button.findColour (juce::TextButton::buttonColourId);
    switch (style)
    {
        case 1:
            return on ? onColour : tokens::knobBodyTop.brighter (0.1f);
        case 3:
            return on ? onColour.brighter (0.1f) : offColour.brighter (0.06f);
        case 4:
            return on ? onColour : (button.isDown () ? tokens::backgroundPanelActive : tokens::backgroundPrimary);
        default:
            return on ? onColour : offColour;
    }
}

double relativeLuminance (Colour c)
{
    // Turns the stored channel values into linear light before weighting them, as WCAG defines it:
    // black gives 0, white 1, and a middle grey of 128 about 0.22. Alpha is not read, so a
    // translucent colour has to be laid over its background first.
    const auto linear = [] (juce::uint8 channel)
    {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed ()) + 0.7152 * linear (c.getGreen ()) + 0.0722 * linear (c.getBlue ());
}
} // namespace

//==============================================================================
ZelLookAndFeel::ZelLookAndFeel ()
{
    // The base class uses this name for fonts that ask for the default sans serif, and the
    // override below catches those fonts as well as ones naming the typeface.
    setDefaultSansSerifTypefaceName (typefaceName);
    refreshColours ();
}

juce::Typeface::Ptr ZelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName ();
    // Both spellings are needed: a font may carry the framework's placeholder for the default sans
    // serif or the real name, as those from `bold` and `plain` do. Other names go to the
    // framework. Only bold or not bold is passed on.
    if (name == juce::Font::getDefaultSansSerifFontName () || name == typefaceName)
        return ShapedTypeface::forStyle (font.isBold ());
    return LookAndFeel_V4::getTypefaceForFont (font);
}

void ZelLookAndFeel::refreshColours ()
{
    using namespace juce;
    // The colour table keeps copies. After a token changes, painters that read it directly show it
    // at their next paint, but widgets that use findColour keep the old colour until this runs
    // again. A component with a colour set on itself keeps that one.
    const auto accent = tokens::accentPrimary;

    setColour (ResizableWindow::backgroundColourId, tokens::backgroundPrimary);
    setColour (DocumentWindow::textColourId, tokens::textPrimary);
    setColour (Label::textColourId, tokens::textPrimary);
    setColour (TextButton::buttonColourId, tokens::buttonIdle);
    setColour (TextButton::buttonOnColourId, accent);
    setColour (TextButton::textColourOffId, tokens::textPrimary);
    // Lit buttons carry the accent, so their text starts from the background colour.
    // readableOnButton replaces it at paint time where it does not read.
    setColour (TextButton::textColourOnId, tokens::backgroundPrimary);
    setColour (Slider::rotarySliderFillColourId, accent);
    setColour (Slider::rotarySliderOutlineColourId, tokens::borderSubtle);
    setColour (Slider::trackColourId, accent);
    setColour (Slider::backgroundColourId, tokens::borderSubtle);
    setColour (Slider::thumbColourId, tokens::textPrimary);
    setColour (Slider::textBoxTextColourId, tokens::textPrimary);
    setColour (Slider::textBoxOutlineColourId, Colours::transparentBlack);
    setColour (ComboBox::backgroundColourId, tokens::insetBox);
    setColour (ComboBox::textColourId, tokens::textPrimary);
    setColour (ComboBox::outlineColourId, tokens::borderSubtle);
    setColour (ComboBox::arrowColourId, tokens::textSecondary);
    setColour (PopupMenu::backgroundColourId, tokens::backgroundPanelActive);
    setColour (PopupMenu::textColourId, tokens::textPrimary);
    // Translucent, so that the highlighted row keeps the menu's background showing through and its
    // text can stay textPrimary.
    setColour (PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.25f));
    setColour (PopupMenu::highlightedTextColourId, tokens::textPrimary);
    setColour (TreeView::backgroundColourId, tokens::backgroundPanel);
    setColour (TreeView::selectedItemBackgroundColourId, accent.withAlpha (0.22f));
    setColour (DirectoryContentsDisplayComponent::textColourId, tokens::textPrimary);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, accent.withAlpha (0.22f));
    setColour (DirectoryContentsDisplayComponent::highlightedTextColourId, tokens::textPrimary);
    setColour (ScrollBar::thumbColourId, tokens::borderSubtle.brighter (0.4f));
    setColour (ListBox::backgroundColourId, tokens::backgroundPanel);
    setColour (TextEditor::backgroundColourId, tokens::backgroundPanelActive);
    setColour (TextEditor::textColourId, tokens::textPrimary);
    setColour (TextEditor::outlineColourId, tokens::borderSubtle);
    setColour (TabbedComponent::backgroundColourId, tokens::backgroundPrimary);
    setColour (TabbedComponent::outlineColourId, tokens::borderSubtle);
    setColour (TabbedButtonBar::tabOutlineColourId, tokens::borderSubtle);
    setColour (TabbedButtonBar::tabTextColourId, tokens::textSecondary);
    setColour (TabbedButtonBar::frontTextColourId, tokens::textPrimary);
    setColour (TableHeaderComponent::backgroundColourId, tokens::backgroundPanelActive);
    setColour (TableHeaderComponent::textColourId, tokens::textSecondary);
    setColour (TableHeaderComponent::outlineColourId, tokens::borderSubtle);
    setColour (TableHeaderComponent::highlightColourId, accent.withAlpha (0.2f));
    setColour (CaretComponent::caretColourId, accent);
    setColour (AlertWindow::backgroundColourId, tokens::backgroundPanel);
    setColour (AlertWindow::textColourId, tokens::textPrimary);
    setColour (AlertWindow::outlineColourId, tokens::borderSubtle);
    // White in the framework's dark scheme, which a light design cannot show.
    setColour (ToggleButton::textColourId, tokens::textPrimary);
    setColour (ToggleButton::tickColourId, tokens::textPrimary);
    setColour (GroupComponent::textColourId, tokens::textPrimary);
    setColour (GroupComponent::outlineColourId, tokens::borderSubtle);
}

double ZelLookAndFeel::contrastRatio (juce::Colour a, juce::Colour b)
{
    // The order of the two colours does not matter, as the lighter always goes on top. Equal
    // colours give 1, black and white 1.05 / 0.05 = 21.
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour ZelLookAndFeel::readableOn (juce::Colour wanted, juce::Colour background)
{
    // The test uses the colour as it will look on the background, but `wanted` itself is returned,
    // alpha included. Below 3.0 the answer is whichever of the two theme colours contrasts more;
    // that one is not tested against 3.0 again.
    const auto shown = background.overlaidWith (wanted);
    if (contrastRatio (shown, background) >= 3.0)
        return wanted;
    return contrastRatio (tokens::textPrimary, background) >= contrastRatio (tokens::backgroundPrimary, background)
               ? tokens::textPrimary
               : tokens::backgroundPrimary;
}

juce::Colour ZelLookAndFeel::readableShadeOn (juce::Colour wanted, juce::Colour background)
{
    const auto shown = background.overlaidWith (wanted);
    if (contrastRatio (shown, background) >= 3.0)
        return wanted;
    // Moves away from the background in steps of a tenth and keeps something of the hue until the
    // last step, which is pure black or white. A grey of 170 on white has a ratio of about 2.1;
    // the first step (153) reaches 2.85, the second (136) about 3.5 and is returned. The shade
    // starts from `shown`, so `wanted`'s own transparency is already mixed in.
    const auto towards = background.getPerceivedBrightness () > 0.5f ? juce::Colours::black : juce::Colours::white;
    for (int step = 1; step <= 10; ++step)
    {
        const auto shade = shown.interpolatedWith (towards, 0.1f * (float) step);
        if (contrastRatio (shade, background) >= 3.0)
            return shade;
    }
    // Reached when no step gives 3.0, pure black or white included.
    return readableOn (wanted, background);
}

juce::Colour ZelLookAndFeel::readableShadeOnBoth (juce::Colour wanted, juce::Colour first, juce::Colour second)
{
    const auto reads = [&] (juce::Colour c)
    { return contrastRatio (first.overlaidWith (c), first) >= 3.0 && contrastRatio (second.overlaidWith (c), second) >= 3.0; };
    // Fits the colour to `first`, then the result to `second`. The second move can spoil the
    // first, which is why the outcome is tested on both before it is returned.
    const auto shade = readableShadeOn (readableShadeOn (wanted, first), second);
    if (reads (shade))
        return shade;
    // The two lie on either side of the shade found for one of them: the nearest shade that
    // reads on both lies beyond the darker or the lighter of them.
    const auto opaque = first.overlaidWith (wanted);
    // Black is tried through its ten steps before white, so where both directions have an answer
    // the darker one is returned.
    for (const auto towards : {juce::Colours::black, juce::Colours::white})
        for (int step = 1; step <= 10; ++step)
            if (const auto c = opaque.interpolatedWith (towards, 0.1f * (float) step); reads (c))
                return c;
    // No step reads on both: the shade fitted last, to `second`, is kept.
    return shade;
}

juce::Colour ZelLookAndFeel::greyedOn (juce::Colour readable, juce::Colour background)
{
    // Fades as far as 0.45 of the colour's alpha and takes back 0.05 at a time until the ratio is
    // 3.0. White on black passes at once: it becomes a grey of about 115 with a ratio of 4.4. If
    // no step passes, the colour comes back unfaded, so that a disabled text stays legible rather
    // than looking disabled.
    for (float alpha = 0.45f; alpha < 1.0f; alpha += 0.05f)
        if (contrastRatio (background.overlaidWith (readable.withMultipliedAlpha (alpha)), background) >= 3.0)
            return readable.withMultipliedAlpha (alpha);
    return readable;
}

juce::Colour ZelLookAndFeel::faintOn (juce::Colour wanted, juce::Colour background)
{
    const auto shown = background.overlaidWith (wanted);
    // The reverse of the readable functions: it looks for a ratio of at most 1.6. Step 0 lets a
    // colour that is faint already through. White on black still has 1.66 after eight steps (grey
    // 51) and settles at the ninth, near 26 with a ratio of 1.2. The result has the transparency
    // mixed in; if no step is faint enough, the background itself is returned.
    for (int step = 0; step < 10; ++step)
    {
        const auto faded = shown.interpolatedWith (background, 0.1f * (float) step);
        if (contrastRatio (faded, background) <= 1.6)
            return faded;
    }
    return background;
}

juce::Colour ZelLookAndFeel::hintColour ()
{
    // Tested against backgroundPanelActive, the background that refreshColours gives to text
    // editors.
    return readableOn (tokens::textSecondary, tokens::backgroundPanelActive);
}

void ZelLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                               bool isOpen, bool isMouseOver)
{
    juce::Path p;
    // Drawn in a unit square and scaled afterwards. Open gives the corners (0,0), (1,0), (0.5,1),
    // pointing down; closed gives (0,0), (1,0.5), (0,1), pointing right. The `true` in the
    // transform below keeps its proportions.
    p.addTriangle (0.0f, 0.0f, 1.0f, isOpen ? 0.0f : 0.5f, isOpen ? 0.5f : 0.0f, 1.0f);
    g.setColour (readableOn (isMouseOver ? tokens::textPrimary : tokens::textSecondary, backgroundColour));
    g.fillPath (p, p.getTransformToScaleToFit (area.reduced (2, area.getHeight() / 4), true));
}

void ZelLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // The framework's half-transparent text, unless that does not read on the box.
    const auto background = tokens::backgroundPrimary.overlaidWith (box.findColour (juce::ComboBox::backgroundColourId));
    // The box's colour may be translucent, so it was laid over the window background first.
    // readableOn then judges the half-transparent text as it will appear there.
    g.setColour (readableOn (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f), background));
    const auto font = label.getLookAndFeel ().getLabelFont (label);
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds ());
    // As many lines as fit whole, but at least one: an area 30 px high with a font of 13 allows
    // two.
    g.drawFittedText (box.getTextWhenNothingSelected (), area, label.getJustificationType (),
                      juce::jmax (1, (int) ((float) area.getHeight () / font.getHeight ())), label.getMinimumHorizontalScale ());
}

//==============================================================================
void ZelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                           bool down)
{
    // The colour the framework passes in is ignored; the colours are looked up on the button here.
    // Retro and LCD painters get the lit colour alone, because their unlit faces come from the
    // tokens.
    const auto bounds = button.getLocalBounds ().toFloat ();
    const bool on = button.getToggleState (), enabled = button.isEnabled ();
    const auto offColour = button.findColour (juce::TextButton::buttonColourId);
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    switch (currentStyle ())
    {
        case 1:
            drawRetroButton (g, bounds, onColour, on, enabled, highlighted, down);
            break;
        case 2:
        case 5:
            drawFlatButton (g, button, highlighted, down);
            break;
        case 3:
            drawConsoleButton (g, bounds, on ? onColour : offColour, on, enabled, highlighted, down);
            break;
        case 4:
            drawLcdButton (g, bounds, onColour, on, enabled, highlighted, down);
            break;
        default:
            drawModernButton (g, bounds, on ? onColour : offColour, on, enabled, highlighted, down);
            break;
    }
}

juce::Font ZelLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Height less 6, held between 8 and 12: a button of 16 gets 10, one of 30 gets 12.
    return bold (juce::jlimit (8.0f, 12.0f, (float) buttonHeight - 6.0f));
}

juce::Colour ZelLookAndFeel::readableOnButton (juce::Button& button, juce::Colour wanted, juce::Colour overlay)
{
    // Works in layers: the face over the window background, then `overlay` over that, gives what
    // lies behind the text. The wanted colour is corrected against this, then against the lit
    // upper part, and faded last if the button is disabled. Fading last matters, because greyedOn
    // needs a readable colour to start from.
    auto colour = wanted;
    // A style whose face is not the button's colour (the retro bevel, the dark LCD face) keeps
    // the text readable on what it really draws.
    const int style = currentStyle ();
    const auto face = buttonFace (button, style);
    // Kept for greyedOn at the end. It stays the panel's colour when the face is transparent and
    // becomes the composed face otherwise.
    auto behind = tokens::backgroundPanel;
    if (!face.isTransparent ())
    {
        auto shown = tokens::backgroundPrimary.overlaidWith (face);
        if (!overlay.isTransparent ())
            shown = shown.overlaidWith (overlay);
        behind = shown;
        colour = readableOn (colour, shown);
        // The modern and console faces are lit towards the top (their sheen), where the
        // upper half of the text lies: a coloured text keeps its hue in a shade that reads there too.
        if ((style == 0 || style == 3) && !button.getToggleState ())
        {
            // The shade found for the lit part is used only if it still reads on the face's basic
            // shade; otherwise the colour found for that shade stays.
            const auto lit = readableShadeOn (colour, shown.brighter (style == 3 ? 0.28f : 0.14f));
            if (contrastRatio (shown.overlaidWith (lit), shown) >= 3.0)
                colour = lit;
        }
    }
    else
    {
        // No face of its own: the text lies on the panel's face.
        colour = PanelFace::readableOn (colour);
    }
    return button.isEnabled () ? colour : greyedOn (colour, behind);
}

void ZelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight ()));
    g.setColour (readableOnButton (
        button, button.findColour (button.getToggleState () ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)));

    // Style 5 shares its painters with style 2; its text gets 1 px more on each side. One line is
    // drawn, squeezed to no less than 0.65 of its width before it is cut.
    const int side = currentStyle () == 5 ? 1 : 2;
    auto area = button.getLocalBounds ();
    area = {area.getX () + side, area.getY () + 1, juce::jmax (0, area.getWidth () - 2 * side),
            juce::jmax (0, area.getHeight () - 2)};
    g.drawFittedText (button.getButtonText (), area, juce::Justification::centred, 1, 0.65f);
}

void ZelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (!editor.isEnabled ())
        return;
    // `true` counts the focus of child components as well. A read-only editor keeps the plain
    // outline, since typing does not go into it.
    const bool focused = editor.hasKeyboardFocus (true) && !editor.isReadOnly ();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font ZelLookAndFeel::getPopupMenuFont ()
{
    return plain (18.0f);
}

void ZelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Inset by half a pixel for the styles with a 1 px outline. Style 1 uses the whole area
    // instead, because its bevel is laid from the edge inward.
    const Rectangle<float> b (0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f));
    const bool enabled = box.isEnabled ();
    const float r = 0.6f * tokens::cornerRadius;
    const auto arrow = enabled ? tokens::textSecondary : tokens::textSecondary.withAlpha (0.4f);

    switch (currentStyle ())
    {
        case 1:
        {
            const Rectangle<float> whole (0.0f, 0.0f, (float) width, (float) height);
            g.setColour (tokens::insetBox);
            g.fillRect (whole);
            drawRetroBevel (g, whole, tokens::insetBox, false);

            const auto face = tokens::knobBodyTop.brighter (0.1f);
            // In a box 100 wide the arrow button spans 83 to 99, which leaves 1 px of the sunken
            // frame around it. The triangle's centre below is the middle of that span, 91.
            const Rectangle<float> button ((float) width - 17.0f, 1.0f, 16.0f, (float) height - 2.0f);
            g.setColour (face);
            g.fillRect (button);
            drawRetroBevel (g, button, face, true);

            const float cx = (float) width - 9.0f, cy = ((float) height - 2.0f) * 0.5f + 1.0f;
            juce::Path triangle;
            triangle.addTriangle (cx - 3.0f, cy - 2.0f, cx + 3.0f, cy - 2.0f, cx, cy + 2.5f);
            g.setColour (enabled ? tokens::textPrimary : tokens::textSecondary);
            g.fillPath (triangle);
            break;
        }
        case 2:
        case 5:
            drawFlatCombo (g, width, height, box);
            break;
        case 3:
        {
            fillVertical (g, b, tokens::insetBox.darker (0.15f), tokens::insetBox.brighter (0.05f), r);
            // The dark line lies 0.6 px inside the rim drawn after it, so the box looks recessed;
            // the rim goes on top.
            ring (g, {1.1f, 1.1f, juce::jmax (0.0f, b.getWidth () - 1.2f), juce::jmax (0.0f, b.getHeight () - 1.2f)},
                  Colours::black.withAlpha (0.45f), r, 1.0f);
            ring (g, b, tokens::knobRim.withAlpha (0.5f), r, 1.0f);
            drawChevron (g, b, 1.6f, arrow);
            break;
        }
        case 4:
        {
            g.setColour (enabled ? tokens::backgroundPrimary : tokens::backgroundPrimary.withMultipliedAlpha (0.6f));
            g.fillRoundedRectangle (b, 2.0f);
            ring (g, b, tokens::accentPrimary.withMultipliedAlpha (enabled ? 0.45f : 0.2f), 2.0f, 1.0f);
            drawChevron (g, b, 1.5f,
                         enabled ? tokens::accentPrimary.brighter (0.2f) : tokens::accentPrimary.withMultipliedAlpha (0.3f));
            break;
        }
        default:
        {
            g.setColour (enabled ? tokens::insetBox : tokens::insetBox.withMultipliedAlpha (0.6f));
            g.fillRoundedRectangle (b, r);
            ring (g, b, tokens::borderSubtle, r, 1.0f);
            drawChevron (g, b, 1.6f, arrow);
            break;
        }
    }
}

juce::Font ZelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plain (13.0f);
}

juce::PopupMenu::Options ZelLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The chosen item is both scrolled into view and selected when the list opens. The list is at
    // least as wide as the box and stays in one column. Rows are 26 px high or the label's height
    // plus 6 if that is more: a label of 24 gives 30.
    return juce::PopupMenu::Options ()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId ())
        .withInitiallySelectedItem (box.getSelectedId ())
        .withMinimumWidth (box.getWidth ())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jmax (26, label.getHeight () + 6));
}

juce::Font ZelLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont ();
}

void ZelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // As the framework draws a label, but a text of one line that the framework would cut is
    // shortened first, so that a right-to-left title keeps its beginning.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled () ? 1.0f : 0.5f;
    // While the label is being edited its text is left out here, as the editor shows it.
    if (! label.isBeingEdited ())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds ());
        // A label too low for even one line of its font still counts as one and takes the branch
        // below.
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight () / font.getHeight ()));
        auto text = label.getText ();
        if (lines == 1 && ! text.containsAnyOf ("\r\n"))
        {
            // One line is drawn as it is, spaces at either end included (the framework's fitting
            // drops them): as wide as the label allows, then squeezed, then shortened.
            const auto squeeze = label.getMinimumHorizontalScale () > 0.0f ? label.getMinimumHorizontalScale ()
                                                                             : juce::Font::getDefaultMinimumHorizontalScaleFactor ();
            // Text may be up to room / squeeze wide before squeezing, as that is what fits once
            // squeezed. With room 100 and squeeze 0.7 the limit is about 143: a text of 120 is
            // drawn whole with its font scaled by 100 / 120, one of 200 goes to fitToWidth to be
            // shortened first.
            const auto room = (float) area.getWidth ();
            text = ShapedTypeface::fitToWidth (text, font, room / squeeze);
            // Measured after the shortening, since the squeeze has to suit the text that is really
            // drawn.
            const auto width = font.getStringWidthFloat (text);
            if (width <= room / squeeze)
            {
                if (width > room)
                    g.setFont (font.withHorizontalScale (font.getHorizontalScale () * room / width));
                g.drawText (text, area, label.getJustificationType (), false);
            }
            else
            {
                // The text is still too wide for the greatest squeeze, so the framework fits it.
                g.drawFittedText (text, area, label.getJustificationType (), 1, squeeze);
            }
        }
        else
        {
            g.drawFittedText (text, area, label.getJustificationType (), lines, label.getMinimumHorizontalScale ());
        }
        // Sets the colour for the outline drawn at the end, after the text has used the context's
        // colour.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled ())
        g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (label.getLocalBounds ());
}

//==============================================================================
int ZelLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // LookAndFeel_V4's slider layout takes this radius off both ends of an upright slider, and the
    // rest is the value's travel. At 100 px high in the default style at size 1 the radius is 10
    // and the value runs from 10 to 90.
    if (indentsLikeTempoFader (slider))
        return tempoFaderIndent (currentStyle (), faderScale (2));
    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

void ZelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A style other than LinearVertical is painted as a lying slider. The minimum and maximum
    // positions the framework passes are not used.
    const bool vertical = style == juce::Slider::LinearVertical;
    auto bounds = Rectangle<int> (x, y, width, height).toFloat ();
    // The framework hands over the value's span; the tempo fader draws its rail over its whole
    // length around it.
    if (indentsLikeTempoFader (slider))
    {
        // Gives back what the layout took off: a travel of 10 to 90 becomes bounds of 0 to 100
        // and, in the default style, a rail of 2 to 98. `sliderPos` stays as it is, so the cap of
        // 15 starts at 2.5 at the top and ends at 97.5 at the bottom.
        const auto indent = (float) getSliderThumbRadius (slider);
        bounds = bounds.expanded (0.0f, indent);
    }
    SliderLook s{bounds, vertical, slider.isEnabled (), slider.findColour (juce::Slider::trackColourId), 1.0f, sliderPos};

    const int type = faderType (slider);
    if (type >= 0)
    {
        s.scale = faderScale (type);
        const auto colour = faderknobopts::defs[(size_t) type].colour.load ();
        // A colour counts as set when its alpha byte is not zero: 0xff112233 replaces the slider's
        // colour, 0x00112233 leaves it.
        if (colour > 0xffffffu)
            s.track = Colour (colour).withMultipliedAlpha (s.enabled ? 1.0f : 0.35f);
    }

    // Tested after the type's colour is applied, so a slim slider keeps that colour, and before
    // the style, which it ignores.
    if (isSlim (slider))
    {
        drawSlimSlider (g, s, slider);
        return;
    }

    switch (currentStyle ())
    {
        case 1:
            drawRetroSlider (g, s);
            break;
        case 2:
        case 5:
            drawFlatSlider (g, s.bounds, s.sliderPos, s.vertical, s.enabled, s.track, s.scale);
            break;
        case 3:
            drawConsoleSlider (g, s);
            break;
        case 4:
            drawLcdSlider (g, s);
            break;
        default:
            drawModernSlider (g, s, type);
            break;
    }
}

void ZelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion, float startAngle,
                                       float endAngle, juce::Slider& slider)
{
    const auto area = areaOf (x, y, width, height);
    const bool enabled = slider.isEnabled ();
    auto value = slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (enabled ? 1.0f : 0.35f);

    float R = area.radius;
    // Read directly and not through faderType, because numbers past the last type have a branch of
    // their own below: full radius, held to at least 3 px, and the slider's own colour.
    const int type = slider.getProperties ().getWithDefault (faderknobopts::typeProperty, -1);
    if (type >= 0 && type < faderknobopts::numTypes)
    {
        const auto& def = faderknobopts::defs[(size_t) type];
        const float s = (float) juce::jlimit (0.5, 1.5, def.size.load ());
        // The size factor can only shrink a knob. With an area radius of 40, a factor of 0.5 gives
        // 20, while 1.5 would give 60 and is held at 40.
        R = juce::jmax (3.0f, juce::jmin (area.radius, s * area.radius));
        const auto colour = def.colour.load ();
        if (colour > 0xffffffu)
            value = Colour (colour).withMultipliedAlpha (enabled ? 1.0f : 0.35f);
    }
    else if (type >= faderknobopts::numTypes)
        R = juce::jmax (3.0f, area.radius);

    // The proportion is mapped onto the sweep: with angles from 4 to 8, a proportion of 0.25
    // points to 5. Fields are given in the order KnobLook declares them, so reordering the struct
    // means changing this list.
    const KnobLook k{area.centre,
                     R,
                     startAngle + proportion * (endAngle - startAngle),
                     arcOrigin (slider, startAngle, endAngle),
                     startAngle,
                     endAngle,
                     enabled,
                     value};

    switch (currentStyle ())
    {
        case 1:
            drawRetroKnob (g, k);
            break;
        case 2:
        case 5:
            drawFlatKnob (g, k.R, k.centre, k.angle, enabled, value, startAngle, endAngle, slider);
            break;
        case 3:
            drawConsoleKnob (g, k);
            break;
        case 4:
            drawLcdKnob (g, k);
            break;
        default:
            drawModernKnob (g, k);
            break;
    }
}

//==============================================================================
void ZelLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                 int, const juce::Image* icon, bool)
{
    g.setGradientFill (juce::ColourGradient (tokens::backgroundPanel.brighter (0.06f), 0.0f, 0.0f,
                                             tokens::backgroundPanel.darker (0.1f), 0.0f, (float) h, false));
    g.fillAll ();
    g.setColour (tokens::borderSubtle.withAlpha (0.7f));
    g.fillRect (0, h - 1, w, 1);

    // `x` is the left limit for what follows. The icon moves it on by its own width and 8 px, and
    // neither form of the title starts before it.
    int x = juce::jmax (10, titleSpaceX);
    if (icon != nullptr)
    {
        // The icon leaves 5 px above and below, up to a size of 18: a bar of 26 gives 16.
        const int s = juce::jmin (18, h - 10);
        g.drawImageWithin (*icon, x, (h - s) / 2, s, s,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        x += s + 8;
    }

    const auto name = window.getName ();
    const juce::String product ("Kavro");
    // A name that starts with this word in whatever case is drawn as three fixed pieces in two
    // colours, not as the window spells it. Text after the word is therefore not shown.
    if (name.startsWithIgnoreCase (product))
    {
        const auto font = bold ((float) juce::jmax (13, juce::jmin (16, h - 12)));
        const juce::String pieces[] = {product.substring (0, 3), product.substring (3), " Pro"};
        const Colour pieceColours[] = {tokens::textPrimary, readableOn (tokens::accentPrimary, tokens::backgroundPanel), tokens::textPrimary};
        int widths[3], total = 0;
        // Each width is rounded and stored before the sum is used, so the pieces are placed on
        // whole pixels and end exactly where the centred total says.
        for (int i = 0; i < 3; ++i)
            total += widths[i] = juce::roundToInt (font.getStringWidthFloat (pieces[i]));

        g.setFont (font);
        // Centred on the whole bar, not on the space beside the icon, unless that would run into
        // the icon: a total of 80 in a bar of 800 starts at 360.
        int px = juce::jmax (x, (w - total) / 2);
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (pieceColours[i]);
            g.drawText (pieces[i], px, 0, widths[i], h, juce::Justification::centredLeft, true);
            px += widths[i];
        }
    }
    else if (name.isNotEmpty ())
    {
        g.setColour (tokens::textPrimary);
        g.setFont (plain ((float) juce::jmax (12, juce::jmin (15, h - 12))));
        g.drawText (name, x, 0, juce::jmax (0, w - x - 3 * h - 8), h, juce::Justification::centredLeft, true);
    }
}

juce::Button* ZelLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // The document window takes ownership of the button.
    return new ZelTitleBarButton (buttonType);
}

void ZelLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                    int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                                    juce::Button* closeButton, bool onLeft)
{
    const int buttonW = titleBarH + 14;
    int x = onLeft ? titleBarX : titleBarX + titleBarW - buttonW;
    // Laid out from the outer edge inward, so the close button is in the corner on either side. A
    // button the window does not have is skipped without leaving a gap. With a bar 800 wide and 26
    // high on the right, each is 40 wide and they start at 760, 720 and 680.
    for (auto* b : {closeButton, maximiseButton, minimiseButton})
    {
        if (b == nullptr)
            continue;
        b->setBounds (x, titleBarY, buttonW, titleBarH);
        x += onLeft ? buttonW : -buttonW;
    }
}
