/*
 * Turns the tool named on the command line into one result line and an exit code. run selects the
 * tool, resolves its path argument where it takes one, and is the only place that logs and prints;
 * the tool functions here just fill a Result. That keeps them callable without touching the
 * standard output.
 */
#include "app/CommandLineTools.h"

#include "app/AppInstall.h"
#include "gif/GifDecoder.h"

#include <cstdio>

namespace tools
{
namespace
{
// A relative path is taken from the working directory; an absolute one is used as it is.
juce::File argumentFile (const juce::String& path) { return juce::File::getCurrentWorkingDirectory ().getChildFile (path); }
} // namespace

Result installStatus ()
{
    return {"INSTALL-STATUS installed=" + juce::String (appinstall::isInstalled () ? 1 : 0) + " runningInstalled="
            + juce::String (appinstall::isRunningInstalled () ? 1 : 0) + " dir=" + appinstall::installDir ().getFullPathName ()
            + " exe=" + appinstall::installedExecutable ().getFullPathName ()};
}

Result install ()
{
    juce::String error;
    // Desktop shortcut on and taskbar pin off, the same choices the first-run wizard starts with.
    const bool ok = appinstall::install ({true, false}, error);
    auto line = juce::String ("INSTALL result=") + (ok ? "OK" : "FAIL");
    if (error.isNotEmpty ())
        line << " " << error;
    return {line, ok};
}

Result uninstall ()
{
    juce::String error;
    const bool ok = appinstall::uninstall (error);
    // The text holds a non-ASCII letter, so it must be decoded as UTF-8 explicitly. It reads the
    // same on failure; only the error text and the exit code differ.
    auto line = juce::String::fromUTF8 ("Uninstall angestoßen");
    if (error.isNotEmpty ())
        line << ": " << error;
    return {line, ok, false};
}

Result gifProbe (const juce::File& file)
{
    const auto frames = media::loadFrames (file);
    auto line = "GIF-PROBE frames=" + juce::String ((int) frames.size ());
    // The first frame may be read only when there is one; no frames also means exit code 1.
    if (! frames.empty ())
        line << " size=" << frames[0].image.getWidth () << "x" << frames[0].image.getHeight () << " delay0="
             << frames[0].delayMs << "ms";
    return {line, ! frames.empty ()};
}

int run (const CommandLine& commandLine)
{
    Result result;
    switch (commandLine.tool ())
    {
        case CommandLine::Tool::uninstall: result = uninstall (); break;
        case CommandLine::Tool::installStatus: result = installStatus (); break;
        case CommandLine::Tool::install: result = install (); break;
        case CommandLine::Tool::gifProbe: result = gifProbe (argumentFile (commandLine.value (switches::gifProbe))); break;
        case CommandLine::Tool::automixBenchmark:
            result = automixBenchmark (argumentFile (commandLine.value (switches::automixBenchmark)));
            break;
        // Leaves before the logging below, so a normal start writes no empty line.
        case CommandLine::Tool::none: return 0;
    }

    juce::Logger::writeToLog (result.line);
    if (result.print)
    {
        std::fputs (result.line.toRawUTF8 (), stdout);
        std::fputc ('\n', stdout);
        std::fflush (stdout);
    }
    return result.ok ? 0 : 1;
}
} // namespace tools
