#pragma once

#include "app/AppInstall.h"
#include "app/KavroApplication.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The program's one top-level window: the framework's title bar drawn by the look-and-feel,
    the main component as content, the stored place and size, and on a first start the
    first-run wizard over a dimmed window. Message thread.
*/
class KavroApplication::MainWindow : public juce::DocumentWindow
{
public:
    /** Builds the window and its main component; restores "windowState" when asked and posts
        the first-run wizard on a first start that is not a capture run. */
    MainWindow (const juce::String& name, juce::ApplicationProperties& settings, bool restoreWindowState);

    /** Stores "windowState" (when restoring), then the main component goes. */
    ~MainWindow () override;

    /** The application's quit request, which starts the staged shutdown. */
    void closeButtonPressed () override;

    /** Dims the window and shows the wizard dialog over it, modal and kept above it. */
    void showFirstRunWizard ();

    /** Shows a warning in front of everything once the window is up; a first-run wizard
        that is due waits until it is closed. Called once, right after the window is made. */
    void tellAtStart (const juce::String& text);

    /** Answers every open question (modal window) as cancelled. When there was one, calls
        `then` once the questions' own answers have run, and returns true; otherwise returns
        false and calls nothing. A quit runs through this first, so that a question left open
        neither blocks it nor is answered after the program has begun to end. */
    static bool cancelOpenQuestionsThen (std::function<void ()> then);

    /** The smallest size the window may take on a display with this user area: 1280 by 800,
        or the area itself where it is smaller. */
    static juce::Rectangle<int> minimumSizeWithin (juce::Rectangle<int> userArea);

    /** What a quit request calls; the running application's systemRequestedQuit() when
        empty. Set by tests, which have no application object. */
    std::function<void ()> onQuitRequested;

private:
    class DimOverlay;
    class WizardDialog;
    class BlockedCloseListener;

    void fitIntoDisplay ();
    void postStartDialogs ();
    void showStartDialogs ();
    void requestQuit ();
    void closeWizard ();
    void wizardFinished (const juce::String& languageCode, bool install, const appinstall::Options& options);

    juce::ApplicationProperties& settings;
    const bool restoreWindowState;
    std::unique_ptr<DimOverlay> dimOverlay;
    std::unique_ptr<WizardDialog> wizardDialog;
    std::unique_ptr<BlockedCloseListener> blockedCloseListener;
    bool wizardDue = false;   // a first start: the wizard is shown after the window is up
    juce::String startNotice; // shown before the wizard

    JUCE_DECLARE_NON_COPYABLE (MainWindow)
};
