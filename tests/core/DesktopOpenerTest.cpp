#include "core/DesktopOpener.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // A stand-in `xdg-open` first on PATH that writes each argument it got on a line of its own.
    struct RecordingOpener
    {
        RecordingOpener()
        {
            auto script = bin.file ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                    + log.getFullPathName() + ".tmp\"\nmv \"" + log.getFullPathName()
                                    + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            setenv ("PATH", (bin.get().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }

        ~RecordingOpener() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

        juce::StringArray waitForArguments()
        {
            pumpMessagesUntil ([this] { return log.existsAsFile(); });
            return juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
        }

        TempFolder bin, work;
        juce::File log = work.file ("args.txt");
        juce::String oldPath;
    };
}

TEST (DesktopOpener, HandsTheTargetOverAsOneArgumentWithoutAShell)
{
    RecordingOpener opener;
    auto marker = opener.work.file ("ran");
    auto hostile = opener.work.file ("dir $(touch " + marker.getFullPathName() + ") `touch "
                                     + marker.getFullPathName() + "` \"quoted\" 'single'");

    ASSERT_TRUE (desktopopen::open (hostile.getFullPathName()));

    auto args = opener.waitForArguments();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], hostile.getFullPathName());
    EXPECT_FALSE (marker.exists());
}

TEST (DesktopOpener, RefusesEmptyTargetsAndMissingPrograms)
{
    EXPECT_FALSE (desktopopen::open ({}));
    EXPECT_FALSE (desktopopen::start ("kavro-no-such-program-here", {}));
}
