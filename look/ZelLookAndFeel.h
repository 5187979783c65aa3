#pragma once

#include "look/Localization.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's look-and-feel: draws every standard widget from the current design
    tokens in one of six render styles (tokens::renderStyle, read at every paint).

    It holds no state of its own; the framework colour ids follow the tokens only after
    refreshColours(). Sliders and knobs that carry the "fkType" property follow the per-kind
    size and colour of faderknobopts. Message thread only.
*/
class ZelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZelLookAndFeel ();

    /** Copies the current tokens into the framework colour ids of this look-and-feel. */
    void refreshColours ();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont () override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** The tempo fader's (fader type 2) value spans exactly its cap's travel along its rail, so
        the cap moves over the fader's whole length and never stands still at either end; every
        other slider keeps the framework's indent. */
    int getSliderThumbRadius (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;

    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    /** A folder's open arrow in the secondary text colour (the primary one under the pointer),
        as the tree's texts, where that reads on the tree's background: the framework's faint
        arrow was lost on the dark panels. */
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour, bool isOpen,
                                   bool isMouseOver) override;

    /** Contrast of two colours by the WCAG formula (both taken as opaque): 1 to 21. */
    static double contrastRatio (juce::Colour a, juce::Colour b);
    /** The wanted text colour where it reads on the background (3:1 or more), otherwise
        whichever of textPrimary and backgroundPrimary reads better there. */
    static juce::Colour readableOn (juce::Colour wanted, juce::Colour background);
    /** The wanted colour, darkened on a light background or brightened on a dark one as
        little as needed to read there (3:1), so a colour that carries meaning (a key, a deck)
        keeps its hue; readableOn when no shade of it reads. */
    static juce::Colour readableShadeOn (juce::Colour wanted, juce::Colour background);
    /** readableShadeOn for a text on two backgrounds at once (both ends of a gradient): the
        nearest shade that reads on each. */
    static juce::Colour readableShadeOnBoth (juce::Colour wanted, juce::Colour first, juce::Colour second);
    /** The nearest shade of a colour that reads (3:1) as a text or a symbol on a button's face
        as the current style paints it, with `overlay` laid over the face (a pulse); greyed
        when the button is disabled. */
    static juce::Colour readableOnButton (juce::Button& button, juce::Colour wanted, juce::Colour overlay = {});
    /** A readable text colour greyed for a disabled control: faded to 45 %, or as little less
        faded as it takes to still read (3:1) on the background. */
    static juce::Colour greyedOn (juce::Colour readable, juce::Colour background);
    /** The wanted colour as shown on the background, moved towards the background until it
        stands out from it by no more than 1.6:1: a mark that says "nothing here" (an empty
        rating star) and must not read like a set one. */
    static juce::Colour faintOn (juce::Colour wanted, juce::Colour background);
    /** The colour of the greyed hint in an empty text editor: textSecondary where it reads
        on the editors' background, textPrimary where it does not. */
    static juce::Colour hintColour ();

    /** The name of the typeface every widget text uses. Fonts of this name or of the default
        sans-serif name are drawn by ShapedTypeface: DejaVu Sans for Latin, Greek and Cyrillic,
        with every other script from the installed face that has it. */
    static constexpr const char* typefaceName = "DejaVu Sans";

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelLookAndFeel)
};
