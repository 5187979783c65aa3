/*
 * Turns mouse movement on the bar into vertical steps for the owner and passes on clicks of the
 * toggle button. mouseDown stores the position a drag is measured from, and each reported step
 * moves it on, so the steps add up to the whole movement.
 */
#include "ui/library/LibrarySplitter.h"

#include "look/Localization.h"
#include "look/Tokens.h"

LibrarySplitter::LibrarySplitter()
{
    toggleButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    toggleButton.setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
    toggleButton.setTooltip (i18n::Localization::get().translate ("Bibliothek ein-/ausklappen"));
    toggleButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xbe"));
    toggleButton.onClick = [this] {
        if (onToggle)
            onToggle();
    };
    addAndMakeVisible (toggleButton);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

LibrarySplitter::~LibrarySplitter() = default;

void LibrarySplitter::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void LibrarySplitter::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void LibrarySplitter::mouseDown (const juce::MouseEvent& e) { lastDragY = e.getScreenY(); }

void LibrarySplitter::mouseDrag (const juce::MouseEvent& e)
{
    // Screen coordinates, because the bar may itself move while the owner resizes; local ones
    // would shift with it. From 400 to 407 reports 7.
    const int y = e.getScreenY();
    if (y == lastDragY || ! onDrag)
        return;
    const int dy = y - lastDragY;
    lastDragY = y;
    onDrag (dy);
}

void LibrarySplitter::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd)
        onDragEnd();
}

void LibrarySplitter::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::borderSubtle.brighter (hovered ? 0.7f : 0.25f));
    const int w = getWidth(), y = getHeight() / 2 - 1;
    // Three dashes of 6 px with gaps of 3, centred: at width 100 they start at 38, 47 and 56.
    for (const int x : { w / 2 - 12, w / 2 - 3, w / 2 + 6 })
        g.fillRect (x, y, 6, 2);
}

void LibrarySplitter::resized()
{
    toggleButton.setBounds (2, 1, juce::jmax (juce::jmin (getWidth(), 28) - 4, 0), juce::jmax (getHeight() - 2, 0));
}
