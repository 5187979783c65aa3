#pragma once

#include "analysis/StemSeparator.h"

/** The segmented separation with a chosen worker count; only StemSeparator.cpp, the tests
    and the benchmarks use it (the program always takes the processor count). */
namespace stemseparator
{
std::shared_ptr<juce::AudioBuffer<float>> separateWithWorkers (const juce::AudioBuffer<float>& input, double sampleRate,
                                                               const StemSeparator::Options& options,
                                                               const StemSeparator::Progress& progress,
                                                               const StemSeparator::Cancel& cancel, int workers);
}
