#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The news and update window, with the desktop's own title bar; its close button calls
    onClose, which the main component sets to delete the window after the button's callback
    has returned. Message thread.
*/
class NewsWindow : public juce::DocumentWindow
{
public:
    NewsWindow();
    ~NewsWindow() override;

    /** Called by the close button when set. */
    std::function<void()> onClose;

    void closeButtonPressed() override;
    /** Esc closes the window as its close button does (as it closes settings and outputs). */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE (NewsWindow)
};
