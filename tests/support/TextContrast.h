#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Whether painted text and icons can be read: every glyph a component paints is recorded with
    its colour and place, and compared with what lies behind it (the same painting without any
    text). Message thread. */
namespace textcontrast
{
/** The contrast ratio of two colours by the WCAG formula, 1 (same) to 21 (black on white);
    both are taken as opaque. */
double ratio (juce::Colour a, juce::Colour b);

/** One line of text painted in one colour. */
struct Run
{
    juce::String where;         ///< the component that painted it, by name or class
    juce::Rectangle<int> area;  ///< in the painted image
    juce::Colour text;          ///< as it shows: its colour over the background
    juce::Colour background;
    double ratio = 21.0;        ///< the lowest of its glyphs
};

/** Every run of text the component and its children paint over the background colour; with
    icons, also every shape an enabled button fills inside its face (its icon), as a run named
    "icon of …". */
std::vector<Run> textOf (juce::Component& component, juce::Colour background, bool withIcons = false);

/** The runs below the ratio, one line each, or empty when all read. */
juce::String unreadable (const std::vector<Run>& runs, double minimum = 3.0);

/** The component painted with boxes round the runs below the ratio (for a person to look at). */
juce::Image marked (juce::Component& component, juce::Colour background, const std::vector<Run>& runs, double minimum = 3.0);

/** Fails the current test for every run below 3:1, naming `what`, and then writes the marked
    picture as the screenshot "contrast-<screenshot>". Returns the runs it checked. */
std::vector<Run> expectReadable (juce::Component& component, juce::Colour background, const juce::String& what,
                                 const juce::String& screenshot);
} // namespace textcontrast
