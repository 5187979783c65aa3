#pragma once

#include "look/ZelLookAndFeel.h"

/** The FX racks' look: as ZelLookAndFeel, but every knob in one flat form whatever the render
    style, without per-kind size or colour. */
class FlatKnobLookAndFeel : public ZelLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
