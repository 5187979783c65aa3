/*
 * Measures how well painted text and button icons stand out from what lies behind them. The
 * component tree is painted twice through a recording renderer: the first pass leaves glyphs out
 * and gives the bare background, the second draws them in a marker colour, so differing pixels
 * show what later painting left visible. The remaining glyphs are compared with the middle
 * brightness behind them and joined into runs that keep their lowest ratio. The report and the
 * marked picture are built from these runs, so the component has to paint alike each time.
 */
#include "tests/support/TextContrast.h"

#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace textcontrast
{
namespace
{
// Undoes the sRGB curve of a channel, giving 0 to 1. Channels up to 10 take the straight part (10
// / 255 = 0.0392, then / 12.92 = 0.0030); from 11 on the power applies.
double linear (juce::uint8 channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

// The weights sum to 1, so black gives 0 and white 1. Alpha plays no part, so a translucent colour
// has to be laid over its background first.
double luminance (juce::Colour c) { return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue()); }

/** The software renderer, except that glyphs are only recorded, never drawn: what it paints
    is the background of the text. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
        const juce::Component* painter;
        bool icon;
    };

    GlyphRecorder (const juce::Image& image, bool drawMarked, bool withIcons)
        : juce::LowLevelGraphicsSoftwareRenderer (image), marking (drawMarked), icons (withIcons)
    {
    }

    // The shapes a button draws inside its face (a play triangle, a gear) are its icon: they
    // are recorded and treated as glyphs are.
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        // The box is taken to device space first, because painterArea is kept there too. An icon
        // path is left out of the unmarked pass; another path is painted normally and becomes
        // background.
        if (! fillIcon (path.getBoundsTransformed (stack->transform.getTransformWith (t))))
            juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        else if (marking)
            markWith ([&] { juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t); });
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        if (! fillIcon (r.transformedBy (stack->transform.getTransform())))
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        else if (marking)
            markWith ([&] { juce::LowLevelGraphicsSoftwareRenderer::fillRect (r); });
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        record (glyphNumber, t);
        if (! marking)
            return;
        // In one colour that no design uses, to see afterwards whether later painting covered it.
        saveState();
        setFill (juce::Colour (0xffff00ff));
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
        // The fill has to be put back, because record() reads the text colour from it: a marker
        // left set would be noted as the colour of the next glyph.
        restoreState();
    }

    void record (int glyphNumber, const juce::AffineTransform& t)
    {
        // A widget that is switched off may be dimmed on purpose.
        if (painter != nullptr && ! painter->isEnabled())
            return;
        auto& state = *stack;
        if (state.clip == nullptr)
            return;
        juce::Path outline;
        const auto& font = state.font;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        if (outline.isEmpty())
            return;
        const auto h = font.getHeight();
        // Typeface outlines are normalised to a font height of 1, so they are scaled by the height
        // before the glyph's own transform: at height 20 an outline 0.5 wide becomes 10 wide.
        const auto toDevice = state.transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
        const auto area = outline.getBoundsTransformed (toDevice).getSmallestIntegerContainer().getIntersection (state.clip->getClipBounds());
        if (area.isEmpty())
            return;
        const auto& fill = state.fillType;
        // A gradient is judged by its middle colour, with the fill's opacity applied. An image
        // fill has no single colour, so its glyphs are not recorded.
        juce::Colour colour = fill.colour;
        if (fill.isGradient())
            colour = fill.gradient->getColourAtPosition (0.5).withMultipliedAlpha (fill.getOpacity());
        else if (! fill.isColour())
            return;
        glyphs.push_back ({ area, colour, painter, false });
    }

    /** Whether a fill of that box (on the image) is an icon; it is then recorded. */
    bool fillIcon (juce::Rectangle<float> box)
    {
        auto* button = dynamic_cast<const juce::Button*> (painter);
        if (! icons || button == nullptr || ! button->isEnabled() || stack->clip == nullptr)
            return false;
        // A shape has to stay clear of the button's edge by 15 % of the shorter side, at least 2
        // pixels, so a fill of the whole face is not taken for an icon. A 40 by 24 button gives
        // 3.6; a 10 by 10 one would give 1.5 and gets 2.
        const auto margin = std::max (2.0f, 0.15f * (float) std::min (painterArea.getWidth(), painterArea.getHeight()));
        if (! painterArea.toFloat().reduced (margin).contains (box))
            return false;
        const auto& fill = stack->fillType;
        if (! fill.isColour())
            return false;
        const auto area = box.getSmallestIntegerContainer().getIntersection (stack->clip->getClipBounds());
        // An icon clipped away entirely is not listed, but true is still returned so that it is
        // not painted as background.
        if (! area.isEmpty())
            glyphs.push_back ({ area, fill.colour, painter, true });
        return true;
    }

    template <typename Paint>
    void markWith (Paint paint)
    {
        saveState();
        setFill (juce::Colour (0xffff00ff));
        paint();
        restoreState();
    }

    /** Where the painter lies on the image. */
    void enter (const juce::Component& c)
    {
        painter = &c;
        // Has to run while the context's origin is the component's top left corner, since the area
        // comes from the current transform.
        painterArea = c.getLocalBounds().toFloat().transformedBy (stack->transform.getTransform()).getSmallestIntegerContainer();
    }

    std::vector<Glyph> glyphs;
    const juce::Component* painter = nullptr;
    juce::Rectangle<int> painterArea;
    const bool marking, icons;
};

juce::String nameOf (const juce::Component* c)
{
    if (c == nullptr)
        return "?";
    if (c->getName().isNotEmpty())
        return c->getName();
    if (auto* b = dynamic_cast<const juce::Button*> (c))
        return "button \"" + b->getButtonText() + "\"";
    if (auto* l = dynamic_cast<const juce::Label*> (c))
        return "label \"" + l->getText() + "\"";
    return typeid (*c).name();
}

/** Paints like Component::paintEntireComponent, noting which component paints each glyph. */
void paintTree (juce::Graphics& g, juce::Component& c, GlyphRecorder& recorder)
{
    // Put back at the end, so after a child returns the glyphs count for its parent again.
    const auto* before = recorder.painter;
    const auto beforeArea = recorder.painterArea;
    // Each paint starts from the state its parent had, as the framework paints: a colour or
    // opacity the parent left set would otherwise fade the child's images.
    recorder.enter (c);
    g.saveState();
    c.paint (g);
    g.restoreState();
    for (auto* child : c.getChildren())
    {
        // A child faded out entirely shows nothing, as the framework paints it.
        if (! child->isVisible() || child->getAlpha() <= 0.0f)
            continue;
        g.saveState();
        g.setOrigin (child->getPosition());
        if (g.reduceClipRegion (child->getLocalBounds()))
        {
            const bool faded = child->getAlpha() < 1.0f;
            if (faded)
                g.beginTransparencyLayer (child->getAlpha());
            paintTree (g, *child, recorder);
            if (faded)
                g.endTransparencyLayer();
        }
        g.restoreState();
    }
    recorder.enter (c);
    g.saveState();
    c.paintOverChildren (g);
    g.restoreState();
    recorder.painter = before;
    recorder.painterArea = beforeArea;
}
} // namespace

double ratio (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

std::vector<Run> textOf (juce::Component& component, juce::Colour background, bool withIcons)
{
    // Painted twice: without any text (what lies behind it) and with the text in a marker
    // colour (where it is still seen once everything is painted).
    const auto paintWith = [&] (bool marking, std::vector<GlyphRecorder::Glyph>& glyphs) {
        juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                           juce::SoftwareImageType());
        GlyphRecorder recorder (image, marking, withIcons);
        {
            juce::Graphics g (recorder);
            g.fillAll (background);
            paintTree (g, component, recorder);
        }
        glyphs = std::move (recorder.glyphs);
        return image;
    };
    std::vector<GlyphRecorder::Glyph> recorded, markedGlyphs;
    const auto image = paintWith (false, recorded);
    const auto markedImage = paintWith (true, markedGlyphs);

    std::vector<Run> runs;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData markedPixels (markedImage, juce::Image::BitmapData::readOnly);
    const auto seen = [&] (juce::Rectangle<int> box) {
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (pixels.getPixelColour (x, y) != markedPixels.getPixelColour (x, y))
                    return true;
        return false;
    };
    for (const auto& glyph : recorded)
    {
        // Different counts mean that the passes did not paint alike, so comparing the pictures
        // proves nothing and the covering test is skipped.
        if (recorded.size() == markedGlyphs.size() && ! seen (glyph.area.getIntersection (image.getBounds())))
            continue; // covered by what was painted after it
        // What lies behind the glyph: the pixel of middle brightness in its box, so a frame
        // line crossing it does not count.
        std::vector<std::pair<double, juce::Colour>> behind;
        const auto box = glyph.area.getIntersection (image.getBounds());
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = background.overlaidWith (pixels.getPixelColour (x, y));
                behind.emplace_back (luminance (c), c);
            }
        if (behind.empty())
            continue;
        // Partial sorting is enough, as one element is wanted. In an 8 by 10 box that is index 40
        // of 80; a dark line one pixel high on a light ground takes 8 places at the low end and
        // leaves the middle on the ground colour.
        std::nth_element (behind.begin(), behind.begin() + (long) behind.size() / 2, behind.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        const auto back = behind[behind.size() / 2].second;
        // Translucent text is judged as it appears: white at half opacity on black shows as mid
        // grey, about 5.3:1 instead of 21:1.
        const auto shown = back.overlaidWith (glyph.colour);
        const auto r = ratio (shown, back);
        const auto where = (glyph.icon ? "icon of " : "") + nameOf (glyph.painter);

        if (! runs.empty())
        {
            // Joins the glyph to the last run if the painter's name is the same, the centres are
            // nearly level and the gap is small. For a glyph 12 high the centres may lie 7 apart
            // and the gap has to be under 12.
            auto& last = runs.back();
            if (last.where == where && std::abs (last.area.getCentreY() - glyph.area.getCentreY()) <= glyph.area.getHeight() / 2 + 1
                && glyph.area.getX() - last.area.getRight() < glyph.area.getHeight())
            {
                last.area = last.area.getUnion (glyph.area);
                // Colours and ratio change together, so the run describes its worst glyph as a
                // whole.
                if (r < last.ratio)
                {
                    last.ratio = r;
                    last.text = shown;
                    last.background = back;
                }
                continue;
            }
        }
        runs.push_back ({ where, glyph.area, shown, back, r });
    }
    return runs;
}

juce::String unreadable (const std::vector<Run>& runs, double minimum)
{
    juce::String out;
    for (const auto& r : runs)
        if (r.ratio < minimum)
            out << r.where << " at " << r.area.toString() << ": " << r.text.toDisplayString (false) << " on "
                << r.background.toDisplayString (false) << ", " << juce::String (r.ratio, 2) << ":1\n";
    return out;
}

// Paints by the normal route, with the real text, so the boxes fit as long as the component has
// not changed since the runs were taken.
juce::Image marked (juce::Component& component, juce::Colour background, const std::vector<Run>& runs, double minimum)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    g.setColour (juce::Colours::magenta);
    // Growing the box by 2 and drawing 2 thick puts the frame just outside the run: 10 4 30 12
    // gets its frame in 8 2 34 16.
    for (const auto& r : runs)
        if (r.ratio < minimum)
            g.drawRect (r.area.expanded (2), 2);
    return image;
}

// Icons are not checked here. A failure does not stop the test, and the runs are returned either
// way. Both unreadable() and marked() use their default minimum, which keeps the boxes in step
// with the message.
std::vector<Run> expectReadable (juce::Component& component, juce::Colour background, const juce::String& what,
                                 const juce::String& screenshot)
{
    auto runs = textOf (component, background);
    const auto failures = unreadable (runs);
    EXPECT_TRUE (failures.isEmpty()) << what << ":\n" << failures;
    if (failures.isNotEmpty())
        writeScreenshot (marked (component, background, runs), "contrast-" + screenshot);
    return runs;
}
} // namespace textcontrast
