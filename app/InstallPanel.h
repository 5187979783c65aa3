#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The Installation page of the settings window: the installation state, the install folder,
    the two install choices and the buttons to install (again) and to uninstall. Message thread.
*/
class InstallPanel : public juce::Component
{
public:
    InstallPanel ();
    ~InstallPanel () override;

    /** Re-reads the installation state into the labels and buttons and lays the page out;
        also done whenever the page is shown. */
    void refresh ();

    /** The status line for a state, translated. */
    static juce::String statusText (bool installed, bool runningInstalled);

    void resized () override;
    void visibilityChanged () override;

private:
    void installNow ();
    void askUninstall ();

    juce::Label title, status, path;
    juce::ToggleButton desktopShortcut, taskbarPin;
    juce::TextButton installButton, uninstallButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallPanel)
};
