/*
 * Checks that a target full of shell syntax reaches the recording opener as one unchanged
 * argument, and that an empty target or a program that does not exist gives false.
 */
#include "core/DesktopOpener.h"
#include "tests/support/RecordingOpener.h"

#include <gtest/gtest.h>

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
    // Checked once the arguments have arrived, when a shell would already have run touch.
    EXPECT_FALSE (marker.exists());
}

TEST (DesktopOpener, RefusesEmptyTargetsAndMissingPrograms)
{
    EXPECT_FALSE (desktopopen::open ({}));
    EXPECT_FALSE (desktopopen::start ("kavro-no-such-program-here", {}));
}
