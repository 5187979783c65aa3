#include "ui/settings/OptionRow.h"

#include "look/Tokens.h"

namespace optionrow
{
void paintLabel (juce::Graphics& g, const juce::Component& row, const juce::String& label)
{
    g.setColour (row.isEnabled() ? tokens::textPrimary : tokens::textPrimary.withMultipliedAlpha (0.4f));
    g.setFont (juce::Font (12.0f));
    // A label longer than the column (French, Russian) goes on to a second line rather than
    // lose its end; only one that does not fit two lines is cut.
    g.drawFittedText (label, { 6, 0, juce::jmin (juce::jmax (row.getWidth() - 12, 0), 170), row.getHeight() }, juce::Justification::centredLeft,
                      2, 1.0f);
}

juce::Rectangle<int> editorBounds (int width, int height)
{
    return { labelColumn, 2, juce::jmax (width - labelColumn, 0), juce::jmax (height - 4, 0) };
}
} // namespace optionrow
