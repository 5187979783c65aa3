#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InstanceCall;
class InstanceLock;
namespace settingsfile
{
class DelayedSave;
}

/** The one application object of the process. Its start-up opens the settings and the log,
    runs a command-line tool and quits when one was asked for, applies the stored look and
    creates the main window. A quit request starts the main component's staged shutdown; at
    the very end the settings file is saved and the logger removed. Message thread.
*/
class KavroApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    KavroApplication ();
    ~KavroApplication () override;

    const juce::String getApplicationName () override;
    const juce::String getApplicationVersion () override;

    /** Always true: the framework's own check is one lock for the whole machine, which would
        end a start with another HOME silently. One running program per settings folder is
        held by a lock file in that folder instead (see initialise). */
    bool moreThanOneInstanceAllowed () override;

    void initialise (const juce::String& commandLine) override;
    void shutdown () override;
    void anotherInstanceStarted (const juce::String&) override {}

    /** The window's close button, a closed first-run wizard and the operating system end up
        here: the main component's staged shutdown runs and quits when done. */
    void systemRequestedQuit () override;

    void suspended () override {}
    void resumed () override {}

private:
    /** The folder of the settings file: one running program for each, which a second start
        calls (see InstanceCall). */
    static juce::File settingsFolder ();

    /** Marks the quit as saved or not, logs each thing that could not be saved and makes the
        exit code say so. */
    void tellWhatTheQuitSaved (const juce::StringArray& unsaved);

    juce::ApplicationProperties properties;
    std::unique_ptr<settingsfile::DelayedSave> delayedSave; ///< writes changes to the settings file shortly after them
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<InstanceCall> instanceCall; // rung by a second start: brings the window to the front
    bool quitRequested = false;

    JUCE_DECLARE_NON_COPYABLE (KavroApplication)
};
