// The bound a quit signal arms, in a process of its own: it ends a quit that has saved what it
// keeps cleanly, and one that has not as a hung program.
#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{
// The message loop never runs here: the quit the signal asks for never comes, as in a program
// whose shutdown outlasts the bound.
[[noreturn]] void signalAndOutlastTheBound (bool saved)
{
    quitsignals::install ([] {}, 1);
    if (saved)
        quitsignals::markSaved();
    ::raise (SIGTERM);
    for (;;)
        ::pause();
}
} // namespace

TEST (QuitSignals, TheBoundEndsAQuitCleanlyOnlyOnceItHasSaved)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (signalAndOutlastTheBound (true), ::testing::ExitedWithCode (0), "");
    EXPECT_EXIT (signalAndOutlastTheBound (false), ::testing::ExitedWithCode (128 + SIGALRM), "");
}
