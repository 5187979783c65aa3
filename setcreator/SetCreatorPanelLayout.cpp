// The page's layout, its header and bottom bar, the collapsible control sections, the slider
// look, the help markers and the pre-listen strip.
#include "setcreator/SetCreatorPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

namespace
{
using Rect = juce::Rectangle<int>;

// Paints a thumb from back to front: a 20 px translucent halo, a 14 px disc and a 4.4 px centre
// dot in the page background colour. The halo is left out when the slider is disabled. x and cy
// are the centre.
void drawThumb (juce::Graphics& g, float x, float cy, juce::Colour fill, bool enabled)
{
    if (enabled)
    {
        g.setColour (fill.withAlpha (0.22f));
        g.fillEllipse (x - 10.0f, cy - 10.0f, 20.0f, 20.0f);
    }
    g.setColour (fill);
    g.fillEllipse (x - 7.0f, cy - 7.0f, 14.0f, 14.0f);
    g.setColour (tokens::backgroundPrimary);
    g.fillEllipse (x - 2.2f, cy - 2.2f, 4.4f, 4.4f);
}

/** The page's slider look: a thin rounded track, a filled value part and a round thumb with a
    halo; two-value sliders print both values above their thumbs. */
class SetSliderLnF : public juce::LookAndFeel_V4
{
public:
    // One-value sliders return early with the track centred vertically. Two-value sliders put the
    // track near the bottom to make room for the printed values above it. The slider positions
    // arrive as pixel coordinates, not values.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override
    {
        const bool enabled = slider.isEnabled();
        const auto fill = enabled ? tokens::accentPrimary : tokens::textSecondary.withAlpha (0.6f);
        const auto track = tokens::borderSubtle.brighter (0.2f);
        const auto fx = (float) x, fw = (float) width;

        if (style != juce::Slider::TwoValueHorizontal)
        {
            const float cy = (float) y + (float) height * 0.5f;
            g.setColour (track);
            g.fillRoundedRectangle (fx, cy - 2.0f, fw, 4.0f, 2.0f);
            g.setColour (fill);
            // The filled part runs from the left end to the thumb. The clamp keeps its width from
            // going negative if the position falls left of the track.
            g.fillRoundedRectangle (fx, cy - 2.0f, juce::jmax (sliderPos - fx, 0.0f), 4.0f, 2.0f);
            drawThumb (g, sliderPos, cy, fill, enabled);
            return;
        }

        // With y 0 and height 34, the row height range() gives in layoutControls, the track centre
        // is at 25. The halo then starts at 15, just where the 15 px value labels end.
        const float cy = (float) (y + height - 9);
        g.setColour (track);
        g.fillRoundedRectangle (fx, cy - 2.0f, fw, 4.0f, 2.0f);
        g.setColour (fill);
        g.fillRoundedRectangle (minSliderPos, cy - 2.0f, juce::jmax (maxSliderPos - minSliderPos, 0.0f), 4.0f, 2.0f);
        drawThumb (g, minSliderPos, cy, fill, enabled);
        drawThumb (g, maxSliderPos, cy, fill, enabled);

        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.setColour (enabled ? tokens::textPrimary : tokens::textSecondary);
        auto label = [&] (float position, double value) {
            // Centres the 56 px label on its thumb, then keeps it within the track. With fx 8 and
            // fw 250 the left edge stays within 8 to 202, so a thumb at 20 gives 8 instead of -8.
            // The inner jmax keeps the upper limit from dropping below the lower one when the
            // track is narrower than a label.
            const float left = juce::jlimit (fx, juce::jmax (fx, fx + fw - 56.0f), position - 28.0f);
            g.drawText (slider.getTextFromValue (value), juce::Rectangle<float> (left, (float) y, 56.0f, 15.0f),
                        juce::Justification::centred, false);
        };
        label (minSliderPos, slider.getMinValue());
        label (maxSliderPos, slider.getMaxValue());
    }

    // JUCE insets the slider's track by this radius at both ends, so the 7 px disc is not cut off
    // at the extreme positions.
    int getSliderThumbRadius (juce::Slider&) override { return 8; }
};

/** The bubble a help marker opens. */
class HelpPopup : public juce::Component
{
public:
    // Lays the text out once, with its colours baked in, and sizes the component from the result.
    // The size must be set here because the call-out box fits itself around its content's size.
    // The wrap width of 276 is the 300 px width less the 12 px margin that paint() leaves on each
    // side.
    explicit HelpPopup (const juce::String& text)
    {
        juce::AttributedString s;
        s.append (text, juce::Font (12.5f), tokens::textPrimary);
        s.setJustification (juce::Justification::topLeft);
        layout.createLayout (s, 276.0f);
        setSize (300, (int) std::ceil (layout.getHeight()) + 20);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (tokens::backgroundPanelActive);
        g.setColour (tokens::borderSubtle);
        g.drawRect (getLocalBounds(), 1);
        layout.draw (g, getLocalBounds().reduced (12).toFloat());
    }

private:
    juce::TextLayout layout;
};
} // namespace

// Hands the look out as its base type, since the class itself is local to this file. JUCE
// components do not own their look and feel, so the caller must keep the object alive for as long
// as a slider uses it.
std::unique_ptr<juce::LookAndFeel_V4> SetCreatorPanel::makeSliderLook() { return std::make_unique<SetSliderLnF>(); }

//==============================================================================
void SetCreatorPanel::resized()
{
    // Slices the panel from the outside in: header, bottom bar, control column, optional detail
    // column, then the stacked centre parts. Each removeFrom call shrinks the remaining rectangle,
    // so the order of the calls decides the layout. The stored bounds are what paint() draws into.
    const int width = getWidth(), height = getHeight();
    auto usable = Rect (0, 0, juce::jmax (width - 14, 0), height);
    const int usableWidth = usable.getWidth();
    headerBounds = usable.removeFromTop (56);
    bottomBarBounds = usable.removeFromBottom (52);

    auto headerInner = Rect (16, headerBounds.getY(), juce::jmax (usableWidth - 32, 0), headerBounds.getHeight());
    // Reserves room for the badge that paintHeader() draws at x 18 to 48, so the title starts at
    // 62.
    headerInner.removeFromLeft (46);
    const auto saveArea = headerInner.removeFromRight (200);
    headerSaveButton.setBounds (saveArea.getX() + (saveArea.getWidth() - 200) / 2,
                                headerBounds.getY() + (headerBounds.getHeight() - 30) / 2, 200, 30);
    titleLabel.setBounds (headerInner);

    auto bar = bottomBarBounds.reduced (16, 10);
    generateButton.setBounds (bar.removeFromLeft (150));
    bar.removeFromLeft (8);
    varyButton.setBounds (bar.removeFromLeft (120));
    bar.removeFromLeft (8);
    saveButton.setBounds (bar.removeFromLeft (200));
    resetButton.setBounds (bar.removeFromRight (220));
    const int rest = bar.getWidth();
    // Leaves 240 px free to the left of the status text, but gives the text at least 120 px where
    // there is that much. A rest of 500 gives 260, 300 gives 120 and 80 gives 80.
    statusLabel.setBounds (bar.removeFromRight (juce::jmin (juce::jmax (rest - 240, 120), rest)));

    auto middle = usable.reduced (14, 10);
    const auto middleArea = middle;
    controlsViewport.setBounds (middle.removeFromLeft (300));
    middle.removeFromLeft (14);
    auto right = middle;
    // The detail column takes 250 px plus a 14 px gap, so the centre keeps at least 520 px when it
    // is shown. Counting the margins and the control column, this needs a panel width of at least
    // 1140.
    if (right.getWidth() > 783)
    {
        detailBounds = Rect (middleArea.getRight() - 250, middleArea.getY(), 250, middleArea.getHeight());
        right.removeFromRight (264);
    }
    else
    {
        // An empty rectangle marks the column as absent. The size check further down then leaves
        // the preview strip's bounds alone.
        detailBounds = {};
    }

    // Takes 34 percent of the height, held between 170 and 240, but no more than there is: 600
    // gives 204, 400 gives 170 and 100 gives 100.
    const int energyHeight = juce::jmin (juce::jlimit (170, 240, (int) (middleArea.getHeight() * 0.34)), middleArea.getHeight());
    energyBounds = right.removeFromTop (energyHeight);
    right.removeFromTop (12);
    cardsBounds = right.removeFromTop (78);
    right.removeFromTop (12);
    tableHeaderBounds = right.removeFromTop (48);
    right.removeFromTop (2);
    setList.setBounds (right);

    const int canvasWidth = controlsViewport.getWidth();
    // The viewport must have its bounds before this, as its width sets the width of the sections.
    // They stay 14 px narrower than the canvas, which leaves a free strip at the right. The canvas
    // is made at least as tall as the viewport, so it fills the view even when most sections are
    // collapsed.
    const int contentHeight = layoutControls (canvasWidth - 14);
    controlsCanvas.setSize (canvasWidth, juce::jmax (contentHeight, middleArea.getHeight()));

    if (detailBounds.getWidth() > 0 && detailBounds.getHeight() > 0)
        previewStrip.setBounds (detailBounds.getX() + 14, detailBounds.getY() + 108, detailBounds.getWidth() - 28, 44);
    updatePreviewStrip();
}

// Lists what belongs to each section so that layoutControls() can show or hide it as a group. It
// must match the controls placed in the same case there: one missing here would stay visible after
// its section collapses. The help dots are numbered 0 to 11 across all sections.
std::vector<juce::Component*> SetCreatorPanel::sectionControls (int section)
{
    auto dot = [this] (int i) -> juce::Component* { return &helpDots[(size_t) i]; };
    switch (section)
    {
        case 0: return {&sourceLabel, dot (0), &sourceBox, &pickLabel, dot (1), &mustButton, &excludeButton};
        case 1: return {&durationLabel, dot (2), &durationSlider};
        case 2: return {&curveLabel, dot (3), &curveBox};
        case 3: return {&variantLabel, dot (4), &variantBox};
        case 4: return {&bpmWindowLabel, dot (5), &bpmWindowSlider, &strictToggle, &preferredBpmLabel, dot (6), &preferredBpmSlider};
        case 5:
            return {&energyLabel, dot (7), &energyStartSlider, &energyMaxSlider, &energyEndSlider,
                    &peaksLabel, dot (8), &peaksSlider, &reliefLabel, dot (9), &reliefSlider};
        case 6: return {&rulesLabel, dot (10), &noArtistRepeatToggle, &keyClashToggle, &artistGapSlider, &maxPerArtistSlider};
        default: return {&varietyLabel, dot (11), &varietySlider, &creativitySlider};
    }
}

// Places the eight sections below one another for the width w and returns the total height. It
// also records the header and box rectangles that paintControls() draws and controlsMouseDown()
// tests, all in canvas coordinates. Here top is the upper edge of the current section and y the
// next free row inside it, which the lambdas move on.
int SetCreatorPanel::layoutControls (int w)
{
    for (int i = 0; i < 8; ++i)
        for (auto* c : sectionControls (i))
            c->setVisible (! sectionCollapsed[(size_t) i]);

    int y = 0;
    auto caption = [&] (juce::Label& label, int dot) {
        // The label ends at w - 26 and the dot covers w - 22 to w - 8, flush with the right edge
        // of the rows below.
        label.setBounds (12, y, w - 38, 14);
        helpDots[(size_t) dot].setBounds (w - 22, y, 14, 14);
        y += 18;
    };
    auto full = [&] (juce::Component& c) {
        c.setBounds (12, y, w - 20, 18);
        y += 21;
    };
    auto range = [&] (juce::Component& c) {
        c.setBounds (12, y, w - 20, 34);
        y += 37;
    };
    auto pair = [&] (juce::Component& a, juce::Component& b) {
        // Two equal columns with a 6 px gap. For w = 286 each is 130 wide, at 12 to 142 and 148 to
        // 278.
        const int c = (w - 26) / 2;
        a.setBounds (12, y, c, 18);
        b.setBounds (18 + c, y, c, 18);
        y += 21;
    };

    int top = 0;
    for (int i = 0; i < 8; ++i)
    {
        sectionHeaderBounds[(size_t) i] = Rect (0, top, w, 24);
        if (sectionCollapsed[(size_t) i])
        {
            // A collapsed section keeps a 39 px box, and the step of 46 leaves the same 7 px gap
            // that open sections have. Its controls keep their old bounds, which does no harm
            // while they are hidden.
            sectionBounds[(size_t) i] = Rect (0, top, w, 39);
            top += 46;
            continue;
        }
        // The rows start 8 px below the 24 px header.
        y = top + 32;
        switch (i)
        {
            case 0:
                caption (sourceLabel, 0);
                full (sourceBox);
                caption (pickLabel, 1);
                pair (mustButton, excludeButton);
                break;
            case 1:
                caption (durationLabel, 2);
                full (durationSlider);
                // paintControls() draws these numbers from 1 px below the slider and 12 px high.
                // The 18 px slider, its 3 px spacing and these 10 px end exactly where the numbers
                // do.
                y += 10; // the value row under the slider
                break;
            case 2:
                caption (curveLabel, 3);
                full (curveBox);
                break;
            case 3:
                caption (variantLabel, 4);
                full (variantBox);
                break;
            case 4:
                caption (bpmWindowLabel, 5);
                range (bpmWindowSlider);
                full (strictToggle);
                caption (preferredBpmLabel, 6);
                range (preferredBpmSlider);
                break;
            case 5:
                caption (energyLabel, 7);
                full (energyStartSlider);
                full (energyMaxSlider);
                full (energyEndSlider);
                caption (peaksLabel, 8);
                full (peaksSlider);
                caption (reliefLabel, 9);
                full (reliefSlider);
                break;
            case 6:
                caption (rulesLabel, 10);
                full (noArtistRepeatToggle);
                full (keyClashToggle);
                pair (artistGapSlider, maxPerArtistSlider);
                break;
            default:
                caption (varietyLabel, 11);
                pair (varietySlider, creativitySlider);
                break;
        }
        // Adds 8 px below the last row. For the section with a single caption and box, y is top +
        // 71, so the box is 79 high and the next section starts 86 further down.
        sectionBounds[(size_t) i] = Rect (0, top, w, y + 8 - top);
        top = y + 15;
    }
    return top;
}

// Flips the section whose header was hit. The flag must change before resized(), because
// layoutControls() reads it to place everything below. The explicit repaint is needed because the
// headers and boxes are painted, not components, and the canvas may keep its size when they move.
void SetCreatorPanel::controlsMouseDown (juce::Point<int> position)
{
    for (size_t i = 0; i < sectionHeaderBounds.size(); ++i)
    {
        if (sectionHeaderBounds[i].contains (position))
        {
            sectionCollapsed[i] = ! sectionCollapsed[i];
            resized();
            controlsCanvas.repaint();
            return;
        }
    }
}

//==============================================================================
void SetCreatorPanel::paint (juce::Graphics& g)
{
    // The rectangles come from the last resized() call, so a layout change has to pass through
    // there before it shows here.
    g.fillAll (tokens::backgroundPrimary);
    paintHeader (g, headerBounds);
    paintEnergyPanel (g, energyBounds);
    paintStatCards (g, cardsBounds);
    paintTableHeader (g, tableHeaderBounds);
    paintDetail (g, detailBounds);
    paintBottomBar (g, bottomBarBounds);
}

void SetCreatorPanel::paintHeader (juce::Graphics& g, Rect r)
{
    g.setColour (tokens::backgroundPanelActive);
    g.fillRect (r);
    g.setColour (tokens::borderSubtle);
    g.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);

    // Centres the 30 px badge in a slot of up to 34 px that starts 16 px from the left. In the 56
    // px header it covers x 18 to 48 and y 13 to 43.
    const int s = juce::jmin (juce::jmax (r.getWidth() - 16, 0), 34);
    const auto badge = juce::Rectangle<float> ((float) (r.getX() + 16 + (s - 30) / 2), (float) (r.getY() + (r.getHeight() - 30) / 2), 30.0f, 30.0f);
    g.setGradientFill (juce::ColourGradient (tokens::accentPrimary.brighter (0.2f), badge.getTopLeft(),
                                             tokens::accentPrimary.darker (0.4f), badge.getBottomRight(), false));
    g.fillRoundedRectangle (badge, 7.0f);
    g.setColour (tokens::backgroundPrimary);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("S", badge, juce::Justification::centred, false);
}

void SetCreatorPanel::paintBottomBar (juce::Graphics& g, Rect r)
{
    g.setColour (tokens::backgroundPanelActive);
    g.fillRect (r);
    g.setColour (tokens::borderSubtle);
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 1);
    // The dot beside the status text is shown once the plan has at least one slot.
    if (plan.slots.empty())
        return;
    const auto label = statusLabel.getBounds();
    // Placed from the label's current bounds, so it follows the label when resized() moves it. Its
    // centre is 10 px to the left of the text area.
    const float cx = (float) (label.getX() - 10), cy = (float) (label.getY() + label.getHeight() / 2);
    g.setColour (setcreator::kGood);
    g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
}

// Paints the backdrop of the control column. The controls are laid out on the same canvas and JUCE
// paints children after their parent, so they appear on top of these boxes.
void SetCreatorPanel::paintControls (juce::Graphics& g)
{
    // The order must match the section numbers in sectionControls() and layoutControls(). The
    // German texts serve as the keys for translate() below.
    static const char* const titles[8] = {i18n::mark ("QUELLE"), i18n::mark ("ZIEL-DAUER"), i18n::mark ("DRAMATURGIE"),
                                          i18n::mark ("VARIANTE"), i18n::mark ("BPM & KEY"), i18n::mark ("ENERGIEPROFIL"),
                                          i18n::mark ("REGELN"), i18n::mark ("VARIETÄT & KREATIVITÄT")};
    for (size_t i = 0; i < 8; ++i)
    {
        const auto h = sectionHeaderBounds[i].toFloat();
        const auto b = sectionBounds[i].toFloat();
        const bool collapsed = sectionCollapsed[i];

        g.setColour (tokens::backgroundPanel);
        g.fillRoundedRectangle (b, 8.0f);

        juce::Path face;
        // The bottom corners are rounded when the section is collapsed. When open, the face is
        // square there and reaches down to the header's lower edge, where the separator line
        // covers its last pixel row.
        face.addRoundedRectangle (h.getX() + 1.0f, h.getY() + 1.0f, h.getWidth() - 2.0f, h.getHeight() - (collapsed ? 2.0f : 1.0f),
                                  7.0f, 7.0f, true, true, collapsed, collapsed);
        g.setColour (tokens::backgroundPanelActive);
        g.fillPath (face);
        if (! collapsed)
        {
            g.setColour (tokens::borderSubtle);
            g.fillRect (h.getX() + 1.0f, h.getBottom() - 1.0f, h.getWidth() - 2.0f, 1.0f);
        }

        g.setColour (tokens::borderSubtle);
        // The half-pixel inset puts the 1 px stroke on whole pixels, which keeps the straight
        // edges sharp. It is drawn after the fills so that they do not cover it.
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                                juce::jmax (b.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

        const float cy = h.getY() + juce::jmax (h.getHeight(), 0.0f) / 2.0f;
        g.setColour (tokens::accentPrimary);
        g.fillRoundedRectangle (h.getX() + 12.0f, cy - 6.0f, 3.0f, 12.0f, 1.5f);

        const float a = juce::jmax (h.getWidth() - 24.0f, 0.0f);
        const float chevronWidth = juce::jmin (a - 10.0f, 14.0f);
        // Right-aligns a 14 px slot for the chevron, 12 px from the edge. With a 286 px header x
        // is 260, and the title may run from 22 up to there.
        const float x = h.getX() + 12.0f + a - chevronWidth;
        juce::Path chevron;
        // The sign turns the chevron over. A collapsed section gets its middle point 3 px below
        // centre, so it points down; an open one points up.
        const float tip = collapsed ? 3.0f : -3.0f;
        chevron.startNewSubPath (x, cy - tip);
        chevron.lineTo (x + 5.0f, cy + tip);
        chevron.lineTo (x + 10.0f, cy - tip);
        g.setColour (tokens::textSecondary);
        g.strokePath (chevron, juce::PathStrokeType (1.4f));

        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        const float titleX = h.getX() + 22.0f;
        g.drawText (i18n::Localization::get().translate (titles[i]), juce::Rectangle<float> (titleX, h.getY(), juce::jmax (x - titleX, 0.0f), h.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // Prints the minimum, the current value and the maximum under the duration slider. The value
    // stays in the middle and does not follow the thumb. As the numbers lie outside the slider's
    // bounds, a new value appears once this part of the canvas is repainted.
    if (! sectionCollapsed[1] && durationSlider.isVisible())
    {
        const auto s = durationSlider.getBounds();
        g.setFont (juce::Font (9.5f));
        g.setColour (ZelLookAndFeel::readableOn (tokens::textSecondary.withAlpha (0.85f), tokens::backgroundPanel));
        const int y = s.getBottom() + 1;
        g.drawText (juce::String ((int) durationSlider.getMinimum()), s.getX(), y, 40, 12, juce::Justification::centredLeft, false);
        g.drawText (juce::String ((int) durationSlider.getMaximum()), s.getRight() - 40, y, 40, 12, juce::Justification::centredRight, false);
        g.drawText (juce::String ((int) durationSlider.getValue()), s.getX() + s.getWidth() / 2 - 20, y, 40, 12, juce::Justification::centred, false);
    }
}

void SetCreatorPanel::ControlsCanvas::paint (juce::Graphics& g) { page.paintControls (g); }

// The event position is relative to the canvas, the same space in which layoutControls() stored
// the header rectangles, so scrolling needs no correction.
void SetCreatorPanel::ControlsCanvas::mouseDown (const juce::MouseEvent& e) { page.controlsMouseDown (e.getPosition()); }

//==============================================================================
SetCreatorPanel::HelpDot::HelpDot() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void SetCreatorPanel::HelpDot::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (tokens::textSecondary.withAlpha (0.16f));
    g.fillEllipse (b);
    g.setColour (tokens::textSecondary);
    g.drawEllipse (b, 1.0f);
    // The text colour is matched to the panel colour with the 16 percent fill laid over it, since
    // that blend is what lies behind the question mark.
    g.setColour (ZelLookAndFeel::readableOn (tokens::textSecondary, tokens::backgroundPanel.overlaidWith (tokens::textSecondary.withAlpha (0.16f))));
    g.setFont (juce::Font ((b.getHeight() - 2.0f) * 0.72f, juce::Font::bold));
    g.drawText ("?", getLocalBounds(), juce::Justification::centred, false);
}

void SetCreatorPanel::HelpDot::mouseDown (const juce::MouseEvent&)
{
    // The tooltip text doubles as the bubble's content, so a marker without one does nothing when
    // clicked.
    const auto text = getTooltip();
    if (text.isEmpty())
        return;
    // The call-out box takes ownership of the popup. With no parent component given, JUCE expects
    // the target area in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::make_unique<HelpPopup> (text), getScreenBounds(), nullptr);
}

//==============================================================================
void SetCreatorPanel::PreviewStrip::seekAt (float x)
{
    // Turns a position right of the 28 px button into a fraction from 0 to 1. On a 222 px strip, x
    // = 125 gives 97 / 194 = 0.5. The clamp covers drags past the right edge, and the minimum of 1
    // prevents a division by zero on a very narrow strip.
    if (onSeek)
        onSeek (juce::jlimit (0.0, 1.0, (double) (x - 28.0f) / (double) juce::jmax (getWidth() - 28, 1)));
}

void SetCreatorPanel::PreviewStrip::mouseDown (const juce::MouseEvent& e)
{
    // The first 28 px act as the play button and the rest as the seek area. paint() splits the
    // strip at the same place, so both must change together.
    if (e.position.x >= 28.0f)
        seekAt (e.position.x);
    else if (onToggle)
        onToggle();
}

void SetCreatorPanel::PreviewStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Movement over the button is ignored, so a drag neither toggles playback again nor jumps to
    // the start when it leaves the waveform on the left.
    if (e.position.x >= 28.0f)
        seekAt (e.position.x);
}

void SetCreatorPanel::PreviewStrip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmin (w, 28);
    const auto wave = Rect (b, 0, w - b, h).toFloat();
    g.setColour (tokens::backgroundPrimary.withAlpha (0.6f));
    g.fillRoundedRectangle (wave, 4.0f);
    // Until there is a valid image, a placeholder text takes its place.
    if (waveform.isValid())
    {
        g.drawImage (waveform, wave, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (tokens::textSecondary);
        g.setFont (juce::Font (10.0f));
        g.drawText (i18n::Localization::get().translate ("Vorschau…"), wave, juce::Justification::centred, true);
    }
    // A negative progress hides the playhead. Otherwise it is capped at 1 and mapped over the
    // waveform's width, the inverse of seekAt(), so the line lands where the user clicked.
    if (progress >= 0.0)
    {
        g.setColour (tokens::accentPrimary);
        const float x = wave.getX() + wave.getWidth() * (float) juce::jmin (progress, 1.0);
        g.fillRect (x - 1.0f, 0.0f, 2.0f, (float) h);
    }
    g.setColour (tokens::backgroundPanelActive);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (b - 4, 0), (float) juce::jmax (h - 4, 0), 4.0f);

    g.setColour (tokens::accentPrimary);
    // Centres a 10 by 12 px symbol in the button. At a strip height of 44 it sits at x 9, y 16.
    // The two pause bars with their gap span the same 10 px as the triangle, so the symbol does
    // not shift when the state changes.
    const float ix = (float) ((b - 10) / 2), iy = (float) ((h - 12) / 2);
    if (playing)
    {
        g.fillRect (ix, iy, 3.5f, 12.0f);
        g.fillRect (ix + 6.5f, iy, 3.5f, 12.0f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (ix, iy, ix, iy + 12.0f, ix + 10.0f, iy + 6.0f);
        g.fillPath (triangle);
    }
}
