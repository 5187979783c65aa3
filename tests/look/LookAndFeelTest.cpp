/*
 * Paints JUCE widgets through ZelLookAndFeel into small in-memory images and checks single pixels,
 * painted extents and layout numbers against the values in tokens. A test sets global state such
 * as tokens::renderStyle or an entry of faderknobopts::defs, paints through one of the helpers,
 * and reads the image back with colourNear, distance or paintedRun. Because that state is global
 * and read at paint time, it has to be set before painting, and the fixture resets it around each
 * test. Images start out filled with one backdrop colour, so untouched pixels can be told from
 * painted ones.
 */
#include "look/FlatKnobLookAndFeel.h"
#include "look/MixerOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/look/StoreDefaults.h"

#include <gtest/gtest.h>

using juce::Colour;

namespace
{
// No token is magenta, so every painted pixel differs from it.
const Colour backdrop (0xffff00ff);

// The software image type keeps the pixels in ordinary memory, where getPixelAt reads them. The
// temporary Graphics is gone at the end of its statement, so the fill is complete before a caller
// opens its own Graphics on the image.
juce::Image blankImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType ());
    juce::Graphics (image).fillAll (backdrop);
    return image;
}

// The largest difference in any one channel, 0 to 255, not a sum: (10, 20, 30) against (13, 18,
// 30) gives 3. The channels are promoted to int before subtracting, so a negative difference does
// not wrap. Alpha is ignored, so two colours that differ only in alpha count as equal here.
int distance (Colour a, Colour b)
{
    return juce::jmax (std::abs (a.getRed () - b.getRed ()), std::abs (a.getGreen () - b.getGreen ()),
                       std::abs (a.getBlue () - b.getBlue ()));
}

::testing::AssertionResult colourNear (Colour actual, Colour expected, int tolerance = 3)
{
    // The limit is inclusive and applies to the worst channel. The default of 3 absorbs rounding
    // in blends and gradients; callers pass more where the sampled pixel lies on a thin,
    // antialiased stroke.
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess ();
    return ::testing::AssertionFailure () << "pixel " << actual.toString () << ", expected " << expected.toString ();
}

// Takes the upper colour first, whereas overlaidWith is called on the lower one and given the
// upper. Swapping them would change the expected value whenever the upper colour is translucent.
Colour over (Colour top, Colour under)
{
    return under.overlaidWith (top);
}

// The tokens are globals that tests overwrite, so they are reset on both sides of a test. The
// reset in TearDown matters even though SetUp repeats it: lf is a member and is constructed before
// SetUp runs, and it already holds token colours by then, so leftovers from the previous test
// would be copied into it.
class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp () override { resetStoresAndTokens (); }
    void TearDown () override { resetStoresAndTokens (); }

    // Attaches the look only for the duration of the call. Afterwards the component has no look of
    // its own, even if the caller had set one, so no pointer to a look outlives the painting.
    // Callers that need layout values from the look after painting have to attach it again.
    juce::Image paint (juce::Component& c, juce::LookAndFeel& look)
    {
        auto image = blankImage (c.getWidth (), c.getHeight ());
        c.setLookAndFeel (&look);
        c.resized (); // a slider lays out its thumb range with the look-and-feel
        {
            juce::Graphics g (image);
            // The second argument makes the component paint at full opacity whatever its own alpha
            // is. Child components are painted too.
            c.paintEntireComponent (g, true);
        }
        c.setLookAndFeel (nullptr);
        return image;
    }

    juce::Image paint (juce::Component& c) { return paint (c, lf); }

    ZelLookAndFeel lf;
};

// Filled by position in the test tables, so the order of the fields matters: {false, true, true,
// true} is an enabled button that is off, hovered and pressed. Reordering them would silently
// change the meaning of those rows.
struct ButtonState
{
    bool on, enabled, highlighted, down;
};

// Calls drawButtonBackground directly instead of painting the component. The text is therefore not
// drawn and cannot cover the sampled centre, and hover and press are plain arguments that need no
// mouse. The base colour is passed as a default Colour, which is transparent, so the expected
// faces come from what the look finds itself. Attaching lf lets colours the button looks up
// resolve through it.
juce::Image paintButton (ZelLookAndFeel& lf, juce::TextButton& button, ButtonState s)
{
    button.setToggleState (s.on, juce::dontSendNotification);
    button.setEnabled (s.enabled);
    auto image = blankImage (button.getWidth (), button.getHeight ());
    button.setLookAndFeel (&lf);
    {
        juce::Graphics g (image);
        lf.drawButtonBackground (g, button, {}, s.highlighted, s.down);
    }
    button.setLookAndFeel (nullptr);
    return image;
}

// The extent along one line of everything that is not backdrop: where a cap sits.
juce::Range<int> paintedRun (const juce::Image& image, bool alongY, int fixed, juce::Range<int> within)
{
    int first = -1, last = -1;
    for (int i = within.getStart (); i < within.getEnd (); ++i)
    {
        const auto p = alongY ? image.getPixelAt (fixed, i) : image.getPixelAt (i, fixed);
        // The threshold leaves out faint antialiasing and weak shadow. Gaps inside the run are not
        // noticed: hits at 5, 6 and 9 give the range 5 to 10, with the end exclusive and a length
        // of 5.
        if (distance (p, backdrop) > 30)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last + 1};
}
} // namespace

// The first checks run without a call to refreshColours, so they cover what lf copied when it was
// constructed. The focused outline is compared with a plain LookAndFeel_V4, which shows that this
// id keeps the framework's default.
TEST_F (LookAndFeelTest, RefreshColoursCopiesTheTokensIntoTheFrameworkIds)
{
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), tokens::backgroundPanelActive);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), tokens::accentPrimary.withAlpha (0.25f));
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId), tokens::borderSubtle.brighter (0.4f));
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId),
               juce::LookAndFeel_V4 ().findColour (juce::TextEditor::focusedOutlineColourId));

    ThemeManager::applyTheme (21);
    // The theme has changed the tokens, but the look still holds its old copy. Code that switches
    // themes must call refreshColours before these ids follow.
    EXPECT_NE (lf.findColour (juce::AlertWindow::backgroundColourId), tokens::backgroundPanel);
    lf.refreshColours ();
    EXPECT_EQ (lf.findColour (juce::AlertWindow::backgroundColourId), tokens::backgroundPanel);
    EXPECT_EQ (lf.findColour (juce::TableHeaderComponent::textColourId), tokens::textSecondary);
    EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffc1c1c1).darker (0.3f));
}

TEST_F (LookAndFeelTest, FontsFollowTheButtonHeightAndUseTheShippedTypeface)
{
    juce::TextButton button;
    // The text shrinks more slowly than the button: a height of 12 gives 8, two thirds of it,
    // while a height of 30 gives 12, only two fifths.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 30).getHeight (), 12.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 16).getHeight (), 10.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 12).getHeight (), 8.0f);
    EXPECT_TRUE (lf.getTextButtonFont (button, 30).isBold ());
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight (), 13.0f);
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont ().getHeight (), 18.0f);
    // This font names no typeface, so the result shows that the look replaces the framework's
    // default with its own.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f))->getName (), "DejaVu Sans");
}

TEST_F (LookAndFeelTest, ButtonFacesFollowStateInEveryStyle)
{
    juce::TextButton button;
    button.setBounds (0, 0, 80, 40);
    const auto idle = tokens::buttonIdle, accent = tokens::accentPrimary;
    const auto retroFace = tokens::knobBodyTop.brighter (0.1f);

    struct Case
    {
        int style;
        ButtonState state;
        Colour centre;
    };
    // Each row is a style, a state and the colour at the middle of the 80 x 40 button. Pressed
    // wins over hovered, hence 0.25 and not 0.18 in the third row. The disabled face keeps 40 % of
    // its alpha, so the backdrop adds 0.6 * 255 = 153 to red and blue and nothing to green. Style
    // 3 is a vertical gradient, and row 20 of 40 lies halfway between its two ends. Style 7 is
    // outside the 0 to 5 used elsewhere and has to look like style 0.
    const Case cases[] = {
        {0, {false, true, false, false}, idle},
        {0, {false, true, true, false}, idle.brighter (0.18f)},
        {0, {false, true, true, true}, idle.brighter (0.25f)},
        {0, {false, false, false, false}, over (idle.withMultipliedAlpha (0.4f), backdrop)},
        {1, {false, true, false, false}, retroFace},
        {1, {false, true, true, false}, retroFace.brighter (0.12f)},
        {1, {true, true, false, false}, accent},
        {2, {false, true, true, false}, idle.brighter (0.1f)},
        {2, {true, true, false, true}, accent.darker (0.15f)},
        {5, {false, true, false, true}, idle.brighter (0.18f)},
        {3, {false, true, false, false}, idle.brighter (0.3f).interpolatedWith (idle.darker (0.18f), 0.5f)},
        {4, {false, true, false, false}, tokens::backgroundPrimary},
        {4, {false, true, false, true}, tokens::backgroundPanelActive},
        {4, {true, true, false, true}, accent.darker (0.15f)},
        {4, {true, true, false, false}, accent},
        {7, {false, true, false, false}, idle},
    };

    for (const auto& c : cases)
    {
        tokens::renderStyle = c.style;
        const auto image = paintButton (lf, button, c.state);
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 20), c.centre, 4))
            << "style " << c.style << " on " << c.state.on << " enabled " << c.state.enabled << " over " << c.state.highlighted
            << " down " << c.state.down;
    }
}

TEST_F (LookAndFeelTest, CustomButtonColourShowsExceptInRetroAndLcdWhileOff)
{
    juce::TextButton button;
    button.setBounds (0, 0, 80, 40);
    const Colour custom (0xff20a040);
    button.setColour (juce::TextButton::buttonColourId, custom);

    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        const auto centre = paintButton (lf, button, {false, true, false, false}).getPixelAt (40, 20);
        const bool shows = style != 1 && style != 4;
        // The gradient of style 3 moves the centre away from the plain colour, so it needs its own
        // expectation. Red 0x20 is 32; brighter (0.3f) makes it 83, darker (0.18f) makes it 27,
        // and the middle is about 55, well outside a tolerance of 3 around 32.
        if (style == 3)
            EXPECT_TRUE (colourNear (centre, custom.brighter (0.3f).interpolatedWith (custom.darker (0.18f), 0.5f), 4));
        else
            EXPECT_EQ (distance (centre, custom) <= 3, shows) << "style " << style;
    }
}

TEST_F (LookAndFeelTest, RetroBevelSinksWhenPressedAndLitButtonsGlowOnlyWhenEnabled)
{
    juce::TextButton button;
    button.setBounds (0, 0, 80, 40);
    tokens::renderStyle = 1;
    // The pixel at (0, 0) belongs to the top left bevel edge, which is light on a raised button
    // and dark on a sunken one. A lit button counts as sunken even when it is not pressed, which
    // the third check covers.
    const auto face = tokens::knobBodyTop.brighter (0.1f);
    EXPECT_TRUE (colourNear (paintButton (lf, button, {false, true, false, false}).getPixelAt (0, 0), face.brighter (0.95f)));
    EXPECT_TRUE (colourNear (paintButton (lf, button, {false, true, false, true}).getPixelAt (0, 0), face.darker (0.62f)));
    EXPECT_TRUE (colourNear (paintButton (lf, button, {true, true, false, false}).getPixelAt (0, 0),
                             tokens::accentPrimary.darker (0.62f)));

    for (int style : {0, 3, 4})
    {
        tokens::renderStyle = style;
        // The outermost column holds only the glow (and, in styles 3 and 4, a sliver of the outline).
        const auto lit = paintButton (lf, button, {true, true, false, false}).getPixelAt (0, 20);
        const auto dim = paintButton (lf, button, {true, false, false, false}).getPixelAt (0, 20);
        // Lit is compared with the disabled button and not with a fixed colour, so the outline
        // sliver, present in both, does not pass for glow. Only style 0 has no sliver, and there
        // the disabled pixel must be the untouched backdrop.
        EXPECT_GT (distance (lit, backdrop), distance (dim, backdrop) + 25) << "style " << style;
        if (style == 0)
        {
            EXPECT_EQ (dim, backdrop);
        }
    }
}

TEST_F (LookAndFeelTest, SmallButtonsLimitTheirCornerRadius)
{
    juce::TextButton button;
    button.setBounds (0, 0, 60, 10);
    // The token asks for more than half of the 10 px height, so the radius cannot be used as it
    // stands.
    tokens::buttonCornerRadius = 12.0f;
    tokens::renderStyle = 0;
    // r = 3: the corner pixel stays empty, a pixel 3 px in along the edge is filled.
    const auto image = paintButton (lf, button, {false, true, false, false});
    EXPECT_EQ (image.getPixelAt (0, 0), backdrop);
    EXPECT_GT (distance (image.getPixelAt (4, 1), backdrop), 30);
    EXPECT_GT (distance (image.getPixelAt (30, 5), backdrop), 30);
}

TEST_F (LookAndFeelTest, ComboBoxesDrawTheirBoxAndDropButtonPerStyle)
{
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 24);
    struct Case
    {
        int style;
        juce::Point<int> probe;
        Colour expected;
    };
    // The probe at (40, 12) is in the box, well left of the drop button; (106, 4) is on that
    // button and (0, 0) on the bevel edge. At (40, 1) in style 2 the expected colour is an even
    // mix of outline and box.
    const Case cases[] = {
        {0, {40, 12}, tokens::insetBox},
        {1, {40, 12}, tokens::insetBox},
        {1, {106, 4}, tokens::knobBodyTop.brighter (0.1f)},
        {1, {0, 0}, tokens::insetBox.darker (0.62f)},
        {2, {40, 12}, tokens::insetBox},
        {2, {40, 1}, tokens::insetBox.interpolatedWith (tokens::borderSubtle, 0.5f)},
        {4, {40, 12}, tokens::backgroundPrimary},
        {5, {40, 12}, tokens::insetBox},
    };
    for (const auto& c : cases)
    {
        tokens::renderStyle = c.style;
        auto image = blankImage (120, 24);
        juce::Graphics g (image);
        // The four zeros are the button rectangle the framework would normally pass. The drop
        // button is still expected at the right end, so its place has to come from the width
        // alone.
        lf.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box);
        EXPECT_TRUE (colourNear (image.getPixelAt (c.probe.x, c.probe.y), c.expected, 6)) << "style " << c.style;
    }

    // The chevron's lowest point sits 3 px below the centre line, 9 px in from the zone's left.
    tokens::renderStyle = 0;
    auto image = blankImage (120, 24);
    {
        juce::Graphics g (image);
        lf.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box);
    }
    // Works out to 101.5. Adding 9 gives 110.5, so the tip is sampled in column 110, and row 14 is
    // the last one above y = 15, which is 3 px below the centre line at 12. The tip is thin and
    // antialiased, hence the tolerance of 60. Column 95 is left of the zone and must show the
    // plain box.
    const float zoneLeft = 0.5f + 119.0f - 18.0f;
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) (zoneLeft + 9.0f), 14), tokens::textSecondary, 60));
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) (zoneLeft - 6.0f), 14), tokens::insetBox));
}

TEST_F (LookAndFeelTest, ComboBoxListOpensAtLeastAsWideAsTheBoxWithTheSelectionVisible)
{
    juce::ComboBox box;
    box.addItem ("Eins", 1);
    box.addItem ("Zwei", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setBounds (0, 0, 140, 24);
    juce::Label label;

    // The label is narrower than the box on purpose: a minimum width of 140 can then only come
    // from the box.
    label.setSize (100, 14);
    auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getStandardItemHeight (), 26);
    EXPECT_EQ (options.getMinimumWidth (), 140);
    EXPECT_EQ (options.getItemThatMustBeVisible (), 2);
    EXPECT_EQ (options.getInitiallySelectedItemId (), 2);
    EXPECT_EQ (options.getMaximumNumColumns (), 1);
    EXPECT_EQ (options.getTargetComponent (), &box);

    // Only the label changes between the two calls, so the item height follows the label and not
    // the box: 14 px gives 26, 24 px gives 30.
    label.setSize (100, 24);
    EXPECT_EQ (lf.getOptionsForComboBoxPopupMenu (box, label).getStandardItemHeight (), 30);
}

TEST_F (LookAndFeelTest, TextEditorsAreOutlinedUnlessDisabled)
{
    juce::TextEditor editor;
    editor.setBounds (0, 0, 100, 24);
    // Set on the editor itself, where findColour looks before it asks a look-and-feel. The editor
    // therefore does not need lf attached for this test.
    editor.setColour (juce::TextEditor::outlineColourId, Colour (0xff00ff00));
    for (bool enabled : {true, false})
    {
        editor.setEnabled (enabled);
        auto image = blankImage (100, 24);
        {
            juce::Graphics g (image);
            lf.drawTextEditorOutline (g, 100, 24, editor);
        }
        EXPECT_EQ (image.getPixelAt (0, 12), enabled ? Colour (0xff00ff00) : backdrop);
    }
}

TEST_F (LookAndFeelTest, FaderCapSitsAtTheValueInEveryStyle)
{
    for (bool vertical : {true, false})
    {
        juce::Slider slider (vertical ? juce::Slider::LinearVertical : juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, vertical ? 60 : 240, vertical ? 240 : 40);
        slider.setLookAndFeel (&lf); // the layout of the thumb range comes from the look-and-feel
        slider.resized ();

        for (double value : {0.25, 0.7})
        {
            slider.setValue (value, juce::dontSendNotification);
            const float pos = (float) slider.getPositionOfValue (value);
            for (int style = 0; style < 6; ++style)
            {
                tokens::renderStyle = style;
                const auto image = paint (slider);
                // The scan line runs 8 px off the middle, beside the rail and its fill but still
                // inside the cap. On the middle line the rail would count as painted and the run
                // would no longer describe the cap.
                const auto run =
                    vertical ? paintedRun (image, true, 30 - 8, {0, 240}) : paintedRun (image, false, 20 - 8, {0, 240});
                // The end is exclusive, so the mean is the true middle in continuous coordinates:
                // a cap on rows 50 to 64 gives 50 and 65, hence 57.5. That is the scale
                // getPositionOfValue uses, so no half pixel has to be added.
                const float centre = (float) (run.getStart () + run.getEnd ()) * 0.5f;
                EXPECT_NEAR (centre, pos, 1.6f) << "vertical " << vertical << " value " << value << " style " << style;
            }
        }
        slider.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, VerticalFadersFillFromTheBottomInTheTypeColour)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setBounds (0, 0, 60, 240);
    tokens::renderStyle = 0;

    auto image = paint (slider);
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 215), tokens::accentPrimary.brighter (0.1f))); // below the cap
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 25), tokens::faderRail));                      // above it

    // The property holds an index into defs, and the entry is read when the slider paints. From
    // here on the slider keeps type 0, so the later paints go through the same entry and differ
    // only in its colour or in the enabled flag.
    slider.getProperties ().set (faderknobopts::typeProperty, 0);
    faderknobopts::defs[0].colour = 0xffff2020;
    image = paint (slider);
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 215), Colour (0xffff2020).brighter (0.1f)));

    faderknobopts::defs[0].colour = 0x00ff2020; // no alpha byte: the slider's own colour
    image = paint (slider);
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 215), tokens::accentPrimary.brighter (0.1f)));

    // A disabled fader draws no fill, so the rail itself shows where the accent colour was.
    slider.setEnabled (false);
    image = paint (slider);
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 215), tokens::faderRail));
}

TEST_F (LookAndFeelTest, FaderTypeScalesTheCapWithinLimits)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setBounds (0, 0, 80, 240);
    tokens::renderStyle = 0;

    const auto capLength = [&]
    {
        const auto run = paintedRun (paint (slider), true, 40 - 10, {0, 240});
        return run.getLength ();
    };
    // Measured before a type is set, as the base for the comparisons below.
    const int plain = capLength ();
    slider.getProperties ().set (faderknobopts::typeProperty, 0);
    faderknobopts::defs[0].size = 3.0; // drawn at 1.5
    const int large = capLength ();
    // The length must not change between 3.0 and 1.5, which shows that the larger value was
    // limited. The growth itself is 22.5 - 15 = 7.5 px, so a whole-pixel run may be 7 or 8 longer.
    faderknobopts::defs[0].size = 1.5;
    EXPECT_EQ (capLength (), large);
    EXPECT_NEAR (large - plain, 7, 1); // 15 * 1.5 - 15
    // Entry 0 is still set to 1.5 here, so the plain length also shows that type 9 does not fall
    // back to entry 0.
    slider.getProperties ().set (faderknobopts::typeProperty, 9);
    EXPECT_EQ (capLength (), plain);
}

TEST_F (LookAndFeelTest, TempoFaderRailReachesCloserToTheEnds)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    // The lowest value puts the cap at the bottom, away from row 16. That pixel then shows either
    // the rail or nothing.
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setBounds (0, 0, 60, 240);
    tokens::renderStyle = 0;
    // The framework hands over the bounds less the thumb indent of 12 px at each end.
    EXPECT_EQ (paint (slider).getPixelAt (30, 16), backdrop);
    slider.getProperties ().set (faderknobopts::typeProperty, 2);
    EXPECT_TRUE (colourNear (paint (slider).getPixelAt (30, 16), tokens::faderRail));
}

// A deck's tempo fader, however short, shows where the tempo stands: its cap runs the whole
// rail, from its top at +range to its bottom at -range, centred on the value's position, in
// every style and at the type's largest size.
TEST_F (LookAndFeelTest, TempoFaderCapRunsItsWholeRailInEveryStyle)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 1.0);
    slider.getProperties ().set (faderknobopts::typeProperty, 2);
    // Counts completed combinations: 2 sizes, 2 heights and 6 styles make 24. The check at the end
    // fails if a loop is changed so that it skips some of them.
    int checked = 0;
    for (double size : {1.0, 1.5})
        for (int height : {60, 140})
            for (int style = 0; style < 6; ++style)
            {
                SCOPED_TRACE ("style " + juce::String (style) + ", " + juce::String (height) + " px, size " + juce::String (size));
                faderknobopts::defs[2].size = size;
                tokens::renderStyle = style;
                slider.setBounds (0, 0, 44, height);
                slider.setLookAndFeel (&lf);
                slider.resized ();
                juce::Range<int> runs[3];
                for (int i = 0; i < 3; ++i)
                {
                    const double value = 1.0 - i; // +range, 0, -range
                    slider.setValue (value, juce::dontSendNotification);
                    const auto position = slider.getPositionOfValue (value); // by this look's indent
                    // Painted by hand and not through paint (), because paint () takes the look
                    // off the slider when it returns. The look has to stay attached for all three
                    // values, or the next position would be laid out with another look's indent.
                    auto image = blankImage (44, height);
                    {
                        juce::Graphics g (image);
                        slider.paintEntireComponent (g, true);
                    }
                    // A column beside the rail and its fill, inside the cap's breadth in every
                    // style; the cap's shadow and glow make its run up to 2 px longer.
                    runs[i] = paintedRun (image, true, 22 - 8, {0, height});
                    ASSERT_FALSE (runs[i].isEmpty ());
                    EXPECT_NEAR ((runs[i].getStart () + runs[i].getEnd ()) * 0.5, position, 2.1) << "value " << value;
                }
                EXPECT_LE (runs[0].getStart (), 10) << "the cap at +range reaches the rail's top";
                EXPECT_GE (runs[2].getEnd (), height - 10) << "the cap at -range reaches the rail's bottom";
                // Values fall from 1 to -1 while y grows downwards, so the three runs must start
                // further and further down.
                EXPECT_LT (runs[0].getStart (), runs[1].getStart ());
                EXPECT_LT (runs[1].getStart (), runs[2].getStart ());
                ++checked;
                slider.setLookAndFeel (nullptr);
            }
    EXPECT_EQ (checked, 24);
}

// A label's text of one line is drawn with the spaces it begins or ends with; a text too
// wide for its label is still squeezed, and one too wide even squeezed is shortened.
TEST_F (LookAndFeelTest, LabelsKeepTheSpacesAtTheirEnds)
{
    juce::Label label;
    label.setFont (juce::Font (14.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setBounds (0, 0, 240, 20);
    // Returns the horizontal extent of the text along row 10, the middle of the 20 px label. White
    // differs from the backdrop by 255 in green, so the letters clear the threshold of paintedRun.
    const auto ink = [&] (const juce::String& text, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        return paintedRun (paint (label), false, 10, {0, label.getWidth ()});
    };
    // Two spaces wide, the distance the ink should move. The first letter's ink need not start at
    // the edge of its glyph cell, but that offset is the same with and without spaces and drops
    // out of the difference.
    const float space = juce::Font (14.0f).getStringWidthFloat ("  ");
    const auto plainLeft = ink ("Abc", juce::Justification::centredLeft);
    EXPECT_NEAR (ink ("  Abc", juce::Justification::centredLeft).getStart () - plainLeft.getStart (), space, 1.5);
    const auto plainRight = ink ("Abc", juce::Justification::centredRight);
    EXPECT_NEAR (plainRight.getEnd () - ink ("Abc  ", juce::Justification::centredRight).getEnd (), space, 1.5);
    EXPECT_EQ (ink ("Abc", juce::Justification::centred), ink ("Abc", juce::Justification::centred));

    // Squeezed into the label; cut short with an ellipsis where squeezing is not enough.
    const juce::String wide ("Abcdefghijklmnopqrstuvwxyz Abcdefghij");
    const float wideWidth = juce::Font (14.0f).getStringWidthFloat (wide);
    // Text may be squeezed to half its width. At 0.8 of the natural width the whole text fits by
    // scaling, so its ink must end within 3 px of the right edge. At 0.3 even the narrowest scale
    // is too wide, and the text has to be cut.
    label.setMinimumHorizontalScale (0.5f);
    label.setBounds (0, 0, juce::roundToInt (wideWidth * 0.8f), 20);
    const auto squeezed = ink (wide, juce::Justification::centredLeft);
    EXPECT_LE (squeezed.getEnd (), label.getWidth ());
    EXPECT_GE (squeezed.getEnd (), label.getWidth () - 3);
    label.setBounds (0, 0, juce::roundToInt (wideWidth * 0.3f), 20);
    const auto shortened = ink (wide, juce::Justification::centredLeft);
    EXPECT_FALSE (shortened.isEmpty ());
    EXPECT_LE (shortened.getEnd (), label.getWidth ());
}

TEST_F (LookAndFeelTest, SlimSlidersFillFromTheLeftInEveryStyle)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setBounds (0, 0, 200, 24);
    slider.getProperties ().set ("slimSlider", true);
    // With the slider's own track colour transparent, the grey expected at x = 180 has to come
    // from the look. At 0.5 the fill ends near x = 100, so 20 and 180 are well clear of the
    // boundary.
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);

    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        const auto image = paint (slider);
        EXPECT_TRUE (colourNear (image.getPixelAt (20, 12), tokens::accentPrimary.brighter (0.05f))) << style;
        EXPECT_TRUE (colourNear (image.getPixelAt (180, 12), Colour (0xff30353e))) << style;
    }
}

namespace
{
// The angle runs clockwise from twelve o'clock, as in JUCE's rotary sliders, so x uses the sine
// and y subtracts the cosine. Subtracting 0.5 picks the pixel whose centre is nearest: with cx =
// 52, r = 47.25 and a quarter turn, x is 98.75 and becomes column 99.
juce::Point<int> onCircle (float cx, float cy, float r, float angle)
{
    return {juce::roundToInt (cx + r * std::sin (angle) - 0.5f), juce::roundToInt (cy - r * std::cos (angle) - 0.5f)};
}

// Returns a pointer because a juce::Slider can be neither copied nor moved. The range is set
// before the value, since setValue clamps to the current range. The 104 px square puts the centre
// at 52, and the tests count on a full-size radius of 50.
std::unique_ptr<juce::Slider> makeKnob (double min, double max, double value)
{
    auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob->setRange (min, max);
    knob->setValue (value, juce::dontSendNotification);
    knob->setBounds (0, 0, 104, 104);
    return knob;
}
} // namespace

TEST_F (LookAndFeelTest, KnobArcEndsAtTheValueAngleInEveryStyle)
{
    auto knobPtr = makeKnob (0.0, 1.0, 0.75);
    auto& knob = *knobPtr;
    const auto params = knob.getRotaryParameters ();
    // With JUCE's default travel from 1.2 pi to 2.8 pi, 0.75 lands at 2.4 pi, which is 72 degrees
    // clockwise from twelve o'clock.
    const float a = params.startAngleRadians + 0.75f * (params.endAngleRadians - params.startAngleRadians);
    const float R = 50.0f, c = 52.0f;

    struct Case
    {
        int style;
        float t;
        Colour arc;
    };
    const auto F = tokens::accentPrimary;
    const Case cases[] = {{0, 0.12f * R, F.brighter (0.06f)}, {1, 0.12f * R, F}, {2, 0.1f * R, F}, {3, 0.11f * R, F},
                          {4, 0.09f * R, F.brighter (0.25f)}, {5, 0.1f * R, F}};
    for (const auto& cs : cases)
    {
        tokens::renderStyle = cs.style;
        const auto image = paint (knob);
        // The middle of the ring: for style 0 the thickness is 6, so the radius is 47. At that
        // radius 0.12 rad is about 5.6 px before the arc's end, and 0.3 rad about 14 px after it,
        // far enough to miss a soft or rounded end.
        const float ra = R - cs.t * 0.5f;
        const auto inside = onCircle (c, c, ra, a - 0.12f);
        const auto beyond = onCircle (c, c, ra, a + 0.3f);
        EXPECT_TRUE (colourNear (image.getPixelAt (inside.x, inside.y), cs.arc, 8)) << "style " << cs.style;
        EXPECT_GT (distance (image.getPixelAt (beyond.x, beyond.y), F), 40) << "style " << cs.style;
    }
}

TEST_F (LookAndFeelTest, BipolarKnobsDrawTheirArcFromTheCentre)
{
    const float R = 50.0f, c = 52.0f, ra = R - 0.12f * R * 0.5f;
    const float top = juce::MathConstants<float>::twoPi; // twelve o'clock in the default travel
    tokens::renderStyle = 0;

    // 0.5 in a range from -1 to 1 is three quarters of the travel, so the arc runs from the top to
    // 0.4 pi beyond it. The probe just right of the top must be filled and the one left of it must
    // not, though an arc from the minimum would cover both.
    auto rightPtr = makeKnob (-1.0, 1.0, 0.5);

    auto& right = *rightPtr;
    auto image = paint (right);
    auto p = onCircle (c, c, ra, top + 0.15f);
    EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), tokens::accentPrimary.brighter (0.06f), 8));
    p = onCircle (c, c, ra, top - 0.3f);
    EXPECT_LT (distance (image.getPixelAt (p.x, p.y), backdrop), 16); // at most the body's soft highlight

    // At zero the arc has no length, so neither side of the top may be filled.
    auto centrePtr = makeKnob (-1.0, 1.0, 0.0);

    auto& centre = *centrePtr;
    image = paint (centre);
    for (float da : {-0.3f, 0.3f})
    {
        p = onCircle (c, c, ra, top + da);
        EXPECT_LT (distance (image.getPixelAt (p.x, p.y), backdrop), 16); // at most the body's soft highlight
    }

    // The pointer stands at the top, as it does for the bipolar knob at zero, but here the arc
    // starts at the minimum. The probe left of the top is therefore filled; only the range
    // differs.
    auto unipolarPtr = makeKnob (0.0, 1.0, 0.5);

    auto& unipolar = *unipolarPtr;
    image = paint (unipolar);
    p = onCircle (c, c, ra, top - 0.3f);
    EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), tokens::accentPrimary.brighter (0.06f), 8));
}

TEST_F (LookAndFeelTest, DisabledKnobsShowNoValueArc)
{
    auto knobPtr = makeKnob (0.0, 1.0, 0.75);
    auto& knob = *knobPtr;
    knob.setEnabled (false);
    const auto params = knob.getRotaryParameters ();
    const float a = params.startAngleRadians + 0.75f * (params.endAngleRadians - params.startAngleRadians);
    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        const auto image = paint (knob);
        // The thinnest ring, 0.09 of the radius, covers 45.5 to 50 and the thickest 44 to 50, so
        // radius 47 is on the ring in all six styles. The angle lies inside the arc that an
        // enabled knob would show at this value.
        const auto p = onCircle (52.0f, 52.0f, 47.0f, a - 0.5f);
        EXPECT_GT (distance (image.getPixelAt (p.x, p.y), tokens::accentPrimary), 40) << "style " << style;
    }
}

TEST_F (LookAndFeelTest, KnobTypeShrinksButNeverGrowsTheKnob)
{
    auto knobPtr = makeKnob (0.0, 1.0, 0.75);
    auto& knob = *knobPtr;
    const auto params = knob.getRotaryParameters ();
    const float a = params.startAngleRadians + 0.75f * (params.endAngleRadians - params.startAngleRadians);
    tokens::renderStyle = 0;
    knob.getProperties ().set (faderknobopts::typeProperty, 3);

    faderknobopts::defs[3].size = 1.5;
    // Size 1.5 has to paint like size 1.0. The compared pixel is 42 px left of the centre, inside
    // the full-size knob.
    const auto full = paint (knob);
    faderknobopts::defs[3].size = 1.0;
    EXPECT_TRUE (full.getPixelAt (10, 52) == paint (knob).getPixelAt (10, 52));

    faderknobopts::defs[3].size = 0.5;
    faderknobopts::defs[3].colour = 0xffff8000;
    const auto half = paint (knob);
    // Half size gives a radius of 25 and a ring of max (2.5, 3) = 3 px, so its middle is at 23.5.
    // The probe at radius 47 is where the full-size ring would be and must have stayed untouched.
    const float R = 25.0f, t = juce::jmax (2.5f, 0.12f * R);
    const auto p = onCircle (52.0f, 52.0f, R - t * 0.5f, a - 0.12f);
    EXPECT_TRUE (colourNear (half.getPixelAt (p.x, p.y), Colour (0xffff8000).brighter (0.06f), 8));
    const auto outer = onCircle (52.0f, 52.0f, 47.0f, a - 0.12f);
    EXPECT_EQ (half.getPixelAt (outer.x, outer.y), backdrop);
}

TEST_F (LookAndFeelTest, FlatKnobsLookTheSameInEveryStyle)
{
    FlatKnobLookAndFeel flat;
    auto knobPtr = makeKnob (0.0, 1.0, 0.6);
    auto& knob = *knobPtr;
    tokens::renderStyle = 0;
    // Style 0 is the reference and the others are compared pixel by pixel with no tolerance. The
    // same renderer with the same input gives the same pixels, so even one difference means that
    // the style setting reaches this look.
    const auto reference = paint (knob, flat);
    for (int style = 1; style < 6; ++style)
    {
        tokens::renderStyle = style;
        const auto image = paint (knob, flat);
        int differing = 0;
        for (int y = 0; y < 104; ++y)
            for (int x = 0; x < 104; ++x)
                differing += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "style " << style;
    }
}

TEST_F (LookAndFeelTest, TitleBarShowsTheTwoColouredWordmarkOnlyForTheProduct)
{
    // Counts pixels near the accent colour and reports their horizontal extent through xs. The
    // extent means something only when the count is above zero.
    const auto accentPixels = [this] (const juce::String& name, juce::Range<int>& xs)
    {
        juce::DocumentWindow window (name, juce::Colours::black, juce::DocumentWindow::allButtons, false);
        auto image = blankImage (600, 30);
        {
            juce::Graphics g (image);
            lf.drawDocumentWindowTitleBar (window, g, 600, 30, 0, 600, nullptr, false);
        }
        int count = 0, first = 600, last = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 600; ++x)
                if (distance (image.getPixelAt (x, y), tokens::accentPrimary) < 40)
                {
                    ++count;
                    first = juce::jmin (first, x);
                    last = juce::jmax (last, x);
                }
        xs = {first, last + 1};
        EXPECT_TRUE (colourNear (image.getPixelAt (2, 0), tokens::backgroundPanel.brighter (0.06f), 3));
        return count;
    };

    juce::Range<int> xs;
    // The name is in lower case and has a suffix, yet must still produce the wordmark.
    EXPECT_GT (accentPixels ("kavro pro – Einstellungen", xs), 10);
    // The second piece ("ro") lies right of the centre of the bar's left half, within the wordmark.
    const auto font = juce::Font (ZelLookAndFeel::typefaceName, 16.0f, juce::Font::bold);
    // Each piece is rounded to whole pixels on its own, which can differ slightly from rounding
    // the width of the whole text. The checks below leave 1 px on either side.
    const int total = juce::roundToInt (font.getStringWidthFloat ("Kav")) + juce::roundToInt (font.getStringWidthFloat ("ro")) +
                      juce::roundToInt (font.getStringWidthFloat (" Pro"));
    const int secondStart = (600 - total) / 2 + juce::roundToInt (font.getStringWidthFloat ("Kav"));
    EXPECT_GE (xs.getStart (), secondStart - 1);
    EXPECT_LE (xs.getEnd (), secondStart + juce::roundToInt (font.getStringWidthFloat ("ro")) + 1);

    EXPECT_EQ (accentPixels ("VFX Studio", xs), 0);
}

TEST_F (LookAndFeelTest, TitleBarButtonsSitRightToLeftAndPaintTheirGlyphs)
{
    // The look returns raw pointers that the caller owns. The arguments are JUCE's title bar
    // flags, 2 for maximise and 4 for close; 9 is not a single flag and is expected to give a
    // close button.
    std::unique_ptr<juce::Button> close (lf.createDocumentWindowButton (4));
    std::unique_ptr<juce::Button> maximise (lf.createDocumentWindowButton (2));
    std::unique_ptr<juce::Button> odd (lf.createDocumentWindowButton (9));
    EXPECT_EQ (close->getName (), "close");
    EXPECT_EQ (maximise->getName (), "maximise");
    EXPECT_EQ (odd->getName (), "close");

    juce::DocumentWindow window ("Kavro Pro", juce::Colours::black, 0, false);
    // The minimise button may be null and takes up no room. From the right edge, close starts at
    // 800 - 44 = 756 and maximise at 756 - 44 = 712. With the last argument true the row starts at
    // the left with close.
    lf.positionDocumentWindowButtons (window, 0, 0, 800, 30, nullptr, maximise.get (), close.get (), false);
    EXPECT_EQ (close->getBounds (), juce::Rectangle<int> (756, 0, 44, 30));
    EXPECT_EQ (maximise->getBounds (), juce::Rectangle<int> (712, 0, 44, 30));
    lf.positionDocumentWindowButtons (window, 0, 0, 800, 30, nullptr, maximise.get (), close.get (), true);
    EXPECT_EQ (close->getBounds (), juce::Rectangle<int> (0, 0, 44, 30));

    close->setTopLeftPosition (0, 0);
    auto image = paint (*close);
    EXPECT_EQ (image.getPixelAt (8, 15), backdrop);                                  // no face when idle
    EXPECT_TRUE (colourNear (image.getPixelAt (22, 15), tokens::textSecondary, 40)); // the cross's centre

    // setState puts the button into the hover state without a mouse.
    close->setState (juce::Button::buttonOver);
    image = paint (*close);
    EXPECT_TRUE (colourNear (image.getPixelAt (8, 15), tokens::accentDanger));
    EXPECT_TRUE (colourNear (image.getPixelAt (22, 15), juce::Colours::white, 40));
    close->setState (juce::Button::buttonDown);
    EXPECT_TRUE (colourNear (paint (*close).getPixelAt (8, 15), tokens::accentDanger.darker (0.2f)));
}

TEST_F (LookAndFeelTest, TinyWidgetsStillPaintInEveryStyle)
{
    auto knob = makeKnob (0.0, 1.0, 0.5);
    knob->setBounds (0, 0, 6, 6);
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setBounds (0, 0, 4, 10);
    juce::ComboBox box;
    box.setBounds (0, 0, 8, 6);
    juce::TextButton button ("Eine sehr lange Beschriftung");
    button.setBounds (0, 0, 6, 4);

    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        // The casts give the list one element type; pointers to different widget classes would not
        // deduce a common one.
        for (juce::Component* c : {static_cast<juce::Component*> (knob.get ()), static_cast<juce::Component*> (&fader),
                                   static_cast<juce::Component*> (&box), static_cast<juce::Component*> (&button)})
        {
            // The sizes are smaller than the usual insets and corner radii, where a computed width
            // can reach zero or below. The test asks only that painting completes and changes at
            // least one pixel.
            const auto image = paint (*c);
            bool painted = false;
            for (int y = 0; y < c->getHeight (); ++y)
                for (int x = 0; x < c->getWidth (); ++x)
                    painted = painted || image.getPixelAt (x, y) != backdrop;
            EXPECT_TRUE (painted) << "style " << style << " " << c->getWidth () << "x" << c->getHeight ();
        }
    }
}
