#pragma once

#include "look/ZelLookAndFeel.h"
#include "vfx/engine/Isf.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Studio panels under test paint with the product's look-and-feel. */
class StudioTest : public ::testing::Test
{
protected:
    StudioTest() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~StudioTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ZelLookAndFeel look;
};

/** The parsed header of a visual whose INPUTS are the given JSON array text. */
inline vfx::isf::Metadata metaWithInputs (const juce::String& inputsJson)
{
    auto meta = vfx::isf::parse ("/*{ \"INPUTS\": " + inputsJson + " }*/\nvoid main() { gl_FragColor = vec4 (0.0); }\n");
    EXPECT_TRUE (meta.ok) << meta.error;
    return meta;
}
