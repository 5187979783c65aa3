#include "core/OrphanThreads.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
// What the framework does for a standalone application, and not for a test executable: Xlib
// made safe for several threads (a GL thread uses the display too), and X errors (a BadAtom
// on the first window, a window gone under a request) ignored instead of ending the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// Every test executable runs with a message manager on the main thread, so code that
// posts to the message thread can be pumped by the tests (see pumpMessages).
int main (int argc, char** argv)
{
    // The program's own file dialog, which the tests drive; a test of the desktop's dialog
    // program names it itself.
    ::setenv ("KAVRO_FILE_DIALOG", "own", 0);
    XInitThreads ();
    XSetErrorHandler (ignoreXError);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // A test may end with a stem job let go, as the program's quit does.
    return orphanthreads::endOfMain (RUN_ALL_TESTS());
}
