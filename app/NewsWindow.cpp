/*
 * Shows a desktop window with the system's title bar that doesn't close itself: Escape and the
 * close button both lead to onClose, which decides what happens.
 */
#include "app/NewsWindow.h"

#include "look/Localization.h"
#include "look/Tokens.h"

NewsWindow::NewsWindow()
    : juce::DocumentWindow (i18n::Localization::get().translate ("Neuigkeiten \xe2\x80\x93 Kavro Pro"), tokens::backgroundPrimary,
                            juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
}

NewsWindow::~NewsWindow() = default;

bool NewsWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void NewsWindow::closeButtonPressed()
{
    // While onClose is empty, a close request has no effect and the window stays.
    if (onClose)
        onClose();
}
