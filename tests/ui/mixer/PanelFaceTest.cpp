#include "look/PanelFace.h"
#include "look/Tokens.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
/** The largest difference of a colour channel between two images of one size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();
            for (const auto& [u, v] : { std::pair (p.getAlpha(), q.getAlpha()), std::pair (p.getRed(), q.getRed()),
                                       std::pair (p.getGreen(), q.getGreen()), std::pair (p.getBlue(), q.getBlue()) })
                worst = std::max (worst, std::abs ((int) u - (int) v));
        }
    return worst;
}
} // namespace

// The kept face paints what the face painted straight paints (to rounding), in every render style, with
// and without its frame, over a background and at an offset; it is made again only when its
// size or a colour of the theme changes.
TEST (PanelFace, KeptFacePaintsLikeTheFaceAndFollowsSizeAndTheme)
{
    ViewRig rig; // design tokens at their factory values
    PanelFace face;
    const juce::Rectangle<int> bounds (3, 2, 120, 90);
    for (int style = 0; style < 6; ++style)
        for (const bool frame : { true, false })
        {
            SCOPED_TRACE (juce::String (style) + (frame ? " framed" : " bare"));
            tokens::renderStyle = style;
            juce::Image expected (juce::Image::ARGB, 130, 100, true), kept (juce::Image::ARGB, 130, 100, true);
            {
                juce::Graphics g (expected);
                g.fillAll (juce::Colours::darkgreen);
                g.addTransform (juce::AffineTransform::translation (3.0f, 2.0f));
                PanelFace::paintFace (g, bounds.withZeroOrigin().toFloat(), frame);
            }
            {
                juce::Image first (juce::Image::ARGB, 130, 100, true);
                juce::Graphics once (first);
                face.paint (once, bounds, frame); // makes the face
                juce::Graphics g (kept);
                g.fillAll (juce::Colours::darkgreen);
                face.paint (g, bounds, frame); // from what was kept
            }
            // Pixels the face covers only in part are kept unpremultiplied: a step or three of
            // rounding, nothing one sees; a misplaced rectangle differs by far more.
            EXPECT_LE (largestDifference (expected, kept), 3);
        }
    tokens::renderStyle = 0;

    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    face.paint (g, bounds);
    const int made = face.getRebuilds();
    face.paint (g, bounds);
    EXPECT_EQ (face.getRebuilds(), made);
    face.paint (g, bounds.withWidth (150));
    EXPECT_EQ (face.getRebuilds(), made + 1);
    const auto top = tokens::panelGradientTop;
    tokens::panelGradientTop = juce::Colours::red;
    face.paint (g, bounds.withWidth (150));
    EXPECT_EQ (face.getRebuilds(), made + 2);
    EXPECT_TRUE (near (pixel (image, 60, 4), juce::Colours::red, 40));
    tokens::panelGradientTop = top;
}
