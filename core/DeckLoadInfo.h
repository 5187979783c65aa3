#pragma once

#include "core/WaveformData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/** The library data that comes with a load onto a deck. Times are in seconds, -1 unset. */
struct DeckLoadInfo
{
    std::int64_t trackId = 0;
    double cueSeconds = 0.0;
    double hotcueSeconds[8] = { -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    double loopInSeconds = -1.0;
    double loopOutSeconds = -1.0;
    double bpm = 0.0;
    double gridAnchorSeconds = 0.0;
    double downbeatSeconds = -1.0;
    double gridConfidence = -1.0; ///< the analysis's trust in the grid, 0..1; -1 unknown
    juce::String key;
    std::shared_ptr<const WaveformData> waveform;
};

/** A track's cue state as the deck hands it to the library for storage, in seconds. */
struct StoredDeckState
{
    double cueSeconds = 0.0;
    double hotcueSeconds[8] = { -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    double loopInSeconds = -1.0;
    double loopOutSeconds = -1.0;
};
