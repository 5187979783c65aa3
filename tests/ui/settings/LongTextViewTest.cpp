// The long text view: what it lays out and where it scrolls, seen in its painted pixels.
#include "tests/support/Screenshot.h"
#include "ui/settings/LongTextView.h"

#include <gtest/gtest.h>

namespace
{
// A licence-like text: short and long lines (the long ones wrap), blank lines between, and lines
// of narrow letters, which wrap later than their length suggests.
juce::String longText (int lines)
{
    juce::StringArray text;
    for (int i = 0; i < lines; ++i)
    {
        juce::String line ("Zeile " + juce::String (i) + ": Permission is hereby granted, free of charge");
        if (i % 7 == 0)
            line << ", to any person obtaining a copy of this software and associated documentation files, to deal in it";
        if (i % 3 == 0)
            line = juce::String::repeatedString ("il", 50);
        text.add (line);
        if (i % 5 == 4)
            text.add ({});
    }
    return text.joinIntoString ("\n");
}

void setUp (LongTextView& view, const juce::String& text)
{
    view.setColours (juce::Colours::black, juce::Colours::white, juce::Colours::grey);
    view.setText (text);
    view.setSize (420, 300);
}

// The text area's rows of a picture from `from` on, `count` of them, as bytes for comparing:
// left of the scroll bar, whose thumb shows where the view is.
juce::MemoryBlock rows (const juce::Image& image, int from, int count)
{
    juce::MemoryBlock block;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = from; y < from + count; ++y)
        block.append (data.getPixelPointer (0, y), (size_t) ((data.width - 12) * data.pixelStride));
    return block;
}
} // namespace

TEST (LongTextView, LaysOutOnlyWhatIsInSightAndItsEndLooksAsTheTextsLastLinesAlone)
{
    const auto text = longText (30000);
    LongTextView view;
    setUp (view, text);
    EXPECT_EQ (view.getText(), text);
    EXPECT_EQ (view.getLaidOutLineCount(), 0) << "nothing is laid out before it is painted";

    const auto start = paintToImage (view);
    EXPECT_GT (view.getLaidOutLineCount(), 5);
    EXPECT_LT (view.getLaidOutLineCount(), 40) << "a page of a long text lays out about a page";

    view.scrollToEnd();
    const auto end = paintToImage (view);
    EXPECT_LT (view.getLaidOutLineCount(), 80);
    writeScreenshot (end, "long-text-end");

    // The same end shown from a text of only its last lines: the same pixels.
    const auto lines = juce::StringArray::fromLines (text);
    juce::StringArray tail;
    for (int i = lines.size() - 60; i < lines.size(); ++i)
        tail.add (lines[i]);
    LongTextView alone;
    setUp (alone, tail.joinIntoString ("\n"));
    alone.scrollToEnd();
    const auto aloneEnd = paintToImage (alone);
    EXPECT_TRUE (rows (end, 0, end.getHeight()) == rows (aloneEnd, 0, aloneEnd.getHeight()));
    EXPECT_FALSE (rows (end, 0, end.getHeight()) == rows (start, 0, start.getHeight()));
}

TEST (LongTextView, ScrollingUpIntoLinesNotYetLaidOutMovesTheTextByExactlyTheDistance)
{
    // Far down the text, lines above the view have only estimated heights; laying them out
    // must not make what was on screen jump.
    LongTextView view;
    setUp (view, longText (3000));
    view.scrollTo (view.getTextHeight() / 2.0);
    const auto before = paintToImage (view);
    const int step = 120;
    const double heightBefore = view.getTextHeight();
    view.scrollTo (view.getViewTop() - step);
    ASSERT_NE (view.getTextHeight(), heightBefore) << "the lines scrolled into were estimated wrongly";
    const auto after = paintToImage (view);

    // The text area (inside the 1-pixel outline and 4 pixels of padding) shifted down by the step.
    const int top = 5, height = 300 - 2 * top;
    EXPECT_TRUE (rows (before, top, height - step) == rows (after, top + step, height - step));
}
