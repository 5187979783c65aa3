#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/** A scrolling, read-only view of a long plain text, word-wrapped to its width.

    A text editor lays out every glyph of its text as soon as it is given it, through the
    shaping typeface: a megabyte of licence texts takes seconds. This view lays out a line
    (a paragraph of the text between two line breaks) only when it comes into sight, so the cost
    of showing it follows what is on screen, not the text's length. Lines not yet laid out take
    an estimated height from their length; scrolling up into them keeps the line that was at the
    top where it was.

    Message thread only. */
class LongTextView : public juce::Component, private juce::ScrollBar::Listener
{
public:
    LongTextView();
    ~LongTextView() override;

    /** Replaces the text and scrolls to its start. Nothing is laid out until it is painted. */
    void setText (const juce::String& text);

    /** The text as given, its line breaks as "\n". */
    const juce::String& getText() const noexcept { return text; }

    void setFont (const juce::Font& font);
    void setColours (juce::Colour background, juce::Colour textColour, juce::Colour outline);

    /** The pixel offset of the view's top into the text. */
    double getViewTop() const noexcept { return viewTop; }

    /** Scrolls so that the given pixel offset is at the top (clamped to the text). */
    void scrollTo (double top);

    /** Scrolls to the end: the last line at the bottom. */
    void scrollToEnd();

    /** The text's height as known now: laid-out lines exactly, the others estimated. */
    double getTextHeight() const;

    /** How many times a line of the text was laid out since the text was set (again at a new width). */
    int getLaidOutLineCount() const noexcept { return laidOutCount; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    static constexpr int padding = 4, scrollBarWidth = 10;

    struct Line
    {
        juce::String text;
        float height = -1.0f; ///< laid out height in pixels; below 0 until laid out
    };

    juce::Rectangle<int> textArea() const;
    float lineHeightOf (const Line&) const;
    float estimatedHeight (const juce::String&) const;
    void forgetLayout();
    int firstLineAt (double y) const;
    void layOutVisible (int formerTopLine);
    const juce::GlyphArrangement& glyphsOf (int index);
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    juce::String text;
    std::vector<Line> lines;
    std::map<int, juce::GlyphArrangement> shown; ///< glyphs of the lines in sight, by index
    juce::Font font { 13.0f };
    float averageCharWidth = 7.0f;
    int wrapWidth = 0, laidOutCount = 0;
    double viewTop = 0.0;
    juce::Colour background { juce::Colours::black }, textColour { juce::Colours::white }, outline { juce::Colours::grey };
    juce::ScrollBar scrollBar { true };

    JUCE_DECLARE_NON_COPYABLE (LongTextView)
};
