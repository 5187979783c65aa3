/*
 * Paints a panel's background in two passes, first a face whose fill depends on the render style,
 * then a one-pixel frame over its edge.
 */
#include "ui/mixer/PanelFace.h"

#include "look/Tokens.h"
#include "look/ZelStyle.h"

namespace panelface
{
void paint (juce::Graphics& g, juce::Rectangle<float> b)
{
    const float r = tokens::cornerRadius;
    const int style = tokens::renderStyle;
    switch (style)
    {
        case 1:
            g.setColour (tokens::backgroundPanel);
            g.fillRect (b);
            zelstyle::bevel (g, b, tokens::backgroundPanel, true);
            break;
        case 2:
        case 4:
        case 5:
            g.setColour (tokens::backgroundPanel);
            g.fillRoundedRectangle (b, style == 5 ? 0.0f : (style == 4 ? std::min (r, 2.0f) : r));
            break;
        default:
            // The gradient is tied to the top and bottom of b, so it stretches with the panel's
            // height.
            g.setGradientFill (juce::ColourGradient (tokens::panelGradientTop, 0.0f, b.getY(), tokens::panelGradientBottom, 0.0f,
                                                     b.getBottom(), false));
            g.fillRoundedRectangle (b, r);
            break;
    }
    const auto frame = zelstyle::inset (b, 0.5f);
    if (style == 4)
    {
        g.setColour (tokens::accentPrimary.withMultipliedAlpha (0.35f));
        g.drawRoundedRectangle (frame, std::min (r, 2.0f), 1.0f);
    }
    else
    {
        g.setColour (tokens::borderSubtle);
        // The radius must match the face: styles 1 and 5 have square corners, which would stick
        // out beyond a rounded frame.
        g.drawRoundedRectangle (frame, style == 1 || style == 5 ? 0.0f : r, 1.0f);
    }
}
} // namespace panelface
