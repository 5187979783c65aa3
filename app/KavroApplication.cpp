#include "app/KavroApplication.h"

#include "app/AppInfo.h"
#include "app/CaptureRun.h"
#include "app/CommandLine.h"
#include "app/CommandLineTools.h"
#include "app/InstanceCall.h"
#include "app/InstanceLock.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/ProcessGate.h"
#include "app/QuitSignals.h"
#include "app/StartUp.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "ui/picker/DesktopDialog.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The framework falls back to ":0" when DISPLAY is empty, which may be somebody else's screen.
bool hasDisplay ()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0 && juce::Desktop::getInstance ().getDisplays ().getPrimaryDisplay () != nullptr;
}
} // namespace

KavroApplication::KavroApplication () = default;

KavroApplication::~KavroApplication ()
{
    mainWindow.reset ();
    if (logger != nullptr)
    {
        juce::Logger::setCurrentLogger (nullptr);
        logger.reset ();
    }
}

const juce::String KavroApplication::getApplicationName () { return appinfo::name; }

const juce::String KavroApplication::getApplicationVersion () { return appinfo::version; }

bool KavroApplication::moreThanOneInstanceAllowed () { return true; }

juce::File KavroApplication::settingsFolder () { return startup::settingsOptions ().getDefaultFile ().getParentDirectory (); }

void KavroApplication::initialise (const juce::String&)
{
    CommandLine::setCurrent (CommandLine (getCommandLineParameterArray ()));
    const auto& commandLine = CommandLine::current ();
    const bool captureRun = commandLine.isCaptureRun ();
    const auto tool = commandLine.tool ();

    const auto settingsOptions = startup::settingsOptions ();
    properties.setStorageParameters (settingsOptions);

    // Tools and capture runs run beside a running program; a plain second start does not.
    if (tool == CommandLine::Tool::none && ! captureRun)
    {
        instanceLock = std::make_unique<InstanceLock> (settingsFolder ().getChildFile (".instance.lock"));
        if (instanceLock->isBusy ())
        {
            InstanceCall::ring (settingsFolder ());
            // Said in the language the running program was left in; its settings are only read.
            const auto stored = settingsfile::read (settingsOptions.getDefaultFile ());
            auto& words = i18n::Localization::get ();
            words.setLanguage (i18n::Localization::fromCode (stored ? stored->getValue ("language", "en") : juce::String ("en")));
            std::fputs ((words.translate ("Kavro Pro läuft bereits.") + "\n").toRawUTF8 (), stdout);
            std::fflush (stdout);
            setApplicationReturnValue (1);
            quit ();
            return;
        }
    }

    auto newLogger = startup::createLogger ();
    juce::Logger::setCurrentLogger (newLogger.get ());
    logger = std::move (newLogger);

    for (const auto& argument : processgate::replacedArguments ())
        juce::Logger::writeToLog (juce::String::fromUTF8 ("KavroApplication: Argument ist kein gültiges UTF-8, ungültige Bytes ersetzt: ") + argument);

    if (tool != CommandLine::Tool::none)
    {
        setApplicationReturnValue (tools::run (commandLine));
        quit ();
        return;
    }

    if (captureRun)
        settingsfile::disableWrites ();
    settingsfile::SetAside setAside;
    const auto opened = settingsfile::openUserSettings (properties, &setAside);
    auto* settings = properties.getUserSettings ();
    // The language is stored when the first-run wizard is finished: a file set aside that
    // still gave it was the file of a completed setup, even when that mark itself was lost.
    if (opened == settingsfile::Opened::setAside && settings != nullptr && settings->containsKey ("language")
        && ! settings->containsKey ("firstRunComplete"))
        settings->setValue ("firstRunComplete", true);
    if (settings != nullptr)
        delayedSave = std::make_unique<settingsfile::DelayedSave> (*settings);

    if (! hasDisplay ())
    {
        // Before any window: without a screen the framework has no display to place it on.
        auto& words = i18n::Localization::get ();
        words.setLanguage (i18n::Localization::fromCode (settings != nullptr ? settings->getValue ("language", "en") : "en"));
        const auto line = "no display: " + words.translate ("Kavro Pro braucht einen Bildschirm (DISPLAY ist nicht gesetzt oder nicht erreichbar). Ohne Bildschirm laufen nur die Werkzeuge wie --install-status.");
        juce::Logger::writeToLog (line);
        std::fputs ((line + "\n").toRawUTF8 (), stderr);
        std::fflush (stderr);
        setApplicationReturnValue (1);
        quit ();
        return;
    }
    startup::storeDeckView (commandLine, settings);
    startup::applyStoredLook (settings);
    startup::applyThemeFiles (commandLine);

    // Before the window: a signal while it is being built quits once the message loop runs.
    quitsignals::install ([this] { systemRequestedQuit (); });
    mainWindow = std::make_unique<MainWindow> (getApplicationName (), properties, ! captureRun);
    if (instanceLock != nullptr && instanceLock->isHeld ())
        instanceCall = std::make_unique<InstanceCall> (settingsFolder (), [this] {
            if (mainWindow == nullptr)
                return;
            juce::Logger::writeToLog ("KavroApplication: zweiter Start, Fenster nach vorn");
            mainWindow->setMinimised (false);
            mainWindow->setVisible (true);
            mainWindow->toFront (true);
        });
    capture::arm (*mainWindow, commandLine, [] { quit (); });

    // In the language read from what was kept, before any first-run wizard.
    juce::String notice;
    if (opened == settingsfile::Opened::setAside && ! captureRun)
        notice = startup::setAsideNotice (setAside);
    if (instanceCall != nullptr && instanceCall->isPlaceTaken ())
        notice << (notice.isEmpty () ? "" : "\n\n") << instanceCall->placeTakenNotice ();
    if (notice.isNotEmpty ())
        mainWindow->tellAtStart (notice);
}

void KavroApplication::systemRequestedQuit ()
{
    // A desktop file dialog still open belongs to the window that goes now; a question still
    // open is answered as cancelled first.
    DesktopDialog::closeAll ();
    if (MainWindow::cancelOpenQuestionsThen ([] {
            if (auto* app = juce::JUCEApplication::getInstance ())
                app->systemRequestedQuit ();
        }))
        return;
    // Bounded from here, the close button's quit as a signal's.
    quitsignals::beginQuit ();
    if (mainWindow != nullptr)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent ()))
        {
            if (std::exchange (quitRequested, true))
                return;
            juce::Logger::writeToLog ("KavroApplication: Beenden angefordert");
            // The shutdown has written what it keeps before it returns: from here a bound
            // that must end the process ends it with what that gave.
            main->beginShutdown ([] { quit (); });
            tellWhatTheQuitSaved (main->getUnsavedAtQuit ());
            return;
        }
    juce::Logger::writeToLog ("KavroApplication: Beenden angefordert");
    quit ();
}

void KavroApplication::tellWhatTheQuitSaved (const juce::StringArray& unsaved)
{
    quitsignals::markSaved (unsaved.isEmpty ());
    for (const auto& what : unsaved)
        juce::Logger::writeToLog (juce::String::fromUTF8 ("KavroApplication: Beim Beenden nicht gespeichert: ") + what);
    if (quitsignals::exitCode () != 0)
        setApplicationReturnValue (quitsignals::exitCode ());
}

void KavroApplication::shutdown ()
{
    quitsignals::stopWatching ();
    DesktopDialog::closeAll ();
    mainWindow.reset ();
    if (delayedSave != nullptr)
    {
        // The session as it stood at the very end; a run that writes no settings (a capture)
        // has nothing to lose here.
        delayedSave->flush ();
        if (delayedSave->isPending () && ! CommandLine::current ().isCaptureRun ())
            if (auto* settings = properties.getUserSettings ())
                tellWhatTheQuitSaved ({ juce::String::fromUTF8 ("Einstellungsdatei ") + settings->getFile ().getFullPathName () });
    }
    delayedSave.reset ();
    juce::Logger::setCurrentLogger (nullptr);
    logger.reset ();
    instanceLock.reset ();
}
