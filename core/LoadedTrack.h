#pragma once

#include "core/DeckLoadInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** A whole audio file decoded into memory: always two channels at the file's own rate.

    Immutable once the loader has finished it, except `info`, which the deck fills in on
    the message thread before it publishes the track. Shared by std::shared_ptr and read
    without locks by the audio thread; the last reference is never dropped there.
*/
struct LoadedTrack
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    std::int64_t lengthSamples = 0;
    double lengthSeconds = 0.0;
    juce::String title;
    juce::File file;
    DeckLoadInfo info;
};
