/*
 * Draws a rotary knob from back to front: a disc with an outline, the full track around it, the
 * value arc on that track and a pointer on the disc. All sizes derive from the radius, with lower
 * limits that keep small knobs readable, and a disabled knob shows no value arc.
 */
#include "look/FlatKnobLookAndFeel.h"

#include "look/KnobGeometry.h"
#include "look/Tokens.h"

using namespace knobgeometry;
using juce::PathStrokeType;

void FlatKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = areaOf (x, y, width, height);
    const bool enabled = slider.isEnabled ();
    const auto value = slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (enabled ? 1.0f : 0.35f);
    const float angle = startAngle + proportion * (endAngle - startAngle);
    const float origin = arcOrigin (slider, startAngle, endAngle);

    const float R = area.radius;
    const float t = juce::jmax (2.0f, 0.16f * R);
    // The arc is stroked around its middle line, so this puts its outer edge on R. A radius of 50
    // gives a stroke of 8, an arc at 46 and a disc of 38, leaving a gap of 4.
    const float ra = R - t * 0.5f;
    const float rf = juce::jmax (2.0f, ra - t);

    g.setColour (tokens::backgroundPanelActive);
    g.fillEllipse (circle (area.centre, rf));
    g.setColour (tokens::borderSubtle.withAlpha (enabled ? 0.9f : 0.5f));
    g.drawEllipse (circle (area.centre, rf), 1.0f);

    g.setColour (tokens::borderSubtle.withAlpha (enabled ? 0.6f : 0.3f));
    strokeArc (g, area.centre, ra, startAngle, endAngle, t, PathStrokeType::curved, PathStrokeType::rounded);

    // Near the origin the rounded caps alone would show as a dot.
    if (enabled && std::abs (angle - origin) > 0.01f)
    {
        g.setColour (value);
        strokeArc (g, area.centre, ra, origin, angle, t, PathStrokeType::curved, PathStrokeType::rounded);
    }

    g.setColour (enabled ? value.brighter (0.35f) : tokens::textSecondary.withAlpha (0.5f));
    line (g, area.centre, angle, 0.3f * rf, 0.98f * rf, juce::jmax (1.5f, 0.55f * t));
}
