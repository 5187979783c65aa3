/*
 * Prepares Xlib for use from several threads and installs the error handler before JUCE starts,
 * then runs the benchmarks within JUCE's lifetime.
 */
#include "bench/support/GuiBenchmarks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int runGuiBenchmarks (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
