// The bound of a quit, in a process of its own: it ends a quit that has saved what it keeps
// cleanly, one that could not save everything with a code that says so, and one that has
// not got that far as a hung program; the close button's quit, which no signal arms, too.
#include "app/QuitSignals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace
{
enum class Asked
{
    bySignal,
    byCloseButton,
    bySignalWhileStarting // the message loop never takes it: the quit never begins
};

enum class Saved
{
    everything,
    notEverything,
    nothingYet
};

double monotonicSeconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

// The message loop never runs here: the quit asked for never ends, as in a program whose
// shutdown outlasts the bound. Leaves in `began` when the quit was asked for.
// Two seconds: a process a busy machine ends late still ends well within one bound more.
constexpr int boundSeconds = 2;

[[noreturn]] void askAndOutlastTheBound (Asked asked, Saved saved, const juce::File& began)
{
    quitsignals::install ([] {}, boundSeconds);
    began.replaceWithText (juce::String (monotonicSeconds(), 6));
    if (asked != Asked::byCloseButton)
        ::raise (SIGTERM);
    // The quit begins on the message thread, at once for the close button.
    if (asked != Asked::bySignalWhileStarting)
        quitsignals::beginQuit();
    if (saved != Saved::nothingYet)
        quitsignals::markSaved (saved == Saved::everything);
    for (;;)
        ::pause();
}

[[noreturn]] void markLostThenSaved()
{
    quitsignals::markSaved (false);
    quitsignals::markSaved (true);
    std::_Exit (quitsignals::exitCode());
}
} // namespace

TEST (QuitSignals, TheBoundEndsEveryQuitWithTheCodeOfWhatItSaved)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* what;
        Asked asked;
        Saved saved;
        int exitCode;
        double bounds; // how many bounds it takes
    };
    const Case cases[] = {
        { "a signal, everything saved", Asked::bySignal, Saved::everything, 0, 1.0 },
        { "a signal, the settings not written", Asked::bySignal, Saved::notEverything, quitsignals::notSavedExitCode, 1.0 },
        { "a signal, hung before the save", Asked::bySignal, Saved::nothingYet, 128 + SIGALRM, 1.0 },
        { "the close button, everything saved", Asked::byCloseButton, Saved::everything, 0, 1.0 },
        { "the close button, the settings not written", Asked::byCloseButton, Saved::notEverything, quitsignals::notSavedExitCode, 1.0 },
        { "the close button, hung before the save", Asked::byCloseButton, Saved::nothingYet, 128 + SIGALRM, 1.0 },
        // A busy machine can hold a start that long before its quit can begin.
        { "a signal while the program still starts", Asked::bySignalWhileStarting, Saved::nothingYet, 128 + SIGALRM, 2.0 },
    };
    // The test runs again in each process of its own, with a folder of its own: the process
    // takes the first one's from the environment it inherits.
    std::unique_ptr<TempFolder> folder;
    if (std::getenv ("KAVRO_TEST_QUIT_BEGAN") == nullptr)
    {
        folder = std::make_unique<TempFolder>();
        ::setenv ("KAVRO_TEST_QUIT_BEGAN", folder->file ("began").getFullPathName().toRawUTF8(), 1);
    }
    const juce::File began (juce::String::fromUTF8 (std::getenv ("KAVRO_TEST_QUIT_BEGAN")));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        began.deleteFile();
        EXPECT_EXIT (askAndOutlastTheBound (c.asked, c.saved, began), ::testing::ExitedWithCode (c.exitCode), "");
        const double took = monotonicSeconds() - began.loadFileAsString().getDoubleValue();
        EXPECT_TRUE (began.existsAsFile()) << began.getFullPathName();
        EXPECT_GT (took, c.bounds * boundSeconds - 0.05);
        EXPECT_LT (took, (c.bounds + 1.0) * boundSeconds - 0.1) << "one bound more than it should";
    }
    ::unsetenv ("KAVRO_TEST_QUIT_BEGAN");
}

TEST (QuitSignals, AQuitThatLostSomethingStaysSo)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (markLostThenSaved(), ::testing::ExitedWithCode (quitsignals::notSavedExitCode), "");
}
