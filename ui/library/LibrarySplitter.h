#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The thin bar between the deck area and the library: dragging it reports the vertical
    movement, its small button collapses or expands the library. It only reports; the owner
    resizes, collapses and stores. Message thread only.
*/
class LibrarySplitter : public juce::Component
{
public:
    LibrarySplitter();
    ~LibrarySplitter() override;

    /** Called during a drag with the vertical movement since the last report (down > 0). */
    std::function<void (int)> onDrag;
    /** Called on every mouse release on the bar. */
    std::function<void()> onDragEnd;
    /** Called when the toggle button is clicked. */
    std::function<void()> onToggle;

    /** Collapses or expands the library; its text is set by the owner. */
    juce::TextButton toggleButton;

    /** Kept in step with the owner's state; the bar itself does not read it. */
    bool libraryCollapsed = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool hovered = false;
    int lastDragY = 0;

    JUCE_DECLARE_NON_COPYABLE (LibrarySplitter)
};
