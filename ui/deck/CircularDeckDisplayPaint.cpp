/*
 * Paints the jog display from back to front. paint() keeps the costly still parts in a cached
 * backdrop, rebuilt only when one of the values it depends on changes, and lays the effect,
 * progress arcs, cue marks and needle over it. The centre picture, mini waveform and readouts
 * follow, and the ring text comes last. The parts share the radii of one Geometry and angles
 * clockwise from the top. The mini waveform has an image cache of its own. Rebuilding the backdrop
 * also finds the rectangles in which it is later drawn.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "core/ViewClock.h"
#include "library/WavePalette.h"
#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"
#include "look/WaveProfile.h"
#include "look/ZelLookAndFeel.h"
#include "ui/deck/DeckReadouts.h"

#include <cmath>

// A square of 202 px gives r 100, a ring from 71.5 to 95.5 with its middle at 83.5, and a label
// radius of 60. The compact form starts when the shorter side falls below about 149 px.
CircularDeckDisplay::Geometry::Geometry (juce::Rectangle<int> bounds)
{
    const auto b = bounds.toFloat();
    cx = b.getX() + b.getWidth() / 2.0f;
    cy = b.getY() + b.getHeight() / 2.0f;
    r = std::min (b.getWidth(), b.getHeight()) / 2.0f - 1.0f;
    rOuter = 0.955f * r;
    rInner = 0.715f * r;
    rLabel = 0.6f * r;
    rMid = (rOuter + rInner) / 2.0f;
    compact = rLabel < 44.0f;

    // The strip takes 94 % of the label's chord at its lower edge.
    const float sh = std::max (5.0f, 0.16f * rLabel);
    // d is the distance from the centre to the strip's lower edge. For a label radius of 60 it is
    // 37.2 + 9.6 = 46.8, and the strip becomes about 70.6 px wide. For a radius of 12 it is 12.44,
    // outside the label, so the chord is negative and the width becomes 0 instead of the root of a
    // negative number.
    const float d = 0.62f * rLabel + sh;
    const float chord = rLabel * rLabel - d * d;
    const float sw = chord > 0.0f ? 2.0f * std::sqrt (chord) * 0.94f : 0.0f;
    stripe = { cx - sw / 2.0f, cy + 0.62f * rLabel, sw, sh };
}

// Angle 0 lies straight above the centre and a quarter turn lies to its right, which matches the
// angles JUCE uses for arcs and pie segments.
juce::Point<float> CircularDeckDisplay::Geometry::at (double angle, float radius) const
{
    return { cx + radius * (float) std::sin (angle), cy - radius * (float) std::cos (angle) };
}

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Draws across the ring only, from its inner to its outer radius. Callers draw a wide dark line
// first and a narrower light one over it, which gives the mark an edge on bright segments.
void radialLine (juce::Graphics& g, const auto& geo, double angle, juce::Colour colour, float width)
{
    g.setColour (colour);
    g.drawLine ({ geo.at (angle, geo.rInner), geo.at (angle, geo.rOuter) }, width);
}

/** Font height of a readout: base = max(minimum, factor x label radius), times the size
    option limited to 0.3..3. */
float readoutHeight (float base, const deckdispopts::Elem& e)
{
    return (float) std::max (1, juce::roundToInt (base * juce::jlimit (0.3, 3.0, e.size.load())));
}

/** A readout's colour in a shade that reads on the label disc from its centre to its edge. */
juce::Colour onDisc (juce::Colour c)
{
    return ZelLookAndFeel::readableShadeOnBoth (c, tokens::discCentre, tokens::discEdge);
}

/** A readout: outlined over a picture, else in a shade that reads on the label disc. */
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Colour colour, bool outline,
               bool fitted = false)
{
    if (! outline)
        colour = onDisc (colour);
    auto draw = [&] (juce::Rectangle<int> at)
    {
        if (fitted)
            deckreadout::drawFitted (g, text, at);
        else
            g.drawText (text, at, juce::Justification::centred, false);
    };
    if (outline)
    {
        // Eight dark copies, each shifted by one pixel, form the outline; the coloured text must
        // come after them to lie on top.
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    draw (r.translated (dx, dy));
    }
    g.setColour (colour);
    draw (r);
}

juce::Font plainFont (float height) { return juce::Font (height); }
} // namespace

//==============================================================================
void CircularDeckDisplay::paint (juce::Graphics& g)
{
    const Geometry geo (getLocalBounds());
    const auto state = deck.state.load();
    const bool loaded = deckreadout::isLoaded (state);
    const bool playing = state == Deck::State::Playing;
    const double length = deck.lengthSeconds.load();
    const double position = deck.positionSeconds.load();
    double progress = 0.0;
    // An unloaded deck or a length of zero leaves progress at 0, which avoids the division and
    // also hides the arcs and the needle below.
    if (loaded && length > 0.0)
        progress = juce::jlimit (0.0, 1.0, position / length);
    const float pulse = deckreadout::beatPulse (deck);
    // Rounds to the nearest of 64 segments, so the backdrop is rebuilt for progress only when this
    // number changes: in a track of 256 s about once in four seconds, not on every repaint.
    const int lit = loaded ? (int) std::floor (64.0 * progress + 0.5) : 0;

    if (backdrop.isNull() || backdropWidth != getWidth() || backdropHeight != getHeight() || backdropLitSegments != lit
        || backdropPlaying != playing || backdropLoaded != loaded || backdropEffectsOn != jogfx::enabled.load())
        rebuildBackdrop (lit, playing, loaded);

    // The effect's halo goes beneath it, composed into the backdrop's picture; drawing that
    // only where it is not clear spares blending the empty corners.
    const bool effectShown = loaded && jogfx::enabled.load() && geo.rInner > 1.0f;
    const int effectIndex = jogfx::effect.load();
    double phase = 0.0;
    juce::Array<juce::Colour> palette;
    std::optional<JogGlow> glow;
    if (effectShown)
    {
        // Phase and palette are taken once and used for both the halo and the effect itself, so
        // the two show the same moment of the animation.
        phase = effectPhase();
        palette = effectPalette();
        glow = jogEffectGlow (effectIndex, phase, deckColour, palette);
    }
    const auto& picture = glowLayer.compose ({ backdrop, backdropOpaque }, geo.centre(), geo.rInner, geo.rOuter, glow);
    if (juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
        for (const auto& piece : backdropPieces)
            g.drawImageAt ((piece.opaque ? picture.opaque : picture.image).getClippedImage (piece.area), piece.area.getX(),
                           piece.area.getY());
    else
        g.drawImageAt (picture.image, 0, 0); // scaled pieces would show seams between them
    if (effectShown)
        drawJogEffect (g, effectIndex, geo.centre(), geo.rInner, geo.rOuter, phase, deckColour, palette, &bloomCache, false);

    if (progress > 0.001)
    {
        // Only the joint and end styles of this stroke are used. Butt ends make the arcs stop
        // exactly at the start mark and at the needle, where round ends would reach past them.
        const juce::PathStrokeType butt (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        auto arc = [&] (float radius, float width, juce::Colour colour)
        {
            juce::Path p;
            p.addCentredArc (geo.cx, geo.cy, radius, radius, 0.0f, 0.0f, (float) (progress * twoPi), true);
            g.setColour (colour);
            g.strokePath (p, juce::PathStrokeType (width, butt.getJointStyle(), butt.getEndStyle()));
        };
        // A stroke centred on rMid and as wide as the ring covers exactly the played part of it.
        // The second, thin arc lies just outside the ring and brightens from 0.06 to 0.26 as pulse
        // goes from 0 to 1.
        arc (geo.rMid, geo.rOuter - geo.rInner, juce::Colours::white.withAlpha (0.1f));
        arc (geo.rOuter + 1.0f, 3.0f, juce::Colours::white.withAlpha (0.06f + 0.2f * pulse));
    }

    radialLine (g, geo, 0.0, tokens::ringBezelDark, 5.5f);
    radialLine (g, geo, 0.0, juce::Colours::white.withAlpha (0.75f), 2.0f);

    if (loaded && length > 0.0)
    {
        for (int k = 0; k < 8; ++k)
        {
            // A negative time marks an empty cue slot. A cue at 60 s in a track of 240 s lands at
            // a quarter turn, on the right.
            const double t = deck.getHotcueSeconds (k);
            if (t < 0.0)
                continue;
            radialLine (g, geo, t / length * twoPi, tokens::ringBezelDark, 5.1f);
            radialLine (g, geo, t / length * twoPi, juce::Colours::white.withAlpha (0.65f), 1.6f);
        }
    }

    if (loaded && progress > 0.001)
    {
        // The needle is 2.6 px wide at pulse 0 and 4.2 px at pulse 1. The dark base and the
        // translucent glow are derived from that width, so they swell with it, and being drawn
        // after the cues it covers a cue at the same angle.
        const float nw = 2.6f + 1.6f * pulse;
        radialLine (g, geo, progress * twoPi, tokens::ringBezelDark, nw + 3.5f);
        radialLine (g, geo, progress * twoPi, juce::Colours::white.withAlpha (0.3f + 0.4f * pulse), nw + 3.0f);
        radialLine (g, geo, progress * twoPi, juce::Colours::white, nw);
    }

    // Frames count even with no track loaded, a cover only with one, in step with the choice in
    // drawCentreImage. The readouts use this to pick an outline or a shade made for the bare disc.
    const bool imageBehind = ! frames.empty() || (coverImage.isValid() && loaded);
    drawCentreImage (g, geo, loaded);
    drawStripe (g, geo, loaded, progress);
    drawReadouts (g, geo, loaded, pulse, imageBehind);
    drawRingText (g, geo.centre(), geo.rLabel, geo.r);
}

//==============================================================================
double CircularDeckDisplay::effectPhase()
{
    static constexpr double factors[] { 0.5, 0.5, 3.0, 4.0, 12.0, 3.0, 10.0 / 9.0, 4.0, 2.5 };
    const double p = deck.getDisplayPositionSeconds (viewclock::nowMs());
    const double bpm = deck.trackBpm.load();
    const int index = jogfx::effect.load();
    double phase = p;
    if (bpm > 0.0)
    {
        // Beats since the grid anchor times the effect's period: one cycle per beat.
        phase = (p - deck.gridAnchorSeconds.load()) * bpm / 60.0;
        // The table has nine entries, so an index outside 0 to 8 must not reach it; such an effect
        // runs on plain beats.
        if (index >= 0 && index <= 8)
            phase *= factors[index];
    }
    // The speed scales the whole phase and not its growth, so changing it in the middle of a track
    // makes the animation jump to another point.
    phase *= jogfx::speed.load();
    return jogfx::reverse.load() ? -phase : phase;
}

juce::Array<juce::Colour> CircularDeckDisplay::effectPalette() const
{
    switch (jogfx::colourMode.load())
    {
        case 1: return threeShades (deckColour);
        case 2: return threeShades (juce::Colour (jogfx::solidColour.load()));
        case 3:
        {
            juce::Array<juce::Colour> colours;
            // The count is limited to 1 to 4, so this mode returns at least one colour. A mode
            // outside 1 to 3 returns an empty palette.
            for (int i = 0; i < juce::jlimit (1, 4, jogfx::gradientCount.load()); ++i)
                colours.add (juce::Colour (jogfx::gradientColour[(size_t) i].load()));
            return colours;
        }
        default: return {};
    }
}

void CircularDeckDisplay::rebuildBackdrop (int litSegments, bool playing, bool loaded)
{
    const bool effectsOn = jogfx::enabled.load();
    // The picture is at least 1 x 1, while the fields below keep the component's real size.
    // paint() compares with the real size, so storing the limited one would rebuild the backdrop
    // on each paint of an empty component.
    backdrop = juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
    backdropWidth = getWidth();
    backdropHeight = getHeight();
    backdropLitSegments = litSegments;
    backdropPlaying = playing;
    backdropLoaded = loaded;
    backdropEffectsOn = effectsOn;

    juce::Graphics g (backdrop);
    const Geometry geo (getLocalBounds());
    const int style = tokens::renderStyle;

    if (style == 2 || style == 4 || style == 5)
        g.setColour (tokens::ringBezelDark);
    else
        g.setGradientFill (juce::ColourGradient (tokens::ringBezelDark.brighter (style == 3 ? 0.5f : 0.35f), geo.cx, geo.cy - geo.r,
                                                 tokens::ringBezelDark.darker (0.35f), geo.cx, geo.cy + geo.r, false));
    g.fillEllipse (geo.circle (geo.r));

    if (style == 4)
    {
        const float side = std::max (0.0f, 2.0f * geo.r - 1.6f);
        g.setColour (tokens::accentPrimary.withMultipliedAlpha (0.5f));
        g.drawEllipse (geo.cx - geo.r + 0.8f, geo.cy - geo.r + 0.8f, side, side, 1.2f);
    }

    if (effectsOn)
    {
        juce::Path band;
        band.addEllipse (geo.circle (geo.rOuter));
        band.addEllipse (geo.circle (geo.rInner));
        // The even-odd rule turns the two circles into a band with a hole; the inner circle would
        // be filled as well otherwise.
        band.setUsingNonZeroWinding (false);
        g.setColour (tokens::ringBezelDark.darker (0.25f));
        g.fillPath (band);
    }
    else
    {
        for (int i = 0; i < 64; ++i)
        {
            // v is the middle of the segment as a share of the ring. The hue falls from 0.15
            // through 0 at v = 0.27, wraps round and comes down to 0.15 again at v = 1, so the
            // colours meet without a break at the top.
            const double v = (i + 0.5) / 64.0;
            double hue = v < 0.27 ? 1.15 - v * 0.5555556 : 1.0 - (v - 0.27) * 1.1643835;
            hue -= std::floor (hue);
            const bool on = loaded && i < litSegments;
            g.setColour (juce::Colour::fromHSV ((float) hue, on ? 0.95f : 0.55f,
                                                on ? (playing ? 0.92f : 0.66f) : (playing ? 0.3f : 0.22f), 1.0f));
            juce::Path segment;
            // Leaving out 0.011 rad at both ends makes a gap of 0.022 rad between neighbours,
            // about 2 px at a radius of 95.5. Segment 0 begins at the top, where the progress
            // begins too.
            segment.addPieSegment (geo.circle (geo.rOuter), (float) (i * twoPi / 64.0 + 0.011),
                                   (float) ((i + 1) * twoPi / 64.0 - 0.011), geo.rInner / geo.rOuter);
            g.fillPath (segment);
        }
    }

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (geo.circle (geo.rInner + 1.5f), 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawEllipse (geo.circle (geo.rOuter), 1.2f);

    // Covers the inner half of the shadow line drawn just before, so this fill has to come after
    // it and before the ticks.
    g.setColour (tokens::ringBezelDark);
    g.fillEllipse (geo.circle (geo.rInner));

    // Every fourth of the 48 ticks is a major one, which makes twelve of them, 30 degrees apart.
    // For r 100 a major tick starts at radius 62.3 and a minor one at about 65.2; both end at 70.
    for (int j = 0; j < 48; ++j)
    {
        const bool major = j % 4 == 0;
        const float from = geo.rLabel + (major ? 0.2f : 0.45f) * (geo.rInner - geo.rLabel);
        g.setColour (tokens::ringTick.brighter (major ? 0.6f : 0.25f));
        g.drawLine ({ geo.at (j / 48.0 * twoPi, from), geo.at (j / 48.0 * twoPi, geo.rInner - 1.5f) }, major ? 1.4f : 1.0f);
    }

    // The radial gradient has its centre above the middle of the label and reaches its outer
    // colour at the lower edge, so the disc looks lit from above.
    g.setGradientFill (juce::ColourGradient (tokens::discCentre, geo.cx, geo.cy - 0.35f * geo.rLabel, tokens::discEdge, geo.cx,
                                             geo.cy + geo.rLabel, true));
    g.fillEllipse (geo.circle (geo.rLabel));
    drawLabelRim (g, geo);

    // These three steps need the finished picture: the RGB copy is taken from it, the glow layer
    // must give up what it built on the old one, and the piece search reads its final alpha
    // values.
    backdropOpaque = backdrop.convertedToFormat (juce::Image::RGB);
    glowLayer.reset();
    findBackdropPieces (geo);
}

void CircularDeckDisplay::drawLabelRim (juce::Graphics& g, const Geometry& geo) const
{
    g.setColour (tokens::renderStyle == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.7f) : tokens::discRim.withAlpha (0.85f));
    g.drawEllipse (geo.circle (geo.rLabel), 1.2f);
}

void CircularDeckDisplay::drawCentreImage (juce::Graphics& g, const Geometry& geo, bool loaded)
{
    juce::Image image;
    if (! frames.empty())
        image = frames[(size_t) juce::jlimit (0, (int) frames.size() - 1, frameIndex)].image;
    else if (loaded)
        image = coverImage;
    if (! image.isValid())
        return;

    {
        // The clip to the label ends with this scope. The rim below is centred on the label's
        // edge, so under the clip its outer half would be cut off.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path label;
        label.addEllipse (geo.circle (geo.rLabel));
        g.reduceClipRegion (label);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        // The picture fills the whole circle and keeps its proportions, so the parts of a
        // non-square cover that stick out are cropped.
        g.drawImage (image, geo.circle (geo.rLabel), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), geo.cx, geo.cy - 0.35f * geo.rLabel,
                                                 juce::Colours::black.withAlpha (0.42f), geo.cx, geo.cy + geo.rLabel, true));
        g.fillEllipse (geo.circle (geo.rLabel));
    }
    // The picture has covered the rim that belongs to the backdrop, so it is drawn once more on
    // top.
    drawLabelRim (g, geo);
}

// Works in two passes. The first reads the alpha of the backdrop and notes for each row what has
// to be drawn and which run is fully opaque. The second joins neighbouring rows into bands and
// cuts a band into up to three rectangles: left edge, opaque middle and right edge.
void CircularDeckDisplay::findBackdropPieces (const Geometry& geo)
{
    // Per row: the span outside which backdrop and halo leave every pixel clear, and the
    // opaque run through the middle (empty when opaqueLeft > opaqueRight).
    struct Row
    {
        int left, right, opaqueLeft, opaqueRight;

        bool empty() const { return left > right; }
        bool hasOpaque() const { return opaqueLeft <= opaqueRight; }
        // The wider of the two translucent ends, which is what joining rows makes more expensive.
        int side() const { return std::max (opaqueLeft - left, right - opaqueRight); }
    };

    const int width = backdrop.getWidth(), height = backdrop.getHeight();
    const float glowEdge = JogGlowLayer::reach (geo.rInner, geo.rOuter).getEnd();
    const int middle = juce::jlimit (0, width - 1, (int) geo.cx);
    std::vector<Row> rows ((size_t) height);
    {
        const juce::Image::BitmapData data (backdrop, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
        {
            const auto alpha = [&] (int x) { return data.getPixelColour (x, y).getAlpha(); };
            Row row { 0, width - 1, 1, 0 };
            while (row.left <= row.right && alpha (row.left) == 0)
                ++row.left;
            while (row.right >= row.left && alpha (row.right) == 0)
                --row.right;

            // Where the halo may reach on this row (it is only composed in with effects on).
            const float dy = std::max (0.0f, std::abs ((float) y + 0.5f - geo.cy) - 0.5f);
            // dy is the distance from the centre to the nearest edge of this pixel row. With a
            // reach of 100 and dy 60, half the chord is 80, so the row is widened to 80 px either
            // side of the centre plus one pixel for rounding.
            if (dy < glowEdge)
            {
                const float half = std::sqrt (glowEdge * glowEdge - dy * dy);
                row.left = std::min (row.left, std::max (0, (int) std::floor (geo.cx - half) - 1));
                row.right = std::max (row.right, std::min (width - 1, (int) std::ceil (geo.cx + half) + 1));
            }
            // The opaque run grows outwards from the centre column. A row whose centre pixel isn't
            // fully opaque gets no run and is blended across its whole span.
            if (alpha (middle) == 255)
            {
                row.opaqueLeft = row.opaqueRight = middle;
                while (row.opaqueLeft > 0 && alpha (row.opaqueLeft - 1) == 255)
                    --row.opaqueLeft;
                while (row.opaqueRight < width - 1 && alpha (row.opaqueRight + 1) == 255)
                    ++row.opaqueRight;
            }
            rows[(size_t) y] = row;
        }
    }

    // Rows join into one piece while that blends at most a few pixels more per row than
    // drawing each row apart would (each piece costs a little to set up).
    constexpr int slack = 12;
    backdropPieces.clear();
    for (int y = 0; y < height;)
    {
        if (rows[(size_t) y].empty())
        {
            ++y;
            continue;
        }
        const int top = y;
        auto band = rows[(size_t) y];
        int narrowestSide = band.side();
        for (++y; y < height && ! rows[(size_t) y].empty(); ++y)
        {
            const auto& row = rows[(size_t) y];
            // A band with an opaque middle can't take in a row without one, because the middle
            // rectangle would then cover pixels that need blending.
            if (row.hasOpaque() != band.hasOpaque())
                break;
            // The outer span is the union of the rows and the opaque run their intersection, so
            // the rectangle drawn from the RGB copy holds only pixels that are opaque in all rows
            // of the band.
            const Row joined { std::min (band.left, row.left), std::max (band.right, row.right),
                               std::max (band.opaqueLeft, row.opaqueLeft), std::min (band.opaqueRight, row.opaqueRight) };
            // The limit is measured from the narrowest row of the band and not from the row
            // before. With a narrowest side of 10 px the joined side may reach 22 px and ends the
            // band at 23, so many small steps can't add up to a wide one.
            const int narrowest = std::min (narrowestSide, row.side());
            if (band.hasOpaque() && (! joined.hasOpaque() || joined.side() > narrowest + slack))
                break;
            band = joined;
            narrowestSide = narrowest;
        }

        // By now y is the first row after the band, so y - top is its height. An empty side, such
        // as a row that is opaque up to the picture's edge, adds no piece.
        const auto add = [&] (int left, int right, bool opaque)
        {
            if (left <= right)
                backdropPieces.push_back ({ { left, top, right - left + 1, y - top }, opaque });
        };
        if (band.hasOpaque())
        {
            add (band.left, band.opaqueLeft - 1, false);
            add (band.opaqueLeft, band.opaqueRight, true);
            add (band.opaqueRight + 1, band.right, false);
        }
        else
        {
            add (band.left, band.right, false);
        }
    }
}

//==============================================================================
// Mini waveform

void CircularDeckDisplay::drawStripe (juce::Graphics& g, const Geometry& geo, bool loaded, double progress)
{
    const float sx = geo.stripe.getX(), sy = geo.stripe.getY(), sw = geo.stripe.getWidth(), sh = geo.stripe.getHeight();

    const auto wave = deck.getWaveform();
    // Without a usable waveform, or with less than 24 px of room, the cached image goes and so
    // does the shared pointer, so the display doesn't keep an unloaded track's data alive.
    if (! loaded || ! deckdispopts::jogShowWaveform.load() || wave == nullptr || wave->level.empty() || sw < 24.0f)
    {
        stripeWaveform.reset();
        stripeImage = {};
        return;
    }
    if (wave != stripeWaveform || (int) sw != stripeImage.getWidth() || waveprofile::mini.gen.load() != stripeProfileGen)
    {
        // Set before the rebuild, which reads its points from stripeWaveform.
        stripeWaveform = wave;
        rebuildStripeImage ((int) sw, std::max (6, (int) sh));
    }

    const juce::Rectangle<float> strip (sx, sy, sw, sh);
    const float played = (float) progress * sw;
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (strip, 0.3f * sh);
        g.reduceClipRegion (clip);
        // The whole strip is drawn faintly first and its played part again at full strength. The
        // second clip is cut from the first one, so the rounded corners stay.
        g.setOpacity (0.4f);
        g.drawImage (stripeImage, strip, juce::RectanglePlacement::stretchToFit);
        if (played > 0.5f)
        {
            g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (sx), (int) std::floor (sy),
                                                                         (int) std::ceil (sx + played), (int) std::ceil (sy + sh)));
            g.setOpacity (1.0f);
            g.drawImage (stripeImage, strip, juce::RectanglePlacement::stretchToFit);
        }
    }
    // Drawn after the clip is gone, since the position line sticks out by 1 px above and below the
    // strip.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (sx + played - 0.5f, sy - 1.0f, 1.2f, sh + 2.0f));
}

void CircularDeckDisplay::rebuildStripeImage (int width, int height)
{
    // Read before the profile's values, so a generation raised during the drawing leaves the two
    // numbers unequal and the next drawStripe rebuilds the image.
    stripeProfileGen = waveprofile::mini.gen.load();
    stripeImage = juce::Image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    if (stripeWaveform == nullptr)
        return;

    const auto& w = *stripeWaveform;
    // The shortest of the four arrays sets the count, so one index is valid in all of them.
    const auto n = (juce::int64) std::min ({ w.level.size(), w.low.size(), w.mid.size(), w.high.size() });
    if (n == 0)
        return;
    juce::Graphics g (stripeImage);
    // The time offset becomes a number of points before the first one. With 100 points per second
    // and 0.25 s that is 25; 975 points on 100 columns then give 10 per column. Columns 0 and 1
    // end before point 0 and stay clear, and column 2 covers -5 to 5 and so reads points 0 to 4.
    const double offset = w.pointsPerSecond * w.timeOffset;
    const double total = (double) n + offset;
    const float gain = (float) juce::jlimit (0.1, 2.0, waveprofile::mini.heightScale.load());
    const float middle = (float) height / 2.0f;
    const float half = (float) height / 2.0f - 0.5f;

    for (int c = 0; c < width; ++c)
    {
        const double a = c * total / width - offset, b = (c + 1) * total / width - offset;
        if (b <= 0.0)
            continue;
        const auto first = a < 0.0 ? (juce::int64) 0 : std::min ((juce::int64) std::floor (a), n - 1);
        // A column reads at least one point even when the strip has more columns than the waveform
        // has points, and never one past the end.
        const auto last = std::min (n, std::max (first + 1, (juce::int64) std::ceil (b)));
        if (first >= last)
            continue;

        int peak = 0;
        double sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
        for (auto i = first; i < last; ++i)
        {
            // The loudest point sets the column's height, so short hits survive the thinning,
            // while the averages of the bands set its colour.
            peak = std::max (peak, (int) w.level[(size_t) i]);
            sumLow += w.low[(size_t) i];
            sumMid += w.mid[(size_t) i];
            sumHigh += w.high[(size_t) i];
        }
        if (peak < 1)
            continue;
        const double count = (double) (last - first);
        // Divides the band averages by their sum: 60, 30 and 10 give k 100 and shares of 0.6 for
        // low and 0.1 for high. The minimum of 1 prevents a division by zero when the bands are
        // empty.
        const double k = std::max (1.0, (sumLow + sumMid + sumHigh) / count);
        const auto colours = wavepalette::columnColoursFor (waveprofile::mini, deckColour, (float) peak / 255.0f,
                                                            (float) (sumLow / count / k), (float) (sumHigh / count / k));
        // For a height of 9, half is 4, so a peak of 128 at gain 1 gives about 2 px above and
        // below the middle. A large gain is cut at half, and a quiet column still shows 1 px.
        const float hh = std::max (1.0f, std::min ((float) peak * half / 255.0f * gain, half));
        g.setColour (colours.body);
        g.fillRect (juce::Rectangle<float> ((float) c, middle - hh, 1.0f, 2.0f * hh));
        const float hc = hh * tokens::waveCoreHeight;
        g.setColour (colours.core);
        g.fillRect (juce::Rectangle<float> ((float) c, middle - hc, 1.0f, 2.0f * hc));
    }
}

//==============================================================================
// Readouts

void CircularDeckDisplay::drawReadouts (juce::Graphics& g, const Geometry& geo, bool loaded, float pulse, bool imageBehind)
{
    using namespace deckdispopts;
    // The readouts are stacked from y downwards. With a label radius of 60 the stack is 93 px
    // high, and its five rows take 13, 34, 15, 14 and 12 px. The compact form has only the tempo
    // row and the time row, with the key beside the time.
    const float rl = geo.rLabel;
    const bool full = ! geo.compact;
    const int wr = (int) ((full ? 1.58f : 1.7f) * rl);
    const int hs = (int) ((full ? 1.55f : 0.95f) * rl);
    const int xr = (int) geo.cx - wr / 2;
    int y = (int) geo.cy - hs / 2 + (int) ((full ? -0.06f : -0.12f) * rl);
    const int stackBottom = y + hs;

    auto row = [&] (float factor, int minimum)
    {
        // A row is cut to the room left, down to a height of 0: in a compact jog with label radius
        // 22 the stack has 20 px, the tempo takes its minimum of 17 and the time gets 3. Rows are
        // taken before visibility is checked, so hiding one readout doesn't move the others.
        const int wanted = factor * rl > (float) minimum ? (int) (factor * rl) : minimum;
        const int h = std::max (0, std::min (wanted, stackBottom - y));
        const juce::Rectangle<int> r (xr, y, wr, h);
        y += h;
        return r;
    };
    const auto baseOf = [rl] (float factor, float minimum) { return std::max (minimum, factor * rl); };

    const double length = deck.lengthSeconds.load();
    const double position = deck.positionSeconds.load();
    const float strength = (float) juce::jlimit (0.0, 2.0, pulseStrength.load());
    const int mode = pulseMode.load();

    // Deck number
    if (full)
    {
        const auto r = row (0.23f, 12);
        if (jogLetter.visible.load())
        {
            g.setFont (deckreadout::boldFont (readoutHeight (baseOf (0.215f, 11.0f), jogLetter)));
            drawText (g, deckName, r, deckreadout::elementColour (jogLetter.colour.load(), deckColour), imageBehind);
        }
    }

    // Tempo
    {
        const auto r = row (0.58f, 17);
        if (jogBpm.visible.load())
        {
            float height = readoutHeight (baseOf (0.54f, 15.0f), jogBpm);
            auto colour = deckreadout::elementColour (jogBpm.colour.load(), tokens::textPrimary);
            if (pulseEnabled.load())
            {
                // Mode 0 pulses the colour, mode 1 the size and mode 2 both. At pulse 1 and
                // strength 1 the colour goes 40 % of the way to the deck's and the text grows by
                // 12 %; strength 2 doubles both.
                if (mode == 0 || mode == 2)
                    colour = colour.interpolatedWith (deckColour, pulse * 0.4f * strength);
                if (mode == 1 || mode == 2)
                    height *= 1.0f + pulse * 0.12f * strength;
            }
            g.setFont (deckreadout::boldFont (height));
            drawText (g, deckreadout::tempoText (deck.currentBpm.load()), r, colour, imageBehind, true);
        }
    }

    const juce::String key = deck.keyText;
    const auto keyColour = deckreadout::elementColour (jogKey.colour.load(), deckColour.brighter (0.1f));

    // Key and pitch-range chip
    if (full)
    {
        const auto r = row (0.25f, 13);
        const auto keyFont = deckreadout::boldFont (readoutHeight (baseOf (0.215f, 11.0f), jogKey));
        const auto chipFont = deckreadout::boldFont (readoutHeight (baseOf (0.13f, 7.0f), jogChip));
        const auto chip = deckreadout::pitchRangeChip (deck.pitchRangePercent);
        const float keyW = key.isEmpty() ? 0.0f : keyFont.getStringWidthFloat (key);
        const float chipW = chipFont.getStringWidthFloat (chip) + 8.0f;
        const float chipH = std::max (10.0f, 0.15f * rl);
        // Key, a gap of 5 px and chip are centred as one group: 20 and 30 px wide they make 55,
        // starting 27.5 px left of the middle. A hidden key still counts here, so the chip keeps
        // its place when the key is switched off.
        const float total = key.isEmpty() ? chipW : keyW + 5.0f + chipW;
        const float startX = (float) (xr + wr / 2) - total / 2.0f;

        if (key.isNotEmpty() && jogKey.visible.load())
        {
            g.setFont (keyFont);
            drawText (g, key, { juce::roundToInt (startX), r.getY(), juce::roundToInt (keyW), r.getHeight() }, keyColour, imageBehind);
        }
        if (loaded && jogChip.visible.load())
        {
            const juce::Rectangle<float> box (startX + total - chipW, (float) r.getY() + (float) r.getHeight() / 2.0f - chipH / 2.0f,
                                              chipW, chipH);
            // Over a picture the chip gets a dark plate instead of outlined text.
            if (imageBehind)
            {
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                g.fillRoundedRectangle (box, 3.0f);
            }
            g.setColour (tokens::borderSubtle.brighter (0.25f));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            g.setFont (chipFont);
            const auto chipColour = deckreadout::elementColour (jogChip.colour.load(), tokens::textPrimary.withAlpha (0.85f));
            g.setColour (imageBehind ? chipColour : onDisc (chipColour));
            g.drawText (chip, box.toNearestInt(), juce::Justification::centred, false);
        }
    }

    // Remaining time (and, compact, the key beside it)
    {
        auto r = full ? row (0.24f, 13) : row (0.0f, 13);
        const auto timeFont = deckreadout::boldFont (readoutHeight (baseOf (0.205f, 11.0f), jogTime));
        if (! full && key.isNotEmpty() && jogKey.visible.load())
        {
            auto keyFont = deckreadout::boldFont (readoutHeight (11.0f, jogKey));
            float keyW = keyFont.getStringWidthFloat (key);
            // Measured on a fixed text, so the key doesn't shift as the digits change. The base of
            // 11 is also what baseOf gives for timeFont here, because 0.205 times a compact label
            // radius stays below 11.
            const float tw = deckreadout::boldFont (readoutHeight (11.0f, jogTime)).getStringWidthFloat ("-00:00");
            // The key ends 3 px left of a centred time; in a jog too small for that it would
            // begin outside the display, so key and time go as one group into its middle, the
            // key's font smaller where even the group is wider than the display.
            float keyShift = keyW / 2.0f + tw / 2.0f + 3.0f, timeShift = 0.0f;
            const float room = (float) getWidth() - 4.0f, centre = (float) r.getCentreX();
            // In a display 60 px wide with the centre at 30, a key of 14 px and a time of 34 px,
            // the key would begin at -4. As a group of 51 px they begin at 4.5, so the key moves
            // 18.5 px left and the time 8.5 px right of the centre.
            if (centre - keyShift - keyW / 2.0f < 2.0f)
            {
                if (keyW + 3.0f + tw > room && keyW > 0.0f)
                {
                    // Scales the font by the room left over the key's width. That room counts as 0
                    // when the time alone fills the display, and the font then stays at its
                    // minimum of 7.
                    const float height = keyFont.getHeight() * std::max (0.0f, room - 3.0f - tw) / keyW;
                    keyFont = keyFont.withHeight (std::max (7.0f, height));
                    keyW = keyFont.getStringWidthFloat (key);
                }
                const float groupLeft = centre - (keyW + 3.0f + tw) / 2.0f;
                keyShift = centre - (groupLeft + keyW / 2.0f);
                timeShift = groupLeft + keyW + 3.0f + tw / 2.0f - centre;
            }
            g.setFont (keyFont);
            drawText (g, key, r.translated (-juce::roundToInt (keyShift), 0), keyColour, imageBehind);
            r = r.translated (juce::roundToInt (timeShift), 0);
        }
        if (jogTime.visible.load())
        {
            const auto text = loaded ? "-" + deckreadout::minutesSeconds (length - position) : juce::String ("--:--");
            auto colour = deckreadout::elementColour (jogTime.colour.load(), tokens::textPrimary.withAlpha (0.92f));
            // Near the end of the track the warning replaces the colour chosen for the time and
            // alternates between white and the warning colour with the clock, so it also blinks
            // while the position stands still.
            if (deckreadout::remainingWarning (deck))
                colour = deckreadout::blinkWhite (viewclock::nowMs()) ? juce::Colours::white
                                                                      : deckreadout::elementColour (jogWarn.load(), tokens::accentDanger);
            g.setFont (timeFont);
            drawText (g, text, r, colour, imageBehind);
        }
    }

    // Total time
    if (full)
    {
        const auto r = row (0.19f, 12);
        if (jogTotal.visible.load())
        {
            g.setFont (plainFont (readoutHeight (baseOf (0.175f, 10.0f), jogTotal)));
            drawText (g, loaded ? deckreadout::minutesSeconds (length) : juce::String ("--:--"), r,
                      deckreadout::elementColour (jogTotal.colour.load(), tokens::textSecondary), imageBehind);
        }
    }
}

void CircularDeckDisplay::drawRingText (juce::Graphics& g, juce::Point<float> centre, float labelRadius, float radius)
{
    const auto& o = ringtext::decks[(size_t) deckIndex];
    if (! o.enabled.load() || o.text.isEmpty())
        return;
    // Option 0 puts the text on the label's edge and 1 at 98 % of the platter radius; for radii of
    // 60 and 100, 0.5 gives 79.
    const float ringR = labelRadius + (0.98f * radius - labelRadius) * (float) juce::jlimit (0.0, 1.0, o.radius.load());
    if (ringR <= 2.0f)
        return;

    // At speed 1 the text turns by a third of pi per second, one turn in six seconds. It follows
    // the clock and not the track, so it also turns while the deck stands.
    double offset = viewclock::nowMs() * 0.001 * o.speed.load() * juce::MathConstants<double>::pi / 3.0;
    if (o.reverse.load())
        offset = -offset;
    float fh = (radius - labelRadius) * 0.22f * (float) o.size.load();
    fh = fh < 7.0f ? 7.0f : std::min (fh, 0.5f * radius);
    g.setFont (o.font.isNotEmpty() ? juce::Font (o.font, fh, juce::Font::plain) : deckreadout::boldFont (fh));
    g.setColour (juce::Colour (o.colour.load()));

    const int n = o.text.length();
    // The cell is centred on the origin, so a character sits in the middle of its place on the
    // ring after the transform.
    const juce::Rectangle<int> cell (juce::roundToInt (-0.8f * fh), juce::roundToInt (-0.8f * fh), juce::roundToInt (1.6f * fh),
                                     juce::roundToInt (1.6f * fh));
    for (int j = 0; j < n; ++j)
    {
        const auto ch = o.text[j];
        // A space draws nothing but keeps its angle. The characters share the circle evenly
        // whatever their width, so a text of twelve has one every 30 degrees.
        if (ch == ' ')
            continue;
        // Saved for each character, because the transforms would otherwise pile up from one to the
        // next.
        juce::Graphics::ScopedSaveState saved (g);
        // The order matters: the character first moves up by the ring's radius, then turns about
        // the origin, and only then goes to the display's centre, so that its foot points inwards.
        g.addTransform (juce::AffineTransform::translation (0.0f, -ringR)
                            .rotated ((float) (j * twoPi / n + offset))
                            .translated (centre.x, centre.y));
        g.drawText (juce::String::charToString (ch), cell, juce::Justification::centred, false);
    }
}
