// What the deck panel paints itself (background, frame, dividers, the BEAT JUMP tile, the
// sync-warning outline, the pitch scale) and the faces of its own small controls. All of
// it reads the design tokens and the render style at paint time.

#include "ui/deck/DeckPanel.h"

#include "core/ViewClock.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "look/ZelStyle.h"
#include "ui/deck/DeckPanelText.h"

#include <cmath>

using deckpaneltext::tr;
using zelstyle::inset;

namespace
{
/** The panel's corner radius in a render style: square in 1 and 5, at most 2 in 4. */
float panelRadius (int style)
{
    if (style == 1 || style == 5)
        return 0.0f;
    return style == 4 ? std::min (tokens::cornerRadius, 2.0f) : tokens::cornerRadius;
}

void drawButtonBase (juce::Graphics& g, juce::Button& b, bool highlighted, bool down)
{
    // The off-state colour is passed in either state; the button goes along with it, so the look
    // and feel can read the toggle state itself.
    b.getLookAndFeel().drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
}
} // namespace

//==============================================================================
void DeckPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const int style = tokens::renderStyle;
    const float radius = panelRadius (style);

    // Comes first, since the frame, dividers and tiles are drawn over it.
    face.paint (g, getLocalBounds(), false);

    // Frame: a hovering drag wins over the playing glow.
    if (dropHighlight)
    {
        g.setColour (deckColour);
        g.drawRoundedRectangle (inset (b, 0.5f), radius, 2.0f);
    }
    else if (deck.state.load() == Deck::State::Playing)
    {
        g.setColour (deckColour.withAlpha (0.18f));
        // JUCE centres a stroke on its outline, so 3 px at an inset of 1.5 fill the outermost 3 px
        // of the panel. The narrower, stronger line goes on top and leaves the rest as a soft
        // inner edge.
        g.drawRoundedRectangle (inset (b, 1.5f), radius, 3.0f);
        g.setColour (deckColour.withAlpha (0.85f));
        g.drawRoundedRectangle (inset (b, 0.5f), radius, 1.5f);
    }
    else
    {
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (inset (b, 0.5f), radius, 1.0f);
    }

    const auto divider = tokens::borderSubtle.withAlpha (0.7f);
    if (remainLabel.getWidth() > 0 && remainLabel.getHeight() > 0)
    {
        g.setColour (divider);
        // The lines span two labels, from the top of the remaining time to the bottom of the
        // range, less 2 px at each end.
        const float top = (float) remainLabel.getY() + 2.0f, bottom = (float) rangeLabel.getBottom() - 2.0f;
        for (const int x : { timeDividerX, ejectDividerX })
            g.drawLine ((float) x, top, (float) x, bottom, 1.0f);
    }

    // The tile, the sync outline and the pitch scale below are all drawn in mode 0 only.
    if (deckMode != 0)
        return;

    const auto& group = beatJumpGroupBounds;
    if (group.getWidth() > 0 && group.getHeight() > 0)
    {
        const auto gx = (float) group.getX(), gy = (float) group.getY();
        // The half-pixel shift puts a 1 px border on whole pixels: a group at x 10 with width 60
        // gives a tile from 10.5 to 69.5. The clamps keep a tiny group from giving a negative
        // size.
        zelstyle::tile (g, { gx + 0.5f, gy + 0.5f, std::max (0.0f, (float) group.getWidth() - 1.0f),
                             std::max (0.0f, (float) group.getHeight() - 1.0f) },
                        tokens::accentPrimary, tokens::buttonIdle, 4.5f, false, false, tokens::borderSubtle);
        g.setColour (zelstyle::readableOnTile (tokens::textSecondary, tokens::accentPrimary, tokens::buttonIdle, false));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        // The text may wrap to two lines and be squeezed to 80 percent of its width before it is
        // cut short, which leaves room for a longer translation.
        g.drawFittedText (tr ("BEAT JUMP"),
                          { group.getX() + 3, group.getY() + 1, std::max (0, group.getWidth() - 6), std::max (0, group.getHeight() - 2) },
                          juce::Justification::centred, 2, 0.8f);
        if (beatJumpDividerX > 0)
        {
            g.setColour (divider);
            g.drawLine ((float) beatJumpDividerX, gy + 3.0f, (float) beatJumpDividerX, gy + (float) group.getHeight() - 3.0f, 1.0f);
        }
    }

    // refreshSyncWarning sets the level and repaints when it changes: 1 for a bar offset, 2 for a
    // beat offset. Child components paint over their parent, so the outline has to lie outside the
    // button; 2 px centred 1.5 px out cover 0.5 to 2.5 px beyond its edge.
    if (syncWarning > 0 && ! syncButton.getBounds().isEmpty())
    {
        const auto s = syncButton.getBounds().toFloat();
        g.setColour (syncWarning == 2 ? tokens::accentDanger : tokens::accentWarning);
        g.drawRoundedRectangle ({ s.getX() - 1.5f, s.getY() - 1.5f, std::max (0.0f, s.getWidth() + 3.0f),
                                  std::max (0.0f, s.getHeight() + 3.0f) },
                                tokens::buttonCornerRadius, 2.0f);
    }

    if (pitchSlider.getHeight() > 30)
    {
        // Seven ticks from +range to -range, each where the cap's middle stands at that tempo.
        const auto s = pitchSlider.getBounds().toFloat();
        for (int j = 0; j <= 6; ++j)
        {
            // On a fader from -1 to 1 the steps are 1, 0.67, 0.33, 0 and so on down to -1, so j ==
            // 3 is the unchanged tempo and gets the longer, stronger tick.
            const double value = pitchSlider.getMaximum() - (double) j * (pitchSlider.getMaximum() - pitchSlider.getMinimum()) / 6.0;
            // getPositionOfValue counts from the slider's own top, so the slider's y is added to
            // reach panel coordinates.
            const float y = s.getY() + pitchSlider.getPositionOfValue (value);
            const bool centre = j == 3;
            const float length = centre ? 5.0f : 3.0f;
            g.setColour (tokens::textSecondary.withAlpha (centre ? 0.75f : 0.35f));
            g.drawLine (s.getX() + 1.0f, y, s.getX() + 1.0f + length, y, 1.0f);
            g.drawLine (s.getRight() - 1.0f, y, s.getRight() - 1.0f - length, y, 1.0f);
        }
    }
}

//==============================================================================
void DeckPanel::HotcuePad::paint (juce::Graphics& g)
{
    // isEnabled is a field of the pad here, not the Component method of that name, so setEnabled
    // alone does not grey the pad.
    const float alpha = isEnabled ? 1.0f : 0.45f;
    // Assumes index runs from 0 to 7. Pad 4, index 3, gets t = 0.43, which gives about 78 percent
    // brightness and 4 percent white.
    const float t = (float) index / 7.0f;
    // Pad 1 darkest, pad 8 brightest.
    const auto c = colour.withMultipliedBrightness (0.62f + 0.38f * t).interpolatedWith (juce::Colours::white, 0.1f * t);
    const auto r = inset (getLocalBounds().toFloat(), 1.0f);

    const auto base = tokens::backgroundPanelActive.darker (0.35f).interpolatedWith (c, 0.1f);
    // A disabled pad fades its lit colour and border but keeps its base at full strength. The
    // readability calls below take the same lit and base colours and must stay in step with this
    // tile.
    zelstyle::tile (g, r, c.withMultipliedAlpha (alpha), base, 0.8f * tokens::buttonCornerRadius, isSet, false, c.withAlpha (0.35f * alpha));

    // The number in the page's colour on a set pad, in a light shade of the deck's colour on an
    // empty one; either darker or lighter where it would not read (a light design).
    const auto lit = c.withMultipliedAlpha (alpha);
    const auto number = zelstyle::readableOnTile (isSet ? tokens::backgroundPrimary : c.brighter (0.35f), lit, base, isSet);
    // The readable colour is worked out first and only then greyed, so a disabled number still
    // starts from one that suits the tile.
    g.setColour (isEnabled ? number : zelstyle::greyedOnTile (number, alpha, lit, base, isSet));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String (index + 1), r.toNearestInt(), juce::Justification::centred, false);
}

void DeckPanel::TinyIndicator::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float alpha = isEnabled() ? 1.0f : 0.4f;
    const bool on = getToggleState();
    zelstyle::tile (g, inset (getLocalBounds().toFloat(), 0.5f), litColour.withMultipliedAlpha (alpha),
                    tokens::buttonIdle.withMultipliedAlpha (alpha), 0.8f * tokens::buttonCornerRadius, on, highlighted,
                    tokens::borderSubtle);
    // These repeat the two colours given to the tile above; if one side changes alone, the text is
    // matched to a face that is not there.
    const auto lit = litColour.withMultipliedAlpha (alpha), base = tokens::buttonIdle.withMultipliedAlpha (alpha);
    const auto readable = zelstyle::readableOnTile (on ? tokens::backgroundPrimary : tokens::textPrimary.withMultipliedAlpha (0.85f), lit, base, on);
    g.setColour (isEnabled() ? readable : zelstyle::greyedOnTile (readable, alpha, lit, base, on));
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

void DeckPanel::PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawButtonBase (g, *this, highlighted, down);
    const auto bounds = getLocalBounds().toFloat();
    const bool on = getToggleState();

    // Stays transparent, JUCE's default colour, unless the button is calling for attention, so the
    // symbol's colour below is then chosen for the plain face.
    juce::Colour pulse;
    if (attention && ! on && isEnabled())
    {
        const double phase = std::fmod (viewclock::nowMs(), 1100.0) / 1100.0;
        // p swings between 0 and 1 over 1100 ms, so the pulse's alpha runs from 0.15 to 0.75. At
        // 275 ms into a cycle the sine is 1 and the alpha 0.75; at rest p is 0.5 and the alpha a
        // steady 0.45. refreshPlayPulse decides when it rests and asks for the repaints.
        const float p = pulseResting ? 0.5f : 0.5f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase);
        pulse = findColour (juce::TextButton::buttonOnColourId).withAlpha (0.15f + 0.6f * p);
        g.setColour (pulse);
        g.fillRoundedRectangle (inset (bounds, 1.5f), tokens::buttonCornerRadius);
    }

    // White where it reads on the face as it shows now, pulse and all; a light face takes a
    // dark symbol.
    g.setColour (isEnabled() ? ZelLookAndFeel::readableOnButton (*this, juce::Colours::white, pulse)
                             : juce::Colours::white.withMultipliedAlpha (0.5f));
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY(), s = 0.42f * bounds.getHeight();
    if (on)
    {
        // The pause sign: at a height of 50, s is 21, each bar is about 6.7 wide and the gap
        // between them about 5.
        const float barW = 0.32f * s, top = cy - 0.5f * s;
        g.fillRoundedRectangle (cx - 0.12f * s - barW, top, barW, s, 1.0f);
        g.fillRoundedRectangle (cx + 0.12f * s, top, barW, s, 1.0f);
        return;
    }
    juce::Path triangle;
    // The tip reaches further from the centre than the base does, 0.52 against 0.38 of s, because
    // a triangle's weight lies towards its base; centring its bounds exactly would make it look
    // shifted to the left.
    triangle.addTriangle (cx - 0.38f * s, cy - 0.5f * s, cx - 0.38f * s, cy + 0.5f * s, cx + 0.52f * s, cy);
    g.fillPath (triangle);
}

void DeckPanel::GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawButtonBase (g, *this, highlighted, down);
    const auto bounds = getLocalBounds().toFloat();
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float outer = 0.32f * std::min (bounds.getWidth(), bounds.getHeight());
    const float inner = 0.74f * outer, toothW = 0.42f * outer, hole = 0.34f * outer;

    const auto colour = findColour (juce::TextButton::textColourOffId);
    g.setColour (isEnabled() ? ZelLookAndFeel::readableOnButton (*this, colour.withMultipliedAlpha (0.92f)) : colour.withMultipliedAlpha (0.45f));
    juce::Path teeth;
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        // The tooth is built at the origin, pointing up. Its extra 1 px of length reaches into the
        // ring, so no seam shows between them: with outer at 10 and inner at 7.4 it runs from
        // radius 10 to 6.4.
        tooth.addRoundedRectangle (-toothW / 2.0f, -outer, toothW, outer - inner + 1.0f, 0.28f * toothW);
        // Turned in steps of 45 degrees about the origin and moved to the centre afterwards; the
        // other order would swing the teeth around the button's corner.
        teeth.addPath (tooth, juce::AffineTransform::rotation ((float) k * juce::MathConstants<float>::twoPi / 8.0f).translated (cx, cy));
    }
    g.fillPath (teeth);
    // The ring is a single thick stroke along the middle between hole and inner. With radii 3.4
    // and 7.4 that is a circle of radius 5.4 drawn 4 wide, and the button's face shows through the
    // hole.
    const float ringRadius = (inner + hole) / 2.0f;
    g.drawEllipse (cx - ringRadius, cy - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius, inner - hole);
}

void DeckPanel::EjectButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawButtonBase (g, *this, highlighted, down);
    const auto bounds = getLocalBounds().toFloat();
    const float mx = 0.28f * bounds.getWidth(), my = 0.27f * bounds.getHeight();
    const float x0 = bounds.getX() + mx, y0 = bounds.getY() + my;
    const float iw = std::max (0.0f, bounds.getWidth() - 2.0f * mx), ih = bounds.getHeight() - 2.0f * my;

    const auto colour = findColour (juce::TextButton::textColourOffId);
    g.setColour (isEnabled() ? ZelLookAndFeel::readableOnButton (*this, colour.withMultipliedAlpha (highlighted ? 1.0f : 0.85f))
                             : colour.withMultipliedAlpha (0.3f));
    // The bar is at least 2 px high so that it survives on a small button. With ih at 20 it takes
    // 4.4 and the gap 3.2, which leaves 12.4 for the triangle.
    const float barH = ih > 0.0f ? std::max (2.0f, 0.22f * ih) : 2.0f;
    const float gap = ih > 0.0f ? 0.16f * ih : 0.0f;
    // Laid out from the bottom up: the bar ends at the lower margin, and the triangle's base sits
    // one gap above the bar.
    const float barY = y0 + ih - barH;
    juce::Path triangle;
    triangle.addTriangle (x0 + iw / 2.0f, y0, x0, barY - gap, x0 + iw, barY - gap);
    g.fillPath (triangle);
    g.fillRoundedRectangle (x0, barY, iw, barH, 0.35f * barH);
}
