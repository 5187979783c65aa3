/*
 * Paints title bars, buttons, boxes, sliders and knobs into one in-memory image and saves it as a
 * PNG for a person to judge. The test itself checks only that the file can be written and is not
 * tiny. Two title bars come first, then one row for each value of the global tokens::renderStyle.
 * Each widget is built, sized and given its state before place paints it, while x runs along the
 * row as a cursor. The stores are reset at both ends, because the style is shared with other
 * tests.
 */
#include "look/FlatKnobLookAndFeel.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/look/StoreDefaults.h"

#include <gtest/gtest.h>

namespace
{
// Paints one component at a place of the gallery with the given look.
void place (juce::Graphics& g, juce::Component& c, juce::LookAndFeel& look, int x, int y)
{
    // The widget was sized before it had this look, so resized runs again to lay out its parts by
    // the new look's rules.
    c.setLookAndFeel (&look);
    c.resized ();
    g.saveState ();
    // The origin moves first, so the clip below can be given in the component's own coordinates
    // and nothing paints into a neighbour's place.
    g.setOrigin (x, y);
    g.reduceClipRegion (c.getLocalBounds ());
    c.paintEntireComponent (g, true);
    g.restoreState ();
    // Takes the look off again, so the component no longer refers to it once this returns.
    c.setLookAndFeel (nullptr);
}
} // namespace

// Writes every widget in every render style into one PNG under the build folder, so a person
// can look at the whole look at once.
TEST (LookGallery, WritesEveryWidgetInEveryRenderStyle)
{
    resetStoresAndTokens ();
    ZelLookAndFeel lf;
    FlatKnobLookAndFeel flat;

    constexpr int rowHeight = 150, width = 1320, titleHeight = 40;
    // Two title bars of 40 and six rows of 150 make a picture 980 pixels high. The software type
    // keeps the pixels in plain memory on every platform.
    juce::Image image (juce::Image::ARGB, width, titleHeight * 2 + rowHeight * 6, true, juce::SoftwareImageType ());
    juce::Graphics g (image);
    g.fillAll (tokens::backgroundPrimary);

    {
        // The last argument keeps both windows off the desktop; they only supply the title and the
        // state that the title bar is drawn from.
        juce::DocumentWindow product ("Kavro Pro", tokens::backgroundPrimary, juce::DocumentWindow::allButtons, false);
        juce::DocumentWindow other ("Einstellungen", tokens::backgroundPrimary, juce::DocumentWindow::allButtons, false);
        int y = 0;
        for (auto* w : {&product, &other})
        {
            g.saveState ();
            g.setOrigin (0, y);
            g.reduceClipRegion (0, 0, width, titleHeight - 4);
            lf.drawDocumentWindowTitleBar (*w, g, width, titleHeight - 4, 0, width, nullptr, false);
            g.restoreState ();

            int x = width;
            // JUCE's flags for close, maximise and minimise, placed from the right edge inwards.
            // Each button is 50 wide, so they start at x = 1270, 1220 and 1170.
            for (int kind : {4, 2, 1})
            {
                // The look hands over a new button that the caller owns.
                std::unique_ptr<juce::Button> b (lf.createDocumentWindowButton (kind));
                b->setSize (titleHeight - 4 + 14, titleHeight - 4);
                x -= b->getWidth ();
                // Only the second window's close button is shown hovered, so the picture holds
                // both its normal and its hover state.
                if (kind == 4 && w == &other)
                    b->setState (juce::Button::buttonOver);
                place (g, *b, lf, x, y);
            }
            y += titleHeight;
        }
    }

    // Indexed by the render style, so the order must follow the numbers of tokens::renderStyle.
    const char* const styleNames[] = {"Modern", "Retro 3D", "Flat", "Hardware", "LCD", "Minimal"};
    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        // Style 2, for example, starts at 80 + 2 * 150 = 380.
        const int top = titleHeight * 2 + style * rowHeight;
        g.setColour (tokens::textSecondary);
        g.setFont (juce::Font (ZelLookAndFeel::typefaceName, 12.0f, juce::Font::bold));
        g.drawText (styleNames[style], 8, top + 4, 100, 16, juce::Justification::centredLeft);

        int x = 8;
        const std::pair<const char*, juce::Button::ButtonState> buttonStates[] = {
            {"Aus", juce::Button::buttonNormal}, {"Hover", juce::Button::buttonOver}, {"Gedrückt", juce::Button::buttonDown}};
        for (bool on : {false, true})
        {
            for (auto& [label, state] : buttonStates)
            {
                // The label with an umlaut needs fromUTF8, as juce::String expects plain ASCII
                // from a bare char pointer.
                juce::TextButton b (juce::String::fromUTF8 (label));
                b.setSize (70, 28);
                b.setToggleState (on, juce::dontSendNotification);
                b.setState (state);
                place (g, b, lf, x, top + 24 + (on ? 36 : 0));
                x += 76;
            }
            // Goes back over the three buttons, so the row of switched-on buttons lies exactly
            // below the switched-off one.
            x -= 3 * 76;
        }
        for (bool on : {false, true})
        {
            juce::TextButton b ("Inaktiv");
            b.setSize (70, 28);
            b.setToggleState (on, juce::dontSendNotification);
            b.setEnabled (false);
            // Disabled buttons fill the fourth column, which the loop above left free.
            place (g, b, lf, x + 3 * 76, top + 24 + (on ? 36 : 0));
        }
        x += 4 * 76;

        for (bool enabled : {true, false})
        {
            juce::ComboBox box;
            box.addItem ("Deck A", 1);
            box.setSelectedId (1, juce::dontSendNotification);
            box.setEnabled (enabled);
            box.setSize (120, 24);
            place (g, box, lf, x, top + 24 + (enabled ? 0 : 36));
        }
        {
            juce::TextEditor editor;
            editor.setText ("Suche");
            editor.setSize (120, 24);
            place (g, editor, lf, x, top + 96);
        }
        x += 130;

        // Three variants one below the other: plain, with a type property, and with the slim
        // property. Their values 0.3, 0.5 and 0.7 put each thumb at another place.
        for (int i = 0; i < 3; ++i)
        {
            juce::Slider h (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            h.setRange (0.0, 1.0);
            h.setValue (0.3 + 0.2 * i, juce::dontSendNotification);
            h.setSize (160, 34);
            if (i == 1)
                h.getProperties ().set (faderknobopts::typeProperty, 1);
            if (i == 2)
                h.getProperties ().set ("slimSlider", true);
            place (g, h, lf, x, top + 20 + i * 40);
        }
        x += 170;

        for (int i = 0; i < 4; ++i)
        {
            juce::Slider v (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            v.setRange (0.0, 1.0);
            v.setValue (0.2 + 0.2 * i, juce::dontSendNotification);
            v.setSize (50, rowHeight - 16);
            v.getProperties ().set (faderknobopts::typeProperty, i == 1 ? 2 : 0);
            if (i == 2)
                v.setEnabled (false);
            if (i == 3)
                v.getProperties ().set ("slimSlider", true);
            place (g, v, lf, x, top + 8);
            x += 54;
        }
        x += 6;

        struct Knob
        {
            double min, max, value;
            bool enabled;
            // A negative type leaves the property unset, so the look meets a knob without any
            // type.
            int type;
            bool flatLook;
        };
        const Knob knobs[] = {{0, 1, 0.7, true, -1, false},
                              {-1, 1, -0.5, true, 7, false},
                              {-1, 1, 0.6, true, 3, false},
                              {0, 1, 0.5, false, -1, false},
                              {0, 1, 0.8, true, -1, true}};
        for (const auto& k : knobs)
        {
            juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            knob.setRange (k.min, k.max);
            knob.setValue (k.value, juce::dontSendNotification);
            knob.setEnabled (k.enabled);
            knob.setSize (64, 64);
            if (k.type >= 0)
                knob.getProperties ().set (faderknobopts::typeProperty, k.type);
            // The cast to the base class gives both branches of the choice one common type.
            place (g, knob, k.flatLook ? static_cast<juce::LookAndFeel&> (flat) : lf, x, top + 12);
            juce::Slider small (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            small.setRange (0.0, 1.0);
            // The small knob runs from 0 to 1, so the value -0.5 of a two-sided knob is replaced
            // by 0.3 instead of being limited to 0.
            small.setValue (k.value < 0 ? 0.3 : k.value, juce::dontSendNotification);
            small.setSize (36, 36);
            // An offset of 14 centres the 36 pixel knob below the 64 pixel one.
            place (g, small, k.flatLook ? static_cast<juce::LookAndFeel&> (flat) : lf, x + 14, top + 90);
            x += 70;
        }
    }

    const auto file = juce::File (KAVRO_BINARY_DIR).getChildFile ("look-gallery.png");
    // FileOutputStream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile ();
    juce::PNGImageFormat png;
    {
        // The block closes the stream, so all bytes are on disk before the size is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk ());
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    std::cout << "gallery: " << file.getFullPathName () << "\n";
    EXPECT_GT (file.getSize (), 10000);
    resetStoresAndTokens ();
}
