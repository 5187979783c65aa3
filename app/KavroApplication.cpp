#include "app/KavroApplication.h"

#include "app/AppInfo.h"
#include "app/CaptureRun.h"
#include "app/CommandLine.h"
#include "app/CommandLineTools.h"
#include "app/InstanceLock.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"

#include <cstdio>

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

void KavroApplication::initialise (const juce::String&)
{
    CommandLine::setCurrent (CommandLine (getCommandLineParameterArray ()));
    const auto& commandLine = CommandLine::current ();
    const bool captureRun = commandLine.isCaptureRun ();
    const auto tool = commandLine.tool ();

    const auto settingsOptions = startup::settingsOptions (captureRun);
    properties.setStorageParameters (settingsOptions);

    // Tools and capture runs run beside a running program; a plain second start does not.
    if (tool == CommandLine::Tool::none && ! captureRun)
    {
        instanceLock = std::make_unique<InstanceLock> (
            settingsOptions.getDefaultFile ().getParentDirectory ().getChildFile (".instance.lock"));
        if (instanceLock->isBusy ())
        {
            std::fputs ((getApplicationName () + juce::String::fromUTF8 (" läuft bereits.\n")).toRawUTF8 (), stdout);
            std::fflush (stdout);
            setApplicationReturnValue (1);
            quit ();
            return;
        }
    }

    auto newLogger = startup::createLogger ();
    juce::Logger::setCurrentLogger (newLogger.get ());
    logger = std::move (newLogger);

    if (tool != CommandLine::Tool::none)
    {
        setApplicationReturnValue (tools::run (commandLine));
        quit ();
        return;
    }

    const auto opened = settingsfile::openUserSettings (properties);
    auto* settings = properties.getUserSettings ();
    startup::storeDeckView (commandLine, settings);
    startup::applyStoredLook (settings);
    startup::applyThemeFiles (commandLine);

    mainWindow = std::make_unique<MainWindow> (getApplicationName (), properties, ! captureRun);
    capture::arm (*mainWindow, commandLine, [] { quit (); });

    if (opened == settingsfile::Opened::setAside && ! captureRun)
    {
        const auto& words = i18n::Localization::get ();
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, getApplicationName (),
            words.translate ("Die Einstellungsdatei war beschädigt und wurde als \"Kavro Pro.settings.bad\" aufbewahrt. Kavro Pro startet mit den Standardeinstellungen."));
    }
}

void KavroApplication::systemRequestedQuit ()
{
    if (mainWindow != nullptr)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent ()))
        {
            main->beginShutdown ([] { quit (); });
            return;
        }
    quit ();
}

void KavroApplication::shutdown ()
{
    mainWindow.reset ();
    properties.saveIfNeeded ();
    juce::Logger::setCurrentLogger (nullptr);
    logger.reset ();
    instanceLock.reset ();
}
