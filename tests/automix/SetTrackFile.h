#pragma once

#include <juce_core/juce_core.h>

/** DJ tracks on disk for whole-program tests and benchmarks of the automatic DJ. */
namespace settrack
{
/** Writes "set<i>.wav" into the folder: a generated DJ track of about a minute and a half
    whose tempo (123–126 BPM), key and beat bursts follow from i, and, when asked, its stems
    in the stem cache as a separation would have left them. Returns the file. */
juce::File write (const juce::File& folder, int i, bool cacheStems);
} // namespace settrack
