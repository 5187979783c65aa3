#include "app/MainWindow.h"

#include "app/CommandLine.h"
#include "app/FirstRunWizard.h"
#include "app/MainComponent.h"
#include "core/SafeNumber.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "look/WindowPlacement.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int minimumWidth = 1280, minimumHeight = 800;

/** True when a stored window state holds only plain integers of a screen's order (after an
    optional "fs" and the word "frame"). The framework's reader wraps longer digit runs round
    and then overflows adding the frame, so any other text counts as no stored place. */
bool isPlainWindowState (const juce::String& state)
{
    auto tokens = juce::StringArray::fromTokens (state, false);
    tokens.removeEmptyStrings ();
    for (int i = 0; i < tokens.size (); ++i)
        if (! (i == 0 && tokens[i].startsWithIgnoreCase ("fs")) && tokens[i] != "frame"
            && ! safenumber::parseInt (tokens[i], -1000000, 1000000))
            return false;
    return true;
}
} // namespace

// Covers the main component while the wizard is up: dark, and it takes every click.
class KavroApplication::MainWindow::DimOverlay : public juce::Component
{
public:
    DimOverlay ()
    {
        setInterceptsMouseClicks (true, false);
        // Above the panels, also those built anew while it lies there (the wizard's language
        // choice rebuilds them in the new language).
        setAlwaysOnTop (true);
    }
    ~DimOverlay () override = default;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.55f)); }

    void parentSizeChanged () override
    {
        if (auto* parent = getParentComponent ())
            setBounds (parent->getLocalBounds ());
    }
};

// The wizard's window: closing it (button or Escape) calls onClose once.
class KavroApplication::MainWindow::WizardDialog : public juce::DialogWindow
{
public:
    WizardDialog () : juce::DialogWindow ("Kavro Pro", tokens::backgroundPrimary, true, true) {}
    ~WizardDialog () override = default;

    std::function<void ()> onClose;

    void closeButtonPressed () override
    {
        if (closing)
            return;
        closing = true;
        if (onClose)
            onClose ();
    }

    // The framework's dialog only hides itself on Escape; here Escape is the close button.
    bool escapeKeyPressed () override
    {
        closeButtonPressed ();
        return true;
    }

private:
    bool closing = false;
};

// A question open (a modal window) keeps every click from the main window, its close button
// too: the framework hands such a blocked click only to global mouse listeners. A press on the
// close button then quits as the button would, and the quit answers the question as cancelled.
class KavroApplication::MainWindow::BlockedCloseListener : public juce::MouseListener
{
public:
    explicit BlockedCloseListener (MainWindow& windowIn) : window (windowIn) { juce::Desktop::getInstance ().addGlobalMouseListener (this); }
    ~BlockedCloseListener () override { juce::Desktop::getInstance ().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* close = window.getCloseButton ();
        if (close != nullptr && (e.eventComponent == close || close->isParentOf (e.eventComponent))
            && close->isCurrentlyBlockedByAnotherModalComponent ())
            window.closeButtonPressed ();
    }

private:
    MainWindow& window;
};

KavroApplication::MainWindow::MainWindow (const juce::String& name, juce::ApplicationProperties& settingsIn,
                                          bool restoreWindowStateIn)
    : juce::DocumentWindow (name, tokens::backgroundPrimary, juce::DocumentWindow::allButtons, true),
      settings (settingsIn),
      restoreWindowState (restoreWindowStateIn)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (30);
    windowplacement::keepModalWindowsInFront();
    setContentOwned (new MainComponent (settings), true);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, 10000, 10000);

    auto* file = settings.getUserSettings ();
    const auto stored = restoreWindowState && file != nullptr ? file->getValue ("windowState") : juce::String ();
    if (stored.isEmpty () || ! isPlainWindowState (stored))
        centreWithSize (getWidth (), getHeight ());
    else
        restoreWindowStateFromString (stored); // a text it cannot read leaves the window as it is
    fitIntoDisplay ();

    setVisible (true);
    toFront (true);
    juce::Process::makeForegroundProcess ();

    blockedCloseListener = std::make_unique<BlockedCloseListener> (*this);

    const bool captureRun = CommandLine::current ().suppressesFirstRunWizard ();
    const bool firstStart = file != nullptr && ! file->getBoolValue ("firstRunComplete", false);
    wizardDue = firstStart && ! captureRun;
    if (wizardDue)
        postStartDialogs ();
}

void KavroApplication::MainWindow::postStartDialogs ()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainWindow> (this)] {
        if (safe != nullptr)
            safe->showStartDialogs ();
    });
}

void KavroApplication::MainWindow::tellAtStart (const juce::String& text)
{
    const bool posted = wizardDue || startNotice.isNotEmpty ();
    startNotice = text;
    if (! posted)
        postStartDialogs ();
}

void KavroApplication::MainWindow::showStartDialogs ()
{
    if (startNotice.isEmpty ())
    {
        if (wizardDue)
            showFirstRunWizard ();
        return;
    }
    // The message first, the wizard once it is read: the wizard stays above every other
    // window, and a message shown before it would end up behind it.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getName (), std::exchange (startNotice, {}), {}, this,
                                            juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainWindow> (this)] (int) {
                                                if (safe != nullptr && safe->wizardDue)
                                                    safe->showFirstRunWizard ();
                                            }));
}

KavroApplication::MainWindow::~MainWindow ()
{
    if (restoreWindowState)
        if (auto* file = settings.getUserSettings ())
            file->setValue ("windowState", getWindowStateAsString ());
    blockedCloseListener.reset ();
    wizardDialog.reset ();
    dimOverlay.reset ();
    clearContentComponent ();
}

void KavroApplication::MainWindow::closeButtonPressed () { requestQuit (); }

juce::Rectangle<int> KavroApplication::MainWindow::minimumSizeWithin (juce::Rectangle<int> userArea)
{
    return {std::min (minimumWidth, userArea.getWidth ()), std::min (minimumHeight, userArea.getHeight ())};
}

// A fresh window is 1440 by 900 plus its title bar, and a stored place may come from a larger
// or another screen: either would leave the title bar, the status bar or the window buttons
// out of reach on a small screen.
void KavroApplication::MainWindow::fitIntoDisplay ()
{
    if (isFullScreen () || isMinimised ())
        return;
    const auto area = windowplacement::userAreaFor (getBounds ());
    if (area.isEmpty ())
        return;
    const auto minimum = minimumSizeWithin (area);
    setResizeLimits (minimum.getWidth (), minimum.getHeight (), 10000, 10000);
    windowplacement::fitToScreen (*this);
}

bool KavroApplication::MainWindow::cancelOpenQuestionsThen (std::function<void ()> then)
{
    // Each question's answer is delivered by a message the cancel posts; this call is posted
    // after them.
    if (! juce::ModalComponentManager::getInstance ()->cancelAllModalComponents ())
        return false;
    juce::MessageManager::callAsync (std::move (then));
    return true;
}

void KavroApplication::MainWindow::requestQuit ()
{
    if (cancelOpenQuestionsThen ([safe = juce::Component::SafePointer<MainWindow> (this)] {
            if (safe != nullptr)
                safe->requestQuit ();
        }))
        return;
    if (onQuitRequested)
        onQuitRequested ();
    else if (auto* app = juce::JUCEApplication::getInstance ())
        app->systemRequestedQuit ();
}

void KavroApplication::MainWindow::showFirstRunWizard ()
{
    auto* content = getContentComponent ();
    if (dimOverlay == nullptr && content != nullptr)
    {
        dimOverlay = std::make_unique<DimOverlay> ();
        content->addAndMakeVisible (*dimOverlay);
        dimOverlay->setBounds (content->getLocalBounds ());
        dimOverlay->toFront (false);
    }

    auto wizard = std::make_unique<FirstRunWizard> ();
    wizard->onFinished = [this] (const juce::String& code, bool install, appinstall::Options options) {
        wizardFinished (code, install, options);
    };

    wizardDialog.reset ();
    wizardDialog = std::make_unique<WizardDialog> ();
    wizardDialog->setUsingNativeTitleBar (false);
    wizardDialog->setContentOwned (wizard.release (), true);
    wizardDialog->setResizable (false, false);
    windowplacement::centre (*wizardDialog, wizardDialog->getWidth (), wizardDialog->getHeight (), this,
                             windowplacement::Centre::overWindow);
    // Before the hints below: where the desktop cannot change it, the framework makes the
    // window anew for it.
    wizardDialog->setAlwaysOnTop (true);
    // The window manager keeps the dialog above the window it belongs to, and the framework
    // turns a click on the dimmed window into raising the dialog: neither can bury it.
    windowplacement::keepAbove (*wizardDialog, *this);
    wizardDialog->setVisible (true);
    juce::Process::makeForegroundProcess ();
    wizardDialog->enterModalState (true);
    wizardDialog->toFront (true);
    wizardDialog->grabKeyboardFocus ();

    wizardDialog->onClose = [safe = juce::Component::SafePointer<MainWindow> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
            {
                safe->closeWizard ();
                safe->requestQuit ();
            }
            else if (auto* app = juce::JUCEApplication::getInstance ())
                app->systemRequestedQuit ();
        });
    };
}

void KavroApplication::MainWindow::closeWizard ()
{
    wizardDialog.reset ();
    dimOverlay.reset (); // a component leaves its parent when deleted
}

void KavroApplication::MainWindow::wizardFinished (const juce::String& languageCode, bool install,
                                                   const appinstall::Options& options)
{
    if (auto* file = settings.getUserSettings ())
    {
        file->setValue ("language", languageCode);
        file->setValue ("firstRunComplete", true);
        settingsfile::saveIfNeeded (*file);
    }

    i18n::Localization::get ().setLanguage (i18n::Localization::fromCode (languageCode));

    if (install)
    {
        juce::String error;
        if (appinstall::install (options, error))
            juce::Logger::writeToLog ("Install: OK");
        else
            juce::Logger::writeToLog ("Install: FEHLER " + error);
    }

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainWindow> (this)] {
        if (safe != nullptr)
            safe->closeWizard ();
    });
}
