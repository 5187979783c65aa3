#pragma once

#include <juce_graphics/juce_graphics.h>

/** The face of the mixer's and the FX racks' panels in the current render style: the raised
    bevel of style 1, flat fills with the style's corners, or the panel gradient, and the
    one-pixel frame (accent rim in style 4). */
namespace panelface
{
void paint (juce::Graphics& g, juce::Rectangle<float> bounds);
} // namespace panelface
