#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the labelled option rows share: the label column (178 pixels: 6 margin, at most 170
    of text, a gap of 2) and the editor strip to its right. */
namespace optionrow
{
constexpr int labelColumn = 178;

/** Draws the label in the label column, dimmed on a disabled row; a label wider than the
    column takes two lines. */
void paintLabel (juce::Graphics& g, const juce::Component& row, const juce::String& label);

/** The editor strip of a row of the given size: from x 178, 2 pixels in from top and bottom. */
juce::Rectangle<int> editorBounds (int width, int height);
} // namespace optionrow
