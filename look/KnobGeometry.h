#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Geometry shared by the knob painters of the look-and-feels. */
namespace knobgeometry
{
/** The usable square of a knob: the bounds less 2 px, its centre and half its smaller side. */
struct Area
{
    juce::Point<float> centre;
    float radius; // R0, 0 when the area is empty
};

inline Area areaOf (int x, int y, int width, int height)
{
    const auto r = juce::Rectangle<int> (x, y, width, height).toFloat ().reduced (2.0f);
    const float radius = r.getWidth () > 0 && r.getHeight () > 0 ? juce::jmin (r.getWidth (), r.getHeight ()) * 0.5f : 0.0f;
    return {r.getCentre (), radius};
}

/** The point at radius r in the direction of angle a (clockwise from twelve o'clock). */
inline juce::Point<float> pointAt (juce::Point<float> centre, float r, float a)
{
    return {centre.x + r * std::sin (a), centre.y - r * std::cos (a)};
}

/** Where the value arc starts: the start angle, or the position of the value 0 when the
    range holds 0 strictly inside (pan, EQ), so the arc grows from the centre. */
inline float arcOrigin (juce::Slider& slider, float startAngle, float endAngle)
{
    if (slider.getMinimum () < 0.0 && slider.getMaximum () > 0.0)
        return startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle);
    return startAngle;
}

inline void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness,
                       juce::PathStrokeType::JointStyle joint, juce::PathStrokeType::EndCapStyle cap)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
    g.strokePath (arc, juce::PathStrokeType (thickness, joint, cap));
}

inline void line (juce::Graphics& g, juce::Point<float> centre, float angle, float r0, float r1, float thickness)
{
    g.drawLine ({pointAt (centre, r0, angle), pointAt (centre, r1, angle)}, thickness);
}

inline juce::Rectangle<float> circle (juce::Point<float> centre, float r)
{
    return {centre.x - r, centre.y - r, 2.0f * r, 2.0f * r};
}
} // namespace knobgeometry
