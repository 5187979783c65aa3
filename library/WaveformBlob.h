#pragma once

#include "core/WaveformData.h"

#include <juce_core/juce_core.h>

/** The byte layout in which the library stores a track's waveform (the reader is
    WaveformData::deserialize). */
namespace waveformblob
{
/** Writes the current layout (version 3): tag, version, points per second, time offset,
    the four bands and the beat times, all little-endian. */
juce::MemoryBlock write (const WaveformData& waveform);
} // namespace waveformblob
