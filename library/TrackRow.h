#pragma once

#include <juce_core/juce_core.h>

/** One track as a library query returns it. Times in seconds, dates in milliseconds since 1970. */
struct TrackRow
{
    long long id = 0;
    juce::String filePath;
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String comment;
    double duration = 0.0;
    double bpm = 0.0;
    juce::String key;
    juce::String genre;
    int rating = 0;
    long long dateAdded = 0;
    juce::String fileFormat;
    int bitrateKbps = 0;
    int playCount = 0;
    bool missing = false;
    double gridConfidence = -1.0; // -1 when the track has no grid
    bool gridLocked = false;
    juce::uint32 colour = 0;      // ARGB
    double powerScore = 0.0;      // 0..1
};
