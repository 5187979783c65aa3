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

    /** The typeface every widget text uses; a font Debian ships, so text renders the same on
        every machine. */
    static constexpr const char* typefaceName = "DejaVu Sans";
    /** The face Chinese, Japanese and Korean are drawn in (fonts-noto-cjk). */
    static constexpr const char* cjkTypefaceName = "Noto Sans CJK JP";

    /** The typeface that has the glyphs of a language: Noto Sans CJK for Japanese, Korean and
        both Chinese scripts, FreeSans for Hindi (Devanagari and Latin in one face),
        typefaceName otherwise. The framework has no glyph fallback, so the face follows the
        interface language. */
    static const char* typefaceFor (i18n::Lang lang);

    /** Fonts named typefaceName or the default sans-serif name come in the face of the current
        language. Fonts already resolved keep theirs until the typeface cache is cleared. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    /** The CJK face in a weight, read once from its font collection; null when not installed. */
    juce::Typeface::Ptr cjkTypeface (bool bold);

    juce::Typeface::Ptr cjkRegular, cjkBold;
    bool cjkRegularTried = false, cjkBoldTried = false;

    JUCE_DECLARE_NON_COPYABLE (ZelLookAndFeel)
};
